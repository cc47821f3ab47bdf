import { useEffect, useMemo, useRef } from 'react';
import { AppContext, appActions, type AppContextValue } from './appContext';
import Announcer from './components/Announcer';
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

const focusLost = () => document.activeElement === null || document.activeElement === document.body;

// A sign-in or sign-out removes the control that had the focus (the overlay, the header's form, the
// logout button); the focus would fall to the page's body, where a keyboard or screen-reader user
// has to start over. A sign-in hands it to the main view, a sign-out to where signing in starts.
function useFocusAfterSession(isLoggedIn: boolean, signInShown: boolean) {
  const before = useRef({ isLoggedIn, signInShown });
  useEffect(() => {
    const was = before.current;
    before.current = { isLoggedIn, signInShown };
    if (was.isLoggedIn === isLoggedIn || !focusLost()) return;
    if (isLoggedIn && was.signInShown) document.querySelector<HTMLElement>('.main-content')?.focus();
    else if (!isLoggedIn) {
      (document.getElementById('login-email') ?? document.querySelector<HTMLElement>('.header-login-btn'))?.focus();
    }
  }, [isLoggedIn, signInShown]);
}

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

  useFocusAfterSession(isLoggedIn, showLoginScreen || cells.showMiniLogin);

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

  // The live regions come second in both screens, so the same ones stay from the first render on.
  if (isCheckingAuth) {
    return (
      <>
        <div className="loading-screen">
          <div>
            <div className="loading-title">Pelto</div>
            <div>Loading...</div>
          </div>
        </div>
        <Announcer store={deps.store} />
      </>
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
    <>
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
              <main className="main-content" tabIndex={-1} aria-label="Dashboard">
                {main}
              </main>
              <Sidebar />
            </div>
          </ViewsProvider>
        </div>
      </AppContext.Provider>
      <Announcer store={deps.store} />
    </>
  );
}
