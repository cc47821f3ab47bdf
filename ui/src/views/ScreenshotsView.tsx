// The selected day's screenshots with their counters, Analyze Now and its status, the card grid
// and the full-size overlay. Reloads on opening, on a date change and every 30 s while open.

import { useEffect, useRef } from 'react';
import { errorText, invokeCommand } from '../bridge';
import { deletedColor, pendingColor, screenshotCounters, statusBoxTone } from '../lib/screenshots';
import { utcDateText } from '../lib/time';
import { useViews } from './ctx';
import FullSizeScreenshotOverlay from './FullSizeScreenshotOverlay';
import { loadAiContexts, loadScreenshots } from './loaders';
import ScreenshotCard from './ScreenshotCard';
import { setViewCells, useViewCells, viewCells } from '../page/store';

export const SCREENSHOT_REFRESH_MS = 30_000;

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

  const counters = screenshotCounters(dayScreenshots);
  const tone = statusBoxTone(aiAnalysisStatus);

  return (
    <div className="card screenshots-view">
      <div className="view-header">
        <div className="card-title">Recent Screenshots</div>
        <div className="screenshot-counters">
          <span data-counter="total" style={{ color: '#e2e8f0' }}>
            📊 Total: {counters.total}
          </span>
          <span data-counter="analyzed" style={{ color: '#22c55e' }}>
            ✅ Analyzed: {counters.analyzed}
          </span>
          <span data-counter="pending" style={{ color: pendingColor(counters.pending) }}>
            ⏳ Pending: {counters.pending}
          </span>
          <span data-counter="duplicates" style={{ color: '#64748b' }}>
            🔄 Duplicates: {counters.duplicates}
          </span>
          <span data-counter="deleted" style={{ color: deletedColor(deletedScreenshotCount) }}>
            🗑️ Deleted: {deletedScreenshotCount}
          </span>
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
              onDelete={(id) =>
                setViewCells({
                  dayScreenshots: viewCells().dayScreenshots.filter((x) => x.id !== id),
                  deletedScreenshotCount: viewCells().deletedScreenshotCount + 1,
                })
              }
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
