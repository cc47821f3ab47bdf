// The page's flows over a scripted command caller and a fresh store: the calls each flow makes, in
// order and with their arguments, and the cells it leaves; no DOM, no browser.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  boot,
  loadActivities,
  miniSignIn,
  scheduleAutoStart,
  signIn,
  signOut,
  START_SETTINGS_WAIT_MS,
  startRefresh,
  syncNow,
  syncSettings,
  toggleScreenshots,
  type PageDeps,
} from '../../src/page/flows';
import { createPageStore, type RootCells } from '../../src/page/store';
import { LOGIN_INVALID } from '../../src/lib/root';
import { act, local } from './helpers';

// A rejection the bridge answers with (it rejects with the command's text).
class Reject {
  constructor(readonly text: string) {}
}
type Answer = unknown | Reject | ((args: Record<string, unknown>) => unknown);

interface Call {
  name: string;
  args: Record<string, unknown>;
}

function fakePage(answers: Record<string, Answer>) {
  const calls: Call[] = [];
  const alerts: string[] = [];
  const confirms: string[] = [];
  const stored = new Map<string, string>();
  const document = Object.assign(new EventTarget(), { visibilityState: 'visible' });
  let confirmAnswer = false;
  const deps: PageDeps = {
    call: <T>(name: string, args: Record<string, unknown> = {}) => {
      calls.push({ name, args });
      if (!(name in answers)) return Promise.reject(`Command ${name} not found`);
      const a = answers[name];
      if (a instanceof Reject) return Promise.reject(a.text);
      return Promise.resolve((typeof a === 'function' ? a(args) : a) as T);
    },
    listen: () => Promise.resolve(() => {}),
    store: createPageStore(new Date(2025, 2, 4, 9)),
    storage: { getItem: (k) => stored.get(k) ?? null, setItem: (k, v) => void stored.set(k, v) },
    alert: (text) => void alerts.push(text),
    confirm: (text) => {
      confirms.push(text);
      return confirmAnswer;
    },
    window: new EventTarget(),
    document,
  };
  return {
    deps,
    calls,
    alerts,
    confirms,
    document,
    names: () => calls.map((c) => c.name),
    cells: () => deps.store.root(),
    answerConfirm: (ok: boolean) => void (confirmAnswer = ok),
  };
}

// Lets every settled answer's continuations run.
const settle = () => vi.advanceTimersByTimeAsync(0);

const MEMBER = JSON.stringify({ idle_threshold_seconds: 600, screenshots_enabled: false, user_role: 'member' });

const BOOT_READS = {
  get_recent_activities: [],
  get_config_info: JSON.stringify({ features: { screenshots_enabled: true } }),
  get_idle_threshold: 300,
  is_autostart_enabled: true,
  is_screenshots_enabled: false,
  is_ai_processing_enabled: true,
};

