// Records the native commands answer, and the records the page computes from them.

// get_recent_activities: one stored activity, keys in the store's order.
export interface Activity {
  id: number | null;
  timestamp: string;
  app_name: string;
  window_title: string | null;
  url: string | null;
  file_path: string | null;
  duration_seconds: number;
  focus_duration_seconds: number | null;
  is_active: boolean;
  is_meeting: boolean;
  meeting_platform: string | null;
  category: string | null;
  project_name: string | null;
  synced_to_cloud: boolean;
  last_synced_at: string | null;
  cloud_id: string | null;
}

// get_tracking_health (JSON text).
export interface TrackingHealth {
  is_healthy: boolean;
  is_tracking: boolean;
  last_heartbeat: string;
  seconds_since_heartbeat: number;
  status: 'stopped' | 'healthy' | 'warning' | 'error' | string;
}

// get_config_info (JSON text).
export interface ConfigInfo {
  app: { environment: string; name: string; version: string };
  features: {
    ai_analysis_enabled: boolean;
    auth_required: boolean;
    screenshots_enabled: boolean;
    sync_enabled: boolean;
  };
  is_demo_mode: boolean;
}

// fetch_cloud_settings (JSON text).
export interface UserSettings {
  idle_threshold_seconds: number;
  screenshots_enabled: boolean;
  user_role: string | null;
}

// get_recent_screenshots / get_screenshots_for_date (JSON text of an array of these).
export interface ScreenshotSummary {
  analyzed: boolean;
  app_name: string;
  id: number;
  is_duplicate: boolean;
  size_kb: number;
  timestamp: string;
  window_title: string;
}

// get_screenshot_stats (JSON text).
export interface ScreenshotStats {
  ai_contexts_total: number;
  ai_contexts_unsynced: number;
  analyzed: number;
  count: number;
  deleted: number;
  duplicates: number;
  pending_analysis: number;
  total_screenshots: number;
}

// get_ai_contexts (JSON text of an array of these). The day form has no created_at,
// period_start or timestamp.
export interface AIContextSummary {
  category: string;
  confidence: number | null;
  created_at?: string;
  detected_task: string;
  extracted_text: string;
  id: string;
  period_start?: string;
  screenshot_ids: string;
  sentiment: string;
  synced_to_cloud: boolean;
  timestamp?: string;
  topics: string;
}

// get_db_stats (JSON text, fixed key order).
export interface DatabaseStats {
  total: number;
  unsynced: number;
  size_kb: number;
}

// ---- Computed in the page ----

export interface CategoryResult {
  category: string;
  color: string;
}

export interface CategoryStat {
  category: string;
  color: string;
  total_seconds: number;
  percentage: number;
}

export interface TimelineEntry {
  category: string;
  color: string;
  duration: number;
}

export interface TimelineHour {
  hour: number;
  activities: TimelineEntry[];
}

export interface WorkSession {
  startTime: string;
  title: string;
  duration: number;
  score: number;
}

export interface WeekDayCategory {
  category: string;
  color: string;
  seconds: number;
}

export interface WeekDaySummary {
  date: Date;
  dayName: string;
  totalSeconds: number;
  focusSeconds: number;
  meetingSeconds: number;
  categories: WeekDayCategory[];
}

export interface ProductivityPoint {
  label: string;
  productivity: number;
  activeHours: number;
  totalHours: number;
}

export type TooltipType =
  | 'focus'
  | 'focus-info'
  | 'peak-hours'
  | 'week-day'
  | 'top-app'
  | 'info'
  | 'timeline';

// The page's one hover tooltip; every show replaces the whole record.
export interface TooltipState {
  visible: boolean;
  x: number;
  y: number;
  // Where the box's top goes when the window has no room above y (y when absent).
  below?: number;
  category: string;
  color: string;
  duration: string;
  type?: TooltipType | string;
  infoText?: string;
  score?: number;
  titles?: string[];
}

export type ViewMode = 'day' | 'week';
export type ActiveView = null | 'settings' | 'allActivity' | 'screenshots' | 'aiContexts';
