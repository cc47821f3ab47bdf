import { useCallback, useEffect, useMemo, useRef, useState, type Dispatch, type MutableRefObject } from 'react';
import { AppContext, type AppContextValue, type ViewLoaders } from './appContext';
import { errorText, invokeCommand, listen } from './bridge';
import CustomTooltip from './components/CustomTooltip';
import Header from './components/Header';
import LoginScreen from './components/LoginScreen';
import PermissionsWizard from './components/PermissionsWizard';
import SettingsView from './components/SettingsView';
import { loadCategoryOverrides, storeCategoryOverrides, withCategoryOverride, type CategoryOverrides } from './lib/categories';
import {
  autoStartPlan,
  cleanupDue,
  errorHead,
  hourFromTimeField,
  idleSecondsFromMinutes,
  loginMessage,
  parseUserSettings,
  signInSettings,
  syncSettingsPlan,
  wholeSecondsSince,
} from './lib/root';
import { formatDateTime, parseInstant, periodLabel as periodLabelOf } from './lib/time';
import { HIDDEN_TOOLTIP, hiddenTooltip, infoTooltip } from './lib/tooltip';
import type { Activity, ActiveView, ConfigInfo, TooltipState, TrackingHealth, UserSettings, ViewMode } from './types';
import { AIContextsView, AllActivityView, DayDashboard, ScreenshotsView, Sidebar, WeekDashboard } from './views';

const REFRESH_INTERVAL_MS = 30_000;
const SYNC_SETTINGS_INTERVAL_MS = 120_000;
const CLEANUP_CHECK_INTERVAL_MS = 3_600_000;
const AUTO_START_DELAY_MS = 500;
const STATUS_CLEAR_MS = { aiAnalysis: 10_000, synced: 2_000, failed: 3_000 };
const STALE_ACTIVITY_MS = 300_000;
const RETENTION_DAYS = 30;
const LAST_CLEANUP_KEY = 'lastCleanup';

type Timer = ReturnType<typeof setTimeout>;

// A state cell whose latest value timers and listeners read through the ref, so that no callback
// acts on the value of the render that created it. The ref changes together with the set.
function useCell<T>(initial: T): [T, Dispatch<T>, MutableRefObject<T>] {
  const [value, setValue] = useState<T>(initial);
  const ref = useRef<T>(value);
  const set = useCallback((next: T) => {
    ref.current = next;
    setValue(next);
  }, []);
  return [value, set, ref];
}

// A status text that clears itself some time after it was set; a newer text cancels the older
// text's clear, so an old timer never wipes a newer message.
function useTransientText(): [string, (text: string, clearAfterMs?: number) => void, (afterMs: number) => void] {
  const [text, setText] = useState('');
  const timer = useRef<Timer | null>(null);
  const cancel = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  const clearLater = useCallback((afterMs: number) => {
    cancel();
    timer.current = setTimeout(() => {
      timer.current = null;
      setText('');
    }, afterMs);
  }, []);
  const set = useCallback(
    (next: string, clearAfterMs?: number) => {
      cancel();
      setText(next);
      if (clearAfterMs !== undefined) clearLater(clearAfterMs);
    },
    [clearLater],
  );
  useEffect(() => cancel, []);
  return [text, set, clearLater];
}

function parseJsonText<T>(answer: unknown): T {
  return (typeof answer === 'string' ? JSON.parse(answer) : answer) as T;
}

function logActivityRange(list: readonly Activity[]): void {
  if (list.length === 0) {
    console.warn('⚠️  No activities in database - tracking may not be started');
    return;
  }
  const newest = list[0];
  const oldest = list[list.length - 1];
  const newestAt = parseInstant(newest.timestamp);
  const oldestAt = parseInstant(oldest.timestamp);
  const now = Date.now();
  const secondsAgo = newestAt ? wholeSecondsSince(newestAt.getTime(), now) : NaN;
  const spanHours =
    newestAt && oldestAt ? Math.floor((newestAt.getTime() - oldestAt.getTime()) / 3_600_000) : NaN;
  console.log('🕐 Activity time range:', {
    earliest: { app: oldest.app_name, time: oldestAt ? formatDateTime(oldestAt) : oldest.timestamp },
    latest: { app: newest.app_name, time: newestAt ? formatDateTime(newestAt) : newest.timestamp, secondsAgo },
    span: `${spanHours} hours`,
  });
  if (newestAt && now - newestAt.getTime() > STALE_ACTIVITY_MS) {
    console.warn(`⚠️  Latest activity is ${secondsAgo}s old - tracking may have stopped!`);
  }
}

