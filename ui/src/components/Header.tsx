import { useRef } from 'react';
import { useApp } from '../appContext';
import { syncButtonName, viewLocks, viewSwitchHighlight } from '../lib/root';
import { addDays } from '../lib/time';
import type { ActiveView } from '../types';
import { useTooltipClosesOnViewChange } from '../views/common';
import { loadAiContexts, loadScreenshots } from '../views/loaders';
import MiniLoginForm from './MiniLoginForm';

export default function Header() {
  const p = useApp();
  const locks = viewLocks(p.configInfo?.features, p.isDemoMode);
  const highlight = viewSwitchHighlight(p.viewMode, p.selectedDate, new Date());
  const step = p.viewMode === 'week' ? 7 : 1;
  const unit = p.viewMode === 'week' ? 'week' : 'day';
  useTooltipClosesOnViewChange();

  const toggleView = (view: Exclude<ActiveView, null>) => p.setActiveView(p.activeView === view ? null : view);

  const openScreenshots = async () => {
    if (locks.screenshots) {
      alert('📸 Screenshots are disabled in demo mode.\n\nLogin to view screenshots.');
      return;
    }
    if (p.activeView === 'screenshots') return p.setActiveView(null);
    await loadScreenshots(p.selectedDate);
    p.setActiveView('screenshots');
  };

  const openAiContexts = async () => {
    if (locks.ai) {
      alert('🤖 AI Analysis is disabled in demo mode.\n\nLogin with your account to enable AI-powered insights.');
      return;
    }
    if (p.activeView === 'aiContexts') return p.setActiveView(null);
    await loadAiContexts(p.selectedDate, p.viewMode);
    p.setActiveView('aiContexts');
  };

  const today = () => {
    console.log('🔄 Today button clicked - reloading activities');
    p.setSelectedDate(new Date());
    p.setViewMode('day');
    void p.loadActivities();
  };

  // A view toggle: drawn as active and exposed as pressed together.
  const toggle = (on: boolean) => ({ className: on ? 'view-btn active' : 'view-btn', 'aria-pressed': on });

  // A cancelled sign-in form hands the focus back to the "Login" button that opened it.
  const focusLoginButton = useRef(false);
  const cancelMiniLogin = () => {
    focusLoginButton.current = true;
    p.setShowMiniLogin(false);
  };

  return (
    <header className="header">
      <div className="header-left">
        <button className="nav-arrow" aria-label={`Previous ${unit}`} onClick={() => p.setSelectedDate(addDays(p.selectedDate, -step))}>
          ‹
        </button>
        <div className="period-label">{p.periodLabel}</div>
        <button className="nav-arrow" aria-label={`Next ${unit}`} onClick={() => p.setSelectedDate(addDays(p.selectedDate, step))}>
          ›
        </button>
      </div>
      <div className="header-right">
        <div className="view-switch">
          <button {...toggle(p.activeView === 'allActivity')} onClick={() => toggleView('allActivity')}>
            All Activity
          </button>
          <span className="view-divider" />
          <button
            {...toggle(p.activeView === 'screenshots')}
            style={locks.screenshots ? { opacity: 0.7 } : undefined}
            disabled={p.isDemoMode}
            onClick={() => void openScreenshots()}
          >
            View Screenshots {locks.screenshots && '🔒'}
          </button>
          <span className="view-divider" />
          <button
            {...toggle(p.activeView === 'aiContexts')}
            style={locks.ai ? { opacity: 0.7 } : undefined}
            disabled={p.isDemoMode}
            onClick={() => void openAiContexts()}
          >
            AI Analysis {locks.ai && '🔒'}
          </button>
          <span className="view-divider" />
          <button {...toggle(highlight.today)} onClick={today}>
            Today
          </button>
          <button {...toggle(highlight.day)} onClick={() => p.setViewMode('day')}>
            Day
          </button>
          <button {...toggle(highlight.week)} onClick={() => p.setViewMode('week')}>
            Week
          </button>
        </div>
        {p.trackingHealth && p.trackingHealth.is_healthy === false && (
          <div className="tracking-badge">⚠️ Tracking Issue</div>
        )}
        <div className="account-area">
          {p.isLoggedIn ? (
            <>
              <div className="user-email" dir="auto">
                {p.userEmail}
              </div>
              <button className="header-icon-btn sync-btn" title="Sync"
                aria-label={syncButtonName(p.headerStatus)}
                onClick={() => void p.syncNow()}>
                {p.headerStatus !== '' ? (
                  <span className="header-status" title={p.headerStatus}>
                    {p.headerStatus}
                  </span>
                ) : (
                  '↻'
                )}
              </button>
              <button className="header-icon-btn" title="Logout" aria-label="Logout" onClick={() => void p.signOut()}>
                ↪
              </button>
            </>
          ) : p.showMiniLogin ? (
            <MiniLoginForm
              rememberedEmail={p.rememberedEmail}
              headerStatus={p.headerStatus}
              onLogin={(email, password) => void p.miniSignIn(email, password)}
              onCancel={cancelMiniLogin}
            />
          ) : (
            <button
              className="header-login-btn"
              ref={(button) => {
                if (button && focusLoginButton.current) button.focus();
                focusLoginButton.current = false;
              }}
              onClick={() => p.setShowMiniLogin(true)}
            >
              Login
            </button>
          )}
        </div>
        <button className="header-icon-btn settings-btn" title="Settings"
          aria-label="Settings"
          onClick={() => toggleView('settings')}
        >
          ⚙
        </button>
      </div>
    </header>
  );
}
