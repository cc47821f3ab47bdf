// What the root hands to the header, the dashboards and the views: the page's cells as the store
// holds them and the operations that write them. The store is the only owner; readers call the
// operations, never keep copies.

import { createContext, useContext } from 'react';
import {
  clearAiStatusSoon,
  loadActivities,
  miniSignIn,
  setCategoryOverride,
  signOut,
  startTracking,
  stopTracking,
  syncNow,
  toggleScreenshots,
  type PageDeps,
} from './page/flows';
import type { RootCells } from './page/store';
import { hiddenTooltip, infoTooltip } from './lib/tooltip';
import type { ActiveView, TooltipState, ViewMode } from './types';

export interface AppActions {
  loadActivities: () => Promise<void>;
  setSelectedDate: (date: Date) => void;
  setViewMode: (mode: ViewMode) => void;
  setActiveView: (view: ActiveView) => void;
  startTracking: () => Promise<void>;
  stopTracking: () => Promise<void>;
  toggleScreenshots: () => Promise<void>;
  // The page's one tooltip: showTooltip replaces the whole record.
  showTooltip: (t: TooltipState) => void;
  showInfoTooltip: (target: Element, text: string) => void;
  hideTooltip: () => void;
  setCategoryOverride: (appName: string, category: string) => void;
  // The Analyze Now status line. Setting it cancels a pending clear; clearAiAnalysisStatusSoon
  // clears it 10 s later unless a newer status comes first.
  setAiAnalysisStatus: (text: string) => void;
  clearAiAnalysisStatusSoon: () => void;
  setShowMiniLogin: (show: boolean) => void;
  syncNow: () => Promise<void>;
  signOut: () => Promise<void>;
  miniSignIn: (email: string, password: string) => Promise<void>;
}

export interface AppContextValue extends RootCells, AppActions {
  // Text of the selected day or week, as the header shows it.
  periodLabel: string;
}

// appActions(deps) → the operations bound to one page; made once per page.
export function appActions(deps: PageDeps): AppActions {
  const set = deps.store.setRoot;
  return {
    loadActivities: () => loadActivities(deps),
    setSelectedDate: (selectedDate) => set({ selectedDate }),
    setViewMode: (viewMode) => set({ viewMode }),
    setActiveView: (activeView) => set({ activeView }),
    startTracking: () => startTracking(deps),
    stopTracking: () => stopTracking(deps),
    toggleScreenshots: () => toggleScreenshots(deps),
    showTooltip: (tooltip) => set({ tooltip }),
    showInfoTooltip: (target, text) => set({ tooltip: infoTooltip(target.getBoundingClientRect(), text) }),
    hideTooltip: () => set((c) => ({ tooltip: hiddenTooltip(c.tooltip) })),
    setCategoryOverride: (appName, category) => setCategoryOverride(deps, appName, category),
    setAiAnalysisStatus: (text) => deps.store.setTransient('aiAnalysisStatus', text),
    clearAiAnalysisStatusSoon: () => clearAiStatusSoon(deps),
    setShowMiniLogin: (showMiniLogin) => set({ showMiniLogin }),
    syncNow: () => syncNow(deps),
    signOut: () => signOut(deps),
    miniSignIn: (email, password) => miniSignIn(deps, email, password),
  };
}

export const AppContext = createContext<AppContextValue | null>(null);

// useApp() → the root's context; a component rendered outside the root is a programming error.
export function useApp(): AppContextValue {
  const value = useContext(AppContext);
  if (!value) throw new Error('useApp() called outside <AppContext.Provider>');
  return value;
}
