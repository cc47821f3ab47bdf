import { createRoot } from 'react-dom/client';
import App from './App';

// Rendered once and without StrictMode, which would run every boot step and timer twice.
// The stylesheet is linked from index.html.
createRoot(document.getElementById('root')!).render(<App />);
