import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { AppContext, type AppContextValue, type ViewLoaders } from './appContext';
import { errorText, invokeCommand } from './bridge';
import { loadCategoryOverrides, withCategoryOverride, storeCategoryOverrides, type CategoryOverrides } from './lib/categories';
import { periodLabel as periodLabelOf } from './lib/time';
import { HIDDEN_TOOLTIP, hiddenTooltip, infoTooltip } from './lib/tooltip';
import type { Activity, ActiveView, ConfigInfo, TooltipState, ViewMode } from './types';
import { AIContextsView, AllActivityView, DayDashboard, ScreenshotsView, Sidebar, WeekDashboard } from './views';

// Skeleton root: the loading card until the first native answer, then the frame with the views.
export default function App() {
  const [isCheckingAuth, setIsCheckingAuth] = useState(true);
  const [loadedActivities] = useState<readonly Activity[]>([]);
  const [selectedDate, setSelectedDate] = useState(() => new Date());
  const [viewMode, setViewMode] = useState<ViewMode>('day');
  const [activeView, setActiveView] = useState<ActiveView>(null);
  const [workStartHour] = useState(9);
  const [workEndHour] = useState(17);
  const [configInfo] = useState<ConfigInfo | null>(null);
  const [isDemoMode] = useState(false);
  const [isLoggedIn] = useState(false);
  const [isTracking] = useState(false);
  const [screenshotsEnabled] = useState(false);
  const [screenRecordingGranted] = useState<boolean | null>(null);
  const [tooltip, setTooltip] = useState<TooltipState>(HIDDEN_TOOLTIP);
  const [categoryOverrides, setCategoryOverrides] = useState<CategoryOverrides>(() => new Map());
  const [aiAnalysisStatus, setAiStatus] = useState('');
  const aiClearTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const loaders = useRef<ViewLoaders>({});
  const overridesRef = useRef<CategoryOverrides>(categoryOverrides);

  useEffect(() => {
    overridesRef.current = loadCategoryOverrides(localStorage);
    setCategoryOverrides(overridesRef.current);
    invokeCommand<boolean>('check_accessibility_permission')
      .catch((error) => console.error('❌ Failed to check accessibility permission:', errorText(error)))
      .finally(() => setIsCheckingAuth(false));
  }, []);

  const setCategoryOverride = useCallback((appName: string, category: string) => {
    const next = withCategoryOverride(overridesRef.current, appName, category);
    overridesRef.current = next;
    setCategoryOverrides(next);
    storeCategoryOverrides(localStorage, next);
    invokeCommand<string>('set_app_category', { appName, category }).then(
      (answer) => console.log('Category updated:', answer),
      (error) => console.error('Failed to persist category:', error),
    );
  }, []);

  const setAiAnalysisStatus = useCallback((text: string) => {
    if (aiClearTimer.current) clearTimeout(aiClearTimer.current);
    aiClearTimer.current = null;
    setAiStatus(text);
  }, []);
  const clearAiAnalysisStatusSoon = useCallback(() => {
    if (aiClearTimer.current) clearTimeout(aiClearTimer.current);
    aiClearTimer.current = setTimeout(() => {
      aiClearTimer.current = null;
      setAiStatus('');
    }, 10_000);
  }, []);

  const registerLoaders = useCallback((l: ViewLoaders) => {
    loaders.current = { ...loaders.current, ...l };
    return () => {
      for (const key of Object.keys(l) as (keyof ViewLoaders)[]) {
        if (loaders.current[key] === l[key]) delete loaders.current[key];
      }
    };
  }, []);

  const notYet = useCallback(async () => {}, []);

  const context = useMemo<AppContextValue>(
    () => ({
      loadedActivities,
      loadActivities: notYet,
      selectedDate,
      setSelectedDate,
      viewMode,
      setViewMode,
      activeView,
      setActiveView,
      periodLabel: periodLabelOf(selectedDate, viewMode),
      workStartHour,
      workEndHour,
      configInfo,
      isDemoMode,
      isLoggedIn,
      isTracking,
      screenshotsEnabled,
      screenRecordingGranted,
      startTracking: notYet,
      stopTracking: notYet,
      toggleScreenshots: notYet,
      tooltip,
      showTooltip: setTooltip,
      showInfoTooltip: (target, text) => setTooltip(infoTooltip(target.getBoundingClientRect(), text)),
      hideTooltip: () => setTooltip(hiddenTooltip),
      categoryOverrides,
      setCategoryOverride,
      aiAnalysisStatus,
      setAiAnalysisStatus,
      clearAiAnalysisStatusSoon,
      registerLoaders,
    }),
    [
      loadedActivities, selectedDate, viewMode, activeView, workStartHour, workEndHour, configInfo, isDemoMode,
      isLoggedIn, isTracking, screenshotsEnabled, screenRecordingGranted, tooltip, categoryOverrides,
      aiAnalysisStatus, notYet, setCategoryOverride, setAiAnalysisStatus, clearAiAnalysisStatusSoon, registerLoaders,
    ],
  );

  if (isCheckingAuth) {
    return (
      <div className="loading-screen">
        <div>
          <div className="loading-title">Pelto</div>
          <div>Loading...</div>
        </div>
      </div>
    );
  }

  let main;
  if (activeView === 'allActivity') main = <AllActivityView />;
  else if (activeView === 'screenshots') main = <ScreenshotsView />;
  else if (activeView === 'aiContexts') main = <AIContextsView />;
  else if (viewMode === 'week') main = <WeekDashboard />;
  else main = <DayDashboard />;

  return (
    <AppContext.Provider value={context}>
      <div className="app-container">
        <div className="main-layout">
          <main className="main-content">{main}</main>
          <Sidebar />
        </div>
      </div>
    </AppContext.Provider>
  );
}
