// The stacked active/idle bars of PEAK HOURS and PEAK DAYS: idle (yellow) above active (cyan),
// each as a share of the busiest bar, at least 2 px when there is any time.

import type { ReactNode } from 'react';
import { barPercent, peakTooltipDuration, type ActiveIdle } from '../lib/dayCards';
import { formatDuration } from '../lib/time';
import { ChartTable, useAnchoredTooltip } from './common';

export interface PeakBar extends ActiveIdle {
  key: string;
  heading: string;
  label: ReactNode;
}

// caption: the card's title; period: what one bar stands for ("Hour", "Day"), the heading of the
// figures' first column.
export default function PeakBars({
  caption,
  period,
  bars,
  scale,
}: {
  caption: string;
  period: string;
  bars: PeakBar[];
  scale: number;
}) {
  const hover = useAnchoredTooltip();
  return (
    <div className="peak-bars">
      <ChartTable
        caption={caption}
        head={[period, 'Active', 'Idle']}
        rows={bars.map((b) => ({ key: b.key, cells: [b.heading, formatDuration(b.active), formatDuration(b.idle)] }))}
      />
      {bars.map((b) => (
        <div className="peak-column" key={b.key} data-bar={b.heading}>
          <div
            className="peak-bar"
            {...hover({ category: b.heading, color: '#06b6d4', duration: peakTooltipDuration(b), type: 'peak-hours' })}
          >
            {b.idle > 0 && <div className="peak-idle" style={{ height: `${barPercent(b.idle, scale)}%` }} />}
            {b.active > 0 && <div className="peak-active" style={{ height: `${barPercent(b.active, scale)}%` }} />}
          </div>
          <div className="peak-label">{b.label}</div>
        </div>
      ))}
    </div>
  );
}
