import { expect, test } from 'vitest';
import { deletedColor, pendingColor, screenshotCounters, screenshotsForDay, statusBoxTone } from '../../src/lib/screenshots';
import type { ScreenshotSummary } from '../../src/types';
import { local } from './helpers';

function shot(id: number, timestamp: string, analyzed = false, is_duplicate = false): ScreenshotSummary {
  return { analyzed, app_name: 'Code', id, is_duplicate, size_kb: 120, timestamp, window_title: 't' };
}

test('the day filter keeps the local day near midnight, in received order', () => {
  const list = [
    shot(5, local(2025, 3, 5, 0, 0)),
    shot(4, local(2025, 3, 4, 23, 59, 59)),
    shot(3, 'broken'),
    shot(2, local(2025, 3, 4, 0, 0)),
    shot(1, local(2025, 3, 3, 23, 59, 59)),
  ];
  expect(screenshotsForDay(list, new Date(2025, 2, 4, 12)).map((s) => s.id)).toEqual([4, 2]);
});

test.each([
  // [analyzed, duplicate] per screenshot → total, analyzed, pending, duplicates
  [[...Array(4).fill([true, false]), ...Array(3).fill([false, true]), ...Array(3).fill([false, false])], [10, 4, 3, 3]],
  [[[true, true]], [1, 1, 0, 1]],
  [[[true, true], [true, true], [false, false]], [3, 2, 1, 2]],
  [[], [0, 0, 0, 0]],
])('counters of %j', (flags, [total, analyzed, pending, duplicates]) => {
  const day = (flags as [boolean, boolean][]).map(([a, d], i) => shot(i, local(2025, 3, 4, 9), a, d));
  expect(screenshotCounters(day)).toEqual({ total, analyzed, pending, duplicates });
});

test('counter and status colours', () => {
  expect([pendingColor(0), pendingColor(2)]).toEqual(['#22c55e', '#fbbf24']);
  expect([deletedColor(0), deletedColor(1)]).toEqual(['#64748b', '#ef4444']);
  expect(['✅ ✅ done', '❌ boom', '🤖 Analyzing screenshots...'].map(statusBoxTone)).toEqual(['success', 'error', 'info']);
});
