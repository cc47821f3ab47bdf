import { describe, expect, test } from 'vitest';
import {
  addDays,
  formatClockTime,
  formatDuration,
  hourLabel,
  isSameLocalDay,
  localDayIndex,
  parseInstant,
  periodLabel,
  startOfWeek,
} from '../../src/lib/time';

describe('parseInstant', () => {
  test.each([
    ['2025-03-04T14:05:00+00:00', '2025-03-04T14:05:00.000Z'],
    ['2025-03-04T14:05:00.123+00:00', '2025-03-04T14:05:00.123Z'],
    ['2025-03-04T14:05:00.123456+00:00', '2025-03-04T14:05:00.123Z'],
    ['2025-03-04T14:05:00.123456789+00:00', '2025-03-04T14:05:00.123Z'],
    ['2025-03-04T14:05:00.999999999Z', '2025-03-04T14:05:00.999Z'],
    ['2025-03-04T14:05:00.5Z', '2025-03-04T14:05:00.500Z'],
    ['2025-03-04T14:05:00Z', '2025-03-04T14:05:00.000Z'],
    ['2025-03-04T09:05:00-05:00', '2025-03-04T14:05:00.000Z'],
    ['2025-03-04T19:35:00+05:30', '2025-03-04T14:05:00.000Z'],
    // SQLite's own form is UTC, never local time.
    ['2025-03-04 14:05:00', '2025-03-04T14:05:00.000Z'],
    ['2024-02-29T00:00:00Z', '2024-02-29T00:00:00.000Z'],
  ])('%s', (text, iso) => {
    expect(parseInstant(text)?.toISOString()).toBe(iso);
  });

  test.each([
    '',
    'garbage',
    '2025-03-04',
    '2025-03-04T14:05:00', // no offset
    '2025-03-04T14:05:00.1234567890Z', // ten fraction digits
    '2025-13-04T14:05:00Z',
    '2025-02-29T14:05:00Z',
    '2025-03-04T24:00:00Z',
    '2025-03-04T14:05:00+25:00',
    '2025-03-04 14:05',
    ' 2025-03-04T14:05:00Z',
  ])('%j is null', (text) => {
    expect(parseInstant(text)).toBeNull();
  });

  test('absent values are null', () => {
    expect(parseInstant(null)).toBeNull();
    expect(parseInstant(undefined)).toBeNull();
  });
});

describe('formatDuration', () => {
  test.each([
    [0, '0m'],
    [59, '0m'],
    [60, '1m'],
    [2700, '45m'],
    [3600, '1h 0m'],
    [3661, '1h 1m'],
    [7199, '1h 59m'],
    [7500, '2h 5m'],
    [90000, '25h 0m'],
  ])('%d s → %s', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});

describe('clock texts', () => {
  test('9:05 AM with a plain space, in local time', () => {
    expect(formatClockTime(new Date(2025, 2, 4, 9, 5))).toBe('9:05 AM');
    expect(formatClockTime(new Date(2025, 2, 4, 0, 0))).toBe('12:00 AM');
    expect(formatClockTime(new Date(2025, 2, 4, 23, 59))).toBe('11:59 PM');
  });

  test.each([
    [0, '12a'],
    [1, '1a'],
    [11, '11a'],
    [12, '12p'],
    [13, '1p'],
    [23, '11p'],
  ])('hour %d is %s', (hour, label) => {
    expect(hourLabel(hour)).toBe(label);
  });

  test.each([
    [new Date(2025, 2, 4, 15, 30), 'day', 'Tue, Mar 4, 2025'],
    [new Date(2025, 2, 4, 15, 30), 'week', 'Mar 2 – Mar 8, 2025'],
    [new Date(2025, 0, 1, 8, 0), 'week', 'Dec 29 – Jan 4, 2025'],
  ] as const)('periodLabel(%s, %s)', (date, mode, label) => {
    expect(periodLabel(date, mode)).toBe(label);
  });
});

describe('calendar days', () => {
  test('startOfWeek is the local Sunday at midnight', () => {
    for (const d of [2, 3, 4, 5, 6, 7, 8]) {
      const s = startOfWeek(new Date(2025, 2, d, 13, 45, 10, 5));
      expect([s.getFullYear(), s.getMonth(), s.getDate(), s.getHours(), s.getMinutes(), s.getMilliseconds()]).toEqual([
        2025, 2, 2, 0, 0, 0,
      ]);
    }
    const crossing = startOfWeek(new Date(2025, 0, 2));
    expect([crossing.getFullYear(), crossing.getMonth(), crossing.getDate()]).toEqual([2024, 11, 29]);
  });

  test('adding days keeps the clock time across a DST change', () => {
    // New York moves its clocks on 2025-03-09 and 2025-11-02.
    for (const start of [new Date(2025, 2, 8, 9, 30), new Date(2025, 10, 1, 9, 30)]) {
      const next = addDays(start, 2);
      expect([next.getDate() - start.getDate(), next.getHours(), next.getMinutes()]).toEqual([2, 9, 30]);
    }
  });

  test('a week across a DST change has seven calendar days', () => {
    for (const sunday of [new Date(2025, 2, 9), new Date(2025, 10, 2)]) {
      const days = [0, 1, 2, 3, 4, 5, 6].map((d) => localDayIndex(new Date(2025, sunday.getMonth(), sunday.getDate() + d, 0, 30), sunday));
      expect(days).toEqual([0, 1, 2, 3, 4, 5, 6]);
      expect(localDayIndex(new Date(2025, sunday.getMonth(), sunday.getDate() + 7, 0, 0), sunday)).toBe(-1);
      expect(localDayIndex(new Date(2025, sunday.getMonth(), sunday.getDate() - 1, 23, 59), sunday)).toBe(-1);
      expect(localDayIndex(new Date(2025, sunday.getMonth(), sunday.getDate() + 6, 23, 59, 59, 999), sunday)).toBe(6);
    }
  });

  test('near local midnight the local date decides, not the UTC date', () => {
    const day = new Date(2025, 2, 4, 12);
    expect(isSameLocalDay(new Date(2025, 2, 4, 0, 0, 0, 0), day)).toBe(true);
    expect(isSameLocalDay(new Date(2025, 2, 4, 23, 59, 59, 999), day)).toBe(true);
    expect(isSameLocalDay(new Date(2025, 2, 3, 23, 59, 59, 999), day)).toBe(false);
    expect(isSameLocalDay(new Date(2025, 2, 5, 0, 0, 0, 0), day)).toBe(false);
  });
});
