// The page's one place for state: the root's cells (sign-in, switches, settings, the selected
// period) and the views' cells that outlive the view showing them (activity search and page,
// the day's screenshots, the AI results, the full-size screenshot). Flows write it; components
// read it through the hooks below. Two slices, so that typing into a view's search box redraws
// that view and not the whole window.

import { useSyncExternalStore } from 'react';
import type { CategoryOverrides } from '../lib/categories';
import { HIDDEN_TOOLTIP } from '../lib/tooltip';
import type {
  AIContextSummary,
  Activity,
  ActiveView,
  ConfigInfo,
  ScreenshotSummary,
  TooltipState,
  TrackingHealth,
  ViewMode,
} from '../types';

export interface RootCells {
  // Activities of get_recent_activities, newest first, as answered.
  loadedActivities: readonly Activity[];
  isTracking: boolean;
  screenshotsEnabled: boolean;
  aiProcessingEnabled: boolean;
  trackingHealth: TrackingHealth | null;
  configInfo: ConfigInfo | null;
  // null until the first answer tells.
  screenRecordingGranted: boolean | null;
  viewMode: ViewMode;
  activeView: ActiveView;
  selectedDate: Date;
  tooltip: TooltipState;
  isLoggedIn: boolean;
  userEmail: string;
  userRole: string;
  rememberedEmail: string;
  headerStatus: string;
  isCheckingAuth: boolean;
  showLoginScreen: boolean;
  loginError: string | null;
  isLoggingIn: boolean;
  isDemoMode: boolean;
  showPermissionsWizard: boolean;
  initComplete: boolean;
  showMiniLogin: boolean;
  idleThresholdSeconds: number;
  settingsManaged: boolean;
  // The work day in whole hours (page only, never stored).
  workStartHour: number;
  workEndHour: number;
  autostartEnabled: boolean;
  categoryOverrides: CategoryOverrides;
  // The Analyze Now status line.
  aiAnalysisStatus: string;
  // The organisation's screenshot switch as the sign-in rule or the settings sync last applied
  // it; null while unknown. The auto-start leaves capture off when this is false.
  organisationScreenshots: boolean | null;
}

export interface FullSizeScreenshot {
  imageData: string;
  screenshot: ScreenshotSummary;
}

export interface ViewCells {
  activitySearch: string;
  activityPage: number;
  dayScreenshots: ScreenshotSummary[];
  deletedScreenshotCount: number;
  fullSizeScreenshot: FullSizeScreenshot | null;
  aiContexts: AIContextSummary[];
  aiContextsFetched: number;
}

// Texts that clear themselves some time after they were set.
export type TransientText = 'headerStatus' | 'aiAnalysisStatus';

// Loads whose calls overlap; only the answer of the latest call of each is applied. Each sign-in
// and sign-out that succeeds starts a 'session', so an answer read in a session that has since
// ended is dropped.
export type LoadKind = 'activities' | 'screenshots' | 'aiContexts' | 'session';

type Timer = ReturnType<typeof setTimeout>;
type Patch<T> = Partial<T> | ((current: T) => Partial<T>);

export function initialRootCells(now: Date): RootCells {
  return {
    loadedActivities: [],
    isTracking: false,
    screenshotsEnabled: false,
    aiProcessingEnabled: false,
    trackingHealth: null,
    configInfo: null,
    screenRecordingGranted: null,
    viewMode: 'day',
    activeView: null,
    selectedDate: now,
    tooltip: HIDDEN_TOOLTIP,
    isLoggedIn: false,
    userEmail: '',
    userRole: 'member',
    rememberedEmail: '',
    headerStatus: '',
    isCheckingAuth: true,
    showLoginScreen: false,
    loginError: null,
    isLoggingIn: false,
    isDemoMode: false,
    showPermissionsWizard: false,
    initComplete: false,
    showMiniLogin: false,
    idleThresholdSeconds: 300,
    settingsManaged: false,
    workStartHour: 9,
    workEndHour: 17,
    autostartEnabled: false,
    categoryOverrides: new Map(),
    aiAnalysisStatus: '',
    organisationScreenshots: null,
  };
}

