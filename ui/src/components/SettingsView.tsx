import { idleMinutes, timeFieldValue } from '../lib/root';

export interface SettingsViewProps {
  settingsManaged: boolean;
  userRole: string;
  autostartEnabled: boolean;
  workStartHour: number;
  workEndHour: number;
  idleThresholdSeconds: number;
  aiProcessingEnabled: boolean;
  changeAutostart: (on: boolean) => void;
  changeWorkStart: (value: string) => void;
  changeWorkEnd: (value: string) => void;
  changeIdleThreshold: (minutes: number) => void;
  toggleAiProcessing: () => void;
  showInfoTooltip: (target: Element, text: string) => void;
  hideTooltip: () => void;
}

const IDLE_INFO = 'Time without keyboard/mouse input before marking as idle. Lower = stricter activity tracking';

function Switch({ checked, disabled, onChange, label }: { checked: boolean; disabled?: boolean; onChange: (on: boolean) => void; label: string }) {
  return (
    <label className="switch">
      <input
        type="checkbox"
        aria-label={label}
        checked={checked}
        disabled={disabled}
        onChange={(e) => onChange(e.target.checked)}
      />
      <span className="switch-track" />
    </label>
  );
}

// The four settings; locked controls still show their values.
export default function SettingsView(p: SettingsViewProps) {
  const locked = p.settingsManaged;
  const minutes = idleMinutes(p.idleThresholdSeconds);
  return (
    <div className="card settings-card">
      <div className="settings-heading-bar">
        <h3 className="card-title settings-title">⚙️ SETTINGS</h3>
      </div>
      <div className="settings-content">
        {locked && (
          <div className="managed-notice">
            <div className="managed-icon">🔒</div>
            <div>
              <div className="managed-title">
                <b>Managed by your organization</b>
              </div>
              <div className="managed-text">Settings are controlled by your admin. Contact them to request changes.</div>
            </div>
          </div>
        )}
        <h4 className="settings-section">General Settings</h4>
        <div className="setting-row">
          <div className="setting-label">Auto start on login</div>
          <Switch label="Auto start on login" checked={p.autostartEnabled} disabled={locked} onChange={p.changeAutostart} />
        </div>
        <div className="setting-row setting-row-column">
          <div className="setting-label">Work hours</div>
          <div className="time-fields">
            <input
              type="time"
              aria-label="Work day start"
              value={timeFieldValue(p.workStartHour)}
              disabled={locked}
              onChange={(e) => p.changeWorkStart(e.target.value)}
            />
            <div className="time-to">to</div>
            <input
              type="time"
              aria-label="Work day end"
              value={timeFieldValue(p.workEndHour)}
              disabled={locked}
              onChange={(e) => p.changeWorkEnd(e.target.value)}
            />
          </div>
        </div>
        <div className="setting-row setting-row-column">
          <div className="setting-label">
            Idle threshold: {minutes} min
            <div
              className="info-icon"
              onMouseEnter={(e) => p.showInfoTooltip(e.currentTarget, IDLE_INFO)}
              onMouseLeave={p.hideTooltip}
            >
              ℹ
            </div>
          </div>
          <input
            type="range"
            className="idle-slider"
            aria-label="Idle threshold in minutes"
            min={1}
            max={30}
            step={1}
            value={minutes}
            disabled={locked}
            onChange={(e) => p.changeIdleThreshold(Number(e.target.value))}
          />
        </div>
        <div className="setting-row setting-row-column">
          <div className="setting-row-inner">
            <div className="setting-label">Automatic AI Analysis</div>
            <Switch label="Automatic AI Analysis" checked={p.aiProcessingEnabled} onChange={() => p.toggleAiProcessing()} />
          </div>
          <div className="setting-help">When enabled, analyzes pending screenshots every 10 minutes automatically</div>
          {p.userRole === 'admin' && <div className="admin-note">As an admin, you can override settings locally.</div>}
        </div>
      </div>
    </div>
  );
}
