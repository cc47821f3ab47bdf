import { describe, expect, test } from 'vitest';
import {
  aggregateDay,
  filterPeriod,
  isIdle,
  scoreBand,
  scorePercents,
  totalTime,
  workDayPercent,
} from '../../src/lib/stats';
import { act, local, run } from './helpers';

describe('total and active time, idle test', () => {
  test.each([
    [{ duration_seconds: 30, focus_duration_seconds: 90 }, 90],
    [{ duration_seconds: 30, focus_duration_seconds: 0 }, 30],
    [{ duration_seconds: 30, focus_duration_seconds: null }, 30],
    [{ duration_seconds: 30 }, 30],
  ])('%j → total %d', (fields, total) => {
    expect(totalTime(act({ timestamp: local(2025, 3, 4), ...fields }))).toBe(total);
  });

  test.each([
    [{ is_active: false, is_meeting: true }, false],
    [{ is_active: false, is_meeting: false }, true],
    [{ is_active: true, app_name: 'loginwindow' }, true],
    [{ is_active: true, app_name: 'loginwindow', is_meeting: true }, false],
    [{ is_active: true, app_name: 'Code', window_title: 'ScreenSaver' }, false],
  ])('%j idle: %s', (fields, idle) => {
    expect(isIdle(act({ timestamp: local(2025, 3, 4), ...fields }))).toBe(idle);
  });
});

describe('period filter', () => {
  const rows = [
    act({ timestamp: local(2025, 3, 5, 0, 0, 0), app_name: 'next day' }),
    act({ timestamp: local(2025, 3, 4, 23, 59, 59), app_name: 'last second' }),
    act({ timestamp: local(2025, 3, 4, 0, 0, 0), app_name: 'first second' }),
    act({ timestamp: local(2025, 3, 3, 23, 59, 59), app_name: 'day before' }),
    act({ timestamp: 'not a time', app_name: 'broken' }),
    act({ timestamp: '2025-03-04 12:00:00', app_name: 'sqlite form' }),
  ];
  const names = (list: { app_name: string }[]) => list.map((a) => a.app_name);

  test('the day filter keeps the local calendar day, edges included, in loaded order', () => {
    // The SQLite form is UTC noon, on the 4th in both test zones.
    expect(names(filterPeriod(rows, new Date(2025, 2, 4, 15), 'day'))).toEqual([
      'last second',
      'first second',
      'sqlite form',
    ]);
  });

  test('the week runs Sunday 00:00 to the next Sunday 00:00, also across a DST change', () => {
    const week = [
      act({ timestamp: local(2025, 3, 16, 0, 0), app_name: 'next Sunday' }),
      act({ timestamp: local(2025, 3, 15, 23, 59, 59), app_name: 'Saturday' }),
      act({ timestamp: local(2025, 3, 10, 9, 0), app_name: 'Monday after the change' }),
      act({ timestamp: local(2025, 3, 9, 0, 0), app_name: 'Sunday' }),
      act({ timestamp: local(2025, 3, 8, 23, 59, 59), app_name: 'previous Saturday' }),
    ];
    expect(names(filterPeriod(week, new Date(2025, 2, 12, 8), 'week'))).toEqual([
      'Saturday',
      'Monday after the change',
      'Sunday',
    ]);
  });

  test('an empty list stays empty', () => {
    expect(filterPeriod([], new Date(), 'week')).toEqual([]);
  });
});

