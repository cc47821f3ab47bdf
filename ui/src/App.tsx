import { useEffect, useState } from 'react';
import { errorText, invokeCommand } from './bridge';

// Placeholder root: the loading card until the first native answer, then the empty frame.
export default function App() {
  const [isCheckingAuth, setIsCheckingAuth] = useState(true);

  useEffect(() => {
    invokeCommand<boolean>('check_accessibility_permission')
      .catch((error) => console.error('❌ Failed to check accessibility permission:', errorText(error)))
      .finally(() => setIsCheckingAuth(false));
  }, []);

  if (isCheckingAuth) {
    return (
      <div className="loading-screen">
        <div>
          <div className="loading-title">Pelto</div>
          <div>Loading...</div>
        </div>
      </div>
    );
  }

  return (
    <div className="app-container">
      <div className="main-layout">
        <main className="main-content" />
        <aside className="sidebar" />
      </div>
    </div>
  );
}
