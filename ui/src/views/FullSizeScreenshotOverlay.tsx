// The chosen screenshot over the whole window; a click anywhere but on the image, or Esc, closes it.

import { useFocusHold } from '../components/focusHold';
import { localDateTime } from './ScreenshotCard';
import type { FullSizeScreenshot } from '../page/store';

export default function FullSizeScreenshotOverlay({ shown, onClose }: { shown: FullSizeScreenshot; onClose: () => void }) {
  const { screenshot, imageData } = shown;
  const hold = useFocusHold<HTMLDivElement>(onClose);
  const time = localDateTime(screenshot.timestamp);
  return (
    <div
      ref={hold}
      className="fullsize-overlay"
      role="dialog"
      aria-modal="true"
      aria-label={`Screenshot: ${screenshot.app_name} ${time}`}
      tabIndex={-1}
      onClick={onClose}
    >
      <div className="fullsize-caption">
        <div className="fullsize-app" dir="auto">
          {screenshot.app_name}
        </div>
        <div className="fullsize-title" dir="auto">
          {screenshot.window_title}
        </div>
        <div className="fullsize-time">{time}</div>
      </div>
      <img className="fullsize-image" src={imageData} alt="Full-size screenshot" onClick={(e) => e.stopPropagation()} />
      <div className="fullsize-hint">Click anywhere to close</div>
    </div>
  );
}
