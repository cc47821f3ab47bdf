// The page's flows — boot, sign-in, sign-out, the switches, the refreshes — as plain functions over
// what they need from outside (the command caller, the store, the prompts, the window's events), so
// that each one runs and is tested without a DOM. The root only wires them to its components.

import type { CommandCaller, ShellEvent } from '../bridge';
import { errorText } from '../bridge';
import { loadCategoryOverrides, storeCategoryOverrides, withCategoryOverride } from '../lib/categories';
import {
  autoStartPlan,
  cleanupDue,
  errorHead,
  hourFromTimeField,
  idleSecondsFromMinutes,
  loginMessage,
  parseUserSettings,
  signInSettings,
  syncSettingsPlan,
  wholeSecondsSince,
  type AutoStartInput,
} from '../lib/root';
import { formatDateTime, parseInstant } from '../lib/time';
import type { Activity, ConfigInfo, TrackingHealth, UserSettings } from '../types';
import type { PageStore, RootCells } from './store';

export const REFRESH_INTERVAL_MS = 30_000;
export const SYNC_SETTINGS_INTERVAL_MS = 120_000;
export const CLEANUP_CHECK_INTERVAL_MS = 3_600_000;
export const AUTO_START_DELAY_MS = 500;
// How long the loading card waits at start for the organisation's settings. A live portal answers
// that one request within a second or two even over a slow link and a fresh TLS connection; a
// portal that takes the connection and never answers would otherwise hold the card, and the local
// data under it, for the HTTP client's whole minute.
export const START_SETTINGS_WAIT_MS = 3_000;
export const STATUS_CLEAR_MS = { aiAnalysis: 10_000, synced: 2_000, failed: 3_000 };
const STALE_ACTIVITY_MS = 300_000;
const RETENTION_DAYS = 30;
const LAST_CLEANUP_KEY = 'lastCleanup';

// The window's command caller, typed by the command contract: a renamed command or argument key
// fails the type check here as in the views.
export type { CommandCaller };
export type EventListener = <T = unknown>(
  event: string,
  handler: (event: ShellEvent<T>) => void,
) => Promise<() => void>;

interface EventSource {
  addEventListener(type: string, listener: () => void): void;
  removeEventListener(type: string, listener: () => void): void;
}

export interface PageDeps {
  call: CommandCaller;
  listen: EventListener;
  store: PageStore;
  storage: Pick<Storage, 'getItem' | 'setItem'>;
  alert: (text: string) => void;
  confirm: (text: string) => boolean;
  // Where focus and visibility changes come from.
  window: EventSource;
  document: EventSource & { readonly visibilityState: string };
}

const set = (deps: PageDeps, patch: Partial<RootCells>) => deps.store.setRoot(patch);
const cells = (deps: PageDeps) => deps.store.root();

function parseJsonText<T>(answer: unknown): T {
  return (typeof answer === 'string' ? JSON.parse(answer) : answer) as T;
}

function logActivityRange(list: readonly Activity[]): void {
  if (list.length === 0) {
    console.warn('⚠️  No activities in database - tracking may not be started');
    return;
  }
  const newest = list[0];
  const oldest = list[list.length - 1];
  const newestAt = parseInstant(newest.timestamp);
  const oldestAt = parseInstant(oldest.timestamp);
  const now = Date.now();
  const secondsAgo = newestAt ? wholeSecondsSince(newestAt.getTime(), now) : NaN;
  const spanHours =
    newestAt && oldestAt ? Math.floor((newestAt.getTime() - oldestAt.getTime()) / 3_600_000) : NaN;
  console.log('🕐 Activity time range:', {
    earliest: { app: oldest.app_name, time: oldestAt ? formatDateTime(oldestAt) : oldest.timestamp },
    latest: { app: newest.app_name, time: newestAt ? formatDateTime(newestAt) : newest.timestamp, secondsAgo },
    span: `${spanHours} hours`,
  });
  if (newestAt && now - newestAt.getTime() > STALE_ACTIVITY_MS) {
    console.warn(`⚠️  Latest activity is ${secondsAgo}s old - tracking may have stopped!`);
  }
}

