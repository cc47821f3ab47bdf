// The AI results view: a context's time, the day filter and the rolling seven-day range, and
// what each card shows.

import type { AIContextSummary, ViewMode } from '../types';
import { addDays, endOfDay, isSameLocalDay, parseInstant, startOfDay } from './time';

export const AI_CATEGORY_COLORS: Readonly<Record<string, string>> = {
  Code: '#06b6d4',
  Communication: '#8b5cf6',
  Browsing: '#0891b2',
  Meetings: '#a855f7',
  Design: '#14b8a6',
  Entertainment: '#ec4899',
  Research: '#3b82f6',
  Productivity: '#0ea5e9',
  Other: '#64748b',
};

function tableColor(category: string): string | undefined {
  return Object.prototype.hasOwnProperty.call(AI_CATEGORY_COLORS, category) ? AI_CATEGORY_COLORS[category] : undefined;
}

// aiTimeColor(category) → the table colour, "Other"'s when the category is not in it.
export function aiTimeColor(category: string): string {
  return tableColor(category) ?? AI_CATEGORY_COLORS.Other;
}

// aiCategoryColor(category) → the table colour, light grey when the category is not in it.
export function aiCategoryColor(category: string): string {
  return tableColor(category) ?? '#cbd5e1';
}

// contextTimeText(ctx) → period_start, else timestamp, else created_at: the first present and
// non-empty; undefined when none is.
export function contextTimeText(ctx: Pick<AIContextSummary, 'period_start' | 'timestamp' | 'created_at'>): string | undefined {
  for (const t of [ctx.period_start, ctx.timestamp, ctx.created_at]) {
    if (typeof t === 'string' && t !== '') return t;
  }
  return undefined;
}

// aiWeekRange(selectedDate) → six calendar days before it at 00:00:00.000 to it at 23:59:59.999.
export function aiWeekRange(selectedDate: Date): { start: Date; end: Date } {
  return { start: startOfDay(addDays(selectedDate, -6)), end: endOfDay(selectedDate) };
}

export interface TimedContext {
  context: AIContextSummary;
  instant: Date;
}

// filterAiContexts(contexts, selectedDate, viewMode) → the contexts of the selected local day,
// or of the seven days ending on it (ends included), in received order. Contexts without a time
// that parses drop out.
export function filterAiContexts(
  contexts: readonly AIContextSummary[],
  selectedDate: Date,
  viewMode: ViewMode,
): TimedContext[] {
  const { start, end } = aiWeekRange(selectedDate);
  const out: TimedContext[] = [];
  for (const context of contexts) {
    const instant = parseInstant(contextTimeText(context));
    if (!instant) continue;
    const keep =
      viewMode === 'week'
        ? instant.getTime() >= start.getTime() && instant.getTime() <= end.getTime()
        : isSameLocalDay(instant, selectedDate);
    if (keep) out.push({ context, instant });
  }
  return out;
}

// aiTitle(detectedTask) → the task, its JSON object's non-empty detected_task when the text
// is one, or "No task detected" when empty.
export function aiTitle(detectedTask: string | null | undefined): string {
  const task = detectedTask ?? '';
  if (task === '') return 'No task detected';
  if (task.trimStart().startsWith('{')) {
    try {
      const inner = (JSON.parse(task) as { detected_task?: unknown } | null)?.detected_task;
      if (typeof inner === 'string' && inner !== '') return inner;
    } catch {
      // not JSON: shown as it is
    }
  }
  return task;
}

// confidenceText(confidence) → "85%"; absent counts as 0.
export function confidenceText(confidence: number | null | undefined): string {
  return `${Math.round((confidence ?? 0) * 100)}%`;
}

// confidenceColor(confidence) → green from 0.8, amber from 0.5, else red (absent is red).
export function confidenceColor(confidence: number | null | undefined): string {
  const c = confidence ?? 0;
  if (c >= 0.8) return '#22c55e';
  if (c >= 0.5) return '#fbbf24';
  return '#ef4444';
}

export const EXTRACTED_TEXT_SHOWN = 500;

// cutExtractedText(text) → the first 500 characters, then "..." when there were more. Counts
// characters, never splitting one in two.
export function cutExtractedText(text: string): string {
  const chars = Array.from(text);
  return chars.length > EXTRACTED_TEXT_SHOWN ? `${chars.slice(0, EXTRACTED_TEXT_SHOWN).join('')}...` : text;
}

// parseTopics(topics) → the topic texts; [] for "", "[]" or text that is not a JSON array.
export function parseTopics(topics: string | null | undefined): string[] {
  if (!topics || topics === '[]') return [];
  try {
    const value: unknown = JSON.parse(topics);
    return Array.isArray(value) ? value.map((t) => (typeof t === 'string' ? t : JSON.stringify(t))) : [];
  } catch {
    return [];
  }
}