export const INITIAL_VIEW_CELLS: ViewCells = {
  activitySearch: '',
  activityPage: 0,
  dayScreenshots: [],
  deletedScreenshotCount: 0,
  fullSizeScreenshot: null,
  aiContexts: [],
  aiContextsFetched: 0,
};

export interface PageStore {
  root(): RootCells;
  views(): ViewCells;
  setRoot(patch: Patch<RootCells>): void;
  setViews(patch: Patch<ViewCells>): void;
  subscribe(listener: () => void): () => void;
  // Sets a self-clearing text: a newer text cancels the older text's clear, so an old timer never
  // wipes a newer message. Without clearAfterMs the text stays.
  setTransient(cell: TransientText, text: string, clearAfterMs?: number): void;
  // Clears the text after afterMs unless a newer text comes first.
  clearTransientLater(cell: TransientText, afterMs: number): void;
  // startLoad(kind) → a function that tells whether that call is still the latest of its kind.
  startLoad(kind: LoadKind): () => boolean;
  // currentLoad(kind) → the same for the call of that kind now latest, without starting one.
  currentLoad(kind: LoadKind): () => boolean;
  // Runs fn after afterMs unless the page ends first (dispose).
  later(fn: () => void, afterMs: number): void;
  // The page's end: every pending timer of the store is cancelled.
  dispose(): void;
}

export function createPageStore(now: Date = new Date()): PageStore {
  let root = initialRootCells(now);
  let views = INITIAL_VIEW_CELLS;
  const listeners = new Set<() => void>();
  const transientTimers = new Map<TransientText, Timer>();
  const pendingTimers = new Set<Timer>();
  const latestLoad: Record<LoadKind, number> = { activities: 0, screenshots: 0, aiContexts: 0, session: 0 };
  const notify = () => listeners.forEach((l) => l());
  const currentLoad = (kind: LoadKind) => {
    const call = latestLoad[kind];
    return () => call === latestLoad[kind];
  };

  const setRoot = (patch: Patch<RootCells>) => {
    root = { ...root, ...(typeof patch === 'function' ? patch(root) : patch) };
    notify();
  };
  const cancelTransient = (cell: TransientText) => {
    const timer = transientTimers.get(cell);
    if (timer !== undefined) clearTimeout(timer);
    transientTimers.delete(cell);
  };
  const clearTransientLater = (cell: TransientText, afterMs: number) => {
    cancelTransient(cell);
    transientTimers.set(
      cell,
      setTimeout(() => {
        transientTimers.delete(cell);
        setRoot({ [cell]: '' });
      }, afterMs),
    );
  };

  return {
    root: () => root,
    views: () => views,
    setRoot,
    setViews(patch) {
      views = { ...views, ...(typeof patch === 'function' ? patch(views) : patch) };
      notify();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    setTransient(cell, text, clearAfterMs) {
      cancelTransient(cell);
      setRoot({ [cell]: text });
      if (clearAfterMs !== undefined) clearTransientLater(cell, clearAfterMs);
    },
    clearTransientLater,
    startLoad(kind) {
      ++latestLoad[kind];
      return currentLoad(kind);
    },
    currentLoad,
    later(fn, afterMs) {
      const timer = setTimeout(() => {
        pendingTimers.delete(timer);
        fn();
      }, afterMs);
      pendingTimers.add(timer);
    },
    dispose() {
      for (const cell of [...transientTimers.keys()]) cancelTransient(cell);
      for (const timer of pendingTimers) clearTimeout(timer);
      pendingTimers.clear();
    },
  };
}

// The window's store, for the components and the views' loaders.
export const pageStore = createPageStore();

export function useRootCells(store: PageStore = pageStore): RootCells {
  return useSyncExternalStore(store.subscribe, store.root);
}

export function useViewCells(store: PageStore = pageStore): ViewCells {
  return useSyncExternalStore(store.subscribe, store.views);
}

export function viewCells(): ViewCells {
  return pageStore.views();
}

// setViewCells(patch) → replaces the named view cells and redraws every reader.
export function setViewCells(patch: Patch<ViewCells>): void {
  pageStore.setViews(patch);
}