// ---- Loads ----

export async function loadActivities(deps: PageDeps): Promise<void> {
  // Calls overlap (timer, focus, visibility); only the latest call's answer is applied.
  const isLatest = deps.store.startLoad('activities');
  const started = Date.now();
  try {
    const list = await deps.call<Activity[]>('get_recent_activities', { limit: 10000 });
    console.log(`📥 Loaded ${list.length} activities from database (took ${Date.now() - started}ms)`);
    logActivityRange(list);
    if (isLatest()) set(deps, { loadedActivities: list });
  } catch (error) {
    console.error('❌ Failed to load activities:', error);
  }
}

// Read on every refresh and again as soon as tracking has been started or stopped from the page,
// so the header's badge follows the switch rather than the 30-s refresh.
export function readTrackingHealth(deps: PageDeps): void {
  deps.call<string>('get_tracking_health').then(
    (answer) => {
      let health: TrackingHealth;
      try {
        health = parseJsonText<TrackingHealth>(answer);
      } catch (error) {
        console.error('Failed to get tracking health:', error);
        return;
      }
      set(deps, { trackingHealth: health });
      if (health && health.is_healthy === false) console.warn('⚠️ Tracking health issue:', health);
    },
    (error) => console.error('Failed to get tracking health:', error),
  );
}

export function loadStoredCategoryOverrides(deps: PageDeps): void {
  set(deps, { categoryOverrides: loadCategoryOverrides(deps.storage) });
}

// ---- Boot ----

export function showWindow(deps: PageDeps): void {
  deps
    .call('plugin:window|show', { label: 'main' })
    .then(() => deps.call('plugin:window|set_focus', { label: 'main' }))
    .then(
      () => console.log('✅ Window shown'),
      (error) => console.error('❌ Failed to show window:', error),
    );
}

function applySignInSettings(deps: PageDeps, settings: Partial<UserSettings>): void {
  const s = signInSettings(settings);
  if (s.idleThresholdSeconds !== undefined) set(deps, { idleThresholdSeconds: s.idleThresholdSeconds });
  if (s.screenshotsEnabled !== undefined) {
    set(deps, { screenshotsEnabled: s.screenshotsEnabled, organisationScreenshots: s.screenshotsEnabled });
  }
  if (s.callDisableScreenshots) deps.call('disable_screenshots').catch((error) => console.error(error));
  if (s.userRole !== undefined) set(deps, { userRole: s.userRole });
  set(deps, { settingsManaged: s.settingsManaged });
}

// Each sign-in and sign-out that succeeds begins a new session; the returned function tells
// whether the session begun here is still the page's own.
function beginSession(deps: PageDeps): () => boolean {
  return deps.store.startLoad('session');
}

// The same for the session now current, for a read that it asks: its answer is for that session
// alone.
function ownSession(deps: PageDeps): () => boolean {
  return deps.store.currentLoad('session');
}

// Waits for work at most ms; past that, work goes on by itself.
function waitAtMost(work: Promise<void>, ms: number): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const bound = new Promise<void>((resolve) => (timer = setTimeout(resolve, ms)));
  return Promise.race([work, bound]).finally(() => clearTimeout(timer));
}

// The stored sign-in's settings read, applied by the sign-in rule whenever it answers, unless the
// person has signed out or in again meanwhile: then the answer belongs to a session that is over.
async function applyStoredSignInSettings(deps: PageDeps, isOwnSession: () => boolean): Promise<void> {
  try {
    const settings = parseUserSettings(await deps.call('fetch_cloud_settings'));
    if (!isOwnSession()) return;
    applySignInSettings(deps, settings);
    console.log('Applied cloud settings:', settings, 'Managed:', settings.user_role !== 'admin');
  } catch (error) {
    if (!isOwnSession()) return;
    console.log('No cloud settings or fetch failed:', errorHead(errorText(error)));
    set(deps, { settingsManaged: false });
  }
}

