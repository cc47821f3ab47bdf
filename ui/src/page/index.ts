// The page's state and flows, and the window's own instance of what the flows need.
import { invokeCommand, listen } from '../bridge';
import type { PageDeps } from './flows';
import { pageStore } from './store';

export * from './flows';
export * from './store';

// The flows' needs as the window provides them: the desktop bridge, the window's store, its
// local storage, prompts and events.
export const windowDeps: PageDeps = {
  call: invokeCommand,
  listen,
  store: pageStore,
  storage: localStorage,
  alert: (text) => window.alert(text),
  confirm: (text) => window.confirm(text),
  window,
  document,
};
