import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { launchBrowser, openScenario } from './harness';
import { recorded } from './fixtures';
import { booted, options, settle, signedInAnswers, signedOutAnswers } from './root-support';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const MARKUP = '<img src=x onerror="window.__hit=1">';

test('error texts from outside are shown as text: the header status and the start alert', async () => {
  const answers = {
    ...signedOutAnswers(),
    login_to_supabase: { error: `Portal error 400: ${MARKUP}` },
    start_tracking: { error: `Failed to start: ${MARKUP}` },
  };
  const s = await openScenario(browser, options(answers));
  try {
    await s.page.getByText('👁️ Try Demo Mode').click();
    await s.page.getByRole('button', { name: 'Login', exact: true }).click();
    await s.page.locator('#mini-login-email').fill('x@example.com');
    await s.page.locator('#mini-login-password').fill('pw');
    await s.page.locator('.mini-login-submit').click();
    const status = s.page.locator('.mini-login-status', { hasText: 'Login failed:' });
    await status.waitFor();
    expect(await status.textContent()).toBe(`Login failed: Portal error 400: ${MARKUP}`);

    await s.page.getByRole('button', { name: 'Enable Tracking' }).click();
    await s.waitForCall('start_tracking');
    await settle(s);
    await s.page.clock.runFor(1000);
    expect(s.alerts).toContain(`Failed to start tracking: Failed to start: ${MARKUP}`);

    expect(await s.page.locator('img').count()).toBe(0);
    expect(await s.page.evaluate(() => (window as unknown as { __hit?: number }).__hit)).toBeUndefined();
    expect(s.pageErrors).toEqual([]);
  } finally {
    await s.close();
  }
});

test('the permission refusals of the switches: the two-paragraph alert, and the confirm that opens the pane', async () => {
  const answers = {
    ...signedInAnswers(),
    start_tracking: recorded('start_tracking.no_access'),
    enable_screenshots: recorded('enable_screenshots.no_access'),
  };
  const s = await openScenario(browser, options(answers));
  try {
    await booted(s);
    await s.page.getByRole('button', { name: 'Enable Tracking' }).click();
    await s.waitForCall('start_tracking');
    await settle(s);
    expect(s.alerts).toEqual([
      'Accessibility permission is required for activity tracking.\n\nPlease log in to an X11 session (not Wayland) with a window manager that publishes the active window',
    ]);
    await s.page.getByRole('button', { name: 'Enable Screenshots' }).click();
    await s.waitForCall('open_system_settings');
    expect(s.confirms).toEqual([
      'Screen Recording permission is required to enable screenshots.\n\nClick OK to open the screen settings, and check that the session is X11 (not Wayland) and its screen can be read\n\nOnce the screen can be read, quit Pelto from the tray menu and restart.',
    ]);
    expect(s.calls('open_system_settings')[0].args).toEqual({ panel: 'screen_recording' });
    expect(s.calls('sync_setting_to_cloud')).toEqual([]);
    // The refusal is shown beside the switch.
    await s.page.getByText('Open Screen Recording Settings').waitFor();
  } finally {
    await s.close();
  }
});