async function showLoginOverlay(deps: PageDeps): Promise<void> {
  try {
    const email = await deps.call<string>('get_user_info');
    if (email) set(deps, { rememberedEmail: email });
  } catch {
    // nothing stored: the overlay starts empty
  }
  set(deps, { showLoginScreen: true, isLoggedIn: false });
}

export async function checkLoginStatus(deps: PageDeps): Promise<void> {
  try {
    console.log('🔍 Checking login status...');
    const loggedIn = await deps.call<boolean>('is_logged_in');
    console.log('🔐 is_logged_in returned:', loggedIn);
    if (!loggedIn) {
      console.log('⚠️ Not logged in, showing login screen');
      await showLoginOverlay(deps);
      return;
    }
    let email: string;
    try {
      console.log('✅ User is logged in, restoring session...');
      email = await deps.call<string>('get_user_info');
      console.log('📧 User email:', email);
      await deps.call('restore_session');
      console.log('✅ Session restored successfully');
    } catch (error) {
      console.error('Login check failed:', errorHead(errorText(error)));
      await showLoginOverlay(deps);
      return;
    }
    // Begun before the page counts the person as signed in, so the reads that this starts belong
    // to it.
    const isOwnSession = beginSession(deps);
    set(deps, { isLoggedIn: true, userEmail: email, showLoginScreen: false });
    // An answer in time is applied before the loading card goes and the auto-start runs; a later
    // one is applied when it comes, the local data shown meanwhile.
    await waitAtMost(applyStoredSignInSettings(deps, isOwnSession), START_SETTINGS_WAIT_MS);
  } catch (error) {
    console.error('Login check failed:', error);
    await showLoginOverlay(deps);
  } finally {
    set(deps, { isCheckingAuth: false });
  }
}

function readInto<K extends keyof RootCells>(deps: PageDeps, answer: Promise<RootCells[K]>, cell: K): void {
  answer.then(
    (value) => set(deps, { [cell]: value } as Partial<RootCells>),
    (error) => console.error(error),
  );
}

// Steps of the boot after the Accessibility check (also the wizard's way back).
export async function continueBoot(deps: PageDeps): Promise<void> {
  await checkLoginStatus(deps);
  void loadActivities(deps);
  deps.call<string>('get_config_info').then(
    (answer) => {
      try {
        const config = parseJsonText<ConfigInfo>(answer);
        set(deps, { configInfo: config });
        console.log('⚙️ Config loaded:', config);
      } catch (error) {
        console.error(error);
      }
    },
    (error) => console.error(error),
  );
  readInto(deps, deps.call('get_idle_threshold'), 'idleThresholdSeconds');
  readInto(deps, deps.call('is_autostart_enabled'), 'autostartEnabled');
  readInto(deps, deps.call('is_screenshots_enabled'), 'screenshotsEnabled');
  readInto(deps, deps.call('is_ai_processing_enabled'), 'aiProcessingEnabled');
  set(deps, { initComplete: true });
}

export async function boot(deps: PageDeps): Promise<void> {
  console.log('🚀 ========================================');
  console.log('🚀 APP INITIALIZATION STARTED');
  console.log('🚀 ========================================');
  console.log('🔐 Checking accessibility permission...');
  try {
    const granted = await deps.call<boolean>('check_accessibility_permission');
    console.log('🔐 Accessibility result:', granted);
    if (granted === false) {
      console.log('🔐 ⚠️  SHOWING WIZARD - Accessibility not granted');
      set(deps, { showPermissionsWizard: true, isCheckingAuth: false, initComplete: true });
      return;
    }
  } catch (error) {
    console.error('❌ Failed to check accessibility permission:', error);
  }
  await continueBoot(deps);
}

export function finishPermissionsWizard(deps: PageDeps): void {
  set(deps, { showPermissionsWizard: false });
  void continueBoot(deps);
}

// ---- Page-long watchers: each returns the function that ends it ----

