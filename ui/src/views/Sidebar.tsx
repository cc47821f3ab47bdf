// The left column: work hours with the two switches, the three score rings, the time breakdown
// and the version corner. Shows the figures of the selected day or week.

import { invokeCommand, errorText } from '../bridge';
import { scorePercents, workDayPercent } from '../lib/stats';
import { formatDuration } from '../lib/time';
import { CardTitle } from './common';
import { useViews } from './ctx';

const BREAKDOWN_MIN_SECONDS = 60;
const BREAKDOWN_ROWS = 8;

function ScoreRing({ label, color, percent, seconds }: { label: string; color: string; percent: number; seconds: number }) {
  const degrees = Math.max(0, Math.min(100, percent)) * 3.6;
  return (
    <div className="score" data-score={label}>
      <div
        className="score-ring"
        style={{ background: `conic-gradient(${color} 0deg ${degrees}deg, var(--border) ${degrees}deg 360deg)` }}
      >
        <div className="score-ring-inner">
          <div className="score-value">{percent}%</div>
        </div>
      </div>
      <div className="score-label" style={{ color }}>
        {label}
      </div>
      <div className="score-time">{formatDuration(seconds)}</div>
    </div>
  );
}

export default function Sidebar() {
  const v = useViews();
  const f = v.figures;
  const screenshotsLockedByConfig = v.configInfo?.features.screenshots_enabled === false;
  const screenshotsLocked = screenshotsLockedByConfig || v.isDemoMode;
  const scores = scorePercents(f);
  const breakdown = f.categoryStats.filter((c) => c.total_seconds >= BREAKDOWN_MIN_SECONDS).slice(0, BREAKDOWN_ROWS);
  const showPermissionBox =
    !v.screenshotsEnabled && !v.isDemoMode && !screenshotsLockedByConfig && v.screenRecordingGranted === false;

  const onScreenshotButton = () => {
    if (screenshotsLocked) {
      alert('📸 Screenshots are disabled in demo mode.\n\nLogin with your account to enable screenshot capture and AI analysis.');
      return;
    }
    void v.toggleScreenshots();
  };

  const openScreenRecordingSettings = () => {
    invokeCommand('open_system_settings', { panel: 'screen_recording' }).catch((error) =>
      console.error('Failed to open settings:', errorText(error)),
    );
  };

  let screenshotState = <div className="state-off">Off</div>;
  if (screenshotsLockedByConfig) screenshotState = <div className="state-demo">Demo</div>;
  else if (v.screenshotsEnabled) screenshotState = <div className="state-on">On</div>;

  return (
    // Its own scroll area (TIME BREAKDOWN falls below a short window): a tab stop, so that the
    // keyboard scrolls it too.
    <aside className="sidebar" role="region" aria-label="Summary" tabIndex={0}>
      <div className="card work-hours-card">
        <CardTitle info="Your typical working schedule. Used for productivity calculations">Work Hours</CardTitle>
        <div className="work-figures">
          <div className="work-figure">
            <div className="figure-label">Total Work</div>
            <div className="figure-value" data-figure="total-work">
              {formatDuration(f.periodWorkSeconds)}
            </div>
          </div>
          <div className="work-figure">
            <div className="figure-label">Percent of work day</div>
            <div className="figure-value" data-figure="work-day-percent">
              {workDayPercent(f.periodWorkSeconds, v.workStartHour, v.workEndHour)}%
            </div>
            <div className="figure-sub" data-figure="work-day-length">
              of {v.workEndHour - v.workStartHour}h 0m
            </div>
          </div>
        </div>
        <div className="switch-rows">
          <div className="switch-row">
            <div>Tracking:</div>
            {v.isTracking ? <div className="state-on">On</div> : <div className="state-off">Off</div>}
          </div>
          <div className="switch-row">
            <div>Screenshots:</div>
            {screenshotState}
          </div>
        </div>
        <button
          type="button"
          className={`sidebar-button${v.isTracking ? ' outlined' : ''}`}
          onClick={() => void (v.isTracking ? v.stopTracking() : v.startTracking())}
        >
          {v.isTracking ? 'Disable Tracking' : 'Enable Tracking'}
        </button>
        <button
          type="button"
          className={`sidebar-button screenshot-button${v.screenshotsEnabled && !screenshotsLocked ? ' outlined' : ''}${
            screenshotsLocked ? ' locked' : ''
          }`}
          disabled={v.isDemoMode}
          onClick={onScreenshotButton}
        >
          {v.isDemoMode ? '🔒 Demo Mode' : v.screenshotsEnabled ? 'Disable Screenshots' : 'Enable Screenshots'}
        </button>
        {showPermissionBox && (
          <div className="permission-box">
            ⚠️ <strong>Screen Recording permission required</strong>
            <br />
            Check that the session is X11 (not Wayland) and its screen can be read
            <br />
            <button type="button" onClick={openScreenRecordingSettings}>
              Open Screen Recording Settings
            </button>
          </div>
        )}
      </div>

      <div className="card scores-card">
        <CardTitle info="Focus: deep work (Code/Design/Docs) | Meetings: video calls | Idle: inactive periods">
          Scores
        </CardTitle>
        <div className="score-row">
          <ScoreRing label="Focus" color="#8b5cf6" percent={scores.focus} seconds={f.periodFocusSeconds} />
          <ScoreRing label="Meetings" color="#00d4d4" percent={scores.meetings} seconds={f.periodMeetingSeconds} />
          <ScoreRing label="Idle" color="#fcd34d" percent={scores.idle} seconds={f.periodIdleSeconds} />
        </div>
      </div>

      <div className="card breakdown-card">
        <CardTitle info="How you spent your time across different activity categories">Time Breakdown</CardTitle>
        {breakdown.map((c) => (
          <div className="breakdown-row" key={c.category} data-category={c.category}>
            <div className="breakdown-percent">{Math.round(c.percentage)}%</div>
            <div className="breakdown-name">{c.category}</div>
            <div className="breakdown-bar">
              <div className="breakdown-fill" style={{ width: `${c.percentage}%`, background: c.color }} />
            </div>
            <div className="breakdown-time">{formatDuration(c.total_seconds)}</div>
          </div>
        ))}
      </div>

      <div className="version-corner">
        {v.configInfo?.app.version ?? 'v0.1.0'}
        {v.configInfo?.is_demo_mode === true && <span className="version-demo"> DEMO</span>}
      </div>
    </aside>
  );
}
