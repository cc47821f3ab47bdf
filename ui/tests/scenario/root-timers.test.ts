import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, expect, test } from 'vitest';
import type { Activity } from '../../src/types';
import { act } from '../unit/helpers';
import { launchBrowser, openScenario, type Scenario } from './harness';
import {
  HEALTHY,
  MEMBER_SETTINGS,
  NOW,
  ORG_OFF_SETTINGS,
  UNHEALTHY,
  booted,
  consoleLine,
  names,
  options,
  settle,
  signedInAnswers,
  signedOutAnswers,
} from './root-support';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

function activity(id: number, app: string): Activity {
  return act({ id, timestamp: '2025-03-04T13:30:00+00:00', app_name: app, window_title: `${app} window`, duration_seconds: 600 });
}

const loads = (s: Scenario) => s.calls('get_recent_activities').length;

test('the activities refresh every 30 s, on focus and when the page becomes visible', async () => {
  const s = await openScenario(browser, options(signedOutAnswers()));
  try {
    await s.page.locator('.login-overlay').waitFor();
    await s.waitForCall('get_recent_activities', 2);
    await settle(s);
    const start = loads(s);
    const health = s.calls('get_tracking_health').length;
    await s.page.clock.runFor(29_999);
    expect(loads(s)).toBe(start);
    await s.page.clock.runFor(1);
    await s.waitForCall('get_recent_activities', start + 1);
    expect(s.calls('get_tracking_health').length).toBe(health + 1);
    expect(s.calls('get_recent_activities')[0].args).toEqual({ limit: 10000 });

    await s.page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await s.waitForCall('get_recent_activities', start + 2);
    await s.page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    await s.waitForCall('get_recent_activities', start + 3);
    await consoleLine(s, '🔄 Auto-refresh triggered (30s interval) at');
  } finally {
    await s.close();
  }
});

test('an older answer that arrives late never replaces a newer one', async () => {
  const answers = {
    ...signedInAnswers(),
    get_recent_activities: [
      { value: [activity(1, 'Boot')] },
      { value: [activity(2, 'Boot')] },
      { value: [activity(3, 'OldAnswer')], delayMs: 5000 },
      { value: [activity(4, 'NewAnswer')], delayMs: 100 },
    ],
  };
  const s = await openScenario(browser, options(answers));
  try {
    await booted(s);
    await s.waitForCall('get_recent_activities', 2);
    await s.page.getByRole('button', { name: 'All Activity' }).click();
    await s.page.locator('.main-content [data-app="Boot"]').first().waitFor();
    await s.page.clock.runFor(30_000); // the slow call
    await s.waitForCall('get_recent_activities', 3);
    await s.page.evaluate(() => window.dispatchEvent(new Event('focus'))); // the quick one
    await s.waitForCall('get_recent_activities', 4);
    await s.page.clock.runFor(100);
    await s.page.locator('.main-content [data-app="NewAnswer"]').first().waitFor();
    await s.page.clock.runFor(5000);
    await consoleLine(s, '📥 Loaded 1 activities from database');
    await settle(s);
    expect(await s.page.locator('.main-content [data-app="OldAnswer"]').count()).toBe(0);
    expect(await s.page.locator('.main-content [data-app="NewAnswer"]').count()).toBe(1);
  } finally {
    await s.close();
  }
});

test('the cloud settings are checked every 2 minutes while signed in, and a change switches capture', async () => {
  const answers = { ...signedInAnswers(), is_screenshots_enabled: { value: true } };
  const s = await openScenario(browser, options(answers));
  try {
    await booted(s);
    await s.waitForCall('fetch_cloud_settings', 2);
    await s.page.clock.runFor(500);
    await s.waitForCall('enable_ai_processing');
    await settle(s);
    const fetches = s.calls('fetch_cloud_settings').length;
    // The first check ran at sign-in, 500 ms ago.
    await s.page.clock.runFor(119_499);
    expect(s.calls('fetch_cloud_settings').length).toBe(fetches);

    s.answer('fetch_cloud_settings', { value: ORG_OFF_SETTINGS });
    await s.page.clock.runFor(1);
    await s.waitForCall('disable_screenshots');
    await consoleLine(s, '📸 Cloud settings changed screenshots: true → false');

    // An equal value calls nothing.
    await s.page.clock.runFor(120_000);
    await s.waitForCall('fetch_cloud_settings', fetches + 2);
    await settle(s);
    expect(s.calls('disable_screenshots')).toHaveLength(1);

    const enables = s.calls('enable_screenshots').length;
    s.answer('fetch_cloud_settings', { value: MEMBER_SETTINGS });
    await s.page.clock.runFor(120_000);
    await s.waitForCall('enable_screenshots', enables + 1);
    await consoleLine(s, '📸 Cloud settings changed screenshots: false → true');
  } finally {
    await s.close();
  }
});

