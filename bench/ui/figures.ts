// What one reload of the activity list costs the day and week dashboards, measured with the
// page's own figure modules against one plain pass over the same list.

import { aggregateDay, filterPeriod } from '../../ui/src/lib/stats';
import { feedActivities, peakHours, topApps } from '../../ui/src/lib/dayCards';
import { heatmap, peakDays, productivityPoints, summarizeWeek, weekSource } from '../../ui/src/lib/week';
import type { Activity } from '../../ui/src/types';

export const ACTIVITY_COUNT = 10_000;
const DAYS = 14;

// A small fixed-seed generator, so every run measures the same list.
function generator(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

interface Kind {
  app: string;
  titles: string[];
  weight: number;
  meeting?: boolean;
  idle?: boolean;
}

const KINDS: Kind[] = [
  { app: 'Code', titles: ['main.ts — pelto', 'stats.rs — core', 'README.md'], weight: 20 },
  { app: 'Google Chrome', titles: ['Inbox (3) - Gmail', 'Lo-fi beats - YouTube', 'Pull request #12', 'How to sort - Stack Overflow'], weight: 18 },
  { app: 'Firefox', titles: ['Reddit - front page', 'MDN documentation', 'Weather'], weight: 8 },
  { app: 'Slack', titles: ['general', 'Slack Huddle with Ana', 'random'], weight: 12 },
  { app: 'zoom.us', titles: ['Standup', 'Planning', 'One on one'], weight: 6, meeting: true },
  { app: 'Figma', titles: ['Dashboard mock', 'Icons'], weight: 6 },
  { app: 'Notion', titles: ['Design doc', 'Roadmap'], weight: 6 },
  { app: 'Mail', titles: ['Re: plans', 'Invoice'], weight: 5 },
  { app: 'Terminal', titles: ['cargo build', 'ssh build-box'], weight: 7 },
  { app: 'Finder', titles: ['Downloads'], weight: 3 },
  { app: 'Idle', titles: ['Notes'], weight: 5, idle: true },
  { app: 'loginwindow', titles: ['loginwindow'], weight: 4, idle: true },
];

// makeActivities(now) → 10,000 activities over the 14 days ending at `now`, newest first, in the
// store's answer form.
export function makeActivities(now: Date): Activity[] {
  const rand = generator(20250304);
  const totalWeight = KINDS.reduce((s, k) => s + k.weight, 0);
  const span = DAYS * 86_400_000;
  const start = now.getTime() - span;
  const step = span / ACTIVITY_COUNT;
  const out: Activity[] = [];
  for (let i = 0; i < ACTIVITY_COUNT; i++) {
    let pick = rand() * totalWeight;
    const kind = KINDS.find((k) => (pick -= k.weight) < 0) ?? KINDS[0];
    const at = Math.floor(start + i * step + rand() * step * 0.5);
    const total = 5 + Math.floor(rand() * 300);
    const active = kind.idle ? 0 : Math.floor(total * (0.5 + rand() * 0.5));
    out.push({
      id: i + 1,
      timestamp: new Date(at).toISOString().replace(/\.\d{3}Z$/, '+00:00'),
      app_name: kind.app,
      window_title: kind.titles[Math.floor(rand() * kind.titles.length)],
      url: null,
      file_path: null,
      duration_seconds: active,
      focus_duration_seconds: rand() < 0.1 ? null : total,
      is_active: !kind.idle,
      is_meeting: kind.meeting === true,
      meeting_platform: kind.meeting ? 'zoom' : null,
      category: null,
      project_name: null,
      synced_to_cloud: false,
      last_synced_at: null,
      cloud_id: null,
    });
  }
  return out.reverse();
}

// reloadFigures(loaded, selectedDate) → everything the day and week dashboards (and the sidebar)
// work out after one reload of the list. Returns a number so nothing is optimised away.
export function reloadFigures(loaded: readonly Activity[], selectedDate: Date): number {
  const overrides = new Map([['slack', 'Design']]);
  const day = filterPeriod(loaded, selectedDate, 'day');
  const week = filterPeriod(loaded, selectedDate, 'week');
  const dayFigures = aggregateDay(day, overrides);
  const weekFigures = aggregateDay(week, overrides);
  const apps = topApps(day, overrides);
  const peaks = peakHours(day, loaded);
  const feed = feedActivities(day);
  const weekDays = summarizeWeek(loaded, selectedDate, 'week', overrides);
  const source = weekSource(week, loaded);
  const weekApps = topApps(source, overrides);
  const days = peakDays(source, selectedDate);
  const map = heatmap(source, selectedDate);
  const points = productivityPoints(source, selectedDate);
  return (
    dayFigures.periodWorkSeconds +
    weekFigures.workSessions.length +
    apps.length +
    (peaks?.scale ?? 0) +
    feed.length +
    weekDays.length +
    weekApps.length +
    (days?.scale ?? 0) +
    (map?.scale ?? 0) +
    points.length
  );
}

// baseline(loaded) → one pass turning each timestamp into a Date and summing the durations.
export function baseline(loaded: readonly Activity[]): number {
  let sum = 0;
  for (const a of loaded) {
    const t = new Date(a.timestamp);
    sum += a.duration_seconds + (t.getTime() > 0 ? 0 : 1);
  }
  return sum;
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

// timePair(a, b) → the median milliseconds of each, after a warm-up, with the two runs taking
// turns so both meet the same load on a shared machine.
function timePair(a: () => number, b: () => number, warmup: number, runs: number): [number, number] {
  let sink = 0;
  for (let i = 0; i < warmup; i++) sink += a() + b();
  const ta: number[] = [];
  const tb: number[] = [];
  for (let i = 0; i < runs; i++) {
    let t0 = performance.now();
    sink += a();
    ta.push(performance.now() - t0);
    t0 = performance.now();
    sink += b();
    tb.push(performance.now() - t0);
  }
  if (Number.isNaN(sink)) throw new Error('unreachable');
  return [median(ta), median(tb)];
}

export function main(): void {
  // A Wednesday afternoon: the week holds days before and after it in the list.
  const selectedDate = new Date(2025, 2, 5, 15, 0, 0);
  const now = new Date(2025, 2, 8, 18, 0, 0);
  const loaded = makeActivities(now);
  const [ours, base] = timePair(() => reloadFigures(loaded, selectedDate), () => baseline(loaded), 5, 41);
  console.log(`activities ${loaded.length}`);
  console.log(`day_week_figures_ms ${ours.toFixed(3)}`);
  console.log(`baseline_date_sum_ms ${base.toFixed(3)}`);
  console.log(`RATIO day_week_figures_10k ${(ours / base).toFixed(2)}`);
}
