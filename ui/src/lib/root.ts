// The root's decisions, kept apart from React so that each can be checked on its own.

import type { UserSettings, ViewMode } from '../types';
import { isSameLocalDay } from './time';

// parseUserSettings(text) → the organisation's settings; throws when the text is not a JSON
// object (the callers report that like a rejected fetch).
export function parseUserSettings(text: unknown): Partial<UserSettings> {
  const value: unknown = typeof text === 'string' ? JSON.parse(text) : text;
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw new TypeError('cloud settings are not a JSON object');
  }
  return value as Partial<UserSettings>;
}

export interface SignInSettings {
  // Each field absent: leave that cell as it is.
  idleThresholdSeconds?: number;
  screenshotsEnabled?: boolean;
  userRole?: string;
  settingsManaged: boolean;
  // The organisation turned capture off: mirror it natively too.
  callDisableScreenshots: boolean;
}

// signInSettings(s) → what a sign-in (stored or typed) applies from the organisation's settings.
export function signInSettings(s: Partial<UserSettings>): SignInSettings {
  const out: SignInSettings = { settingsManaged: false, callDisableScreenshots: false };
  const idle = s.idle_threshold_seconds;
  if (idle !== undefined && idle !== null && idle !== 0) out.idleThresholdSeconds = idle;
  if (s.screenshots_enabled !== undefined && s.screenshots_enabled !== null) {
    out.screenshotsEnabled = s.screenshots_enabled;
    out.callDisableScreenshots = s.screenshots_enabled === false;
  }
  if (typeof s.user_role === 'string' && s.user_role !== '') out.userRole = s.user_role;
  out.settingsManaged = s.user_role !== 'admin' && idle !== undefined && idle !== null;
  return out;
}

export interface SyncSettingsPlan {
  idleThresholdSeconds?: number;
  // The capture switch to apply, or absent when the cloud agrees with the page.
  screenshots?: boolean;
}

// syncSettingsPlan(s, screenshotsEnabled) → what a periodic re-check of the organisation's
// settings changes; an equal screenshot value changes nothing.
export function syncSettingsPlan(s: Partial<UserSettings>, screenshotsEnabled: boolean): SyncSettingsPlan {
  const out: SyncSettingsPlan = {};
  const idle = s.idle_threshold_seconds;
  if (idle !== undefined && idle !== null && idle !== 0) out.idleThresholdSeconds = idle;
  const cloud = s.screenshots_enabled;
  if (cloud !== undefined && cloud !== null && cloud !== screenshotsEnabled) out.screenshots = cloud;
  return out;
}

export const CLEANUP_INTERVAL_MS = 24 * 60 * 60 * 1000;

// cleanupDue(lastCleanup, nowMs) → whether the daily clean-up runs now. A stored value that is no
// whole number of milliseconds, or one in the future, counts as absent: one bad value must not stop
// the clean-up for good. Exactly 24 hours is not yet due.
export function cleanupDue(lastCleanup: string | null, nowMs: number): boolean {
  if (lastCleanup === null || !/^\s*-?\d+\s*$/.test(lastCleanup)) return true;
  const last = Number(lastCleanup);
  if (!Number.isSafeInteger(last) || last > nowMs) return true;
  return nowMs - last > CLEANUP_INTERVAL_MS;
}

export interface AutoStartInput {
  showPermissionsWizard: boolean;
  isLoggedIn: boolean;
  isDemoMode: boolean;
  // The organisation's capture switch as last applied; null while unknown.
  organisationScreenshots: boolean | null;
}

export type AutoStartPlan =
  | { kind: 'wizard' }
  | { kind: 'signed-out' }
  | { kind: 'run'; screenshots: 'enable' | 'skip-demo' | 'skip-organisation'; ai: boolean };

