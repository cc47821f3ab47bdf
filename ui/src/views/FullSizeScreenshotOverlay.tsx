// The chosen screenshot over the whole window; a click anywhere but on the image closes it.

import { localDateTime } from './ScreenshotCard';
import type { FullSizeScreenshot } from '../page/store';

export default function FullSizeScreenshotOverlay({ shown, onClose }: { shown: FullSizeScreenshot; onClose: () => void }) {
  const { screenshot, imageData } = shown;
  return (
    <div className="fullsize-overlay" onClick={onClose}>
      <div className="fullsize-caption">
        <div className="fullsize-app">{screenshot.app_name}</div>
        <div className="fullsize-title">{screenshot.window_title}</div>
        <div className="fullsize-time">{localDateTime(screenshot.timestamp)}</div>
      </div>
      <img className="fullsize-image" src={imageData} alt="Full-size screenshot" onClick={(e) => e.stopPropagation()} />
      <div className="fullsize-hint">Click anywhere to close</div>
    </div>
  );
}
