// TOP APPS, shared by the day and the week dashboards: six apps by active time, each with a bar
// relative to the first, and a tooltip with the share of the six and the recent window titles.

import type { Activity } from '../types';
import { TOP_APP_TOOLTIP_TITLES, topAppBarFraction, topApps, topAppTooltipDuration } from '../lib/dayCards';
import { formatDuration } from '../lib/time';
import { CardTitle, computeOrError, EmptyState, useAnchoredTooltip } from './common';
import { useViews } from './ctx';

export default function TopAppsCard({ source }: { source: readonly Activity[] }) {
  const { categoryOverrides } = useViews();
  const hover = useAnchoredTooltip();
  const result = computeOrError(() => topApps(source, categoryOverrides));
  return (
    <div className="card top-apps-card">
      <CardTitle info="Your most-used applications ranked by active time. Hover to see window titles">Top Apps</CardTitle>
      {'error' in result ? (
        <EmptyState>Error loading apps</EmptyState>
      ) : (
        result.value.map((app, i) => (
          <div
            className="top-app"
            key={`${i}:${app.appName}`}
            data-app={app.appName}
            {...hover({
              category: app.appName,
              color: app.color,
              duration: topAppTooltipDuration(app, result.value),
              type: 'top-app',
              titles: app.titles.slice(0, TOP_APP_TOOLTIP_TITLES),
            })}
          >
            <div className="top-app-line">
              <div className="top-app-name" dir="auto" style={{ color: app.color }}>
                {app.appName}
              </div>
              <div className="top-app-time">{formatDuration(app.seconds)}</div>
            </div>
            <div className="top-app-track">
              <div
                className="top-app-bar"
                style={{ width: `${topAppBarFraction(app, result.value) * 100}%`, background: app.color, opacity: 0.3 }}
              />
            </div>
          </div>
        ))
      )}
    </div>
  );
}
