// The two loaders of the screenshots and AI results views. Each applies an answer only when it
// belongs to its latest call, so a quick change of date never leaves the previous day's entries
// under the new date. The header awaits one before it opens the view that shows its result.

import { errorText, invokeCommand } from '../bridge';
import { aiWeekRange, contextTimeText, filterAiContexts } from '../lib/aiResults';
import { screenshotsForDay } from '../lib/screenshots';
import { formatLocalDate, parseInstant } from '../lib/time';
import type { AIContextSummary, ScreenshotStats, ScreenshotSummary, ViewMode } from '../types';
import { pageStore, setViewCells } from '../page/store';

export const SCREENSHOT_LIST_LIMIT = 500;
export const AI_CONTEXT_LIMIT = 200;

function parseJson<T>(answer: unknown): T {
  return JSON.parse(String(answer)) as T;
}

export async function loadScreenshots(selectedDate: Date): Promise<void> {
  const isLatest = pageStore.startLoad('screenshots');
  try {
    const list = parseJson<ScreenshotSummary[]>(
      await invokeCommand('get_recent_screenshots', { limit: SCREENSHOT_LIST_LIMIT }),
    );
    if (!isLatest()) return;
    const day = screenshotsForDay(Array.isArray(list) ? list : [], selectedDate);
    console.log('✅ Filtered to', day.length, 'screenshots for', formatLocalDate(selectedDate));
    setViewCells({ dayScreenshots: day });
    const stats = parseJson<Partial<ScreenshotStats>>(await invokeCommand('get_screenshot_stats'));
    if (!isLatest()) return;
    setViewCells({ deletedScreenshotCount: typeof stats?.deleted === 'number' ? stats.deleted : 0 });
  } catch (error) {
    console.error('Failed to load screenshots:', errorText(error));
  }
}

function logAiFilter(contexts: readonly AIContextSummary[], selectedDate: Date, viewMode: ViewMode, kept: number) {
  if (viewMode === 'week') {
    const { start, end } = aiWeekRange(selectedDate);
    console.log('📅 Week mode detected - loading all contexts');
    console.log('📅 Week range:', start.toString(), end.toString());
  }
  for (const c of contexts) {
    const instant = parseInstant(contextTimeText(c));
    if (!instant) console.log('❌ Skipping context with no timestamp:', c.id);
  }
  if (viewMode === 'week') console.log('✅ Filtered to', kept, 'AI contexts for week');
  else console.log('✅ Day AI contexts:', kept, 'of', contexts.length, 'for', formatLocalDate(selectedDate));
}

export async function loadAiContexts(selectedDate: Date, viewMode: ViewMode): Promise<void> {
  const isLatest = pageStore.startLoad('aiContexts');
  console.log('🔄 loadAiContexts called - viewMode:', viewMode, 'currentDate:', formatLocalDate(selectedDate));
  try {
    const parsed = parseJson<AIContextSummary[]>(await invokeCommand('get_ai_contexts', { limit: AI_CONTEXT_LIMIT }));
    const contexts = Array.isArray(parsed) ? parsed : [];
    if (!isLatest()) return;
    console.log('📊 Total AI contexts from DB:', contexts.length);
    if (contexts.length > 0) {
      console.log('📊 First context period_start:', contexts[0].period_start, 'created_at:', contexts[0].created_at);
    }
    const kept = filterAiContexts(contexts, selectedDate, viewMode).map((t) => t.context);
    logAiFilter(contexts, selectedDate, viewMode, kept.length);
    setViewCells({ aiContexts: kept, aiContextsFetched: contexts.length });
  } catch (error) {
    console.error('Failed to load AI contexts:', errorText(error));
  }
}
