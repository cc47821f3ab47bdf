// One screenshot of the grid: its image loaded by id, a hover delete button with a confirm layer,
// and the caption lines.

import { useEffect, useState } from 'react';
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

export default function ScreenshotCard({ screenshot, onViewFullSize, onDelete }: ScreenshotCardProps) {
  const [image, setImage] = useState('');
  const [loading, setLoading] = useState(true);
  const [hovered, setHovered] = useState(false);
  const [confirming, setConfirming] = useState(false);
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

  const confirmDelete = async () => {
    try {
      await invokeCommand('delete_screenshot', { screenshotId: id });
      onDelete(id);
    } catch (error) {
      console.error('Failed to delete screenshot:', errorText(error));
      alert(`Failed to delete: ${errorText(error)}`);
    } finally {
      setConfirming(false);
    }
  };

  return (
    <div
      className={`screenshot-card${hovered ? ' hovered' : ''}`}
      data-screenshot-id={id}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      onClick={() => {
        if (image) onViewFullSize(image);
      }}
    >
      {screenshot.analyzed && <div className="screenshot-badge">✓ Analyzed</div>}
      {hovered && !confirming && (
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
        <div className="screenshot-confirm" onClick={(e) => e.stopPropagation()}>
          <div>Delete this screenshot?</div>
          <div className="screenshot-confirm-buttons">
            <button type="button" className="confirm-delete" onClick={() => void confirmDelete()}>
              Delete
            </button>
            <button type="button" className="confirm-cancel" onClick={() => setConfirming(false)}>
              Cancel
            </button>
          </div>
        </div>
      )}
      <div className="screenshot-picture">
        {loading ? (
          <div className="screenshot-loading">Loading...</div>
        ) : (
          image && <img src={image} alt={`Screenshot ${id}`} />
        )}
      </div>
      <div className="screenshot-caption">
        <div className="screenshot-time">{localDateTime(screenshot.timestamp)}</div>
        <div className="screenshot-app">{screenshot.app_name}</div>
        <div className="screenshot-title" title={screenshot.window_title}>
          {screenshot.window_title}
        </div>
        <div className="screenshot-meta">
          {screenshot.size_kb}KB
          {screenshot.is_duplicate && ' • 🔄 Duplicate'}
          {screenshot.analyzed && <span style={{ color: '#22c55e' }}> • ✓ AI</span>}
        </div>
      </div>
    </div>
  );
}
