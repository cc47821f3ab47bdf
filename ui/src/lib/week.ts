// Week figures: the per-day summaries behind WEEKLY OVERVIEW, and the figures of the PEAK DAYS,
// HEATMAP and PRODUCTIVITY cards. Days are local calendar days of the Sunday-to-Saturday week
// holding the selected date, so weeks with a clock change split at local midnights too.

import type { Activity, ProductivityPoint, ViewMode, WeekDayCategory, WeekDaySummary } from '../types';
import { categorizeWithMeetings, isLockScreenApp, type CategoryOverrides } from './categories';
import { isPeakIdle, type ActiveIdle, type PeakChart } from './dayCards';
import { activeTime, FOCUS_CATEGORIES, totalTime } from './stats';
import { hourLabel, monthDay, parseInstant, shortWeekday, startOfWeek } from './time';

export const DAY_NAMES: readonly string[] = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];

// weekDates(selectedDate) → the seven local midnights, Sunday first.
export function weekDates(selectedDate: Date): Date[] {
  const s = startOfWeek(selectedDate);
  return DAY_NAMES.map((_, d) => new Date(s.getFullYear(), s.getMonth(), s.getDate() + d));
}

// A week activity: its day of the week (0 = Sunday) and its instant.
interface WeekTimed {
  activity: Activity;
  instant: Date;
  day: number;
}

function inWeek(list: readonly Activity[], selectedDate: Date): WeekTimed[] {
  // The eight local midnights that bound the seven days (23, 24 or 25 hours apart): comparing
  // instants with them gives the local calendar day without working out each one's local date.
  const s = startOfWeek(selectedDate);
  const bounds = [0, 1, 2, 3, 4, 5, 6, 7].map((d) => new Date(s.getFullYear(), s.getMonth(), s.getDate() + d).getTime());
  const out: WeekTimed[] = [];
  for (const activity of list) {
    const instant = parseInstant(activity.timestamp);
    if (!instant) continue;
    const ms = instant.getTime();
    if (ms < bounds[0] || ms >= bounds[7]) continue;
    let day = 0;
    while (ms >= bounds[day + 1]) day++;
    out.push({ activity, instant, day });
  }
  return out;
}

// summarizeWeek(loaded, selectedDate, viewMode, overrides?) → seven day summaries, Sunday first,
// of the active, non-lock-screen activities; [] outside week mode or for an empty list.
export function summarizeWeek(
  loaded: readonly Activity[],
  selectedDate: Date,
  viewMode: ViewMode,
  overrides?: CategoryOverrides | null,
): WeekDaySummary[] {
  if (viewMode !== 'week' || loaded.length === 0) return [];
  const days = weekDates(selectedDate).map((date) => ({
    date,
    dayName: shortWeekday(date),
    totalSeconds: 0,
    focusSeconds: 0,
    meetingSeconds: 0,
    byCategory: new Map<string, WeekDayCategory>(),
  }));
  for (const { activity, day } of inWeek(loaded, selectedDate)) {
    if (activity.is_active !== true || isLockScreenApp(activity.app_name)) continue;
    const t = totalTime(activity);
    const { category, color } = categorizeWithMeetings(activity, overrides);
    const s = days[day];
    s.totalSeconds += t;
    if (activity.is_meeting) s.meetingSeconds += t;
    else if (FOCUS_CATEGORIES.includes(category)) s.focusSeconds += t;
    const entry = s.byCategory.get(category);
    if (entry) entry.seconds += t;
    else s.byCategory.set(category, { category, color, seconds: t });
  }
  return days.map(({ byCategory, ...s }) => ({
    ...s,
    categories: [...byCategory.values()].sort((x, y) => y.seconds - x.seconds),
  }));
}

export interface OverviewColumn {
  summary: WeekDaySummary;
  // Bar height as percent of the busiest day (scale at least 1 s).
  heightPercent: number;
  // The first four categories, each as a fraction of their combined seconds.
  parts: Array<WeekDayCategory & { fraction: number }>;
}

// overviewColumns(weekDays) → the WEEKLY OVERVIEW bars.
export function overviewColumns(weekDays: readonly WeekDaySummary[]): OverviewColumn[] {
  const scale = Math.max(1, ...weekDays.map((d) => d.totalSeconds));
  return weekDays.map((summary) => {
    const top = summary.categories.slice(0, 4);
    const sum = top.reduce((s, c) => s + c.seconds, 0);
    return {
      summary,
      heightPercent: (summary.totalSeconds / scale) * 100,
      parts: top.map((c) => ({ ...c, fraction: sum > 0 ? c.seconds / sum : 0 })),
    };
  });
}