beforeEach(() => {
  vi.useFakeTimers();
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('boot', () => {
  it.each([
    {
      name: 'a stored sign-in is restored and the organisation settings applied',
      answers: { check_accessibility_permission: true, is_logged_in: true, get_user_info: 'ana@example.com', restore_session: null, fetch_cloud_settings: MEMBER, disable_screenshots: null },
      firstCalls: ['check_accessibility_permission', 'is_logged_in', 'get_user_info', 'restore_session', 'fetch_cloud_settings', 'disable_screenshots', 'get_recent_activities'],
      cells: { isLoggedIn: true, userEmail: 'ana@example.com', showLoginScreen: false, settingsManaged: true, organisationScreenshots: false, isCheckingAuth: false, initComplete: true },
    },
    {
      name: 'no stored sign-in shows the overlay with the remembered address',
      answers: { check_accessibility_permission: true, is_logged_in: false, get_user_info: 'ana@example.com' },
      firstCalls: ['check_accessibility_permission', 'is_logged_in', 'get_user_info', 'get_recent_activities'],
      cells: { isLoggedIn: false, showLoginScreen: true, rememberedEmail: 'ana@example.com', isCheckingAuth: false, initComplete: true },
    },
    {
      name: 'a session that cannot be restored shows the overlay',
      answers: { check_accessibility_permission: true, is_logged_in: true, get_user_info: 'ana@example.com', restore_session: new Reject('Session expired') },
      firstCalls: ['check_accessibility_permission', 'is_logged_in', 'get_user_info', 'restore_session', 'get_user_info', 'get_recent_activities'],
      cells: { isLoggedIn: false, showLoginScreen: true, isCheckingAuth: false },
    },
    {
      name: 'a missing Accessibility grant opens the wizard and stops the boot there',
      answers: { check_accessibility_permission: false },
      firstCalls: ['check_accessibility_permission'],
      cells: { showPermissionsWizard: true, isCheckingAuth: false, initComplete: true, isLoggedIn: false },
    },
  ])('$name', async ({ answers, firstCalls, cells }) => {
    const page = fakePage({ ...BOOT_READS, ...answers });
    await boot(page.deps);
    await settle();
    expect(page.names().slice(0, firstCalls.length)).toEqual(firstCalls);
    expect(page.cells()).toMatchObject(cells);
  });

  it('reads the switches and settings into their cells after the sign-in check', async () => {
    const page = fakePage({ ...BOOT_READS, check_accessibility_permission: true, is_logged_in: false, get_user_info: '' });
    await boot(page.deps);
    await settle();
    expect(page.names().slice(-6)).toEqual([
      'get_recent_activities',
      'get_config_info',
      'get_idle_threshold',
      'is_autostart_enabled',
      'is_screenshots_enabled',
      'is_ai_processing_enabled',
    ]);
    expect(page.calls.find((c) => c.name === 'get_recent_activities')?.args).toEqual({ limit: 10000 });
    expect(page.cells()).toMatchObject({
      configInfo: { features: { screenshots_enabled: true } },
      idleThresholdSeconds: 300,
      autostartEnabled: true,
      screenshotsEnabled: false,
      aiProcessingEnabled: true,
      rememberedEmail: '',
    });
  });
});

// A stored sign-in, and every command its boot, the auto-start, sign-out and sign-in call.
const SIGNED_IN = {
  ...BOOT_READS,
  check_accessibility_permission: true,
  is_logged_in: true,
  get_user_info: 'ana@example.com',
  restore_session: null,
  disable_screenshots: null,
  disable_ai_processing: null,
  stop_tracking: null,
  logout_from_supabase: null,
  login_to_supabase: null,
  start_tracking: null,
  check_screen_recording_permission: true,
  enable_screenshots: null,
  enable_ai_processing: null,
  get_tracking_health: '{}',
};

describe('the organisation settings read at start', () => {
  // An owner: managed, with a role the page does not start with, and screenshots off.
  const OWNER = JSON.stringify({ idle_threshold_seconds: 600, screenshots_enabled: false, user_role: 'owner' });
  const ROLE_AND_LOCK = { userRole: 'owner', settingsManaged: true, organisationScreenshots: false };
  const UNSET = { userRole: 'member', settingsManaged: false, organisationScreenshots: null };

  // A boot whose settings read answers only when the test says, with the cells as they were when
  // the loading card ended and the auto-start the page's root would then schedule.
  function slowSettingsBoot() {
    let answer!: (text: string) => void;
    const page = fakePage({ ...SIGNED_IN, fetch_cloud_settings: () => new Promise((resolve) => (answer = resolve)) });
    let atCardEnd: RootCells | undefined;
    page.deps.store.subscribe(() => {
      const now = page.cells();
      if (atCardEnd || now.isCheckingAuth) return;
      atCardEnd = now;
      scheduleAutoStart(page.deps, { ...now, initComplete: true });
    });
    void boot(page.deps);
    return { page, answer: (text: string) => answer(text), atCardEnd: () => atCardEnd };
  }

  it('an answer within the bound is applied before the loading card goes and the auto-start runs', async () => {
    const { page, answer, atCardEnd } = slowSettingsBoot();
    await vi.advanceTimersByTimeAsync(START_SETTINGS_WAIT_MS - 1);
    expect(page.cells().isCheckingAuth).toBe(true);
    answer(OWNER);
    await settle();
    expect(atCardEnd()).toMatchObject({ isLoggedIn: true, ...ROLE_AND_LOCK });
    await vi.advanceTimersByTimeAsync(1_000);
    expect(page.names()).toContain('start_tracking');
    expect(page.names()).not.toContain('enable_screenshots');
  });

  it('past the bound the loading card ends, and the late answer sets the role and the managed lock', async () => {
    const { page, answer, atCardEnd } = slowSettingsBoot();
    await vi.advanceTimersByTimeAsync(START_SETTINGS_WAIT_MS - 1);
    expect(atCardEnd()).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(atCardEnd()).toMatchObject({ isLoggedIn: true, userEmail: 'ana@example.com', ...UNSET });
    expect(page.names()).toContain('get_recent_activities');
    // The auto-start runs as with no answer yet.
    await vi.advanceTimersByTimeAsync(30_000);
    expect(page.names()).toContain('enable_screenshots');
    expect(page.cells()).toMatchObject({ initComplete: true, screenshotsEnabled: true, idleThresholdSeconds: 300 });

    answer(OWNER);
    await settle();
    expect(page.cells()).toMatchObject({ ...ROLE_AND_LOCK, idleThresholdSeconds: 600, screenshotsEnabled: false });
    expect(page.names().at(-1)).toBe('disable_screenshots');
  });

  it.each([
    { name: 'signed out', steps: (d: PageDeps) => signOut(d), cells: { isLoggedIn: false } },
    {
      name: 'signed out and in again from the header',
      steps: async (d: PageDeps) => {
        await signOut(d);
        await miniSignIn(d, 'ben@example.com', 'pw');
      },
      cells: { isLoggedIn: true, userEmail: 'ben@example.com' },
    },
  ])('a late answer that comes after the person $name is not applied', async ({ steps, cells }) => {
    const { page, answer } = slowSettingsBoot();
    await vi.advanceTimersByTimeAsync(START_SETTINGS_WAIT_MS);
    await steps(page.deps);
    const callsBefore = page.calls.length;
    answer(OWNER);
    await settle();
    expect(page.cells()).toMatchObject({ ...cells, ...UNSET, idleThresholdSeconds: 300 });
    expect(page.calls.length).toBe(callsBefore);
  });
});

describe('a settings answer belongs to the session that asked for it', () => {
  // Screenshots on and a new threshold: applied, the page would start capture.
  const ON = JSON.stringify({ idle_threshold_seconds: 600, screenshots_enabled: true, user_role: 'owner' });
  const SETTINGS_CELLS = ['idleThresholdSeconds', 'screenshotsEnabled', 'organisationScreenshots', 'userRole', 'settingsManaged'] as const;
  const settingsCells = (cells: RootCells) => Object.fromEntries(SETTINGS_CELLS.map((k) => [k, cells[k]]));

  // Each read leaves the page signed in, its answer held until the test gives it.
  const reads = [
    { read: 'at start', start: (d: PageDeps) => void boot(d) },
    {
      read: 'of the 2-minute sync',
      start: (d: PageDeps) => {
        d.store.setRoot({ isLoggedIn: true, userEmail: 'ana@example.com', idleThresholdSeconds: 300 });
        void syncSettings(d);
      },
    },
    { read: 'of the sign-in overlay', start: (d: PageDeps) => void signIn(d, 'ana@example.com', 'pw', true) },
  ];
  const steps = [
    { steps: 'signed out', logout: null, run: (d: PageDeps) => signOut(d), applies: false },
    {
      steps: 'signed out and in again',
      logout: null,
      run: async (d: PageDeps) => {
        await signOut(d);
        await miniSignIn(d, 'ben@example.com', 'pw');
      },
      applies: false,
    },
    { steps: 'failed to sign out', logout: new Reject('offline'), run: (d: PageDeps) => signOut(d).catch(() => {}), applies: true },
  ];

  it.each(reads.flatMap((r) => steps.map((s) => ({ ...r, ...s }))))(
    'the read $read answered after the person $steps: applied $applies',
    async ({ start, logout, run, applies }) => {
      let answer!: (text: string) => void;
      const page = fakePage({
        ...SIGNED_IN,
        logout_from_supabase: logout,
        fetch_cloud_settings: () => new Promise((resolve) => (answer = resolve)),
      });
      start(page.deps);
      await vi.advanceTimersByTimeAsync(START_SETTINGS_WAIT_MS);
      expect(page.names()).toContain('fetch_cloud_settings');
      await run(page.deps);
      await settle();
      const before = page.cells();
      const callsBefore = page.calls.length;
      answer(ON);
      await settle();

      // The sign-in overlay loads the activities once its read is over, whoever's the answer.
      const callsAfter = page.names().slice(callsBefore).filter((name) => name !== 'get_recent_activities');
      if (applies) {
        expect(page.cells()).toMatchObject({ idleThresholdSeconds: 600, organisationScreenshots: true, isLoggedIn: true });
      } else {
        expect(settingsCells(page.cells())).toEqual(settingsCells(before));
        expect(callsAfter).toEqual([]);
      }
    },
  );
});

describe('signing in and out', () => {
  it('a sign-in without "remember me" clears the stored credentials and loads the activities', async () => {
    const page = fakePage({ login_to_supabase: null, clear_credentials: null, fetch_cloud_settings: MEMBER, disable_screenshots: null, get_recent_activities: [] });
    await signIn(page.deps, 'ana@example.com', 'pw', false);
    expect(page.calls.slice(0, 2)).toEqual([
      { name: 'login_to_supabase', args: { email: 'ana@example.com', password: 'pw' } },
      { name: 'clear_credentials', args: {} },
    ]);
    expect(page.names().slice(2)).toEqual(['fetch_cloud_settings', 'disable_screenshots', 'get_recent_activities']);
    expect(page.cells()).toMatchObject({ isLoggedIn: true, userEmail: 'ana@example.com', isLoggingIn: false, idleThresholdSeconds: 600, settingsManaged: true });
  });

  it('a refused sign-in shows its message and goes no further', async () => {
    const page = fakePage({ login_to_supabase: new Reject('invalid_credentials') });
    await signIn(page.deps, 'ana@example.com', 'bad', true);
    expect(page.names()).toEqual(['login_to_supabase']);
    expect(page.cells()).toMatchObject({ isLoggedIn: false, loginError: LOGIN_INVALID, isLoggingIn: false });
  });

  it.each([
    { name: 'signs in and closes the form', answer: null, cells: { isLoggedIn: true, userEmail: 'ana@example.com', showMiniLogin: false, headerStatus: '' } },
    { name: 'shows the refusal in the header', answer: new Reject('bad password'), cells: { isLoggedIn: false, showMiniLogin: true, headerStatus: 'Login failed: bad password' } },
  ])('the header form $name', async ({ answer, cells }) => {
    const page = fakePage({ login_to_supabase: answer });
    page.deps.store.setRoot({ showMiniLogin: true });
    await miniSignIn(page.deps, 'ana@example.com', 'pw');
    expect(page.calls).toEqual([{ name: 'login_to_supabase', args: { email: 'ana@example.com', password: 'pw' } }]);
    expect(page.cells()).toMatchObject(cells);
  });

  it('signing out stops every loop, even one that refuses, before it signs out', async () => {
    const page = fakePage({ stop_tracking: new Reject('Not tracking'), disable_screenshots: null, disable_ai_processing: null, logout_from_supabase: null });
    page.deps.store.setRoot({ isLoggedIn: true, userEmail: 'ana@example.com', isTracking: true, screenshotsEnabled: true, aiProcessingEnabled: true, organisationScreenshots: true });
    await signOut(page.deps);
    expect(page.names()).toEqual(['stop_tracking', 'disable_screenshots', 'disable_ai_processing', 'logout_from_supabase']);
    expect(page.cells()).toMatchObject({ isLoggedIn: false, userEmail: '', isTracking: false, screenshotsEnabled: false, aiProcessingEnabled: false, organisationScreenshots: null });
  });

  it('a refused sign-out leaves the page signed in with the switches off', async () => {
    const page = fakePage({ stop_tracking: null, disable_screenshots: null, disable_ai_processing: null, logout_from_supabase: new Reject('offline') });
    page.deps.store.setRoot({ isLoggedIn: true, userEmail: 'ana@example.com', isTracking: true });
    await expect(signOut(page.deps)).rejects.toBe('offline');
    expect(page.cells()).toMatchObject({ isLoggedIn: true, userEmail: 'ana@example.com', isTracking: false });
  });
});

describe('the screenshot switch', () => {
  it.each([
    { on: false, command: 'enable_screenshots', value: 'true' },
    { on: true, command: 'disable_screenshots', value: 'false' },
  ])('from on=$on calls $command and tells the portal', async ({ on, command, value }) => {
    const page = fakePage({ enable_screenshots: null, disable_screenshots: null, sync_setting_to_cloud: null });
    page.deps.store.setRoot({ screenshotsEnabled: on });
    await toggleScreenshots(page.deps);
    expect(page.calls).toEqual([
      { name: command, args: {} },
      { name: 'sync_setting_to_cloud', args: { key: 'screenshots_enabled', value } },
    ]);
    expect(page.cells().screenshotsEnabled).toBe(!on);
  });

  it.each([
    { ok: true, calls: ['enable_screenshots', 'open_system_settings'] },
    { ok: false, calls: ['enable_screenshots'] },
  ])('a missing screen grant asks to open the settings (answered $ok)', async ({ ok, calls }) => {
    const page = fakePage({ enable_screenshots: new Reject('Screen recording permission denied'), open_system_settings: null });
    page.answerConfirm(ok);
    await toggleScreenshots(page.deps);
    expect(page.names()).toEqual(calls);
    if (ok) expect(page.calls[1].args).toEqual({ panel: 'screen_recording' });
    expect(page.confirms).toHaveLength(1);
    expect(page.cells()).toMatchObject({ screenshotsEnabled: false, screenRecordingGranted: false });
  });
});

describe('timing', () => {
  it('applies only the latest of overlapping activity loads', async () => {
    const older = [act({ timestamp: local(2025, 3, 3, 9) })];
    const newer = [act({ timestamp: local(2025, 3, 4, 9) })];
    const pending: Array<(list: unknown) => void> = [];
    const page = fakePage({});
    page.deps.call = <T>() => new Promise<T>((resolve) => pending.push(resolve as (list: unknown) => void));
    const first = loadActivities(page.deps);
    const second = loadActivities(page.deps);
    pending[1](newer);
    await second;
    pending[0](older);
    await first;
    expect(page.cells().loadedActivities).toBe(newer);
  });

  it('refreshes at once, every 30 s, on focus and on becoming visible, until stopped', async () => {
    const page = fakePage({ get_recent_activities: [], get_tracking_health: JSON.stringify({ is_healthy: false }) });
    const count = () => page.names().filter((n) => n === 'get_recent_activities').length;
    const stop = startRefresh(page.deps);
    expect(page.names()).toEqual(['get_recent_activities', 'get_tracking_health']);
    await vi.advanceTimersByTimeAsync(29_999);
    expect(count()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(count()).toBe(2);
    (page.deps.window as EventTarget).dispatchEvent(new Event('focus'));
    page.document.visibilityState = 'hidden';
    page.document.dispatchEvent(new Event('visibilitychange'));
    expect(count()).toBe(3);
    page.document.visibilityState = 'visible';
    page.document.dispatchEvent(new Event('visibilitychange'));
    expect(count()).toBe(4);
    expect(page.cells().trackingHealth).toEqual({ is_healthy: false });
    stop();
    (page.deps.window as EventTarget).dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(count()).toBe(4);
  });

  it('auto-starts half a second after the boot for a signed-in member, and not after the page ended', async () => {
    const answers = { start_tracking: null, check_screen_recording_permission: true, enable_screenshots: null, enable_ai_processing: null, get_tracking_health: '{}' };
    const page = fakePage(answers);
    page.deps.store.setRoot({ isLoggedIn: true });
    const input = { initComplete: true, showPermissionsWizard: false, isLoggedIn: true, isDemoMode: false };
    scheduleAutoStart(page.deps, input);
    await vi.advanceTimersByTimeAsync(499);
    expect(page.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(page.names()).toEqual(['start_tracking', 'check_screen_recording_permission', 'enable_screenshots', 'enable_ai_processing', 'get_tracking_health']);
    expect(page.cells()).toMatchObject({ isTracking: true, screenshotsEnabled: true, aiProcessingEnabled: true, screenRecordingGranted: true });

    const ended = fakePage(answers);
    scheduleAutoStart(ended.deps, input);
    ended.deps.store.dispose();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(ended.calls).toEqual([]);
  });

  it.each([
    { name: 'before the boot ended', input: { initComplete: false, showPermissionsWizard: false, isLoggedIn: true, isDemoMode: false } },
    { name: 'while the wizard shows', input: { initComplete: true, showPermissionsWizard: true, isLoggedIn: true, isDemoMode: false } },
    { name: 'while signed out', input: { initComplete: true, showPermissionsWizard: false, isLoggedIn: false, isDemoMode: false } },
  ])('does not auto-start $name', async ({ input }) => {
    const page = fakePage({});
    scheduleAutoStart(page.deps, input);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(page.calls).toEqual([]);
  });

  it('shows the sync result for 2 s; a newer status is not wiped by the older clear', async () => {
    const page = fakePage({ force_sync: 'Synced 3 activities' });
    await syncNow(page.deps);
    expect(page.cells().headerStatus).toBe('✓ Synced');
    await vi.advanceTimersByTimeAsync(1_999);
    expect(page.cells().headerStatus).toBe('✓ Synced');
    await vi.advanceTimersByTimeAsync(1);
    expect(page.cells().headerStatus).toBe('');

    await syncNow(page.deps);
    await vi.advanceTimersByTimeAsync(1_000);
    page.deps.store.setRoot({ isDemoMode: true });
    await syncNow(page.deps);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(page.cells().headerStatus).toBe('Demo mode - sync disabled');
    expect(page.names()).toEqual(['force_sync', 'force_sync']);
  });
});
