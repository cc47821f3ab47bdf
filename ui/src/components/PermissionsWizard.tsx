import { useCallback, useEffect, useRef, useState } from 'react';
import { invokeCommand } from '../bridge';
import { useFocusHold } from './focusHold';

type Page = 'welcome' | 'accessibility' | 'screen-recording';

const POLL_MS = 2000;

// Leads a person without the Accessibility permission through both permissions; the last button
// hands back to the boot. It holds the keyboard until then, and is named by the title of its page.
// Texts laid out as flex items are divs: this WebKitGTK drops a block-laid-out span's text from the
// accessibility tree.
export default function PermissionsWizard({ onFinish }: { onFinish: () => void }) {
  const hold = useFocusHold<HTMLDivElement>();
  const [page, setPage] = useState<Page>('welcome');
  const [granted, setGranted] = useState(false);
  const [checking, setChecking] = useState(false);
  const [requested, setRequested] = useState(false);
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );

  // A new page replaces the button that had the focus: its first button takes it instead.
  useEffect(() => {
    const wizard = hold.current;
    if (wizard && !wizard.contains(document.activeElement)) wizard.querySelector<HTMLElement>('.wizard-btn')?.focus();
  }, [hold, page, granted]);

  const check = useCallback(async () => {
    setChecking(true);
    try {
      const answer = await invokeCommand<boolean>('check_accessibility_permission');
      if (mounted.current) setGranted(answer);
    } catch (error) {
      console.error('Failed to check accessibility permission:', error);
    } finally {
      if (mounted.current) setChecking(false);
    }
  }, []);

  useEffect(() => {
    if (page !== 'accessibility') return;
    // The page shows "Checking permissions..." from the moment it opens, before the first answer.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void check();
    const timer = setInterval(() => void check(), POLL_MS);
    return () => clearInterval(timer);
  }, [page, check]);

  const openAccessibility = () => {
    invokeCommand('open_system_settings', { panel: 'accessibility' }).catch((error) =>
      console.error('Failed to open settings:', error),
    );
  };

  const openScreenRecording = async () => {
    setRequested(true);
    try {
      await invokeCommand('trigger_screen_recording_prompt');
      await invokeCommand('open_system_settings', { panel: 'screen_recording' });
    } catch (error) {
      console.error('Failed to open screen recording settings:', error);
      try {
        await invokeCommand('open_system_settings', { panel: 'screen_recording' });
      } catch (again) {
        console.error('Failed to open settings:', again);
        if (mounted.current) setRequested(false);
      }
    }
  };

  return (
    <div ref={hold} className="permissions-wizard-overlay" role="dialog" aria-modal="true" aria-labelledby="wizard-title" tabIndex={-1}>
      <div className="wizard-card">
        {page === 'welcome' && (
          <>
            <div className="wizard-heading">
              <div className="wizard-icon">🔐</div>
              <h2 id="wizard-title">Welcome to Pelto!</h2>
              <p>To track your productivity, Pelto needs a few permissions.</p>
            </div>
            <div className="wizard-items">
              <div className="wizard-item">
                <div className="wizard-item-icon">✅</div>
                <div>
                  <div className="wizard-item-title">Accessibility Access</div>
                  <div className="wizard-item-text">Required to see which apps you're using and track active time</div>
                </div>
              </div>
              <div className="wizard-item">
                <div className="wizard-item-icon">📸</div>
                <div>
                  <div className="wizard-item-title">Screen Recording</div>
                  <div className="wizard-item-text">For AI-powered screenshot analysis and productivity insights</div>
                </div>
              </div>
            </div>
            <div className="wizard-privacy">
              <b>🔒 Your Privacy Matters</b>
              <br />
              Pelto tracks app names, window titles, and takes periodic screenshots for AI analysis. We never capture
              keystrokes or passwords. Screenshots can be enabled or disabled by your organization admin.
            </div>
            <button className="wizard-btn primary" onClick={() => setPage('accessibility')}>
              Get Started
            </button>
          </>
        )}

        {page === 'accessibility' && (
          <>
            <div className="wizard-progress">
              <div className="wizard-step current">1</div>
              <span className="wizard-line" />
              <div className="wizard-step">2</div>
            </div>
            <div className="wizard-heading">
              <div className="wizard-icon">{granted ? '✅' : '🔓'}</div>
              <h2 id="wizard-title">Enable Accessibility Access</h2>
              <p>This allows Pelto to see which apps you're using</p>
            </div>
            {granted ? (
              <>
                <div className="wizard-granted">
                  <div className="wizard-granted-icon">✅</div>
                  <div className="wizard-granted-title">Permission Granted!</div>
                  <div className="wizard-granted-text">Pelto can now track your productivity</div>
                </div>
                <button className="wizard-btn primary" onClick={() => setPage('screen-recording')}>
                  Continue
                </button>
              </>
            ) : (
              <>
                <ol className="wizard-steps">
                  <li>
                    <div className="wizard-num">1</div>
                    <div className="wizard-step-title">Check that you are logged in to an X11 session, not Wayland</div>
                  </li>
                  <li>
                    <div className="wizard-num">2</div>
                    <div className="wizard-step-title">Check that a window manager that publishes the active window is running</div>
                  </li>
                  <li>
                    <div className="wizard-num">3</div>
                    <div className="wizard-step-title">On Wayland, log out and choose an X11 session at the login screen</div>
                  </li>
                  <li>
                    <div className="wizard-num">4</div>
                    <div className="wizard-step-title">Come back here - we'll detect it automatically</div>
                  </li>
                </ol>
                <div className="wizard-buttons">
                  <button className="wizard-btn primary" onClick={openAccessibility}>
                    Open Settings
                  </button>
                  <button className="wizard-btn secondary" disabled={checking} onClick={() => void check()}>
                    {checking ? '⏳ Checking...' : '🔄 Check Now'}
                  </button>
                </div>
                <div className="wizard-status">
                  {checking ? '🔄 Checking permissions...' : '⏳ Waiting for permission to be granted...'}
                </div>
              </>
            )}
          </>
        )}

        {page === 'screen-recording' && (
          <>
            <div className="wizard-progress">
              <div className="wizard-step done">✓</div>
              <span className="wizard-line done" />
              <div className="wizard-step current">2</div>
            </div>
            <div className="wizard-heading">
              <div className="wizard-icon">📸</div>
              <h2 id="wizard-title">Enable Screen Recording</h2>
              <p>Required for AI-powered screenshot analysis</p>
            </div>
            <div className="wizard-notice">
              <b>This permission is required</b> for AI-powered screenshot analysis.
            </div>
            <ol className="wizard-steps">
              <li>
                <div className="wizard-num">1</div>
                <div className="wizard-step-title">Click "Open Screen Recording Settings" below</div>
              </li>
              <li>
                <div className="wizard-num">2</div>
                <div>
                  <div className="wizard-step-title">Check that the session is X11 (not Wayland) and its screen can be read</div>
                  <div className="wizard-small">X11 asks for no password: the screen can be read without a grant</div>
                </div>
              </li>
              <li>
                <div className="wizard-num">3</div>
                <div>
                  <div className="wizard-step-title">Quit Pelto from the tray menu and restart</div>
                  <div className="wizard-small">Permission changes require an app restart to take effect</div>
                </div>
              </li>
            </ol>
            <div className="wizard-column">
              <button className="wizard-btn primary" onClick={() => void openScreenRecording()}>
                Open Screen Recording Settings
              </button>
              {requested && (
                <div className="wizard-status">✅ Check that the screen can be read in this X11 session, then quit Pelto from the tray menu and restart</div>
              )}
              <button className="wizard-btn secondary wizard-finish" onClick={onFinish}>
                {requested ? "I've Granted Permission - Continue" : 'Skip For Now'}
              </button>
              {!requested && <div className="wizard-later">You can set this up later when enabling screenshots</div>}
            </div>
          </>
        )}
      </div>
    </div>
  );
}
