import { useEffect, useRef, useState, type FormEvent } from 'react';
import { SITE_LINKS } from '../config';
import { useFocusHold } from './focusHold';

export interface LoginScreenProps {
  onLogin: (email: string, password: string, rememberMe: boolean) => void;
  onDemoMode: () => void;
  isLoggingIn: boolean;
  error: string | null;
  initialEmail: string;
}

// The overlay that covers the window until a sign-in succeeds or demo mode starts; it holds the
// keyboard meanwhile (no Esc: only its own buttons end it). Texts laid out as flex items are divs:
// this WebKitGTK drops the text of a span laid out as a block from the accessibility tree.
export default function LoginScreen({ onLogin, onDemoMode, isLoggingIn, error, initialEmail }: LoginScreenProps) {
  const hold = useFocusHold<HTMLDivElement>();
  const [email, setEmail] = useState(initialEmail || '');
  const [password, setPassword] = useState('');
  const [rememberMe, setRememberMe] = useState(true);
  const emailField = useRef<HTMLInputElement>(null);
  const passwordField = useRef<HTMLInputElement>(null);

  useEffect(() => {
    (initialEmail ? passwordField : emailField).current?.focus();
    // Only the first render decides where the focus goes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The fields and buttons are disabled while a sign-in runs, which drops the focus to the page
  // (or leaves it on a button that went dead); after a failure it goes to the password, the field
  // a person most likely retypes.
  useEffect(() => {
    if (error && !isLoggingIn) passwordField.current?.focus();
  }, [error, isLoggingIn]);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    onLogin(email, password, rememberMe);
  };

  return (
    // No aria-modal: this WebKitGTK then drops everything outside the dialog from the accessibility
    // tree, the page's live regions too, and a failed sign-in would go unheard. The hold makes the
    // rest of the page inert, which keeps it out of the tree all the same.
    <div ref={hold} className="login-overlay" role="dialog" aria-label="Login" tabIndex={-1}>
      <div className="login-card">
        <div className="login-heading">
          <div className="login-logo">Pelto</div>
          <div className="login-tagline">Time tracking &amp; productivity insights</div>
        </div>
        <form className="login-form" onSubmit={submit}>
          <div className="login-row">
            <label htmlFor="login-email">Email</label>
            <input
              id="login-email"
              ref={emailField}
              type="email"
              placeholder={SITE_LINKS.emailPlaceholder}
              required
              value={email}
              disabled={isLoggingIn}
              onChange={(e) => setEmail(e.target.value)}
            />
          </div>
          <div className="login-row">
            <label htmlFor="login-password">Password</label>
            <input
              id="login-password"
              ref={passwordField}
              type="password"
              placeholder="Enter your password"
              required
              value={password}
              disabled={isLoggingIn}
              onChange={(e) => setPassword(e.target.value)}
            />
          </div>
          <label className="login-remember">
            <input
              type="checkbox"
              checked={rememberMe}
              disabled={isLoggingIn}
              onChange={(e) => setRememberMe(e.target.checked)}
            />
            Remember me (auto-login on startup)
          </label>
          {error && <div className="login-error">⚠️ {error}</div>}
          <button type="submit" className="login-submit" disabled={isLoggingIn || email === '' || password === ''}>
            {isLoggingIn ? 'Logging in...' : 'Login'}
          </button>
        </form>
        <div className="login-divider">
          <span className="login-divider-line" />
          <div>or</div>
          <span className="login-divider-line" />
        </div>
        <button className="login-demo" disabled={isLoggingIn} onClick={onDemoMode}>
          <div>👁️ Try Demo Mode</div>
          <div className="login-demo-note">No account needed • Local tracking only</div>
        </button>
        <div className="login-footer">
          <a href={SITE_LINKS.privacyUrl} target="_blank" rel="noopener noreferrer">
            Privacy
          </a>
          <div>•</div>
          <a href={SITE_LINKS.termsUrl} target="_blank" rel="noopener noreferrer">
            Terms
          </a>
          <div>•</div>
          <a href={SITE_LINKS.homeUrl} target="_blank" rel="noopener noreferrer">
            {SITE_LINKS.siteName}
          </a>
        </div>
      </div>
    </div>
  );
}