// autoStartPlan(input) → what the auto-start does once the boot has ended.
export function autoStartPlan(input: AutoStartInput): AutoStartPlan {
  if (input.showPermissionsWizard) return { kind: 'wizard' };
  if (!input.isLoggedIn && !input.isDemoMode) return { kind: 'signed-out' };
  if (input.isDemoMode) return { kind: 'run', screenshots: 'skip-demo', ai: false };
  if (input.organisationScreenshots === false) return { kind: 'run', screenshots: 'skip-organisation', ai: true };
  return { kind: 'run', screenshots: 'enable', ai: true };
}

export const LOGIN_INVALID = 'Invalid email or password. Please try again.';
export const LOGIN_NETWORK = 'Network error. Please check your connection.';
export const LOGIN_OTHER = 'Login failed. Please check your credentials.';

// loginMessage(errorText) → the overlay's error line for a failed sign-in.
export function loginMessage(errorText: string): string {
  if (errorText.includes('invalid_credentials')) return LOGIN_INVALID;
  if (errorText.includes('network')) return LOGIN_NETWORK;
  return LOGIN_OTHER;
}

// errorHead(errorText) → the words of an error text before its first ": ", which are the agent's own;
// what follows may quote a cloud peer's reply, which the console (the window's log) never shows.
export function errorHead(errorText: string): string {
  const colon = errorText.indexOf(': ');
  return colon < 0 ? errorText : errorText.slice(0, colon);
}

// hourFromTimeField(value) → the whole hour of a time field's "HH:MM" value, or null when the
// value gives none from 0 to 23 (a cleared field): the caller keeps the hour it had.
export function hourFromTimeField(value: string): number | null {
  const m = /^(\d{1,2}):\d{2}(:\d{2}(\.\d+)?)?$/.exec(value.trim());
  if (!m) return null;
  const hour = Number(m[1]);
  return hour >= 0 && hour <= 23 ? hour : null;
}

// timeFieldValue(hour) → "09:00".
export function timeFieldValue(hour: number): string {
  return `${String(hour).padStart(2, '0')}:00`;
}

// idleMinutes(seconds) → the whole minutes the settings view shows.
export function idleMinutes(seconds: number): number {
  return Math.round(seconds / 60);
}

// idleSecondsFromMinutes(minutes) → seconds for set_idle_threshold (at least one minute).
export function idleSecondsFromMinutes(minutes: number): number {
  return Math.max(minutes, 1) * 60;
}

// staleSeconds(newestInstantMs, nowMs) → whole seconds since the newest activity.
export function wholeSecondsSince(instantMs: number, nowMs: number): number {
  return Math.floor((nowMs - instantMs) / 1000);
}

export interface ViewLocks {
  screenshots: boolean;
  ai: boolean;
}

// viewLocks(features, demo) → which header views are locked. An unknown configuration locks
// nothing; only the value false switches a feature off.
export function viewLocks(
  features: { screenshots_enabled?: boolean; ai_analysis_enabled?: boolean } | undefined,
  isDemoMode: boolean,
): ViewLocks {
  return {
    screenshots: isDemoMode || features?.screenshots_enabled === false,
    ai: isDemoMode || features?.ai_analysis_enabled === false,
  };
}

// viewSwitchHighlight(viewMode, selectedDate, now) → which of Today, Day and Week the header marks.
export function viewSwitchHighlight(
  viewMode: ViewMode,
  selectedDate: Date,
  now: Date,
): { today: boolean; day: boolean; week: boolean } {
  const onToday = isSameLocalDay(selectedDate, now);
  return { today: viewMode === 'day' && onToday, day: viewMode === 'day' && !onToday, week: viewMode === 'week' };
}

// syncButtonName(status) → the sync button's name in words, following what the button shows: "Sync"
// for its bare ↻, a word for each of the sync's own marks, and any other status as it reads.
export function syncButtonName(status: string): string {
  switch (status) {
    case '':
      return 'Sync';
    case 'Syncing...':
      return 'Syncing';
    case '✓ Synced':
      return 'Synced';
    case '✗ Failed':
      return 'Sync failed';
    default:
      return status;
  }
}
