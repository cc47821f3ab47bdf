import { describe, expect, test } from 'vitest';
import {
  heatmap,
  heatmapColor,
  heatmapTooltip,
  HEATMAP_HOUR_TICKS,
  overviewColumns,
  peakDays,
  productivityAverage,
  productivityPoints,
  summarizeWeek,
  weekDayTooltip,
  weekSource,
} from '../../src/lib/week';
import { act, local } from './helpers';

// Wednesday 2025-03-12; its week runs Sunday 9 (New York's clocks go forward that day) to Saturday 15.
const WED = new Date(2025, 2, 12, 10);

describe('summarizeWeek', () => {
  const rows = [
    act({ timestamp: local(2025, 3, 16, 0, 0), app_name: 'Code', duration_seconds: 999 }), // next week
    act({ timestamp: local(2025, 3, 15, 23, 59, 59), app_name: 'Figma', duration_seconds: 100 }),
    act({ timestamp: local(2025, 3, 10, 9), app_name: 'Slack', duration_seconds: 100 }),
    act({ timestamp: local(2025, 3, 10, 10), app_name: 'Code', duration_seconds: 100, focus_duration_seconds: 300 }),
    act({ timestamp: local(2025, 3, 10, 11), app_name: 'Slack', duration_seconds: 250 }),
    act({ timestamp: local(2025, 3, 10, 12), app_name: 'zoom.us', duration_seconds: 40, is_meeting: true, is_active: false }),
    act({ timestamp: local(2025, 3, 10, 13), app_name: 'Slack', duration_seconds: 60, is_meeting: true }),
    act({ timestamp: local(2025, 3, 10, 14), app_name: 'loginwindow', duration_seconds: 500 }),
    act({ timestamp: local(2025, 3, 10, 15), app_name: 'Mail', duration_seconds: 500, is_active: false }),
    act({ timestamp: local(2025, 3, 9, 0, 0), app_name: 'Code', duration_seconds: 20 }),
    act({ timestamp: local(2025, 3, 8, 23, 59, 59), app_name: 'Code', duration_seconds: 999 }), // week before
  ];

  test('seven calendar days; inactive and lock-screen rows count nowhere, meetings or not', () => {
    const days = summarizeWeek(rows, WED, 'week');
    expect(days.map((d) => [d.dayName, d.date.getDate(), d.date.getHours(), d.totalSeconds])).toEqual([
      ['Sun', 9, 0, 20],
      ['Mon', 10, 0, 100 + 300 + 250 + 60],
      ['Tue', 11, 0, 0],
      ['Wed', 12, 0, 0],
      ['Thu', 13, 0, 0],
      ['Fri', 14, 0, 0],
      ['Sat', 15, 0, 100],
    ]);
    const mon = days[1];
    expect([mon.focusSeconds, mon.meetingSeconds]).toEqual([300, 60]);
    expect(mon.categories.map((c) => [c.category, c.seconds])).toEqual([
      ['Communication', 350],
      ['Code', 300],
      ['Meetings', 60],
    ]);
    expect(days[6].focusSeconds).toBe(100);
  });

  test('outside week mode or without activities it is empty', () => {
    expect(summarizeWeek(rows, WED, 'day')).toEqual([]);
    expect(summarizeWeek([], WED, 'week')).toEqual([]);
  });

  test('overrides apply to the summaries', () => {
    const days = summarizeWeek(rows, WED, 'week', new Map([['slack', 'Design']]));
    expect(days[1].focusSeconds).toBe(300 + 350);
  });

  test('overview bars and the week-day tooltip', () => {
    const days = summarizeWeek(rows, WED, 'week');
    const cols = overviewColumns(days);
    expect(cols.map((c) => Math.round(c.heightPercent))).toEqual([3, 100, 0, 0, 0, 0, 14]);
    expect(cols[1].parts.map((p) => p.fraction)).toEqual([350 / 710, 300 / 710, 60 / 710]);
    const tip = weekDayTooltip(days[1]);
    expect(tip.category).toBe('Mon 10');
    expect(JSON.parse(tip.duration)).toEqual({
      total: 710,
      focus: 300,
      meetings: 60,
      categories: [
        { category: 'Communication', color: '#8b5cf6', seconds: 350 },
        { category: 'Code', color: '#06b6d4', seconds: 300 },
        { category: 'Meetings', color: '#8b5cf6', seconds: 60 },
      ],
    });
  });

  test('an empty week still has a scale of at least one second', () => {
    const cols = overviewColumns(summarizeWeek([act({ timestamp: local(2024, 1, 1), duration_seconds: 5 })], WED, 'week'));
    expect(cols.map((c) => c.heightPercent)).toEqual([0, 0, 0, 0, 0, 0, 0]);
  });
});

