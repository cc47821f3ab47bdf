import { describe, expect, test } from 'vitest';
import {
  autoStartPlan,
  cleanupDue,
  errorHead,
  hourFromTimeField,
  loginMessage,
  parseUserSettings,
  signInSettings,
  syncSettingsPlan,
  viewLocks,
  viewSwitchHighlight,
} from '../../src/lib/root';

describe('sign-in settings rule', () => {
  test.each([
    [
      'a member is managed; the threshold and the switch are mirrored',
      { idle_threshold_seconds: 600, screenshots_enabled: true, user_role: 'member' },
      { idleThresholdSeconds: 600, screenshotsEnabled: true, userRole: 'member', settingsManaged: true, callDisableScreenshots: false },
    ],
    [
      'an admin is not managed',
      { idle_threshold_seconds: 300, screenshots_enabled: true, user_role: 'admin' },
      { idleThresholdSeconds: 300, screenshotsEnabled: true, userRole: 'admin', settingsManaged: false, callDisableScreenshots: false },
    ],
    [
      'threshold 0 is ignored but still makes a member managed',
      { idle_threshold_seconds: 0, screenshots_enabled: true, user_role: 'member' },
      { screenshotsEnabled: true, userRole: 'member', settingsManaged: true, callDisableScreenshots: false },
    ],
    [
      'a null role keeps the role and counts as not admin',
      { idle_threshold_seconds: 300, screenshots_enabled: true, user_role: null },
      { idleThresholdSeconds: 300, screenshotsEnabled: true, settingsManaged: true, callDisableScreenshots: false },
    ],
    [
      'an empty role keeps the role',
      { idle_threshold_seconds: 300, screenshots_enabled: true, user_role: '' },
      { idleThresholdSeconds: 300, screenshotsEnabled: true, settingsManaged: true, callDisableScreenshots: false },
    ],
    [
      'false turns capture off natively too',
      { idle_threshold_seconds: 300, screenshots_enabled: false, user_role: 'member' },
      { idleThresholdSeconds: 300, screenshotsEnabled: false, userRole: 'member', settingsManaged: true, callDisableScreenshots: true },
    ],
    [
      'no threshold: nothing is managed',
      { screenshots_enabled: true, user_role: 'member' },
      { screenshotsEnabled: true, userRole: 'member', settingsManaged: false, callDisableScreenshots: false },
    ],
  ])('%s', (_name, settings, applied) => {
    expect(signInSettings(settings)).toEqual(applied);
  });

  test.each([['not json'], ['[1]'], ['null'], ['7']])('answer %j does not parse as settings', (text) => {
    expect(() => parseUserSettings(text)).toThrow();
  });
});

describe('syncSettings decision', () => {
  test.each([
    ['an equal value calls nothing', { idle_threshold_seconds: 300, screenshots_enabled: true }, true, { idleThresholdSeconds: 300 }],
    ['cloud off while on', { idle_threshold_seconds: 300, screenshots_enabled: false }, true, { idleThresholdSeconds: 300, screenshots: false }],
    ['cloud on while off', { idle_threshold_seconds: 600, screenshots_enabled: true }, false, { idleThresholdSeconds: 600, screenshots: true }],
    ['threshold 0 is ignored', { idle_threshold_seconds: 0, screenshots_enabled: false }, false, {}],
    ['no switch in the answer', { idle_threshold_seconds: 120 }, true, { idleThresholdSeconds: 120 }],
  ])('%s', (_name, settings, current, plan) => {
    expect(syncSettingsPlan(settings, current)).toEqual(plan);
  });
});

describe('clean-up due', () => {
  const now = Date.UTC(2025, 2, 4, 14, 0, 0);
  const day = 86_400_000;
  test.each([
    ['absent', null, true],
    ['fresh', String(now - 1000), false],
    ['exactly 24 h', String(now - day), false],
    ['24 h + 1 ms', String(now - day - 1), true],
    ['garbage', 'garbage', true],
    ['a number with a tail', `${now}x`, true],
    ['a fraction', `${now - 5}.5`, true],
    ['empty', '', true],
    ['a future value', String(now + 60_000), true],
    ['just now', String(now), false],
  ])('%s', (_name, stored, due) => {
    expect(cleanupDue(stored, now)).toBe(due);
  });
});