export default function App() {
  // ---- State cells ----
  const [loadedActivities, setLoadedActivities] = useState<readonly Activity[]>([]);
  const [isTracking, setIsTracking] = useState(false);
  const [screenshotsEnabled, setScreenshotsEnabled, screenshotsEnabledRef] = useCell(false);
  const [aiProcessingEnabled, setAiProcessingEnabled, aiProcessingEnabledRef] = useCell(false);
  const [trackingHealth, setTrackingHealth] = useState<TrackingHealth | null>(null);
  const [configInfo, setConfigInfo] = useState<ConfigInfo | null>(null);
  const [screenRecordingGranted, setScreenRecordingGranted] = useState<boolean | null>(null);
  const [viewMode, setViewMode] = useState<ViewMode>('day');
  const [activeView, setActiveView, activeViewRef] = useCell<ActiveView>(null);
  const [selectedDate, setSelectedDate] = useState(() => new Date());
  const [tooltip, setTooltip] = useState<TooltipState>(HIDDEN_TOOLTIP);
  const [isLoggedIn, setIsLoggedIn, isLoggedInRef] = useCell(false);
  const [userEmail, setUserEmail] = useState('');
  const [userRole, setUserRole] = useState('member');
  const [rememberedEmail, setRememberedEmail] = useState('');
  const [headerStatus, setHeaderStatus] = useTransientText();
  const [isCheckingAuth, setIsCheckingAuth] = useState(true);
  const [showLoginScreen, setShowLoginScreen] = useState(false);
  const [loginError, setLoginError] = useState<string | null>(null);
  const [isLoggingIn, setIsLoggingIn] = useState(false);
  const [isDemoMode, setIsDemoMode, isDemoModeRef] = useCell(false);
  const [showPermissionsWizard, setShowPermissionsWizard] = useState(false);
  const [initComplete, setInitComplete] = useState(false);
  const [showMiniLogin, setShowMiniLogin] = useState(false);
  const [idleThresholdSeconds, setIdleThresholdSeconds] = useState(300);
  const [settingsManaged, setSettingsManaged] = useState(false);
  const [workStartHour, setWorkStartHour] = useState(9);
  const [workEndHour, setWorkEndHour] = useState(17);
  const [autostartEnabled, setAutostartEnabled] = useState(false);
  const [categoryOverrides, setCategoryOverrides, categoryOverridesRef] = useCell<CategoryOverrides>(new Map());
  const [aiAnalysisStatus, setAiAnalysisStatus, clearAiStatusLater] = useTransientText();

  // The organisation's screenshot switch as the sign-in rule or syncSettings last applied it;
  // null while unknown. The auto-start leaves capture off when this is false.
  const organisationScreenshots = useRef<boolean | null>(null);
  const loaders = useRef<ViewLoaders>({});
  const loadSequence = useRef(0);
  const pendingTimers = useRef(new Set<Timer>());

  console.log('Render state:', { isCheckingAuth, showLoginScreen, isLoggedIn, isDemoMode });

  // ---- Loads ----

  const loadActivities = useCallback(async () => {
    // Calls overlap (timer, focus, visibility); only the latest call's answer is applied.
    const call = ++loadSequence.current;
    const started = Date.now();
    try {
      const list = await invokeCommand<Activity[]>('get_recent_activities', { limit: 10000 });
      console.log(`📥 Loaded ${list.length} activities from database (took ${Date.now() - started}ms)`);
      logActivityRange(list);
      if (call === loadSequence.current) setLoadedActivities(list);
    } catch (error) {
      console.error('❌ Failed to load activities:', error);
    }
  }, []);

  const applySignInSettings = useCallback(
    (settings: Partial<UserSettings>): void => {
      const s = signInSettings(settings);
      if (s.idleThresholdSeconds !== undefined) setIdleThresholdSeconds(s.idleThresholdSeconds);
      if (s.screenshotsEnabled !== undefined) {
        setScreenshotsEnabled(s.screenshotsEnabled);
        organisationScreenshots.current = s.screenshotsEnabled;
      }
      if (s.callDisableScreenshots) invokeCommand('disable_screenshots').catch((error) => console.error(error));
      if (s.userRole !== undefined) setUserRole(s.userRole);
      setSettingsManaged(s.settingsManaged);
    },
    [setScreenshotsEnabled],
  );

  const showLoginOverlay = useCallback(async () => {
    try {
      const email = await invokeCommand<string>('get_user_info');
      if (email) setRememberedEmail(email);
    } catch {
      // nothing stored: the overlay starts empty
    }
    setShowLoginScreen(true);
    setIsLoggedIn(false);
  }, [setIsLoggedIn]);

  const checkLoginStatus = useCallback(async () => {
    try {
      console.log('🔍 Checking login status...');
      const loggedIn = await invokeCommand<boolean>('is_logged_in');
      console.log('🔐 is_logged_in returned:', loggedIn);
      if (!loggedIn) {
        console.log('⚠️ Not logged in, showing login screen');
        await showLoginOverlay();
        return;
      }
      let email: string;
      try {
        console.log('✅ User is logged in, restoring session...');
        email = await invokeCommand<string>('get_user_info');
        console.log('📧 User email:', email);
        await invokeCommand('restore_session');
        console.log('✅ Session restored successfully');
      } catch (error) {
        console.error('Login check failed:', errorHead(errorText(error)));
        await showLoginOverlay();
        return;
      }
      setIsLoggedIn(true);
      setUserEmail(email);
      setShowLoginScreen(false);
      try {
        const settings = parseUserSettings(await invokeCommand('fetch_cloud_settings'));
        applySignInSettings(settings);
        console.log('Applied cloud settings:', settings, 'Managed:', settings.user_role !== 'admin');
      } catch (error) {
        console.log('No cloud settings or fetch failed:', errorHead(errorText(error)));
        setSettingsManaged(false);
      }
    } catch (error) {
      console.error('Login check failed:', error);
      await showLoginOverlay();
    } finally {
      setIsCheckingAuth(false);
    }
  }, [applySignInSettings, setIsLoggedIn, showLoginOverlay]);

  // Steps of the boot after the Accessibility check (also the wizard's way back).
  const continueBoot = useCallback(async () => {
    await checkLoginStatus();
    void loadActivities();
    invokeCommand<string>('get_config_info').then(
      (answer) => {
        try {
          const config = parseJsonText<ConfigInfo>(answer);
          setConfigInfo(config);
          console.log('⚙️ Config loaded:', config);
        } catch (error) {
          console.error(error);
        }
      },
      (error) => console.error(error),
    );
    invokeCommand<number>('get_idle_threshold').then(setIdleThresholdSeconds, (error) => console.error(error));
    invokeCommand<boolean>('is_autostart_enabled').then(setAutostartEnabled, (error) => console.error(error));
    invokeCommand<boolean>('is_screenshots_enabled').then(setScreenshotsEnabled, (error) => console.error(error));
    invokeCommand<boolean>('is_ai_processing_enabled').then(setAiProcessingEnabled, (error) => console.error(error));
    setInitComplete(true);
  }, [checkLoginStatus, loadActivities, setAiProcessingEnabled, setScreenshotsEnabled]);

  const finishPermissionsWizard = useCallback(() => {
    setShowPermissionsWizard(false);
    void continueBoot();
  }, [continueBoot]);

  // ---- Mount ----

  useEffect(() => {
    categoryOverridesRef.current = loadCategoryOverrides(localStorage);
    setCategoryOverrides(categoryOverridesRef.current);
  }, [categoryOverridesRef, setCategoryOverrides]);

  useEffect(() => {
    invokeCommand('plugin:window|show', { label: 'main' })
      .then(() => invokeCommand('plugin:window|set_focus', { label: 'main' }))
      .then(
        () => console.log('✅ Window shown'),
        (error) => console.error('❌ Failed to show window:', error),
      );
  }, []);

  useEffect(() => {
    const boot = async () => {
      console.log('🚀 ========================================');
      console.log('🚀 APP INITIALIZATION STARTED');
      console.log('🚀 ========================================');
      console.log('🔐 Checking accessibility permission...');
      try {
        const granted = await invokeCommand<boolean>('check_accessibility_permission');
        console.log('🔐 Accessibility result:', granted);
        if (granted === false) {
          console.log('🔐 ⚠️  SHOWING WIZARD - Accessibility not granted');
          setShowPermissionsWizard(true);
          setIsCheckingAuth(false);
          setInitComplete(true);
          return;
        }
      } catch (error) {
        console.error('❌ Failed to check accessibility permission:', error);
      }
      await continueBoot();
    };
    void boot();
    // The boot runs once per page; continueBoot never changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Read on every refresh and again as soon as tracking has been started or stopped from the
  // page, so the header's badge follows the switch rather than the 30-s refresh.
  const readTrackingHealth = useCallback(() => {
    invokeCommand<string>('get_tracking_health').then(
      (answer) => {
        let health: TrackingHealth;
        try {
          health = parseJsonText<TrackingHealth>(answer);
        } catch (error) {
          console.error('Failed to get tracking health:', error);
          return;
        }
        setTrackingHealth(health);
        if (health && health.is_healthy === false) console.warn('⚠️ Tracking health issue:', health);
      },
      (error) => console.error('Failed to get tracking health:', error),
    );
  }, []);

  useEffect(() => {
    const refresh = () => {
      console.log('🔄 Auto-refresh triggered (30s interval) at', new Date().toLocaleTimeString());
      void loadActivities();
      readTrackingHealth();
    };
    const onVisibility = () => {
      if (document.visibilityState === 'visible') refresh();
    };
    console.log('🔄 Setting up activity auto-refresh (every 30s)...');
    refresh();
    const interval = setInterval(refresh, REFRESH_INTERVAL_MS);
    window.addEventListener('focus', refresh);
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      clearInterval(interval);
      window.removeEventListener('focus', refresh);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [loadActivities, readTrackingHealth]);

  useEffect(() => {
    let stopListening: (() => void) | null = null;
    let unmounted = false;
    console.log('👂 Setting up show-settings listener...');
    listen('show-settings', (event) => {
      console.log('🎉 Settings event received from taskbar!');
      console.log('Event:', event);
      console.log(`Switching from '${activeViewRef.current}' to 'settings'`);
      setActiveView('settings');
    }).then(
      (stop) => {
        if (unmounted) stop();
        else stopListening = stop;
        console.log('✅ show-settings listener registered');
      },
      (error) => console.error('❌ Failed to register listener:', error),
    );
    return () => {
      unmounted = true;
      stopListening?.();
    };
  }, [activeViewRef, setActiveView]);

  useEffect(() => {
    const runDailyCleanup = async () => {
      try {
        const now = Date.now();
        if (!cleanupDue(localStorage.getItem(LAST_CLEANUP_KEY), now)) return;
        console.log('🧹 Running daily cleanup of old activities...');
        console.log('📊 Database stats before cleanup:', parseJsonText(await invokeCommand('get_db_stats')));
        console.log('✅', await invokeCommand('cleanup_old_activities', { retentionDays: RETENTION_DAYS }));
        console.log('📊 Database stats after cleanup:', parseJsonText(await invokeCommand('get_db_stats')));
        localStorage.setItem(LAST_CLEANUP_KEY, String(now));
      } catch (error) {
        console.error('Failed to run cleanup:', error);
      }
    };
    void runDailyCleanup();
    const interval = setInterval(runDailyCleanup, CLEANUP_CHECK_INTERVAL_MS);
    return () => clearInterval(interval);
  }, []);

  // ---- Watchers ----

  useEffect(() => {
    if (!isLoggedIn || isDemoMode) return;
    const syncSettings = async () => {
      try {
        console.log('☁️ syncSettings: calling fetch_cloud_settings...');
        const answer = await invokeCommand('fetch_cloud_settings');
        console.log('☁️ syncSettings: got response', answer);
        const settings = parseUserSettings(answer);
        const plan = syncSettingsPlan(settings, screenshotsEnabledRef.current);
        if (plan.idleThresholdSeconds !== undefined) setIdleThresholdSeconds(plan.idleThresholdSeconds);
        if (settings.screenshots_enabled === true || settings.screenshots_enabled === false) {
          organisationScreenshots.current = settings.screenshots_enabled;
        }
        if (plan.screenshots !== undefined) {
          console.log(`📸 Cloud settings changed screenshots: ${screenshotsEnabledRef.current} → ${plan.screenshots}`);
          invokeCommand(plan.screenshots ? 'enable_screenshots' : 'disable_screenshots').catch((error) =>
            console.error(error),
          );
          setScreenshotsEnabled(plan.screenshots);
        }
      } catch (error) {
        console.error('☁️ syncSettings error:', errorHead(errorText(error)));
      }
    };
    void syncSettings();
    const interval = setInterval(syncSettings, SYNC_SETTINGS_INTERVAL_MS);
    return () => clearInterval(interval);
  }, [isLoggedIn, isDemoMode, screenshotsEnabledRef, setScreenshotsEnabled]);

  const runAutoStart = useCallback(() => {
    console.log('🚀 Attempting to auto-start tracking...');
    invokeCommand('start_tracking')
      .then(
        () => {
          setIsTracking(true);
          console.log('✅ Tracking auto-started successfully');
        },
        (error) => console.error('❌ Failed to auto-start tracking:', error),
      )
      .finally(readTrackingHealth);
    invokeCommand<boolean>('check_screen_recording_permission').then(
      (granted) => setScreenRecordingGranted(granted),
      () => setScreenRecordingGranted(false),
    );
    const plan = autoStartPlan({
      showPermissionsWizard: false,
      isLoggedIn: isLoggedInRef.current,
      isDemoMode: isDemoModeRef.current,
      organisationScreenshots: organisationScreenshots.current,
    });
    if (plan.kind !== 'run') return;
    if (plan.screenshots === 'skip-organisation') {
      console.log('📸 Screenshots not auto-enabled:', 'turned off by your organization');
    } else if (plan.screenshots === 'enable') {
      console.log('📸 Checking if screenshots can be auto-enabled...');
      invokeCommand('enable_screenshots').then(
        () => {
          setScreenshotsEnabled(true);
          setScreenRecordingGranted(true);
          console.log('✅ Screenshots auto-enabled (screen recording permission granted)');
        },
        (error) => {
          console.log('📸 Screenshots not auto-enabled:', errorText(error));
          setScreenshotsEnabled(false);
        },
      );
    }
    if (plan.ai) {
      console.log('🤖 Attempting to auto-enable AI processing...');
      invokeCommand('enable_ai_processing').then(
        () => {
          setAiProcessingEnabled(true);
          console.log('✅ AI processing auto-enabled successfully');
        },
        (error) => console.error('❌ Failed to auto-enable AI processing:', error),
      );
    }
  }, [isDemoModeRef, isLoggedInRef, readTrackingHealth, setAiProcessingEnabled, setScreenshotsEnabled]);

  useEffect(() => {
    if (!initComplete) return;
    const plan = autoStartPlan({ showPermissionsWizard, isLoggedIn, isDemoMode, organisationScreenshots: null });
    if (plan.kind === 'wizard') {
      console.log('⏸️ Wizard is showing - skipping auto-start features');
      return;
    }
    if (plan.kind === 'signed-out') {
      console.log('⏸️ Not logged in and not in demo mode - skipping auto-start features');
      return;
    }
    // A later change of the inputs does not cancel this wait; only the page's end does.
    const timers = pendingTimers.current;
    const timer = setTimeout(() => {
      timers.delete(timer);
      runAutoStart();
    }, AUTO_START_DELAY_MS);
    timers.add(timer);
  }, [initComplete, showPermissionsWizard, isLoggedIn, isDemoMode, runAutoStart]);

  useEffect(() => {
    const timers = pendingTimers.current;
    return () => {
      for (const t of timers) clearTimeout(t);
      timers.clear();
    };
  }, []);

  // ---- Operations ----

  const startTracking = useCallback(async () => {
    try {
      await invokeCommand('start_tracking');
      setIsTracking(true);
      readTrackingHealth();
    } catch (error) {
      readTrackingHealth();
      console.error('Failed to start tracking:', error);
      setIsTracking(false);
      const text = errorText(error);
      if (text.includes('Accessibility permission')) {
        alert(
          'Accessibility permission is required for activity tracking.\n\nPlease log in to an X11 session (not Wayland) with a window manager that publishes the active window',
        );
      } else {
        alert(`Failed to start tracking: ${text}`);
      }
    }
  }, [readTrackingHealth]);

  const stopTracking = useCallback(async () => {
    // A rejection is left to the console; the switch keeps its state.
    try {
      await invokeCommand('stop_tracking');
      setIsTracking(false);
    } finally {
      readTrackingHealth();
    }
  }, [readTrackingHealth]);

  const toggleScreenshots = useCallback(async () => {
    if (screenshotsEnabledRef.current) {
      try {
        await invokeCommand('disable_screenshots');
        setScreenshotsEnabled(false);
        invokeCommand('sync_setting_to_cloud', { key: 'screenshots_enabled', value: 'false' }).then(
          () => console.log('📸 Screenshots disabled — synced to portal'),
          (error) => console.error('📸 Failed to sync screenshot disable to portal:', errorHead(errorText(error))),
        );
      } catch (error) {
        console.error('Failed to disable screenshots:', error);
      }
      return;
    }
    try {
      await invokeCommand('enable_screenshots');
      setScreenshotsEnabled(true);
      setScreenRecordingGranted(true);
      invokeCommand('sync_setting_to_cloud', { key: 'screenshots_enabled', value: 'true' }).then(
        () => console.log('📸 Screenshots enabled — synced to portal'),
        (error) => console.error('📸 Failed to sync screenshot enable to portal:', errorHead(errorText(error))),
      );
    } catch (error) {
      console.error('Failed to enable screenshots:', error);
      if (errorText(error).includes('Screen recording permission')) {
        setScreenRecordingGranted(false);
        const open = confirm(
          'Screen Recording permission is required to enable screenshots.\n\nClick OK to open the screen settings, and check that the session is X11 (not Wayland) and its screen can be read\n\nOnce the screen can be read, quit Pelto from the tray menu and restart.',
        );
        if (open) {
          invokeCommand('open_system_settings', { panel: 'screen_recording' }).catch((e) => console.error(e));
        }
      }
    }
  }, [screenshotsEnabledRef, setScreenshotsEnabled]);

  const changeAutostart = useCallback(async (on: boolean) => {
    try {
      await invokeCommand(on ? 'enable_autostart' : 'disable_autostart');
      setAutostartEnabled(on);
    } catch (error) {
      console.error('Failed to change autostart setting:', error);
    }
  }, []);

  const changeIdleThreshold = useCallback(
    async (minutes: number) => {
      const seconds = idleSecondsFromMinutes(minutes);
      // A rejection is left to the console; the slider keeps its old value.
      await invokeCommand('set_idle_threshold', { seconds });
      setIdleThresholdSeconds(seconds);
      if (isLoggedInRef.current && !isDemoModeRef.current) {
        invokeCommand('sync_setting_to_cloud', { key: 'idle_threshold_seconds', value: String(seconds) }).catch(
          (error) => console.error(errorHead(errorText(error))),
        );
      }
    },
    [isDemoModeRef, isLoggedInRef],
  );

  const toggleAiProcessing = useCallback(async () => {
    try {
      if (aiProcessingEnabledRef.current) {
        await invokeCommand('disable_ai_processing');
        setAiProcessingEnabled(false);
        console.log('🤖 Auto-AI disabled');
      } else {
        await invokeCommand('enable_ai_processing');
        setAiProcessingEnabled(true);
        console.log('🤖 Auto-AI enabled - will analyze every 10 minutes');
      }
    } catch (error) {
      console.error('Failed to toggle AI processing:', error);
      alert(`Failed to toggle AI processing: ${errorText(error)}`);
    }
  }, [aiProcessingEnabledRef, setAiProcessingEnabled]);

  // A field value that gives no whole hour (a cleared field) leaves the hour as it was.
  const changeWorkStart = useCallback((value: string) => {
    const hour = hourFromTimeField(value);
    if (hour !== null) setWorkStartHour(hour);
  }, []);
  const changeWorkEnd = useCallback((value: string) => {
    const hour = hourFromTimeField(value);
    if (hour !== null) setWorkEndHour(hour);
  }, []);

  const handleLogin = useCallback(
    async (email: string, password: string, rememberMe: boolean) => {
      setIsLoggingIn(true);
      setLoginError(null);
      try {
        try {
          await invokeCommand('login_to_supabase', { email, password });
          setIsLoggedIn(true);
          setUserEmail(email);
          setShowLoginScreen(false);
          if (rememberMe) {
            console.log('💾 Remember me checked - credentials saved for auto-login');
          } else {
            console.log('🔓 Remember me not checked - clearing credentials');
            await invokeCommand('clear_credentials');
          }
        } catch (error) {
          console.error('Login failed:', errorHead(errorText(error)));
          setLoginError(loginMessage(errorText(error)));
          return;
        }
        try {
          applySignInSettings(parseUserSettings(await invokeCommand('fetch_cloud_settings')));
        } catch (error) {
          console.error('Failed to fetch cloud settings:', errorHead(errorText(error)));
        }
        void loadActivities();
      } finally {
        setIsLoggingIn(false);
      }
    },
    [applySignInSettings, loadActivities, setIsLoggedIn],
  );

  const startDemoMode = useCallback(() => {
    setIsDemoMode(true);
    setShowLoginScreen(false);
    setIsLoggedIn(false);
    setScreenshotsEnabled(false);
    setAiProcessingEnabled(false);
    console.log('📍 Running in DEMO MODE:');
    console.log('   ✅ Local tracking active');
    console.log('   ❌ Screenshots disabled');
    console.log('   ❌ AI analysis disabled');
    console.log('   ❌ Cloud sync disabled');
  }, [setAiProcessingEnabled, setIsDemoMode, setIsLoggedIn, setScreenshotsEnabled]);

  const handleMiniLogin = useCallback(async () => {
    const field = (id: string) => (document.getElementById(id) as HTMLInputElement | null)?.value ?? '';
    const email = field('mini-login-email');
    const password = field('mini-login-password');
    setHeaderStatus('Logging in...');
    try {
      await invokeCommand('login_to_supabase', { email, password });
      setIsLoggedIn(true);
      setUserEmail(email);
      setShowMiniLogin(false);
      setHeaderStatus('');
    } catch (error) {
      setHeaderStatus(`Login failed: ${errorText(error)}`);
    }
  }, [setHeaderStatus, setIsLoggedIn]);

  const handleSync = useCallback(async () => {
    if (isDemoModeRef.current) {
      setHeaderStatus('Demo mode - sync disabled');
      return;
    }
    setHeaderStatus('Syncing...');
    try {
      const answer = await invokeCommand('force_sync');
      setHeaderStatus('✓ Synced', STATUS_CLEAR_MS.synced);
      console.log('✅ Sync successful:', answer);
    } catch (error) {
      console.error('❌ Sync failed:', errorHead(errorText(error)));
      setHeaderStatus('✗ Failed', STATUS_CLEAR_MS.failed);
    }
  }, [isDemoModeRef, setHeaderStatus]);

  const handleLogout = useCallback(async () => {
    for (const name of ['stop_tracking', 'disable_screenshots', 'disable_ai_processing'] as const) {
      try {
        await invokeCommand(name);
      } catch {
        // signing out goes on whatever a loop answers
      }
    }
    setIsTracking(false);
    setScreenshotsEnabled(false);
    setAiProcessingEnabled(false);
    // A rejection is left to the console: the page stays signed in with the switches off.
    await invokeCommand('logout_from_supabase');
    organisationScreenshots.current = null;
    setIsLoggedIn(false);
    setUserEmail('');
  }, [setAiProcessingEnabled, setIsLoggedIn, setScreenshotsEnabled]);

  const setCategoryOverride = useCallback(
    (appName: string, category: string) => {
      const next = withCategoryOverride(categoryOverridesRef.current, appName, category);
      setCategoryOverrides(next);
      storeCategoryOverrides(localStorage, next);
      invokeCommand<string>('set_app_category', { appName, category }).then(
        (answer) => console.log('Category updated:', answer),
        (error) => console.error('Failed to persist category:', error),
      );
    },
    [categoryOverridesRef, setCategoryOverrides],
  );

  const showInfoTooltip = useCallback(
    (target: Element, text: string) => setTooltip(infoTooltip(target.getBoundingClientRect(), text)),
    [],
  );
  const hideTooltip = useCallback(() => setTooltip(hiddenTooltip), []);

  const setAiStatus = useCallback((text: string) => setAiAnalysisStatus(text), [setAiAnalysisStatus]);
  const clearAiAnalysisStatusSoon = useCallback(() => clearAiStatusLater(STATUS_CLEAR_MS.aiAnalysis), [clearAiStatusLater]);

  const registerLoaders = useCallback((l: ViewLoaders) => {
    loaders.current = { ...loaders.current, ...l };
    return () => {
      for (const key of Object.keys(l) as (keyof ViewLoaders)[]) {
        if (loaders.current[key] === l[key]) delete loaders.current[key];
      }
    };
  }, []);

  const periodLabel = periodLabelOf(selectedDate, viewMode);

  const context = useMemo<AppContextValue>(
    () => ({
      loadedActivities,
      loadActivities,
      selectedDate,
      setSelectedDate,
      viewMode,
      setViewMode,
      activeView,
      setActiveView,
      periodLabel,
      workStartHour,
      workEndHour,
      configInfo,
      isDemoMode,
      isLoggedIn,
      isTracking,
      screenshotsEnabled,
      screenRecordingGranted,
      startTracking,
      stopTracking,
      toggleScreenshots,
      tooltip,
      showTooltip: setTooltip,
      showInfoTooltip,
      hideTooltip,
      categoryOverrides,
      setCategoryOverride,
      aiAnalysisStatus,
      setAiAnalysisStatus: setAiStatus,
      clearAiAnalysisStatusSoon,
      registerLoaders,
    }),
    [
      loadedActivities, loadActivities, selectedDate, viewMode, activeView, setActiveView, periodLabel,
      workStartHour, workEndHour, configInfo, isDemoMode, isLoggedIn, isTracking, screenshotsEnabled,
      screenRecordingGranted, startTracking, stopTracking, toggleScreenshots, tooltip, showInfoTooltip,
      hideTooltip, categoryOverrides, setCategoryOverride, aiAnalysisStatus, setAiStatus,
      clearAiAnalysisStatusSoon, registerLoaders,
    ],
  );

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
        settingsManaged={settingsManaged}
        userRole={userRole}
        autostartEnabled={autostartEnabled}
        workStartHour={workStartHour}
        workEndHour={workEndHour}
        idleThresholdSeconds={idleThresholdSeconds}
        aiProcessingEnabled={aiProcessingEnabled}
        changeAutostart={changeAutostart}
        changeWorkStart={changeWorkStart}
        changeWorkEnd={changeWorkEnd}
        changeIdleThreshold={changeIdleThreshold}
        toggleAiProcessing={toggleAiProcessing}
        showInfoTooltip={showInfoTooltip}
        hideTooltip={hideTooltip}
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
        {showPermissionsWizard && <PermissionsWizard onFinish={finishPermissionsWizard} />}
        {!showPermissionsWizard && showLoginScreen && !isLoggedIn && !isDemoMode && (
          <LoginScreen
            onLogin={handleLogin}
            onDemoMode={startDemoMode}
            isLoggingIn={isLoggingIn}
            error={loginError}
            initialEmail={rememberedEmail}
          />
        )}
        {tooltip.visible && <CustomTooltip tooltip={tooltip} />}
        <Header
          selectedDate={selectedDate}
          setSelectedDate={setSelectedDate}
          viewMode={viewMode}
          setViewMode={setViewMode}
          activeView={activeView}
          setActiveView={setActiveView}
          periodLabel={periodLabel}
          configInfo={configInfo}
          isDemoMode={isDemoMode}
          trackingHealth={trackingHealth}
          isLoggedIn={isLoggedIn}
          userEmail={userEmail}
          headerStatus={headerStatus}
          showMiniLogin={showMiniLogin}
          setShowMiniLogin={setShowMiniLogin}
          rememberedEmail={rememberedEmail}
          loadActivities={loadActivities}
          loaders={loaders}
          onSync={handleSync}
          onLogout={handleLogout}
          onMiniLogin={handleMiniLogin}
        />
        <div className="main-layout">
          <main className="main-content">{main}</main>
          <Sidebar />
        </div>
      </div>
    </AppContext.Provider>
  );
}
