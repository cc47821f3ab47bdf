// The commands the agent serves, as the web UI may call them: for each name its argument keys
// with their types, the value it answers, and whether it runs as a task of its own (async) or
// inside the call (sync). Written from the agent's command table (src/commands/table.cpp) by
// commands_table_test, which fails while the two differ: change the table, then rewrite this file
// with `PELTO_WRITE_CONTRACT=1 build/tests/commands/commands_table_test`.
import type { Activity } from './types';

export interface CommandContract {
  get_platform_info: { args: Record<string, never>; answer: string; runs: 'sync' };
  get_recent_activities: { args: { limit: number }; answer: Activity[]; runs: 'sync' };
  get_activities_for_date: { args: { date: string }; answer: Activity[]; runs: 'sync' };
  get_unsynced_activities: { args: { limit: number }; answer: Activity[]; runs: 'sync' };
  terminal_log: { args: { message: string }; answer: string; runs: 'sync' };
  open_settings: { args: Record<string, never>; answer: null; runs: 'sync' };
  get_system_timezone: { args: Record<string, never>; answer: string; runs: 'sync' };
  start_tracking: { args: Record<string, never>; answer: string; runs: 'async' };
  stop_tracking: { args: Record<string, never>; answer: string; runs: 'async' };
  get_tracking_health: { args: Record<string, never>; answer: string; runs: 'async' };
  enable_screenshots: { args: Record<string, never>; answer: string; runs: 'async' };
  disable_screenshots: { args: Record<string, never>; answer: string; runs: 'sync' };
  is_screenshots_enabled: { args: Record<string, never>; answer: boolean; runs: 'sync' };
  get_screenshot_interval: { args: Record<string, never>; answer: number; runs: 'sync' };
  set_screenshot_interval: { args: { seconds: number }; answer: string; runs: 'sync' };
  enable_ai_processing: { args: Record<string, never>; answer: string; runs: 'async' };
  disable_ai_processing: { args: Record<string, never>; answer: string; runs: 'async' };
  is_ai_processing_enabled: { args: Record<string, never>; answer: boolean; runs: 'async' };
  test_ai_analysis: { args: Record<string, never>; answer: string; runs: 'async' };
  check_accessibility_permission: { args: Record<string, never>; answer: boolean; runs: 'sync' };
  check_screen_recording_permission: { args: Record<string, never>; answer: boolean; runs: 'sync' };
  trigger_screen_recording_prompt: { args: Record<string, never>; answer: null; runs: 'sync' };
  open_system_settings: { args: { panel: string }; answer: null; runs: 'sync' };
  get_recent_screenshots: { args: { limit: number }; answer: string; runs: 'sync' };
  get_screenshots_for_date: { args: { date: string }; answer: string; runs: 'sync' };
  get_screenshot_image: { args: { screenshotId: number }; answer: string; runs: 'sync' };
  get_screenshot_stats: { args: Record<string, never>; answer: string; runs: 'sync' };
  get_deleted_screenshot_count: { args: { date: string }; answer: number; runs: 'sync' };
  get_ai_contexts: { args: { limit: number }; answer: string; runs: 'sync' };
  get_ai_contexts_for_date: { args: { date: string }; answer: string; runs: 'sync' };
  delete_screenshot: { args: { screenshotId: number }; answer: string; runs: 'async' };
  delete_all_screenshots: { args: Record<string, never>; answer: string; runs: 'async' };
  cleanup_old_screenshots: { args: { days: number }; answer: string; runs: 'async' };
  cleanup_old_activities: { args: { retentionDays: number }; answer: string; runs: 'async' };
  get_db_stats: { args: Record<string, never>; answer: string; runs: 'async' };
  check_duplicate_activities: { args: Record<string, never>; answer: string; runs: 'sync' };
  get_app_diagnostics: { args: Record<string, never>; answer: string; runs: 'sync' };
  get_config_info: { args: Record<string, never>; answer: string; runs: 'sync' };
  get_idle_threshold: { args: Record<string, never>; answer: number; runs: 'sync' };
  set_idle_threshold: { args: { seconds: number }; answer: string; runs: 'sync' };
  set_app_category: { args: { appName: string; category: string }; answer: string; runs: 'sync' };
  fetch_cloud_settings: { args: Record<string, never>; answer: string; runs: 'async' };
  sync_setting_to_cloud: { args: { key: string; value: string }; answer: null; runs: 'async' };
  enable_autostart: { args: Record<string, never>; answer: null; runs: 'async' };
  disable_autostart: { args: Record<string, never>; answer: null; runs: 'async' };
  is_autostart_enabled: { args: Record<string, never>; answer: boolean; runs: 'async' };
  force_sync: { args: Record<string, never>; answer: string; runs: 'async' };
  login_to_supabase: { args: { email: string; password: string }; answer: string; runs: 'async' };
  restore_session: { args: Record<string, never>; answer: string; runs: 'async' };
  is_logged_in: { args: Record<string, never>; answer: boolean; runs: 'async' };
  get_user_info: { args: Record<string, never>; answer: string; runs: 'async' };
  clear_credentials: { args: Record<string, never>; answer: string; runs: 'sync' };
  logout_from_supabase: { args: Record<string, never>; answer: string; runs: 'async' };
  force_refresh_session: { args: Record<string, never>; answer: string; runs: 'async' };
  delete_activity: { args: { id: number }; answer: string; runs: 'async' };
  delete_activities_by_pattern: { args: { windowTitlePattern: string }; answer: string; runs: 'async' };
}
