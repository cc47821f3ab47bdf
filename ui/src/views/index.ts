// The dashboards and views the root mounts. Each reads the root's state through useApp().
// The Sidebar renders its own <aside className="sidebar">; the others render inside the root's
// <main className="main-content">.
export { Sidebar, DayDashboard, WeekDashboard, AllActivityView, ScreenshotsView, AIContextsView } from './placeholders';
