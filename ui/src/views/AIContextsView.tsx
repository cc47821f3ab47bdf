// The AI analysis results of the selected day, or of the seven days ending on it in week mode,
// one card per result.

import { useEffect } from 'react';
import {
  aiCategoryColor,
  aiTimeColor,
  aiTitle,
  aiWeekRange,
  confidenceColor,
  confidenceText,
  contextTimeText,
  cutExtractedText,
  parseTopics,
} from '../lib/aiResults';
import { formatClockTime, parseInstant, rangeLabel } from '../lib/time';
import type { AIContextSummary } from '../types';
import { useViews } from './ctx';
import { loadAiContexts } from './loaders';
import { useViewCells } from '../page/store';

function AiCard({ context }: { context: AIContextSummary }) {
  const instant = parseInstant(contextTimeText(context));
  const topics = parseTopics(context.topics);
  const title = aiTitle(context.detected_task);
  return (
    <div className="ai-card" data-context-id={context.id}>
      <div className="ai-card-top">
        <div className="ai-card-main">
          <div className="ai-title" dir="auto" title={title}>
            {title}
          </div>
          <div className="ai-meta">
            {instant && (
              <>
                <span style={{ color: aiTimeColor(context.category) }}>{formatClockTime(instant)}</span>
                {' • '}
              </>
            )}
            Category:{' '}
            <strong dir="auto" style={{ color: aiCategoryColor(context.category) }}>
              {context.category}
            </strong>
            {' • '}Sentiment:{' '}
            <strong dir="auto" style={{ color: '#cbd5e1' }}>
              {context.sentiment}
            </strong>
            {' • '}Confidence:{' '}
            <strong className="ai-confidence" style={{ color: confidenceColor(context.confidence) }}>
              {confidenceText(context.confidence)}
            </strong>
          </div>
        </div>
        {context.synced_to_cloud ? (
          <div className="sync-badge synced">✅ Synced</div>
        ) : (
          <div className="sync-badge pending">⏳ Pending Sync</div>
        )}
      </div>
      {topics.length > 0 && (
        <div className="ai-topics">
          Topics:
          {topics.map((t, i) => (
            <div className="ai-topic" dir="auto" key={i}>
              {t}
            </div>
          ))}
        </div>
      )}
      {context.extracted_text && (
        <div className="ai-ocr">
          <div className="ai-ocr-label">Extracted Text (OCR from screenshots):</div>
          <div className="ai-ocr-text" dir="auto" title={context.extracted_text}>
            {cutExtractedText(context.extracted_text)}
          </div>
        </div>
      )}
      <div className="ai-footer">Screenshot IDs: {context.screenshot_ids}</div>
    </div>
  );
}

export default function AIContextsView() {
  const { selectedDate, viewMode, periodLabel } = useViews();
  const { aiContexts, aiContextsFetched } = useViewCells();
  const dateKey = selectedDate.getTime();

  useEffect(() => {
    void loadAiContexts(new Date(dateKey), viewMode);
  }, [dateKey, viewMode]);

  // In week mode the list covers the seven days ending on the selected date: name those days.
  const { start, end } = aiWeekRange(selectedDate);
  const shownRange = viewMode === 'week' ? rangeLabel(start, end) : periodLabel;

  return (
    <div className="card ai-contexts-view">
      <div className="view-header">
        <h2 className="card-title">AI Analysis Results</h2>
        <div className="ai-count" style={{ color: '#94a3b8' }}>
          <span className="ai-count-text">
            {aiContexts.length} analysis results for {shownRange}
          </span>
          {aiContextsFetched > aiContexts.length && (
            <span className="ai-total" style={{ color: '#fbbf24', marginLeft: 8 }}>
              ({aiContextsFetched} total across all dates)
            </span>
          )}
        </div>
      </div>
      {aiContexts.length === 0 ? (
        <div className="empty-state ai-empty">
          No AI analysis results yet. Enable screenshots, wait for captures, then click &quot;Analyze Now&quot;.
        </div>
      ) : (
        // Many cards tall in a short window: a tab stop, so that the keyboard scrolls it.
        <div className="ai-list" role="region" aria-label="AI Analysis results" tabIndex={0}>
          {aiContexts.map((c, i) => (
            <AiCard key={`${c.id}:${i}`} context={c} />
          ))}
        </div>
      )}
    </div>
  );
}
