import { useState } from 'react';

// The header's compact sign-in: no form element (Enter submits nothing); "Login" hands the two
// fields' values up. It opens with the focus in the e-mail field, and Esc is "Cancel". The status is
// a div: as a flex item a span's text would not reach the accessibility tree in this WebKitGTK.

export interface MiniLoginFormProps {
  rememberedEmail: string;
  headerStatus: string;
  onLogin: (email: string, password: string) => void;
  onCancel: () => void;
}

export default function MiniLoginForm({ rememberedEmail, headerStatus, onLogin, onCancel }: MiniLoginFormProps) {
  // The remembered address fills the field when the form opens; later changes of it do not.
  const [email, setEmail] = useState(rememberedEmail);
  const [password, setPassword] = useState('');
  return (
    <div
      className="mini-login"
      onKeyDown={(e) => {
        if (e.key === 'Escape') onCancel();
      }}
    >
      <input
        id="mini-login-email"
        autoFocus
        type="email"
        placeholder="Email"
        value={email}
        onChange={(e) => setEmail(e.target.value)}
      />
      <input
        id="mini-login-password"
        type="password"
        placeholder="Password"
        value={password}
        onChange={(e) => setPassword(e.target.value)}
      />
      <button className="mini-login-submit" onClick={() => onLogin(email, password)}>
        Login
      </button>
      <button className="mini-login-cancel" onClick={onCancel}>
        Cancel
      </button>
      {headerStatus !== '' && (
        <div className="mini-login-status header-status" title={headerStatus}>
          {headerStatus}
        </div>
      )}
    </div>
  );
}
