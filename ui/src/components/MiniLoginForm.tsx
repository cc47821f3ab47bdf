// The header's compact sign-in: no form element (Enter submits nothing), no state of its own; the
// root reads the two fields by id when "Login" is pressed.

export interface MiniLoginFormProps {
  rememberedEmail: string;
  headerStatus: string;
  onLogin: () => void;
  onCancel: () => void;
}

export default function MiniLoginForm({ rememberedEmail, headerStatus, onLogin, onCancel }: MiniLoginFormProps) {
  return (
    <div className="mini-login">
      <input id="mini-login-email" type="email" placeholder="Email" defaultValue={rememberedEmail} />
      <input id="mini-login-password" type="password" placeholder="Password" />
      <button className="mini-login-submit" onClick={onLogin}>
        Login
      </button>
      <button className="mini-login-cancel" onClick={onCancel}>
        Cancel
      </button>
      {headerStatus !== '' && (
        <span className="mini-login-status header-status" title={headerStatus}>
          {headerStatus}
        </span>
      )}
    </div>
  );
}
