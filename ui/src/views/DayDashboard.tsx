// The day dashboard: TIMELINE, TOP APPS beside PEAK HOURS, and the ACTIVITY feed beside the work
// sessions. Every figure comes from the root's figures of the selected period.

import { categorizeActivity } from '../lib/categories';
import { feedActivities, peakHours } from '../lib/dayCards';
import { scoreBand } from '../lib/stats';
import { formatClockTime, formatDuration, hourLabel } from '../lib/time';
import { CardTitle, ChartTable, computeOrError, EmptyState, InfoMark, useAnchoredTooltip } from './common';
import { useViews } from './ctx';
import PeakBars from './PeakBars';
import TopAppsCard from './TopAppsCard';

const SEGMENT_MIN_PX = 3;
const LEGEND_ENTRIES = 5;

function Timeline() {
  const { figures } = useViews();
  const hover = useAnchoredTooltip();
  const hours = figures.hourlyTimeline.length > 0 ? figures.hourlyTimeline : null;
  return (
    <div className="card timeline-card">
      <CardTitle info="Visual breakdown of your day by hour. Each stack shows apps/categories used during that hour">
        Timeline
      </CardTitle>
      <div className="timeline-columns">
        {Array.from({ length: 24 }, (_, hour) => (
          <div className="timeline-column" key={hour} data-hour={hour}>
            {hours?.[hour]?.activities.map((entry) => (
              <div
                className="timeline-segment"
                key={entry.category}
                style={{
                  height: `${(entry.duration / 3600) * 100}%`,
                  minHeight: SEGMENT_MIN_PX,
                  background: entry.color,
                }}
                {...hover({ category: entry.category, color: entry.color, duration: formatDuration(entry.duration) })}
              />
            ))}
          </div>
        ))}
      </div>
      <div className="timeline-hours">
        {Array.from({ length: 24 }, (_, hour) => (
          <div key={hour}>{hourLabel(hour)}</div>
        ))}
      </div>
      <div className="timeline-legend">
        {figures.categoryStats.slice(0, LEGEND_ENTRIES).map((c) => (
          <div className="legend-entry" key={c.category} style={{ color: c.color }}>
            <span className="legend-square" style={{ background: c.color }} />
            {c.category}
          </div>
        ))}
      </div>
      <ChartTable
        caption="Timeline"
        head={['Hour', 'Activity']}
        rows={Array.from({ length: 24 }, (_, hour) => {
          const entries = hours?.[hour]?.activities ?? [];
          const text = entries.map((e) => `${e.category} ${formatDuration(e.duration)}`).join(', ');
          return { key: hour, cells: [hourLabel(hour), text || 'No activity'] };
        })}
      />
    </div>
  );
}

function PeakHoursCard() {
  const { periodActivities, loadedActivities } = useViews();
  const result = computeOrError(() => peakHours(periodActivities, loadedActivities), 'Peak hours error:');
  let body;
  if ('error' in result) body = <EmptyState>Error loading chart</EmptyState>;
  else if (result.value === null) body = <EmptyState>No activity data</EmptyState>;
  else {
    const bars = result.value.bars.map((b, hour) => ({ ...b, key: String(hour), heading: hourLabel(hour), label: hourLabel(hour) }));
    body = <PeakBars caption="Peak Hours" period="Hour" bars={bars} scale={result.value.scale} />;
  }
  return (
    <div className="card peak-card">
      <CardTitle info="When you're most productive. Yellow bars show idle time, cyan shows active work">Peak Hours</CardTitle>
      {body}
    </div>
  );
}

function ActivityFeed() {
  const { periodActivities, categoryOverrides } = useViews();
  const feed = feedActivities(periodActivities);
  return (
    <div className="card feed-card">
      <CardTitle info="Real-time feed of your recent activities. Shows all tracked windows and apps">Activity</CardTitle>
      {feed.length === 0 ? (
        <EmptyState>No activities yet. Start tracking!</EmptyState>
      ) : (
        <div className="feed-list">
          {feed.map(({ activity, instant }, i) => (
            <div className="feed-row" key={`${activity.id ?? 'x'}:${i}`}>
              <div className="feed-time">{formatClockTime(instant)}</div>
              <div
                className="feed-app"
                dir="auto"
                style={{ color: categorizeActivity(activity.app_name, activity.window_title, categoryOverrides).color }}
              >
                {activity.app_name}
              </div>
              <div className="feed-title" dir="auto" title={activity.window_title ?? ''}>
                {activity.window_title ?? ''}
              </div>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

const BAND_COLORS = { high: 'var(--accent-cyan)', medium: '#a78bfa', low: 'var(--text-muted)' } as const;

function WorkSessions() {
  const { figures } = useViews();
  const hover = useAnchoredTooltip();
  const sessions = figures.workSessions;
  const blank = { category: '', color: '', duration: '' };
  return (
    <div className="card sessions-card">
      {sessions.length === 0 ? (
        <EmptyState>No work sessions recorded yet today</EmptyState>
      ) : (
        <table className="sessions-table">
          <thead>
            <tr>
              <th />
              <th>Time</th>
              <th>Session</th>
              <th>Duration</th>
              <th className="focus-head" {...hover({ ...blank, type: 'focus-info' })}>
                Focus <InfoMark />
              </th>
            </tr>
          </thead>
          <tbody>
            {sessions.map((s, i) => (
              <tr key={i}>
                <td>
                  <span className="session-bar" />
                </td>
                <td className="session-time">{s.startTime}</td>
                <td className="session-title" dir="auto" title={s.title}>
                  {s.title}
                </td>
                <td className="session-duration">{formatDuration(s.duration)}</td>
                <td>
                  <span
                    className="session-score"
                    data-band={scoreBand(s.score)}
                    style={{ color: BAND_COLORS[scoreBand(s.score)] }}
                    {...hover({ ...blank, type: 'focus', score: s.score })}
                  >
                    {s.score}%
                  </span>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

export default function DayDashboard() {
  const { periodActivities } = useViews();
  return (
    // Taller than a short window and scrolled on its own: a tab stop, so that the keyboard scrolls it.
    <div className="dashboard day-dashboard" role="region" aria-label="Day dashboard" tabIndex={0}>
      <Timeline />
      <div className="card-pair">
        <TopAppsCard source={periodActivities} />
        <PeakHoursCard />
      </div>
      <div className="card-pair">
        <ActivityFeed />
        <WorkSessions />
      </div>
    </div>
  );
}
