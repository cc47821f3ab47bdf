import { useEffect, useMemo } from 'react';
import { AppContext, appActions, type AppContextValue } from './appContext';
import CustomTooltip from './components/CustomTooltip';
import Header from './components/Header';
import LoginScreen from './components/LoginScreen';
import PermissionsWizard from './components/PermissionsWizard';
import SettingsView from './components/SettingsView';
import { periodLabel as periodLabelOf } from './lib/time';
import {
  boot,
  changeAutostart,
  changeIdleThreshold,
  changeWorkHour,
  finishPermissionsWizard,
  listenForShowSettings,
  loadStoredCategoryOverrides,
  scheduleAutoStart,
  showWindow,
  signIn,
  startDailyCleanup,
  startDemoMode,
  startRefresh,
  startSettingsSync,
  toggleAiProcessing,
  useRootCells,
  windowDeps as deps,
} from './page';
import { AIContextsView, AllActivityView, DayDashboard, ScreenshotsView, Sidebar, ViewsProvider, WeekDashboard } from './views';

// The operations the header and views call, bound once to the window's page.
const actions = appActions(deps);

// The root: it draws the screen the page's state asks for and wires the flows (src/page) to the
// components and to the page's life. Every flow reads and writes the page's store.
export default function App() {
  const cells = useRootCells(deps.store);
  const {
    isCheckingAuth,
    showLoginScreen,
    isLoggedIn,
    isDemoMode,
    showPermissionsWizard,
    initComplete,
    activeView,
    viewMode,
    selectedDate,
    tooltip,
  } = cells;

  console.log('Render state:', { isCheckingAuth, showLoginScreen, isLoggedIn, isDemoMode });

  // ---- The page's life, in this order: the first calls of a boot keep their order ----
  useEffect(() => loadStoredCategoryOverrides(deps), []);
  useEffect(() => showWindow(deps), []);
  useEffect(() => void boot(deps), []);
  useEffect(() => startRefresh(deps), []);
  useEffect(() => listenForShowSettings(deps), []);
  useEffect(() => startDailyCleanup(deps), []);
  useEffect(() => (isLoggedIn && !isDemoMode ? startSettingsSync(deps) : undefined), [isLoggedIn, isDemoMode]);
  useEffect(
    () => scheduleAutoStart(deps, { initComplete, showPermissionsWizard, isLoggedIn, isDemoMode }),
    [initComplete, showPermissionsWizard, isLoggedIn, isDemoMode],
  );
  useEffect(() => () => deps.store.dispose(), []);

  const periodLabel = periodLabelOf(selectedDate, viewMode);
  const context = useMemo<AppContextValue>(() => ({ ...cells, ...actions, periodLabel }), [cells, periodLabel]);

  // ---- Screen choice ----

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
  if (activeView === 'settings') {
    main = (
      <SettingsView
        settingsManaged={cells.settingsManaged}
        userRole={cells.userRole}
        autostartEnabled={cells.autostartEnabled}
        workStartHour={cells.workStartHour}
        workEndHour={cells.workEndHour}
        idleThresholdSeconds={cells.idleThresholdSeconds}
        aiProcessingEnabled={cells.aiProcessingEnabled}
        changeAutostart={(on) => changeAutostart(deps, on)}
        changeWorkStart={(value) => changeWorkHour(deps, 'workStartHour', value)}
        changeWorkEnd={(value) => changeWorkHour(deps, 'workEndHour', value)}
        changeIdleThreshold={(minutes) => changeIdleThreshold(deps, minutes)}
        toggleAiProcessing={() => toggleAiProcessing(deps)}
        showInfoTooltip={actions.showInfoTooltip}
        hideTooltip={actions.hideTooltip}
      />
    );
  } else if (activeView === 'allActivity') main = <AllActivityView />;
  else if (activeView === 'screenshots') main = <ScreenshotsView />;
  else if (activeView === 'aiContexts') main = <AIContextsView />;
  else if (viewMode === 'week') main = <WeekDashboard />;
  else main = <DayDashboard />;

  return (
    <AppContext.Provider value={context}>
      <div className="app-container">
        {showPermissionsWizard && <PermissionsWizard onFinish={() => finishPermissionsWizard(deps)} />}
        {!showPermissionsWizard && showLoginScreen && !isLoggedIn && !isDemoMode && (
          <LoginScreen
            onLogin={(email, password, rememberMe) => void signIn(deps, email, password, rememberMe)}
            onDemoMode={() => startDemoMode(deps)}
            isLoggingIn={cells.isLoggingIn}
            error={cells.loginError}
            initialEmail={cells.rememberedEmail}
          />
        )}
        {tooltip.visible && <CustomTooltip tooltip={tooltip} />}
        <Header />
        <ViewsProvider>
          <div className="main-layout">
            <main className="main-content">{main}</main>
            <Sidebar />
          </div>
        </ViewsProvider>
      </div>
    </AppContext.Provider>
  );
}