export function startRefresh(deps: PageDeps): () => void {
  const refresh = () => {
    console.log('🔄 Auto-refresh triggered (30s interval) at', new Date().toLocaleTimeString());
    void loadActivities(deps);
    readTrackingHealth(deps);
  };
  const onVisibility = () => {
    if (deps.document.visibilityState === 'visible') refresh();
  };
  console.log('🔄 Setting up activity auto-refresh (every 30s)...');
  refresh();
  const interval = setInterval(refresh, REFRESH_INTERVAL_MS);
  deps.window.addEventListener('focus', refresh);
  deps.document.addEventListener('visibilitychange', onVisibility);
  return () => {
    clearInterval(interval);
    deps.window.removeEventListener('focus', refresh);
    deps.document.removeEventListener('visibilitychange', onVisibility);
  };
}

export function listenForShowSettings(deps: PageDeps): () => void {
  let stopListening: (() => void) | null = null;
  let ended = false;
  console.log('👂 Setting up show-settings listener...');
  deps
    .listen('show-settings', (event) => {
      console.log('🎉 Settings event received from taskbar!');
      console.log('Event:', event);
      console.log(`Switching from '${cells(deps).activeView}' to 'settings'`);
      set(deps, { activeView: 'settings' });
    })
    .then(
      (stop) => {
        if (ended) stop();
        else stopListening = stop;
        console.log('✅ show-settings listener registered');
      },
      (error) => console.error('❌ Failed to register listener:', error),
    );
  return () => {
    ended = true;
    stopListening?.();
  };
}

export async function runDailyCleanup(deps: PageDeps): Promise<void> {
  try {
    const now = Date.now();
    if (!cleanupDue(deps.storage.getItem(LAST_CLEANUP_KEY), now)) return;
    console.log('🧹 Running daily cleanup of old activities...');
    console.log('📊 Database stats before cleanup:', parseJsonText(await deps.call('get_db_stats')));
    console.log('✅', await deps.call('cleanup_old_activities', { retentionDays: RETENTION_DAYS }));
    console.log('📊 Database stats after cleanup:', parseJsonText(await deps.call('get_db_stats')));
    deps.storage.setItem(LAST_CLEANUP_KEY, String(now));
  } catch (error) {
    console.error('Failed to run cleanup:', error);
  }
}

export function startDailyCleanup(deps: PageDeps): () => void {
  void runDailyCleanup(deps);
  const interval = setInterval(() => void runDailyCleanup(deps), CLEANUP_CHECK_INTERVAL_MS);
  return () => clearInterval(interval);
}

export async function syncSettings(deps: PageDeps): Promise<void> {
  const isOwnSession = ownSession(deps);
  try {
    console.log('☁️ syncSettings: calling fetch_cloud_settings...');
    const answer = await deps.call('fetch_cloud_settings');
    if (!isOwnSession()) return;
    console.log('☁️ syncSettings: got response', answer);
    const settings = parseUserSettings(answer);
    const screenshotsEnabled = cells(deps).screenshotsEnabled;
    const plan = syncSettingsPlan(settings, screenshotsEnabled);
    if (plan.idleThresholdSeconds !== undefined) set(deps, { idleThresholdSeconds: plan.idleThresholdSeconds });
    if (settings.screenshots_enabled === true || settings.screenshots_enabled === false) {
      set(deps, { organisationScreenshots: settings.screenshots_enabled });
    }
    if (plan.screenshots !== undefined) {
      console.log(`📸 Cloud settings changed screenshots: ${screenshotsEnabled} → ${plan.screenshots}`);
      deps.call(plan.screenshots ? 'enable_screenshots' : 'disable_screenshots').catch((error) => console.error(error));
      set(deps, { screenshotsEnabled: plan.screenshots });
    }
  } catch (error) {
    if (!isOwnSession()) return;
    console.error('☁️ syncSettings error:', errorHead(errorText(error)));
  }
}