describe('week cards', () => {
  test('the source is the period, or the whole list when the period is empty', () => {
    const a = [act({ timestamp: local(2025, 3, 10) })];
    const b = [act({ timestamp: local(2025, 1, 1) })];
    expect(weekSource(a, b)).toBe(a);
    expect(weekSource([], b)).toBe(b);
  });

  test('Tuesday 23:30 for an hour counts wholly for Tuesday in PEAK DAYS and in its 11p cell', () => {
    const rows = [
      act({ timestamp: local(2025, 3, 11, 23, 30), app_name: 'Code', duration_seconds: 3600 }),
      act({ timestamp: local(2025, 3, 10, 9, 15), app_name: 'Code', duration_seconds: 600, is_active: false }),
      act({ timestamp: local(2025, 3, 10, 9, 45), app_name: 'Slack', duration_seconds: 60, is_meeting: true, is_active: false }),
    ];
    const days = peakDays(rows, WED)!;
    expect(days.bars.map((b) => [b.dayName, b.dayOfMonth, b.active, b.idle])).toEqual([
      ['Sun', 9, 0, 0],
      ['Mon', 10, 60, 600],
      ['Tue', 11, 3600, 0],
      ['Wed', 12, 0, 0],
      ['Thu', 13, 0, 0],
      ['Fri', 14, 0, 0],
      ['Sat', 15, 0, 0],
    ]);
    expect(days.scale).toBe(3600);
    const map = heatmap(rows, WED)!;
    expect(map.cells[2][23]).toBe(3600);
    expect(map.cells[1][9]).toBe(0); // neither row there is active
    expect(map.scale).toBe(3600);
  });

  test('Monday after a spring-forward Sunday stays Monday', () => {
    const rows = [act({ timestamp: local(2025, 3, 10, 0, 30), app_name: 'Code', duration_seconds: 600 })];
    expect(peakDays(rows, WED)!.bars[1].active).toBe(600);
    expect(heatmap(rows, WED)!.cells[1][0]).toBe(600);
    expect(productivityPoints(rows, WED)[1].productivity).toBe(100);
  });

  test('nothing in the week is no data for PEAK DAYS and HEATMAP', () => {
    const other = [act({ timestamp: local(2025, 1, 1, 9), duration_seconds: 60 })];
    expect(peakDays(other, WED)).toBeNull();
    expect(heatmap(other, WED)).toBeNull();
    expect(peakDays([], WED)).toBeNull();
  });

  test.each([
    [0, 'rgb(30, 41, 59)'],
    [24, 'rgb(14, 116, 144)'],
    [25, 'rgb(8, 145, 178)'],
    [49, 'rgb(8, 145, 178)'],
    [50, 'rgb(6, 182, 212)'],
    [75, 'rgb(34, 211, 238)'],
    [100, 'rgb(34, 211, 238)'],
  ])('a cell at %d%% of the busiest is %s', (pct, color) => {
    expect(heatmapColor(pct, 100)).toBe(color);
  });

  test('heatmap labels and tooltip', () => {
    expect(HEATMAP_HOUR_TICKS).toEqual([
      { label: '12a', position: 0 },
      { label: '6a', position: 6 / 23 },
      { label: '12p', position: 12 / 23 },
      { label: '6p', position: 18 / 23 },
      { label: '11p', position: 1 },
    ]);
    expect(heatmapTooltip(1, 9, 750)).toEqual({ category: 'Mon 9a', duration: '13m active' });
  });

  test('the productivity week Dec 29 – Jan 4, averaged over 7', () => {
    const rows = [
      act({ timestamp: local(2024, 12, 30, 9), duration_seconds: 1800, focus_duration_seconds: 3600 }),
      act({ timestamp: local(2025, 1, 1, 9), duration_seconds: 900, focus_duration_seconds: 3600 }),
      act({ timestamp: local(2025, 1, 1, 10), duration_seconds: 500, is_active: false }),
      act({ timestamp: local(2025, 1, 4, 9), duration_seconds: 3600 }),
    ];
    const points = productivityPoints(rows, new Date(2025, 0, 2));
    expect(points).toEqual([
      { label: 'Dec 29', productivity: 0, activeHours: 0, totalHours: 0 },
      { label: 'Dec 30', productivity: 50, activeHours: 0.5, totalHours: 1 },
      { label: 'Dec 31', productivity: 0, activeHours: 0, totalHours: 0 },
      { label: 'Jan 1', productivity: 22, activeHours: 0.3, totalHours: 1.1 },
      { label: 'Jan 2', productivity: 0, activeHours: 0, totalHours: 0 },
      { label: 'Jan 3', productivity: 0, activeHours: 0, totalHours: 0 },
      { label: 'Jan 4', productivity: 100, activeHours: 1, totalHours: 1 },
    ]);
    // (50 + 22 + 100) / 7 = 24.57
    expect(productivityAverage(points)).toBe(25);
  });
});
