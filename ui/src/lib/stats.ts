// Day statistics: the period filter, the totals, categories, hour timeline and work sessions of
// `aggregateDay`, and the scores shown from them.

import type { Activity, CategoryStat, TimelineHour, ViewMode, WorkSession } from '../types';
import { categorizeWithMeetings, isLockScreenApp, type CategoryOverrides } from './categories';
import { addDays, formatClockTime, parseInstant, startOfDay, startOfWeek } from './time';

export const FOCUS_CATEGORIES: readonly string[] = ['Code', 'Documentation', 'Design'];

// totalTime(a) → focus_duration_seconds when present and not 0, else duration_seconds (0 when
// absent).
export function totalTime(a: Pick<Activity, 'duration_seconds' | 'focus_duration_seconds'>): number {
  const focus = a.focus_duration_seconds;
  if (typeof focus === 'number' && focus !== 0) return focus;
  return activeTime(a);
}

// activeTime(a) → duration_seconds, 0 when absent.
export function activeTime(a: Pick<Activity, 'duration_seconds'>): number {
  return typeof a.duration_seconds === 'number' ? a.duration_seconds : 0;
}

// isIdle(a) → not a meeting, and recorded idle or a lock-screen app.
export function isIdle(a: Pick<Activity, 'is_meeting' | 'is_active' | 'app_name'>): boolean {
  return !a.is_meeting && (!a.is_active || isLockScreenApp(a.app_name));
}

// An activity with its timestamp read once.
export interface Timed {
  activity: Activity;
  instant: Date;
}

// withInstants(list) → the activities whose timestamp parses, each with its instant, in list
// order. Every figure drops activities without a valid instant.
export function withInstants(list: readonly Activity[]): Timed[] {
  const out: Timed[] = [];
  for (const activity of list) {
    const instant = parseInstant(activity.timestamp);
    if (instant) out.push({ activity, instant });
  }
  return out;
}

// filterPeriod(loaded, selectedDate, viewMode) → the activities of the selected local day, or of
// the Sunday-to-Saturday week holding it, in loaded order.
export function filterPeriod(loaded: readonly Activity[], selectedDate: Date, viewMode: ViewMode): Activity[] {
  if (loaded.length === 0) return [];
  const timed = withInstants(loaded);
  if (viewMode === 'day') {
    // The local day as the instants between two local midnights: the same test as comparing
    // local calendar dates, without working out each instant's local date.
    const from = startOfDay(selectedDate).getTime();
    const to = startOfDay(addDays(startOfDay(selectedDate), 1)).getTime();
    return timed.filter((t) => t.instant.getTime() >= from && t.instant.getTime() < to).map((t) => t.activity);
  }
  const start = startOfWeek(selectedDate).getTime();
  const end = addDays(startOfWeek(selectedDate), 7).getTime();
  return timed
    .filter((t) => t.instant.getTime() >= start && t.instant.getTime() < end)
    .map((t) => t.activity);
}

export interface DayFigures {
  periodWorkSeconds: number;
  periodIdleSeconds: number;
  periodMeetingSeconds: number;
  periodFocusSeconds: number;
  categoryStats: CategoryStat[];
  hourlyTimeline: TimelineHour[];
  workSessions: WorkSession[];
}

export const EMPTY_DAY_FIGURES: DayFigures = {
  periodWorkSeconds: 0,
  periodIdleSeconds: 0,
  periodMeetingSeconds: 0,
  periodFocusSeconds: 0,
  categoryStats: [],
  hourlyTimeline: [],
  workSessions: [],
};

// A session is kept only when its total passes this many seconds.
export const MIN_SESSION_SECONDS = 60;

interface OpenSession {
  category: string;
  startTime: string;
  title: string;
  total: number;
  active: number;
}

// sessionScore(active, total) → active / total as a whole percent, at most 100 (0 for no total).
export function sessionScore(active: number, total: number): number {
  if (total <= 0) return 0;
  return Math.min(100, Math.round((active / total) * 100));
}

