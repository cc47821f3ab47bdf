// One screenshot of the grid: its image loaded by id, a delete button shown on hover or while the
// card holds the focus, with a confirm layer, and the caption lines. Picture and caption sit in a
// button that opens the full-size view (click, Enter or Space). The delete button and its confirm
// layer lie beside that button, not in it: WebKit exposes nothing inside a button to assistive
// technology, so the opener carries the caption as its name, and the size line, which names
// nothing, stays outside it where its text is read.

import { useEffect, useRef, useState } from 'react';
import { errorText, invokeCommand } from '../bridge';
import { formatDateTime, parseInstant } from '../lib/time';
import type { ScreenshotSummary } from '../types';

export interface ScreenshotCardProps {
  screenshot: ScreenshotSummary;
  onViewFullSize: (imageData: string) => void;
  onDelete: (id: number) => void;
}

export function localDateTime(timestamp: string): string {
  const instant = parseInstant(timestamp);
  return instant ? formatDateTime(instant) : timestamp;
}

// openerName(app, title, time) → "app, title, time", an empty title left out.
export function openerName(app: string, title: string | null | undefined, time: string): string {
  return [app, title, time].filter((part) => part && part.trim() !== '').join(', ');
}

export default function ScreenshotCard({ screenshot, onViewFullSize, onDelete }: ScreenshotCardProps) {
  const [image, setImage] = useState('');
  const [loading, setLoading] = useState(true);
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const opener = useRef<HTMLButtonElement>(null);
  const { id } = screenshot;

  // The list keys each card by its screenshot, so a card loads its image once, starting empty.
  useEffect(() => {
    let current = true;
    invokeCommand<string>('get_screenshot_image', { screenshotId: id })
      .then((data) => {
        if (current) setImage(typeof data === 'string' ? data : '');
      })
      .catch((error) => console.error('Failed to load screenshot:', errorText(error)))
      .finally(() => {
        if (current) setLoading(false);
      });
    return () => {
      current = false;
    };
  }, [id]);

  // A finished delete takes the card away: the list gives the focus to a neighbour (onDelete).
  const confirmDelete = async () => {
    try {
      await invokeCommand('delete_screenshot', { screenshotId: id });
    } catch (error) {
      console.error('Failed to delete screenshot:', errorText(error));
      alert(`Failed to delete: ${errorText(error)}`);
      endConfirming();
      return;
    }
    setConfirming(false);
    onDelete(id);
  };

  // The confirm layer's buttons go with it: the focus goes back to the card rather than to the page.
  const endConfirming = () => {
    setConfirming(false);
    opener.current?.focus();
  };

  const openFullSize = () => {
    if (image) onViewFullSize(image);
  };

  const time = localDateTime(screenshot.timestamp);

  return (
    <div
      className={`screenshot-card${hovered ? ' hovered' : ''}`}
      data-screenshot-id={id}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      // Focus the opener took from a click (or got back from a closed full-size view opened by one)
      // leaves the delete button to the hover, as a pointer-only user expects.
      onFocus={(e) => {
        const target: Element = e.target;
        setFocused(target !== opener.current || target.matches(':focus-visible'));
      }}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget)) setFocused(false);
      }}
      // The whole card opens the view, the size line beside the opener too; the opener's own
      // click, by pointer, Enter or Space, comes here.
      onClick={openFullSize}
    >
      {screenshot.analyzed && <div className="screenshot-badge">✓ Analyzed</div>}
      <button
        type="button"
        ref={opener}
        className="screenshot-open"
        aria-label={openerName(screenshot.app_name, screenshot.window_title, time)}
      >
        <div className="screenshot-picture">
          {loading ? (
            <div className="screenshot-loading">Loading...</div>
          ) : (
            image && <img src={image} alt={`Screenshot ${id}`} />
          )}
        </div>
        <div className="screenshot-caption">
          <div className="screenshot-time">{time}</div>
          <div className="screenshot-app" dir="auto" title={screenshot.app_name}>
            {screenshot.app_name}
          </div>
          <div className="screenshot-title" dir="auto" title={screenshot.window_title}>
            {screenshot.window_title}
          </div>
        </div>
      </button>
      <div className="screenshot-meta">
        {screenshot.size_kb}KB
        {screenshot.is_duplicate && ' • 🔄 Duplicate'}
        {screenshot.analyzed && <span style={{ color: '#22c55e' }}> • ✓ AI</span>}
      </div>
      {(hovered || focused) && !confirming && (
        <button
          type="button"
          className="screenshot-delete"
          aria-label="Delete screenshot"
          onClick={(e) => {
            e.stopPropagation();
            setConfirming(true);
          }}
        >
          ×
        </button>
      )}
      {confirming && (
        <div
          className="screenshot-confirm"
          role="alertdialog"
          aria-label="Delete this screenshot?"
          onClick={(e) => e.stopPropagation()}
          onKeyDown={(e) => {
            if (e.key !== 'Escape') return;
            e.stopPropagation();
            endConfirming();
          }}
        >
          <div>Delete this screenshot?</div>
          <div className="screenshot-confirm-buttons">
            <button type="button" className="confirm-delete" onClick={() => void confirmDelete()}>
              Delete
            </button>
            <button type="button" className="confirm-cancel" autoFocus onClick={endConfirming}>
              Cancel
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
