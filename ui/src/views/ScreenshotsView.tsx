// The selected day's screenshots with their counters, Analyze Now and its status, the card grid
// and the full-size overlay. Reloads on opening, on a date change and every 30 s while open. The
// counters are divs: as flex items, spans would lose their text in this WebKitGTK's accessibility
// tree.

import { useEffect, useRef } from 'react';
import { errorText, invokeCommand } from '../bridge';
import { deletedColor, pendingColor, screenshotCounters, statusBoxTone } from '../lib/screenshots';
import { utcDateText } from '../lib/time';
import { useViews } from './ctx';
import FullSizeScreenshotOverlay from './FullSizeScreenshotOverlay';
import { loadAiContexts, loadScreenshots } from './loaders';
import ScreenshotCard from './ScreenshotCard';
import { setViewCells, useViewCells, viewCells } from '../page/store';
import type { ScreenshotSummary } from '../types';

export const SCREENSHOT_REFRESH_MS = 30_000;

// neighbourOf(list, id) → the id of the card after the one with `id`, else the one before, else null.
export function neighbourOf(list: readonly ScreenshotSummary[], id: number): number | null {
  const at = list.findIndex((s) => s.id === id);
  if (at === -1) return null;
  return (list[at + 1] ?? list[at - 1])?.id ?? null;
}

export default function ScreenshotsView() {
  const { selectedDate, viewMode, aiAnalysisStatus, setAiAnalysisStatus, clearAiAnalysisStatusSoon } = useViews();
  const { dayScreenshots, deletedScreenshotCount, fullSizeScreenshot } = useViewCells();
  const dateKey = selectedDate.getTime();
  const open = useRef(true);
  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);

  useEffect(() => {
    const date = new Date(dateKey);
    console.log('🔄 Date changed, reloading screenshots for:', utcDateText(date));
    void loadScreenshots(date);
    const timer = setInterval(() => {
      console.log('🔄 Auto-refreshing screenshot view...');
      void loadScreenshots(date);
    }, SCREENSHOT_REFRESH_MS);
    return () => clearInterval(timer);
  }, [dateKey]);

  const analyzeNow = async () => {
    setAiAnalysisStatus('🤖 Analyzing screenshots...');
    try {
      const answer = await invokeCommand('test_ai_analysis');
      setAiAnalysisStatus(`✅ ${String(answer)}`);
      await loadAiContexts(selectedDate, viewMode);
      if (open.current) await loadScreenshots(selectedDate);
    } catch (error) {
      setAiAnalysisStatus(`❌ ${errorText(error)}`);
    }
    clearAiAnalysisStatusSoon();
  };

  // The deleted card had the focus: its neighbour takes it once the list is drawn without it.
  const view = useRef<HTMLDivElement>(null);
  const focusAfterDelete = useRef<number | 'gallery' | null>(null);
  useEffect(() => {
    const target = focusAfterDelete.current;
    if (target === null) return;
    focusAfterDelete.current = null;
    const opener =
      target === 'gallery'
        ? null
        : view.current?.querySelector<HTMLElement>(`.screenshot-card[data-screenshot-id="${target}"] .screenshot-open`);
    (opener ?? view.current)?.focus();
  }, [dayScreenshots]);

  const onDelete = (id: number) => {
    const { dayScreenshots: shown, deletedScreenshotCount: deleted } = viewCells();
    focusAfterDelete.current = neighbourOf(shown, id) ?? 'gallery';
    setViewCells({ dayScreenshots: shown.filter((x) => x.id !== id), deletedScreenshotCount: deleted + 1 });
  };

  const counters = screenshotCounters(dayScreenshots);
  const tone = statusBoxTone(aiAnalysisStatus);

  return (
    <div ref={view} className="card screenshots-view" tabIndex={-1} aria-labelledby="screenshots-title">
      <div className="view-header">
        <h2 id="screenshots-title" className="card-title">
          Recent Screenshots
        </h2>
        <div className="screenshot-counters">
          <div data-counter="total" style={{ color: '#e2e8f0' }}>
            📊 Total: {counters.total}
          </div>
          <div data-counter="analyzed" style={{ color: '#22c55e' }}>
            ✅ Analyzed: {counters.analyzed}
          </div>
          <div data-counter="pending" style={{ color: pendingColor(counters.pending) }}>
            ⏳ Pending: {counters.pending}
          </div>
          <div data-counter="duplicates" style={{ color: '#64748b' }}>
            🔄 Duplicates: {counters.duplicates}
          </div>
          <div data-counter="deleted" style={{ color: deletedColor(deletedScreenshotCount) }}>
            🗑️ Deleted: {deletedScreenshotCount}
          </div>
        </div>
        <button type="button" className="analyze-now" onClick={() => void analyzeNow()}>
          🤖 Analyze Now
        </button>
      </div>
      {aiAnalysisStatus !== '' && (
        <div className={`analysis-status ${tone}`} data-tone={tone}>
          {aiAnalysisStatus}
        </div>
      )}
      {dayScreenshots.length === 0 ? (
        <div className="empty-state">No screenshots yet. Enable screenshots and wait a few seconds.</div>
      ) : (
        <div className="screenshot-grid">
          {dayScreenshots.map((s) => (
            <ScreenshotCard
              key={s.id}
              screenshot={s}
              onViewFullSize={(imageData) => setViewCells({ fullSizeScreenshot: { imageData, screenshot: s } })}
              onDelete={onDelete}
            />
          ))}
        </div>
      )}
      {fullSizeScreenshot && (
        <FullSizeScreenshotOverlay shown={fullSizeScreenshot} onClose={() => setViewCells({ fullSizeScreenshot: null })} />
      )}
    </div>
  );
}
