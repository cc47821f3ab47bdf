// What the root hands to the dashboards and views: its state cells and the operations that write
// them. The root is the only owner; views read this and call the operations, never keep copies.

import { createContext, useContext } from 'react';
import type { CategoryOverrides } from './lib/categories';
import type { Activity, ActiveView, ConfigInfo, TooltipState, ViewMode } from './types';

// Loaders a view registers so that the header can await them before it opens that view.
export interface ViewLoaders {
  loadScreenshots?: () => Promise<void>;
  loadAiContexts?: () => Promise<void>;
}

export interface AppContextValue {
  // Activities of get_recent_activities, newest first, as answered.
  loadedActivities: readonly Activity[];
  loadActivities: () => Promise<void>;

  selectedDate: Date;
  setSelectedDate: (date: Date) => void;
  viewMode: ViewMode;
  setViewMode: (mode: ViewMode) => void;
  activeView: ActiveView;
  setActiveView: (view: ActiveView) => void;
  // Text of the selected day or week, as the header shows it.
  periodLabel: string;

  // The work day in whole hours (page only, never stored).
  workStartHour: number;
  workEndHour: number;

  configInfo: ConfigInfo | null;
  isDemoMode: boolean;
  isLoggedIn: boolean;

  isTracking: boolean;
  screenshotsEnabled: boolean;
  // null until the first answer tells.
  screenRecordingGranted: boolean | null;
  startTracking: () => Promise<void>;
  stopTracking: () => Promise<void>;
  toggleScreenshots: () => Promise<void>;

  // The page's one tooltip: showTooltip replaces the whole record.
  tooltip: TooltipState;
  showTooltip: (t: TooltipState) => void;
  showInfoTooltip: (target: Element, text: string) => void;
  hideTooltip: () => void;

  categoryOverrides: CategoryOverrides;
  setCategoryOverride: (appName: string, category: string) => void;

  // The Analyze Now status line. Setting it cancels a pending clear; clearAiAnalysisStatusSoon
  // clears it 10 s later unless a newer status comes first.
  aiAnalysisStatus: string;
  setAiAnalysisStatus: (text: string) => void;
  clearAiAnalysisStatusSoon: () => void;

  // A view registers its loaders while mounted (or at module level through a wrapper); the
  // returned function removes them.
  registerLoaders: (loaders: ViewLoaders) => () => void;
}

export const AppContext = createContext<AppContextValue | null>(null);

// useApp() → the root's context; a view rendered outside the root is a programming error.
export function useApp(): AppContextValue {
  const value = useContext(AppContext);
  if (!value) throw new Error('useApp() called outside <AppContext.Provider>');
  return value;
}