describe('auto-start plan', () => {
  const base = { showPermissionsWizard: false, isLoggedIn: false, isDemoMode: false, organisationScreenshots: null };
  test.each([
    ['wizard shown', { ...base, showPermissionsWizard: true, isLoggedIn: true }, { kind: 'wizard' }],
    ['signed out', base, { kind: 'signed-out' }],
    ['demo: tracking only', { ...base, isDemoMode: true }, { kind: 'run', screenshots: 'skip-demo', ai: false }],
    ['demo and signed in: still tracking only', { ...base, isDemoMode: true, isLoggedIn: true, organisationScreenshots: true }, { kind: 'run', screenshots: 'skip-demo', ai: false }],
    ['signed in, organisation unknown', { ...base, isLoggedIn: true }, { kind: 'run', screenshots: 'enable', ai: true }],
    ['signed in, organisation on', { ...base, isLoggedIn: true, organisationScreenshots: true }, { kind: 'run', screenshots: 'enable', ai: true }],
    ['organisation off', { ...base, isLoggedIn: true, organisationScreenshots: false }, { kind: 'run', screenshots: 'skip-organisation', ai: true }],
  ])('%s', (_name, input, plan) => {
    expect(autoStartPlan(input)).toEqual(plan);
  });
});

describe('login message', () => {
  test.each([
    ['Login failed: invalid_credentials', 'Invalid email or password. Please try again.'],
    ['network error: connection refused', 'Network error. Please check your connection.'],
    ['network error: {"error":"invalid_credentials"}', 'Invalid email or password. Please try again.'],
    ['Network error (capital N) is not the phrase', 'Login failed. Please check your credentials.'],
    ['Portal error 500', 'Login failed. Please check your credentials.'],
  ])('%j', (error, message) => {
    expect(loginMessage(error)).toBe(message);
  });
});

describe('console head of an error text', () => {
  test.each([
    ['Login failed (401 Unauthorized): {"password":"hunter2"}', 'Login failed (401 Unauthorized)'],
    ['Failed to get user profile: Failed to get profile: {"message":"JWT expired"}', 'Failed to get user profile'],
    ['Refresh failed: Token refresh failed: tok-1. Please log in again.', 'Refresh failed'],
    ['Settings API error (503 Service Unavailable): ' + 'x'.repeat(5000), 'Settings API error (503 Service Unavailable)'],
    ['Not logged in', 'Not logged in'],
    ['', ''],
  ])('%j', (text, head) => {
    expect(errorHead(text)).toBe(head);
  });
});

describe('work-hour field', () => {
  test.each([
    ['09:00', 9],
    ['17:30', 17],
    ['00:00', 0],
    ['23:59', 23],
    ['', null],
    ['24:00', null],
    ['ab:cd', null],
    ['7', null],
  ])('%j', (value, hour) => {
    expect(hourFromTimeField(value)).toBe(hour);
  });
});

describe('header', () => {
  test.each([
    ['no configuration locks nothing', undefined, false, { screenshots: false, ai: false }],
    ['features on', { screenshots_enabled: true, ai_analysis_enabled: true }, false, { screenshots: false, ai: false }],
    ['screenshots off', { screenshots_enabled: false, ai_analysis_enabled: true }, false, { screenshots: true, ai: false }],
    ['demo locks both', { screenshots_enabled: true, ai_analysis_enabled: true }, true, { screenshots: true, ai: true }],
  ])('locks: %s', (_name, features, demo, locks) => {
    expect(viewLocks(features, demo)).toEqual(locks);
  });

  const now = new Date(2025, 2, 4, 9, 0);
  test.each([
    ['day mode today', 'day', new Date(2025, 2, 4, 23, 59), { today: true, day: false, week: false }],
    ['day mode another day', 'day', new Date(2025, 2, 3, 9, 0), { today: false, day: true, week: false }],
    ['week mode today', 'week', new Date(2025, 2, 4, 0, 0), { today: false, day: false, week: true }],
  ] as const)('highlight: %s', (_name, mode, date, marks) => {
    expect(viewSwitchHighlight(mode, date, now)).toEqual(marks);
  });
});