// While signed in (not demo): the organisation's settings now and every 2 minutes.
export function startSettingsSync(deps: PageDeps): () => void {
  void syncSettings(deps);
  const interval = setInterval(() => void syncSettings(deps), SYNC_SETTINGS_INTERVAL_MS);
  return () => clearInterval(interval);
}

export function runAutoStart(deps: PageDeps): void {
  console.log('🚀 Attempting to auto-start tracking...');
  deps
    .call('start_tracking')
    .then(
      () => {
        set(deps, { isTracking: true });
        console.log('✅ Tracking auto-started successfully');
      },
      (error) => console.error('❌ Failed to auto-start tracking:', error),
    )
    .finally(() => readTrackingHealth(deps));
  deps.call<boolean>('check_screen_recording_permission').then(
    (granted) => set(deps, { screenRecordingGranted: granted }),
    () => set(deps, { screenRecordingGranted: false }),
  );
  const now = cells(deps);
  const plan = autoStartPlan({
    showPermissionsWizard: false,
    isLoggedIn: now.isLoggedIn,
    isDemoMode: now.isDemoMode,
    organisationScreenshots: now.organisationScreenshots,
  });
  if (plan.kind !== 'run') return;
  if (plan.screenshots === 'skip-organisation') {
    console.log('📸 Screenshots not auto-enabled:', 'turned off by your organization');
  } else if (plan.screenshots === 'enable') {
    console.log('📸 Checking if screenshots can be auto-enabled...');
    deps.call('enable_screenshots').then(
      () => {
        set(deps, { screenshotsEnabled: true, screenRecordingGranted: true });
        console.log('✅ Screenshots auto-enabled (screen recording permission granted)');
      },
      (error) => {
        console.log('📸 Screenshots not auto-enabled:', errorText(error));
        set(deps, { screenshotsEnabled: false });
      },
    );
  }
  if (plan.ai) {
    console.log('🤖 Attempting to auto-enable AI processing...');
    deps.call('enable_ai_processing').then(
      () => {
        set(deps, { aiProcessingEnabled: true });
        console.log('✅ AI processing auto-enabled successfully');
      },
      (error) => console.error('❌ Failed to auto-enable AI processing:', error),
    );
  }
}

// Called whenever the boot's end, the wizard, the sign-in or demo mode changes: once the boot is
// done and someone is signed in (or in demo mode), the auto-start runs half a second later. A
// later change of the inputs does not cancel that wait; only the page's end does.
export function scheduleAutoStart(
  deps: PageDeps,
  input: Omit<AutoStartInput, 'organisationScreenshots'> & { initComplete: boolean },
): void {
  if (!input.initComplete) return;
  const plan = autoStartPlan({ ...input, organisationScreenshots: null });
  if (plan.kind === 'wizard') {
    console.log('⏸️ Wizard is showing - skipping auto-start features');
    return;
  }
  if (plan.kind === 'signed-out') {
    console.log('⏸️ Not logged in and not in demo mode - skipping auto-start features');
    return;
  }
  deps.store.later(() => runAutoStart(deps), AUTO_START_DELAY_MS);
}

// ---- The switches ----

export async function startTracking(deps: PageDeps): Promise<void> {
  try {
    await deps.call('start_tracking');
    set(deps, { isTracking: true });
    readTrackingHealth(deps);
  } catch (error) {
    readTrackingHealth(deps);
    console.error('Failed to start tracking:', error);
    set(deps, { isTracking: false });
    const text = errorText(error);
    if (text.includes('Accessibility permission')) {
      deps.alert(
        'Accessibility permission is required for activity tracking.\n\nPlease log in to an X11 session (not Wayland) with a window manager that publishes the active window',
      );
    } else {
      deps.alert(`Failed to start tracking: ${text}`);
    }
  }
}

export async function stopTracking(deps: PageDeps): Promise<void> {
  // A rejection is left to the console; the switch keeps its state.
  try {
    await deps.call('stop_tracking');
    set(deps, { isTracking: false });
  } finally {
    readTrackingHealth(deps);
  }
}

