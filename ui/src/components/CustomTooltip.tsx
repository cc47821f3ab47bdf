import { useLayoutEffect, useRef } from 'react';
import { peakHoursParts, tooltipPosition, topAppTitles, tooltipLayout, weekDayContent } from '../lib/tooltip';
import { formatDuration } from '../lib/time';
import type { TooltipState } from '../types';

function Content({ t }: { t: TooltipState }) {
  switch (tooltipLayout(t.type)) {
    case 'focus':
      return (
        <>
          <div className="tt-focus-head">
            <div className="tt-focus-score">{t.score}%</div>
            <div className="tt-label">Focus Score</div>
          </div>
          <div className="tt-line">% of time with active keyboard/mouse input</div>
          <div className="tt-scale">
            <div className="tt-high">80%+ High</div>
            <div className="tt-medium">50-79% Medium</div>
            <div className="tt-low">&lt;50% Low</div>
          </div>
        </>
      );
    case 'focus-info':
      return (
        <>
          <div className="tt-label">How Focus Score Works</div>
          <div className="tt-formula">(Active Time ÷ Total Time) × 100</div>
          <div className="tt-line">
            <b>Active Time:</b> Seconds with keyboard/mouse input
            <br />
            <b>Total Time:</b> Total seconds window was open
            <br />
            <br />
            Idle threshold: 5 minutes (configurable)
          </div>
          <div className="tt-scale">
            <div className="tt-high">80%+ Highly focused</div>
            <div className="tt-medium">50-79% Moderate</div>
            <div className="tt-low">&lt;50% Low</div>
          </div>
        </>
      );
    case 'peak-hours': {
      const { active, idle } = peakHoursParts(t.duration);
      return (
        <>
          <div className="tt-heading">{t.category}</div>
          <div className="tt-row">
            <span className="tt-dot" style={{ background: '#06b6d4' }} />
            Active: {active}
          </div>
          <div className="tt-row">
            <span className="tt-dot" style={{ background: '#fcd34d' }} />
            Idle: {idle}
          </div>
        </>
      );
    }
    case 'week-day': {
      const day = weekDayContent(t.duration);
      if (!day) {
        return (
          <>
            <div className="tt-heading">{t.category}</div>
            <div className="tt-line">{t.duration}</div>
          </>
        );
      }
      return (
        <>
          <div className="tt-heading">{t.category}</div>
          <div className="tt-row">Total: {formatDuration(day.total)}</div>
          <div className="tt-row">Focus: {formatDuration(day.focus)}</div>
          <div className="tt-row">Meetings: {formatDuration(day.meetings)}</div>
          {day.categories.length > 0 && (
            <>
              <div className="tt-divider" />
              {day.categories.map((c, i) => (
                <div className="tt-row" key={i}>
                  <span className="tt-dot tt-dot-small" style={{ background: c.color }} />
                  {c.category}: {formatDuration(c.seconds)}
                </div>
              ))}
            </>
          )}
        </>
      );
    }
    case 'top-app': {
      const titles = topAppTitles(t);
      return (
        <>
          <div className="tt-heading" dir="auto" style={{ color: t.color, fontWeight: 700 }}>
            {t.category}
          </div>
          <div className="tt-line">{t.duration}</div>
          {titles.length > 0 && (
            <>
              <div className="tt-divider" />
              <div className="tt-label">Recent windows:</div>
              {titles.map((title, i) => (
                <div className="tt-title" dir="auto" key={i}>
                  • {title}
                </div>
              ))}
            </>
          )}
        </>
      );
    }
    case 'info':
      return <div className="tt-info">{t.infoText}</div>;
    default:
      return (
        <div className="tt-row">
          <span className="tt-dot" style={{ background: t.color }} />
          <div className="tt-category">{t.category}</div>
          <div className="tt-duration">{t.duration}</div>
        </div>
      );
  }
}

// The page's one hover box: centred on x with its bottom edge on y, above everything, never
// catching the pointer. Its size is known only once drawn, so it is moved into the window (see
// tooltipPosition) before the frame is painted.
export default function CustomTooltip({ tooltip }: { tooltip: TooltipState }) {
  const box = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    // Measured at the window's corner, where nothing squeezes its text.
    el.style.left = '0px';
    el.style.top = '0px';
    const { left, top } = tooltipPosition(
      tooltip,
      { width: el.offsetWidth, height: el.offsetHeight },
      { width: document.documentElement.clientWidth, height: document.documentElement.clientHeight },
    );
    el.style.left = `${left}px`;
    el.style.top = `${top}px`;
  });
  if (!tooltip.visible) return null;
  const layout = tooltipLayout(tooltip.type);
  const column = layout === 'focus' || layout === 'focus-info';
  return (
    <div
      ref={box}
      className={column ? 'custom-tooltip custom-tooltip-column' : 'custom-tooltip'}
      data-kind={layout}
    >
      <Content t={tooltip} />
    </div>
  );
}
