// Figures of the day dashboard's cards: TOP APPS, PEAK HOURS and the activity feed.

import type { Activity } from '../types';
import { categorizeActivity, isLockScreenApp, type CategoryOverrides } from './categories';
import { activeTime, totalTime, withInstants, type Timed } from './stats';
import { formatDuration } from './time';

export interface TopApp {
  appName: string;
  // Sum of active time over the app's activities whose is_active is true.
  seconds: number;
  color: string;
  // Distinct non-empty window titles in list order.
  titles: string[];
}

export const TOP_APPS_SHOWN = 6;
export const TOP_APP_TOOLTIP_TITLES = 5;

// topApps(list, overrides?) → up to six apps by active time, largest first; ties keep the order
// in which the apps were first met. The colour is categorizeActivity of the first activity met.
export function topApps(list: readonly Activity[], overrides?: CategoryOverrides | null): TopApp[] {
  const groups = new Map<string, TopApp & { seen: Set<string> }>();
  for (const a of list) {
    if (a.is_active !== true) continue;
    const name = a.app_name ?? '';
    let g = groups.get(name);
    if (!g) {
      g = { appName: name, seconds: 0, color: categorizeActivity(name, a.window_title, overrides).color, titles: [], seen: new Set() };
      groups.set(name, g);
    }
    g.seconds += activeTime(a);
    const title = a.window_title;
    if (title && !g.seen.has(title)) {
      g.seen.add(title);
      g.titles.push(title);
    }
  }
  return [...groups.values()]
    .sort((x, y) => y.seconds - x.seconds)
    .slice(0, TOP_APPS_SHOWN)
    .map(({ appName, seconds, color, titles }) => ({ appName, seconds, color, titles }));
}

// topAppShare(app, shown) → the app's whole percent of the shown apps' total (0 when that is 0).
export function topAppShare(app: TopApp, shown: readonly TopApp[]): number {
  const total = shown.reduce((s, x) => s + x.seconds, 0);
  return total > 0 ? Math.round((app.seconds / total) * 100) : 0;
}

// topAppBarFraction(app, shown) → the bar's width as a fraction of the first (largest) app.
export function topAppBarFraction(app: TopApp, shown: readonly TopApp[]): number {
  const top = shown[0]?.seconds ?? 0;
  return top > 0 ? app.seconds / top : 0;
}

// topAppTooltipDuration(app, shown) → "2h 5m (40%)".
export function topAppTooltipDuration(app: TopApp, shown: readonly TopApp[]): string {
  return `${formatDuration(app.seconds)} (${topAppShare(app, shown)}%)`;
}

export interface ActiveIdle {
  active: number;
  idle: number;
}

// isPeakIdle(a) → idle for PEAK HOURS and PEAK DAYS: recorded idle and not a meeting, or a
// lock-screen app or window (names as the lock screen writes them, case as written).
export function isPeakIdle(a: Pick<Activity, 'is_meeting' | 'is_active' | 'app_name' | 'window_title'>): boolean {
  const app = a.app_name ?? '';
  const title = a.window_title ?? '';
  return (
    (!a.is_meeting && !a.is_active) ||
    app === 'loginwindow' ||
    app === 'ScreenSaverEngine' ||
    title.includes('loginwindow') ||
    title.includes('ScreenSaver') ||
    isLockScreenApp(app)
  );
}

export interface PeakChart<T> {
  bars: T[];
  // The largest active + idle of the bars; above 0 whenever a chart is returned.
  scale: number;
}

// peakHours(period, loaded) → 24 active/idle sums by local clock hour, each activity's span cut
// at every local hour (past midnight it goes on in hours 0, 1, ...). The source is the period, or
// the whole loaded list when the period is empty. null means "No activity data".
export function peakHours(period: readonly Activity[], loaded: readonly Activity[]): PeakChart<ActiveIdle> | null {
  const source = period.length > 0 ? period : loaded;
  if (source.length === 0) return null;
  const bars: ActiveIdle[] = Array.from({ length: 24 }, () => ({ active: 0, idle: 0 }));
  for (const { activity, instant } of withInstants(source)) {
    const total = totalTime(activity);
    if (!(total > 0)) continue;
    const key = isPeakIdle(activity) ? 'idle' : 'active';
    let from = instant.getTime();
    const end = from + total * 1000;
    while (from < end) {
      const at = new Date(from);
      const nextHour = new Date(at.getFullYear(), at.getMonth(), at.getDate(), at.getHours() + 1).getTime();
      const to = Math.min(end, nextHour);
      bars[at.getHours()][key] += (to - from) / 1000;
      from = to;
    }
  }
  const scale = Math.max(...bars.map((b) => b.active + b.idle));
  return scale > 0 ? { bars, scale } : null;
}

// barPercent(sum, scale) → sum / scale × 100, held within 0..100.
export function barPercent(sum: number, scale: number): number {
  if (!(scale > 0)) return 0;
  return Math.min(100, Math.max(0, (sum / scale) * 100));
}

// peakTooltipDuration(bar) → "1h 0m | 5m": active, " | ", idle.
export function peakTooltipDuration(bar: ActiveIdle): string {
  return `${formatDuration(bar.active)} | ${formatDuration(bar.idle)}`;
}

// feedActivities(period) → the period without lock-screen entries, newest first, each with its
// instant. Activities without a valid timestamp drop out.
export function feedActivities(period: readonly Activity[]): Timed[] {
  return withInstants(period)
    .filter(({ activity }) => {
      const app = (activity.app_name ?? '').toLowerCase();
      const title = (activity.window_title ?? '').toLowerCase();
      return !(
        isLockScreenApp(app) ||
        app === 'loginwindow' ||
        app === 'screensaverengine' ||
        title.includes('loginwindow') ||
        title.includes('screensaver')
      );
    })
    .sort((x, y) => y.instant.getTime() - x.instant.getTime());
}
