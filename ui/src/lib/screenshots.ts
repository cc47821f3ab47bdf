// The screenshots view: the selected day's entries and the counters.

import type { ScreenshotSummary } from '../types';
import { isSameLocalDay, parseInstant } from './time';

// screenshotsForDay(list, selectedDate) → the entries of the selected local day, in received
// order. Entries whose timestamp does not parse drop out.
export function screenshotsForDay(list: readonly ScreenshotSummary[], selectedDate: Date): ScreenshotSummary[] {
  return list.filter((s) => {
    const instant = parseInstant(s.timestamp);
    return instant !== null && isSameLocalDay(instant, selectedDate);
  });
}

export interface ScreenshotCounters {
  total: number;
  analyzed: number;
  // Neither analysed nor duplicate, so never negative.
  pending: number;
  duplicates: number;
}

// screenshotCounters(day) → Total, Analyzed, Pending and Duplicates of the day's entries.
export function screenshotCounters(day: readonly ScreenshotSummary[]): ScreenshotCounters {
  let analyzed = 0;
  let duplicates = 0;
  let pending = 0;
  for (const s of day) {
    if (s.analyzed) analyzed++;
    if (s.is_duplicate) duplicates++;
    if (!s.analyzed && !s.is_duplicate) pending++;
  }
  return { total: day.length, analyzed, pending, duplicates };
}

// pendingColor(pending) → amber while some wait, else green.
export function pendingColor(pending: number): string {
  return pending > 0 ? '#fbbf24' : '#22c55e';
}

// deletedColor(deleted) → red when some were deleted, else grey.
export function deletedColor(deleted: number): string {
  return deleted > 0 ? '#ef4444' : '#64748b';
}

// statusBoxTone(status) → "success" with ✅, "error" with ❌, else "info".
export function statusBoxTone(status: string): 'success' | 'error' | 'info' {
  if (status.includes('✅')) return 'success';
  if (status.includes('❌')) return 'error';
  return 'info';
}
