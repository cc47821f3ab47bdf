// The dashboards and views the root mounts, inside <ViewsProvider>. Each reads the root's state
// through the views' context; the Sidebar renders its own <aside className="sidebar">, the others
// render inside the root's <main className="main-content">.
export { ViewsProvider } from './ctx';
export { default as Sidebar } from './Sidebar';
export { default as DayDashboard } from './DayDashboard';
export { default as WeekDashboard } from './WeekDashboard';
export { default as AllActivityView } from './AllActivityView';
export { default as ScreenshotsView } from './ScreenshotsView';
export { default as AIContextsView } from './AIContextsView';
