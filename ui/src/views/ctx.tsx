// What the dashboards and views read: the root's context, plus the figures of the selected
// period worked out once per change of their inputs (the sidebar and a dashboard both show them).

import { createContext, useContext, useMemo, type ReactNode } from 'react';
import { useApp, type AppContextValue } from '../appContext';
import { aggregateDay, filterPeriod, type DayFigures } from '../lib/stats';
import { formatLocalDate } from '../lib/time';
import { summarizeWeek } from '../lib/week';
import type { Activity, WeekDaySummary } from '../types';

export interface ViewsValue extends AppContextValue {
  periodActivities: Activity[];
  figures: DayFigures;
  weekDays: WeekDaySummary[];
  setTooltip: AppContextValue['showTooltip'];
  // Opens the day dashboard on one day (a WEEKLY OVERVIEW click).
  openDay: (date: Date) => void;
}

function periodOf(loaded: readonly Activity[], selectedDate: Date, viewMode: ViewsValue['viewMode']): Activity[] {
  const period = filterPeriod(loaded, selectedDate, viewMode);
  if (viewMode === 'day') {
    console.log('🔍 Filtering activities for date:', formatLocalDate(selectedDate));
    console.log('📊 Total activities in database:', loaded.length);
    console.log('✅ Activities matching current date:', period.length);
    if (period.length > 0) {
      console.log(
        '📝 Sample activities:',
        period.slice(0, 3).map((a) => ({ app: a.app_name, time: a.timestamp, timestamp: a.timestamp })),
      );
    }
  }
  return period;
}

const ViewsContext = createContext<ViewsValue | null>(null);

// Works the figures out for every view below it.
export function ViewsProvider({ children }: { children: ReactNode }) {
  const app = useApp();
  const { loadedActivities, selectedDate, viewMode, categoryOverrides } = app;
  const dateKey = selectedDate.getTime();
  const periodActivities = useMemo(
    () => periodOf(loadedActivities, new Date(dateKey), viewMode),
    [loadedActivities, dateKey, viewMode],
  );
  const figures = useMemo(() => aggregateDay(periodActivities, categoryOverrides), [periodActivities, categoryOverrides]);
  // The week summaries read the overrides as they are when the list, date or mode changes; a
  // change of the overrides alone keeps the summaries until the next reload.
  const weekDays = useMemo(
    () => summarizeWeek(loadedActivities, new Date(dateKey), viewMode, categoryOverrides),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the overrides are left out on purpose (above)
    [loadedActivities, dateKey, viewMode],
  );

  const value = useMemo(
    () => ({
      ...app,
      periodActivities,
      figures,
      weekDays,
      setTooltip: app.showTooltip,
      openDay: (date: Date) => {
        app.setSelectedDate(date);
        app.setViewMode('day');
      },
    }),
    [app, periodActivities, figures, weekDays],
  );
  return <ViewsContext.Provider value={value}>{children}</ViewsContext.Provider>;
}

// useViews() → the views' context; a view rendered outside <ViewsProvider> is a programming error.
export function useViews(): ViewsValue {
  const value = useContext(ViewsContext);
  if (!value) throw new Error('useViews() called outside <ViewsProvider>');
  return value;
}