describe('aggregateDay', () => {
  const nine = new Date(2025, 3 - 1, 4, 9, 0);

  test('an empty day gives zeros and empty lists', () => {
    expect(aggregateDay([])).toEqual({
      periodWorkSeconds: 0,
      periodIdleSeconds: 0,
      periodMeetingSeconds: 0,
      periodFocusSeconds: 0,
      categoryStats: [],
      hourlyTimeline: [],
      workSessions: [],
    });
  });

  test('totals: meetings are work even when inactive, lock screens are idle but keep their category', () => {
    const f = aggregateDay(
      run(nine, [
        ['Code', 600],
        ['zoom.us', 100, { is_meeting: true, is_active: false, focus_duration_seconds: 900, window_title: 'Standup' }],
        ['Slack', 300],
        ['Mail', 50, { is_active: false, focus_duration_seconds: 400 }],
        ['loginwindow', 200],
        ['Figma', 120, { focus_duration_seconds: 0 }],
      ]),
    );
    expect(f.periodWorkSeconds).toBe(600 + 900 + 300 + 120);
    expect(f.periodMeetingSeconds).toBe(900);
    expect(f.periodFocusSeconds).toBe(600 + 120);
    expect(f.periodIdleSeconds).toBe(400 + 200);
    expect(f.categoryStats.map((c) => [c.category, c.total_seconds])).toEqual([
      ['Meetings', 900],
      ['Code', 600],
      ['Communication', 300],
      ['Design', 120],
    ]);
    expect(f.categoryStats.reduce((s, c) => s + c.percentage, 0)).toBeCloseTo(100, 9);
    expect(f.categoryStats[0].percentage).toBeCloseTo((900 / 1920) * 100, 9);
    // idle activities still appear in the hour table and in the sessions under their category
    expect(f.hourlyTimeline[9].activities.map((e) => e.category)).toEqual([
      'Code',
      'Meetings',
      'Communication',
      'Email',
      'Other',
      'Design',
    ]);
    expect(f.workSessions.map((s) => s.title)).toEqual(['Design', 'Other', 'Email', 'Communication', 'Standup', 'Code']);
  });

  test.each([
    [60, []],
    [61, [['Code', 61]]],
  ])('a run of %d s gives sessions %j', (seconds, sessions) => {
    const f = aggregateDay(run(nine, [['Code', 30], ['Xcode', seconds - 30]]));
    expect(f.workSessions.map((s) => [s.title, s.duration])).toEqual(sessions);
  });

  test('Code, Email, Code gives two Code sessions around the Email one, latest first', () => {
    const f = aggregateDay(run(nine, [['Code', 300], ['Mail', 120], ['Code', 400]]));
    expect(f.workSessions.map((s) => [s.startTime, s.title, s.duration])).toEqual([
      ['9:07 AM', 'Code', 400],
      ['9:05 AM', 'Email', 120],
      ['9:00 AM', 'Code', 300],
    ]);
  });

  test('a short run in between breaks a session and is dropped itself', () => {
    const f = aggregateDay(run(nine, [['Code', 300], ['Mail', 20], ['Code', 400]]));
    expect(f.workSessions.map((s) => s.duration)).toEqual([400, 300]);
  });

  test('scores: active over total, rounded, capped at 100', () => {
    const f = aggregateDay(
      run(nine, [
        ['Code', 300, { focus_duration_seconds: 400 }],
        ['Mail', 500, { focus_duration_seconds: 200 }],
        ['Slack', 1, { focus_duration_seconds: 300 }],
      ]),
    );
    expect(f.workSessions.map((s) => [s.title, s.score])).toEqual([
      ['Communication', 0],
      ['Email', 100],
      ['Code', 75],
    ]);
  });

  test('a meeting session keeps the first title, or "Meeting" without one', () => {
    const f = aggregateDay(
      run(nine, [
        ['zoom.us', 100, { is_meeting: true, window_title: 'Planning' }],
        ['Slack', 100, { is_meeting: true, window_title: 'Other call' }],
        ['Code', 100],
        ['Teams', 100, { window_title: '' }],
      ]),
    );
    expect(f.workSessions.map((s) => s.title)).toEqual(['Meeting', 'Code', 'Planning']);
  });

  test('the whole total goes to the start hour; 23:50 + 30 min stays in hour 23', () => {
    const f = aggregateDay([
      act({ timestamp: local(2025, 3, 4, 23, 50), app_name: 'Code', duration_seconds: 1800 }),
      act({ timestamp: local(2025, 3, 4, 9, 40), app_name: 'Code', duration_seconds: 3000 }),
    ]);
    expect(f.hourlyTimeline).toHaveLength(24);
    expect(f.hourlyTimeline[23].activities).toEqual([{ category: 'Code', color: '#06b6d4', duration: 1800 }]);
    expect(f.hourlyTimeline[9].activities).toEqual([{ category: 'Code', color: '#06b6d4', duration: 3000 }]);
    expect(f.hourlyTimeline[10].activities).toEqual([]);
    expect(f.hourlyTimeline[0].activities).toEqual([]);
  });

  test('overrides change the figures, but not meeting-flagged rows', () => {
    const rows = run(nine, [
      ['Slack', 300],
      ['Slack', 200, { is_meeting: true, window_title: 'Huddle' }],
    ]);
    const f = aggregateDay(rows, new Map([['slack', 'Design']]));
    expect(f.categoryStats.map((c) => [c.category, c.color, c.total_seconds])).toEqual([
      ['Design', '#d946ef', 300],
      ['Meetings', '#8b5cf6', 200],
    ]);
    expect(f.periodFocusSeconds).toBe(300);
  });

  test('activities without a valid instant drop out', () => {
    const f = aggregateDay([act({ timestamp: 'bad', duration_seconds: 500 }), ...run(nine, [['Code', 100]])]);
    expect(f.periodWorkSeconds).toBe(100);
  });
});

describe('scores', () => {
  test.each([
    [{ w: 0, i: 0, m: 0, f: 0 }, { focus: 0, meetings: 0, idle: 0 }],
    [{ w: 3000, i: 1000, m: 1000, f: 1000 }, { focus: 25, meetings: 25, idle: 25 }],
    [{ w: 2, i: 1, m: 0, f: 2 }, { focus: 67, meetings: 0, idle: 33 }],
  ])('%j → %j', ({ w, i, m, f }, expected) => {
    expect(
      scorePercents({ periodWorkSeconds: w, periodIdleSeconds: i, periodMeetingSeconds: m, periodFocusSeconds: f }),
    ).toEqual(expected);
  });

  test.each([
    [4 * 3600, 9, 17, 50],
    [8 * 3600, 9, 17, 100],
    [40 * 3600, 9, 17, 500],
    [3600, 9, 9, 0],
    [3600, 17, 9, 0],
  ])('work %d s over %d-%d → %d%%', (work, start, end, pct) => {
    expect(workDayPercent(work, start, end)).toBe(pct);
  });

  test.each([
    [100, 'high'],
    [80, 'high'],
    [79, 'medium'],
    [50, 'medium'],
    [49, 'low'],
    [0, 'low'],
  ])('score %d is %s', (score, band) => {
    expect(scoreBand(score)).toBe(band);
  });
});
