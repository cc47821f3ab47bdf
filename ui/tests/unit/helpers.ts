import type { Activity } from '../../src/types';

// Local wall-clock time (in the run's TZ) as the UTC text the store answers.
export function local(year: number, month: number, day: number, hour = 0, minute = 0, second = 0): string {
  return new Date(year, month - 1, day, hour, minute, second).toISOString().replace('Z', '+00:00');
}

let nextId = 1;

// act({...}) → a complete Activity record with the store's defaults.
export function act(fields: Partial<Activity> & { timestamp: string }): Activity {
  return {
    id: nextId++,
    app_name: 'Code',
    window_title: null,
    url: null,
    file_path: null,
    duration_seconds: 0,
    focus_duration_seconds: null,
    is_active: true,
    is_meeting: false,
    meeting_platform: null,
    category: null,
    project_name: null,
    synced_to_cloud: false,
    last_synced_at: null,
    cloud_id: null,
    ...fields,
  };
}

// A run of activities back to back from a local start: [app, seconds, extra fields].
export function run(start: Date, items: Array<[string, number, Partial<Activity>?]>): Activity[] {
  let t = start.getTime();
  return items.map(([app, seconds, extra]) => {
    const a = act({ timestamp: new Date(t).toISOString(), app_name: app, duration_seconds: seconds, ...extra });
    t += (extra?.focus_duration_seconds ?? seconds) * 1000;
    return a;
  });
}