const DAY = 86_400_000;
const now = Date.parse(NOW);
test.each([
  ['absent', null, true],
  ['fresh', String(now - 60_000), false],
  ['exactly 24 h old', String(now - DAY), false],
  ['garbage', 'garbage', true],
])('the daily clean-up with "lastCleanup" %s', async (_name, stored, runs) => {
  const s = await openScenario(browser, options(signedOutAnswers(), { localStorage: stored === null ? {} : { lastCleanup: stored } }));
  try {
    await s.page.locator('.login-overlay').waitFor();
    const CLEANUP = ['get_db_stats', 'cleanup_old_activities'];
    if (runs) {
      await s.waitForCall('get_db_stats', 2);
      expect(names(s, CLEANUP)).toEqual(['get_db_stats', 'cleanup_old_activities', 'get_db_stats']);
      expect(s.calls('cleanup_old_activities')[0].args).toEqual({ retentionDays: 30 });
      await s.page.waitForFunction((t) => localStorage.getItem('lastCleanup') === t, String(now));
      await consoleLine(s, '🧹 Running daily cleanup of old activities...');
      await consoleLine(s, '📊 Database stats after cleanup:');
    } else {
      await s.waitForCall('get_recent_activities', 2);
      await settle(s);
      expect(names(s, CLEANUP)).toEqual([]);
      expect(await s.page.evaluate(() => localStorage.getItem('lastCleanup'))).toBe(stored);
    }
    if (stored === String(now - DAY)) {
      // The next hourly check finds it due.
      await s.page.clock.runFor(3_600_000);
      await s.waitForCall('cleanup_old_activities');
    }
  } finally {
    await s.close();
  }
});

test('a failing clean-up keeps "lastCleanup", so the next hour tries again', async () => {
  const answers = { ...signedOutAnswers(), cleanup_old_activities: [{ error: 'Database error: locked' }, { value: 'ok' }] };
  const s = await openScenario(browser, options(answers, { localStorage: {} }));
  try {
    await s.waitForCall('cleanup_old_activities');
    await consoleLine(s, 'Failed to run cleanup:');
    expect(await s.page.evaluate(() => localStorage.getItem('lastCleanup'))).toBeNull();
    await s.page.clock.runFor(3_600_000);
    await s.waitForCall('cleanup_old_activities', 2);
    await s.page.waitForFunction(() => localStorage.getItem('lastCleanup') !== null);
  } finally {
    await s.close();
  }
});

test('"show-settings" opens the settings view, also beneath the overlay', async () => {
  const s = await openScenario(browser, options(signedOutAnswers()));
  try {
    await s.page.locator('.login-overlay').waitFor();
    await consoleLine(s, 'listener registered');
    expect(await s.emit('show-settings')).toBe(1);
    await s.page.getByText('⚙️ SETTINGS').waitFor();
    expect(await s.page.locator('.login-overlay').count()).toBe(1);
    await consoleLine(s, "Switching from 'null' to 'settings'");
    // A second event leaves it open.
    await s.emit('show-settings');
    await settle(s);
    expect(await s.page.getByText('⚙️ SETTINGS').count()).toBe(1);
    await s.page.getByText('👁️ Try Demo Mode').click();
    await s.page.locator('.login-overlay').waitFor({ state: 'detached' });
    expect(await s.page.getByText('⚙️ SETTINGS').isVisible()).toBe(true);
  } finally {
    await s.close();
  }
});

// The boot reads health before its auto-start has started tracking; the badge must not wait for
// the next 30-s refresh to follow what the start (or a later switch) did.
test.each([
  { outcome: 'started', start: { value: 'Tracking started', delayMs: 200 }, after: HEALTHY, badge: false },
  { outcome: 'refused', start: { error: 'Failed to start tracking', delayMs: 200 }, after: UNHEALTHY, badge: true },
])('health is read again as soon as the auto-start has answered ($outcome)', async ({ start, after, badge }) => {
  const answers = { ...signedInAnswers(), get_tracking_health: { value: UNHEALTHY }, start_tracking: start };
  const s = await openScenario(browser, options(answers));
  try {
    await booted(s);
    await s.page.getByText('⚠️ Tracking Issue').waitFor();
    const reads = s.calls('get_tracking_health').length;
    s.answer('get_tracking_health', { value: after });
    await s.page.clock.runFor(500);
    await s.waitForCall('start_tracking');
    await settle(s);
    expect(s.calls('get_tracking_health').length).toBe(reads);
    await s.page.clock.runFor(200);
    await s.waitForCall('get_tracking_health', reads + 1);
    await settle(s);
    expect(await s.page.getByText('⚠️ Tracking Issue').count()).toBe(badge ? 1 : 0);
  } finally {
    await s.close();
  }
});

test('health is read again after each switch of tracking from the sidebar', async () => {
  const s = await openScenario(browser, options({ ...signedInAnswers(), get_tracking_health: { value: HEALTHY } }));
  try {
    await booted(s);
    await s.page.clock.runFor(500);
    await s.page.getByRole('button', { name: 'Disable Tracking' }).waitFor();
    const steps = [
      { button: 'Disable Tracking', health: UNHEALTHY, badge: 'visible' },
      { button: 'Enable Tracking', health: HEALTHY, badge: 'detached' },
    ] as const;
    for (const step of steps) {
      const reads = s.calls('get_tracking_health').length;
      s.answer('get_tracking_health', { value: step.health });
      await s.page.getByRole('button', { name: step.button }).click();
      await s.waitForCall('get_tracking_health', reads + 1);
      await s.page.getByText('⚠️ Tracking Issue').waitFor({ state: step.badge });
    }
  } finally {
    await s.close();
  }
});
