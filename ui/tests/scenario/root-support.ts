// Shared answers for the root's scenarios: a signed-in member, a signed-out start and the demo
// configuration, built from the recorded answers where one exists.
import type { Answers, ScenarioOptions, Scenario } from './harness';
import { recorded } from './fixtures';

export const NOW = '2025-03-04T09:00:00-05:00';

export const MEMBER_SETTINGS = JSON.stringify({ idle_threshold_seconds: 300, screenshots_enabled: true, user_role: 'member' });
export const ADMIN_SETTINGS = JSON.stringify({ idle_threshold_seconds: 300, screenshots_enabled: true, user_role: 'admin' });
// A member whose organisation has screenshots off, as the real command answers it.
export const ORG_OFF_SETTINGS = recorded('fetch_cloud_settings.member').value as string;
export const HEALTHY = JSON.stringify({
  is_healthy: true,
  is_tracking: true,
  last_heartbeat: '2025-03-04T14:00:00+00:00',
  seconds_since_heartbeat: 1,
  status: 'healthy',
});
export const UNHEALTHY = JSON.stringify({
  is_healthy: false,
  is_tracking: false,
  last_heartbeat: '2025-03-04T13:00:00+00:00',
  seconds_since_heartbeat: 3600,
  status: 'stopped',
});

// Answers every command of the page's boot, refresh and clean-up can call.
export function baseAnswers(): Answers {
  return {
    'plugin:window|show': { value: null },
    'plugin:window|set_focus': { value: null },
    check_accessibility_permission: { value: true },
    get_recent_activities: { value: [] },
    get_tracking_health: { value: HEALTHY },
    get_config_info: recorded('get_config_info.normal'),
    get_idle_threshold: { value: 300 },
    is_autostart_enabled: { value: false },
    is_screenshots_enabled: { value: false },
    is_ai_processing_enabled: { value: false },
    get_db_stats: recorded('get_db_stats.day'),
    cleanup_old_activities: recorded('cleanup_old_activities.old_synced'),
    start_tracking: { value: 'Tracking started' },
    stop_tracking: { value: 'Tracking stopped' },
    check_screen_recording_permission: { value: true },
    enable_screenshots: { value: 'Screenshots enabled' },
    disable_screenshots: { value: 'Screenshots disabled' },
    enable_ai_processing: { value: 'AI processing enabled' },
    disable_ai_processing: { value: 'AI processing disabled' },
    sync_setting_to_cloud: { value: null },
    set_idle_threshold: { value: 'Idle threshold set' },
    enable_autostart: { value: null },
    disable_autostart: { value: null },
    open_system_settings: { value: null },
    trigger_screen_recording_prompt: { value: null },
    clear_credentials: { value: 'Credentials cleared' },
    logout_from_supabase: { value: 'Logged out successfully' },
    force_sync: { value: 'Synced 0 activities' },
  };
}

// A stored sign-in that restores.
export function signedInAnswers(settings = MEMBER_SETTINGS): Answers {
  return {
    ...baseAnswers(),
    is_logged_in: { value: true },
    get_user_info: { value: 'ana@example.com' },
    restore_session: { value: 'Session restored successfully' },
    fetch_cloud_settings: { value: settings },
  };
}

// Nobody stored: the overlay opens empty.
export function signedOutAnswers(): Answers {
  return {
    ...baseAnswers(),
    is_logged_in: { value: false },
    get_user_info: recorded('get_user_info.signed_out'),
    login_to_supabase: { value: 'Logged in' },
    fetch_cloud_settings: { value: MEMBER_SETTINGS },
  };
}

export function options(answers: Answers, extra: Partial<ScenarioOptions> = {}): ScenarioOptions {
  return { now: NOW, answers, localStorage: { lastCleanup: String(Date.parse(NOW)) }, ...extra };
}

// booted(s) → waits until the loading card has given way to the frame.
export async function booted(s: Scenario): Promise<void> {
  await s.page.locator('.app-container').waitFor();
}

// names(s, wanted) → the calls of the wanted commands, in order.
export function names(s: Scenario, wanted: readonly string[]): string[] {
  return s.callNames().filter((n) => wanted.includes(n));
}

// settle(s) → a few round trips to the page, so that answers already sent reach it (no clock
// time passes; the page clock is paused).
export async function settle(s: Scenario, rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) await s.page.evaluate(() => Promise.resolve());
}

// consoleLine(s, text) → waits until a console line of the page contains text.
export async function consoleLine(s: Scenario, text: string, timeoutMs = 10_000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!s.console.some((l) => l.text.includes(text))) {
    if (Date.now() > deadline) throw new Error(`no console line with ${JSON.stringify(text)}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}
