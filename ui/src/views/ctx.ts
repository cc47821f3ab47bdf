// What the dashboards and views read: the root's context, plus the figures of the selected
// period worked out once per change of their inputs (the sidebar and a dashboard both show them).

import { useMemo } from 'react';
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

// One cache shared by every caller: the last inputs and what they gave.
interface Cached<K extends unknown[], V> {
  key: K | null;
  value: V | null;
}

function cachedBy<K extends unknown[], V>(cache: Cached<K, V>, key: K, compute: () => V): V {
  if (cache.key && cache.key.length === key.length && cache.key.every((k, i) => Object.is(k, key[i]))) {
    return cache.value as V;
  }
  const value = compute();
  cache.key = key;
  cache.value = value;
  return value;
}

const periodCache: Cached<unknown[], Activity[]> = { key: null, value: null };
const figuresCache: Cached<unknown[], DayFigures> = { key: null, value: null };
// The week summaries read the overrides as they are when the list, date or mode changes; a change
// of the overrides alone keeps the summaries until the next reload.
const weekCache: Cached<unknown[], WeekDaySummary[]> = { key: null, value: null };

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

export function useViews(): ViewsValue {
  const app = useApp();
  const { loadedActivities, selectedDate, viewMode, categoryOverrides } = app;
  const dateKey = selectedDate.getTime();
  const periodActivities = cachedBy(periodCache, [loadedActivities, dateKey, viewMode], () =>
    periodOf(loadedActivities, selectedDate, viewMode),
  );
  const figures = cachedBy(figuresCache, [periodActivities, categoryOverrides], () =>
    aggregateDay(periodActivities, categoryOverrides),
  );
  const weekDays = cachedBy(weekCache, [loadedActivities, dateKey, viewMode], () =>
    summarizeWeek(loadedActivities, selectedDate, viewMode, categoryOverrides),
  );

  return useMemo(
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
}
