import { describe, expect, test } from 'vitest';
import {
  barPercent,
  feedActivities,
  isPeakIdle,
  peakHours,
  peakTooltipDuration,
  topAppBarFraction,
  topApps,
  topAppTooltipDuration,
} from '../../src/lib/dayCards';
import { aggregateDay } from '../../src/lib/stats';
import { act, local } from './helpers';

describe('TOP APPS', () => {
  test('groups active time by app, keeps six, ties in first-met order, titles distinct', () => {
    const rows = [
      act({ timestamp: local(2025, 3, 4, 12), app_name: 'Slack', duration_seconds: 100, window_title: 'general' }),
      act({ timestamp: local(2025, 3, 4, 11), app_name: 'Google Chrome', duration_seconds: 300, window_title: 'YouTube' }),
      act({ timestamp: local(2025, 3, 4, 10), app_name: 'Slack', duration_seconds: 200, window_title: 'general' }),
      act({ timestamp: local(2025, 3, 4, 10), app_name: 'Slack', duration_seconds: 5, window_title: '' }),
      act({ timestamp: local(2025, 3, 4, 9), app_name: 'Slack', duration_seconds: 1, window_title: 'random' }),
      act({ timestamp: local(2025, 3, 4, 9), app_name: 'Idle App', duration_seconds: 9999, is_active: false }),
      ...['A', 'B', 'C', 'D', 'E'].map((app) =>
        act({ timestamp: local(2025, 3, 4, 8), app_name: app, duration_seconds: 50 }),
      ),
    ];
    const apps = topApps(rows);
    expect(apps.map((a) => [a.appName, a.seconds])).toEqual([
      ['Slack', 306],
      ['Google Chrome', 300],
      ['A', 50],
      ['B', 50],
      ['C', 50],
      ['D', 50],
    ]);
    expect(apps[0].titles).toEqual(['general', 'random']);
    // colour from the first activity met, without the meeting rule
    expect(apps[1].color).toBe('#ec4899');
    expect(topAppBarFraction(apps[1], apps)).toBeCloseTo(300 / 306, 9);
  });

  test.each([
    // the share is of the six apps shown
    [[7500, 5000, 3750, 2500, 1250, 750], 0, '2h 5m (36%)'],
    [[100, 100, 100, 100, 100, 100, 100], 0, '1m (17%)'],
    [[0], 0, '0m (0%)'],
  ])('sums %j: item %d reads %s', (sums, index, text) => {
    const rows = sums.map((s, i) => act({ timestamp: local(2025, 3, 4, 9), app_name: `App ${i}`, duration_seconds: s }));
    const apps = topApps(rows);
    expect(topAppTooltipDuration(apps[index], apps)).toBe(text);
  });

  test('2h 5m of 5h 12m 30s shown is 40%', () => {
    const rows = [7500, 4500, 3000, 1500, 1500, 750].map((s, i) =>
      act({ timestamp: local(2025, 3, 4, 9), app_name: `App ${i}`, duration_seconds: s }),
    );
    const apps = topApps(rows);
    expect(topAppTooltipDuration(apps[0], apps)).toBe('2h 5m (40%)');
  });

  test('no active activity gives an empty card', () => {
    expect(topApps([act({ timestamp: local(2025, 3, 4, 9), is_active: false, duration_seconds: 50 })])).toEqual([]);
  });
});

describe('PEAK HOURS', () => {
  test('9:40 plus 50 minutes splits 1,200 s and 1,800 s here, but goes whole to hour 9 in the timeline', () => {
    const rows = [act({ timestamp: local(2025, 3, 4, 9, 40), app_name: 'Code', duration_seconds: 3000 })];
    const chart = peakHours(rows, rows)!;
    expect(chart.bars[9]).toEqual({ active: 1200, idle: 0 });
    expect(chart.bars[10]).toEqual({ active: 1800, idle: 0 });
    expect(chart.scale).toBe(1800);
    expect(aggregateDay(rows).hourlyTimeline[9].activities[0].duration).toBe(3000);
    expect(aggregateDay(rows).hourlyTimeline[10].activities).toEqual([]);
  });

  test('a span past midnight goes on in hour 0 of the same 24 sums', () => {
    const rows = [act({ timestamp: local(2025, 3, 4, 23, 30), app_name: 'Code', duration_seconds: 3600, is_active: false })];
    const chart = peakHours(rows, [])!;
    expect(chart.bars[23]).toEqual({ active: 0, idle: 1800 });
    expect(chart.bars[0]).toEqual({ active: 0, idle: 1800 });
  });

  test('an empty period uses the whole loaded list; nothing at all, or only zero times, is no data', () => {
    const other = [act({ timestamp: local(2025, 3, 1, 14), duration_seconds: 600 })];
    expect(peakHours([], other)!.bars[14].active).toBe(600);
    expect(peakHours([], [])).toBeNull();
    expect(peakHours([act({ timestamp: local(2025, 3, 4, 9), duration_seconds: 0 })], [])).toBeNull();
  });

  test.each([
    [{ is_active: false }, true],
    [{ is_active: false, is_meeting: true }, false],
    [{ window_title: 'ScreenSaver' }, true],
    [{ window_title: 'screensaver' }, false],
    [{ app_name: 'loginwindow' }, true],
    [{ app_name: 'ScreenSaverEngine', is_meeting: true }, true],
    [{ window_title: 'loginwindow' }, true],
  ])('%j idle here: %s', (fields, idle) => {
    expect(isPeakIdle(act({ timestamp: local(2025, 3, 4), ...fields }))).toBe(idle);
  });

  test('a ScreenSaver title is idle here but work in the day figures', () => {
    const rows = [act({ timestamp: local(2025, 3, 4, 9), app_name: 'Code', window_title: 'ScreenSaver', duration_seconds: 60 })];
    expect(peakHours(rows, rows)!.bars[9]).toEqual({ active: 0, idle: 60 });
    expect(aggregateDay(rows).periodWorkSeconds).toBe(60);
  });

  test.each([
    [0, 100, 0],
    [50, 100, 50],
    [150, 100, 100],
    [-5, 100, 0],
    [5, 0, 0],
  ])('bar %d of %d is %d%%', (sum, scale, pct) => {
    expect(barPercent(sum, scale)).toBe(pct);
  });

  test('tooltip text', () => {
    expect(peakTooltipDuration({ active: 3600, idle: 300 })).toBe('1h 0m | 5m');
  });
});

test('the feed drops lock-screen entries and broken times, newest first', () => {
  const rows = [
    act({ timestamp: local(2025, 3, 4, 9), app_name: 'Code', window_title: 'a' }),
    act({ timestamp: local(2025, 3, 4, 11), app_name: 'Mail', window_title: null }),
    act({ timestamp: local(2025, 3, 4, 10), app_name: 'LoginWindow' }),
    act({ timestamp: local(2025, 3, 4, 10), app_name: 'Code', window_title: 'My Screensaver settings' }),
    act({ timestamp: local(2025, 3, 4, 10), app_name: 'Code', window_title: 'loginwindow' }),
    act({ timestamp: '', app_name: 'Code' }),
    act({ timestamp: 'nonsense', app_name: 'Code' }),
  ];
  expect(feedActivities(rows).map((t) => t.activity.app_name)).toEqual(['Mail', 'Code']);
});