// weekDayTooltip(summary) → heading "Mon 6" and the "week-day" JSON text
// {total, focus, meetings, categories (first five)}.
export function weekDayTooltip(summary: WeekDaySummary): { category: string; duration: string } {
  return {
    category: `${summary.dayName} ${summary.date.getDate()}`,
    duration: JSON.stringify({
      total: summary.totalSeconds,
      focus: summary.focusSeconds,
      meetings: summary.meetingSeconds,
      categories: summary.categories.slice(0, 5),
    }),
  };
}

// weekSource(period, loaded) → the period when it has activities, else the whole loaded list.
export function weekSource(period: readonly Activity[], loaded: readonly Activity[]): readonly Activity[] {
  return period.length > 0 ? period : loaded;
}

export interface PeakDay extends ActiveIdle {
  dayName: string;
  dayOfMonth: number;
}

// peakDays(source, selectedDate) → per day of the week, whole total times as active or idle
// (never split at midnight); null means "No activity data".
export function peakDays(source: readonly Activity[], selectedDate: Date): PeakChart<PeakDay> | null {
  if (source.length === 0) return null;
  const bars: PeakDay[] = weekDates(selectedDate).map((date, d) => ({
    dayName: DAY_NAMES[d],
    dayOfMonth: date.getDate(),
    active: 0,
    idle: 0,
  }));
  for (const { activity, day } of inWeek(source, selectedDate)) {
    const t = totalTime(activity);
    if (!(t > 0)) continue;
    bars[day][isPeakIdle(activity) ? 'idle' : 'active'] += t;
  }
  const scale = Math.max(...bars.map((b) => b.active + b.idle));
  return scale > 0 ? { bars, scale } : null;
}

export interface Heatmap {
  // cells[day][hour]: active seconds, day 0 = Sunday.
  cells: number[][];
  scale: number;
}

// heatmap(source, selectedDate) → active time of active activities by day and start hour; null
// means "No activity data".
export function heatmap(source: readonly Activity[], selectedDate: Date): Heatmap | null {
  if (source.length === 0) return null;
  const cells = DAY_NAMES.map(() => new Array<number>(24).fill(0));
  for (const { activity, instant, day } of inWeek(source, selectedDate)) {
    if (activity.is_active !== true) continue;
    cells[day][instant.getHours()] += activeTime(activity);
  }
  const scale = Math.max(...cells.flat());
  return scale > 0 ? { cells, scale } : null;
}

// heatmapColor(seconds, scale) → the cell colour by its share of the busiest cell.
export function heatmapColor(seconds: number, scale: number): string {
  if (seconds === 0 || !(scale > 0)) return 'rgb(30, 41, 59)';
  const r = Math.min(1, seconds / scale);
  if (r < 0.25) return 'rgb(14, 116, 144)';
  if (r < 0.5) return 'rgb(8, 145, 178)';
  if (r < 0.75) return 'rgb(6, 182, 212)';
  return 'rgb(34, 211, 238)';
}

// The hour labels above the heatmap and where they sit (fraction of the row's width).
export const HEATMAP_HOUR_TICKS: ReadonlyArray<{ label: string; position: number }> = [0, 6, 12, 18, 23].map(
  (h) => ({ label: hourLabel(h), position: h / 23 }),
);

// heatmapTooltip(day, hour, seconds) → heading "Mon 9a" and "12m active".
export function heatmapTooltip(day: number, hour: number, seconds: number): { category: string; duration: string } {
  return { category: `${DAY_NAMES[day]} ${hourLabel(hour)}`, duration: `${Math.round(seconds / 60)}m active` };
}

// productivityPoints(source, selectedDate) → seven points, Sunday first: "Jan 5", active /
// total as a whole percent (0 without time), hours to one decimal.
export function productivityPoints(source: readonly Activity[], selectedDate: Date): ProductivityPoint[] {
  const sums = DAY_NAMES.map(() => ({ active: 0, total: 0 }));
  for (const { activity, day } of inWeek(source, selectedDate)) {
    sums[day].total += totalTime(activity);
    if (activity.is_active === true) sums[day].active += activeTime(activity);
  }
  const hours = (s: number) => Math.round((s / 3600) * 10) / 10;
  return weekDates(selectedDate).map((date, d) => ({
    label: monthDay(date),
    productivity: sums[d].total > 0 ? Math.round((sums[d].active / sums[d].total) * 100) : 0,
    activeHours: hours(sums[d].active),
    totalHours: hours(sums[d].total),
  }));
}

// productivityAverage(points) → the sum of the seven values over 7, rounded; empty days count.
export function productivityAverage(points: readonly ProductivityPoint[]): number {
  return Math.round(points.reduce((s, p) => s + p.productivity, 0) / 7);
}