export async function toggleScreenshots(deps: PageDeps): Promise<void> {
  if (cells(deps).screenshotsEnabled) {
    try {
      await deps.call('disable_screenshots');
      set(deps, { screenshotsEnabled: false });
      deps.call('sync_setting_to_cloud', { key: 'screenshots_enabled', value: 'false' }).then(
        () => console.log('📸 Screenshots disabled — synced to portal'),
        (error) => console.error('📸 Failed to sync screenshot disable to portal:', errorHead(errorText(error))),
      );
    } catch (error) {
      console.error('Failed to disable screenshots:', error);
    }
    return;
  }
  try {
    await deps.call('enable_screenshots');
    set(deps, { screenshotsEnabled: true, screenRecordingGranted: true });
    deps.call('sync_setting_to_cloud', { key: 'screenshots_enabled', value: 'true' }).then(
      () => console.log('📸 Screenshots enabled — synced to portal'),
      (error) => console.error('📸 Failed to sync screenshot enable to portal:', errorHead(errorText(error))),
    );
  } catch (error) {
    console.error('Failed to enable screenshots:', error);
    if (errorText(error).includes('Screen recording permission')) {
      set(deps, { screenRecordingGranted: false });
      const open = deps.confirm(
        'Screen Recording permission is required to enable screenshots.\n\nClick OK to open the screen settings, and check that the session is X11 (not Wayland) and its screen can be read\n\nOnce the screen can be read, quit Pelto from the tray menu and restart.',
      );
      if (open) {
        deps.call('open_system_settings', { panel: 'screen_recording' }).catch((e) => console.error(e));
      }
    }
  }
}

export async function changeAutostart(deps: PageDeps, on: boolean): Promise<void> {
  try {
    await deps.call(on ? 'enable_autostart' : 'disable_autostart');
    set(deps, { autostartEnabled: on });
  } catch (error) {
    console.error('Failed to change autostart setting:', error);
  }
}

export async function changeIdleThreshold(deps: PageDeps, minutes: number): Promise<void> {
  const seconds = idleSecondsFromMinutes(minutes);
  // A rejection is left to the console; the slider keeps its old value.
  await deps.call('set_idle_threshold', { seconds });
  set(deps, { idleThresholdSeconds: seconds });
  const now = cells(deps);
  if (now.isLoggedIn && !now.isDemoMode) {
    deps
      .call('sync_setting_to_cloud', { key: 'idle_threshold_seconds', value: String(seconds) })
      .catch((error) => console.error(errorHead(errorText(error))));
  }
}

// A field value that gives no whole hour (a cleared field) leaves the hour as it was.
export function changeWorkHour(deps: PageDeps, cell: 'workStartHour' | 'workEndHour', value: string): void {
  const hour = hourFromTimeField(value);
  if (hour !== null) set(deps, { [cell]: hour } as Partial<RootCells>);
}

export async function toggleAiProcessing(deps: PageDeps): Promise<void> {
  try {
    if (cells(deps).aiProcessingEnabled) {
      await deps.call('disable_ai_processing');
      set(deps, { aiProcessingEnabled: false });
      console.log('🤖 Auto-AI disabled');
    } else {
      await deps.call('enable_ai_processing');
      set(deps, { aiProcessingEnabled: true });
      console.log('🤖 Auto-AI enabled - will analyze every 10 minutes');
    }
  } catch (error) {
    console.error('Failed to toggle AI processing:', error);
    deps.alert(`Failed to toggle AI processing: ${errorText(error)}`);
  }
}

export function setCategoryOverride(deps: PageDeps, appName: string, category: string): void {
  const next = withCategoryOverride(cells(deps).categoryOverrides, appName, category);
  set(deps, { categoryOverrides: next });
  storeCategoryOverrides(deps.storage, next);
  deps.call<string>('set_app_category', { appName, category }).then(
    (answer) => console.log('Category updated:', answer),
    (error) => console.error('Failed to persist category:', error),
  );
}

// ---- Signing in and out ----

