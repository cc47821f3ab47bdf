// Stand-ins until the real dashboards and views land.

export function Sidebar() {
  return <aside className="sidebar" />;
}

export function DayDashboard() {
  return <div className="day-dashboard" />;
}

export function WeekDashboard() {
  return <div className="week-dashboard" />;
}

export function AllActivityView() {
  return <div className="all-activity-view" />;
}

export function ScreenshotsView() {
  return <div className="screenshots-view" />;
}

export function AIContextsView() {
  return <div className="ai-contexts-view" />;
}