// aggregateDay(periodActivities, overrides?) → the period's totals, categoryStats (largest
// first), 24-hour timeline and work sessions (latest first). Empty input gives EMPTY_DAY_FIGURES.
export function aggregateDay(period: readonly Activity[], overrides?: CategoryOverrides | null): DayFigures {
  const timed = withInstants(period);
  if (timed.length === 0) return { ...EMPTY_DAY_FIGURES, categoryStats: [], hourlyTimeline: [], workSessions: [] };
  // Array sort is stable: equal instants keep their list order.
  timed.sort((x, y) => x.instant.getTime() - y.instant.getTime());

  let work = 0;
  let idle = 0;
  let meeting = 0;
  let focus = 0;
  const categories = new Map<string, { color: string; seconds: number }>();
  const hours = Array.from({ length: 24 }, () => new Map<string, { color: string; duration: number }>());
  const sessions: WorkSession[] = [];
  let open: OpenSession | null = null;

  const close = () => {
    if (open && open.total > MIN_SESSION_SECONDS) {
      sessions.push({
        startTime: open.startTime,
        title: open.title,
        duration: open.total,
        score: sessionScore(open.active, open.total),
      });
    }
    open = null;
  };

  for (const { activity, instant } of timed) {
    const t = totalTime(activity);
    const { category, color } = categorizeWithMeetings(activity, overrides);

    if (isIdle(activity)) {
      idle += t;
    } else {
      work += t;
      if (activity.is_meeting) meeting += t;
      else if (FOCUS_CATEGORIES.includes(category)) focus += t;
      const entry = categories.get(category);
      if (entry) entry.seconds += t;
      else categories.set(category, { color, seconds: t });
    }

    const hour = hours[instant.getHours()];
    const slot = hour.get(category);
    if (slot) slot.duration += t;
    else hour.set(category, { color, duration: t });

    const current = open as OpenSession | null;
    if (current && current.category === category) {
      current.total += t;
      current.active += activeTime(activity);
    } else {
      close();
      open = {
        category,
        startTime: formatClockTime(instant),
        title: category === 'Meetings' ? activity.window_title || 'Meeting' : category,
        total: t,
        active: activeTime(activity),
      };
    }
  }
  close();

  const categoryStats: CategoryStat[] = [...categories.entries()]
    .map(([category, { color, seconds }]) => ({
      category,
      color,
      total_seconds: seconds,
      percentage: work > 0 ? (seconds / work) * 100 : 0,
    }))
    .sort((x, y) => y.total_seconds - x.total_seconds);

  return {
    periodWorkSeconds: work,
    periodIdleSeconds: idle,
    periodMeetingSeconds: meeting,
    periodFocusSeconds: focus,
    categoryStats,
    hourlyTimeline: hours.map((m, hour) => ({
      hour,
      activities: [...m.entries()].map(([category, { color, duration }]) => ({ category, color, duration })),
    })),
    workSessions: sessions.reverse(),
  };
}

export interface ScorePercents {
  focus: number;
  meetings: number;
  idle: number;
}

// scorePercents(figures) → focus, meetings and idle as whole percents of work + idle time.
export function scorePercents(
  f: Pick<DayFigures, 'periodWorkSeconds' | 'periodIdleSeconds' | 'periodMeetingSeconds' | 'periodFocusSeconds'>,
): ScorePercents {
  const base = f.periodWorkSeconds + f.periodIdleSeconds;
  const pct = (x: number) => (base > 0 ? Math.round((x / base) * 100) : 0);
  return { focus: pct(f.periodFocusSeconds), meetings: pct(f.periodMeetingSeconds), idle: pct(f.periodIdleSeconds) };
}

// workDayPercent(workSeconds, startHour, endHour) → work as a whole percent of one work day; 0
// when the day is not longer than 0 hours. May pass 100 (a week's work over one day).
export function workDayPercent(workSeconds: number, startHour: number, endHour: number): number {
  const hours = endHour - startHour;
  if (!(hours > 0)) return 0;
  return Math.round((workSeconds / (hours * 3600)) * 100);
}

export type ScoreBand = 'high' | 'medium' | 'low';

// scoreBand(score) → "high" from 80, "medium" from 50, else "low".
export function scoreBand(score: number): ScoreBand {
  if (score >= 80) return 'high';
  if (score >= 50) return 'medium';
  return 'low';
}