export async function signIn(deps: PageDeps, email: string, password: string, rememberMe: boolean): Promise<void> {
  set(deps, { isLoggingIn: true, loginError: null });
  try {
    let isOwnSession: () => boolean;
    try {
      await deps.call('login_to_supabase', { email, password });
      isOwnSession = beginSession(deps);
      set(deps, { isLoggedIn: true, userEmail: email, showLoginScreen: false });
      if (rememberMe) {
        console.log('💾 Remember me checked - credentials saved for auto-login');
      } else {
        console.log('🔓 Remember me not checked - clearing credentials');
        await deps.call('clear_credentials');
      }
    } catch (error) {
      console.error('Login failed:', errorHead(errorText(error)));
      set(deps, { loginError: loginMessage(errorText(error)) });
      return;
    }
    try {
      const settings = parseUserSettings(await deps.call('fetch_cloud_settings'));
      if (isOwnSession()) applySignInSettings(deps, settings);
    } catch (error) {
      if (isOwnSession()) console.error('Failed to fetch cloud settings:', errorHead(errorText(error)));
    }
    void loadActivities(deps);
  } finally {
    set(deps, { isLoggingIn: false });
  }
}

// The header's compact sign-in.
export async function miniSignIn(deps: PageDeps, email: string, password: string): Promise<void> {
  deps.store.setTransient('headerStatus', 'Logging in...');
  try {
    await deps.call('login_to_supabase', { email, password });
    beginSession(deps);
    set(deps, { isLoggedIn: true, userEmail: email, showMiniLogin: false });
    deps.store.setTransient('headerStatus', '');
  } catch (error) {
    deps.store.setTransient('headerStatus', `Login failed: ${errorText(error)}`);
  }
}

// The Analyze Now status goes 10 s after its analysis ended, unless a newer status comes first.
export function clearAiStatusSoon(deps: PageDeps): void {
  deps.store.clearTransientLater('aiAnalysisStatus', STATUS_CLEAR_MS.aiAnalysis);
}

export function startDemoMode(deps: PageDeps): void {
  set(deps, {
    isDemoMode: true,
    showLoginScreen: false,
    isLoggedIn: false,
    screenshotsEnabled: false,
    aiProcessingEnabled: false,
  });
  console.log('📍 Running in DEMO MODE:');
  console.log('   ✅ Local tracking active');
  console.log('   ❌ Screenshots disabled');
  console.log('   ❌ AI analysis disabled');
  console.log('   ❌ Cloud sync disabled');
}

export async function syncNow(deps: PageDeps): Promise<void> {
  if (cells(deps).isDemoMode) {
    deps.store.setTransient('headerStatus', 'Demo mode - sync disabled');
    return;
  }
  deps.store.setTransient('headerStatus', 'Syncing...');
  try {
    const answer = await deps.call('force_sync');
    deps.store.setTransient('headerStatus', '✓ Synced', STATUS_CLEAR_MS.synced);
    console.log('✅ Sync successful:', answer);
  } catch (error) {
    console.error('❌ Sync failed:', errorHead(errorText(error)));
    deps.store.setTransient('headerStatus', '✗ Failed', STATUS_CLEAR_MS.failed);
  }
}

export async function signOut(deps: PageDeps): Promise<void> {
  for (const name of ['stop_tracking', 'disable_screenshots', 'disable_ai_processing'] as const) {
    try {
      await deps.call(name);
    } catch {
      // signing out goes on whatever a loop answers
    }
  }
  set(deps, { isTracking: false, screenshotsEnabled: false, aiProcessingEnabled: false });
  // A rejection is left to the console: the page stays signed in with the switches off, in the
  // same session.
  await deps.call('logout_from_supabase');
  beginSession(deps);
  // The switch again: a settings answer that came while the loops were stopping may have turned it
  // on, and the sign-out has stopped that loop too.
  set(deps, { screenshotsEnabled: false, organisationScreenshots: null, isLoggedIn: false, userEmail: '' });
}
