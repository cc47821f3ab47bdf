import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { recorded } from './fixtures';
import { launchBrowser, openScenario } from './harness';
import { ORG_OFF_SETTINGS, booted, consoleLine, names, options, settle, signedInAnswers, signedOutAnswers } from './root-support';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const AUTO_START = ['start_tracking', 'check_screen_recording_permission', 'enable_screenshots', 'enable_ai_processing'];

test('a stored sign-in starts tracking, screenshots and AI 500 ms after the boot, in order', async () => {
  const s = await openScenario(browser, options(signedInAnswers()));
  try {
    await booted(s);
    await s.waitForCall('is_ai_processing_enabled');
    await s.page.getByText('ana@example.com').waitFor();
    await settle(s);
    await s.page.clock.runFor(499);
    await settle(s);
    expect(names(s, AUTO_START)).toEqual([]);
    await s.page.clock.runFor(1);
    await s.waitForCall('enable_ai_processing');
    expect(names(s, AUTO_START)).toEqual(AUTO_START);
    await consoleLine(s, '✅ AI processing auto-enabled successfully');
    expect(s.consoleText()).toContain('✅ Window shown');
    expect(s.consoleText()).not.toContain('❌ Failed to show window:');
    expect(s.pageErrors).toEqual([]);
  } finally {
    await s.close();
  }
});

test('with the organisation’s screenshots off the auto-start leaves capture off', async () => {
  const s = await openScenario(browser, options(signedInAnswers(ORG_OFF_SETTINGS)));
  try {
    await booted(s);
    await s.waitForCall('is_ai_processing_enabled');
    await s.waitForCall('disable_screenshots');
    await settle(s);
    await s.page.clock.runFor(500);
    await s.waitForCall('enable_ai_processing');
    expect(names(s, AUTO_START)).toEqual(['start_tracking', 'check_screen_recording_permission', 'enable_ai_processing']);
    await consoleLine(s, '📸 Screenshots not auto-enabled:');
  } finally {
    await s.close();
  }
});

test('a failing restore opens the overlay with the stored e-mail and the focus in the password field', async () => {
  const answers = { ...signedInAnswers(), restore_session: { error: 'No stored session: token expired' } };
  const s = await openScenario(browser, options(answers));
  try {
    await s.page.locator('.login-overlay').waitFor();
    expect(await s.page.locator('#login-email').inputValue()).toBe('ana@example.com');
    expect(await s.page.evaluate(() => document.activeElement?.id)).toBe('login-password');
    await consoleLine(s, 'Login check failed:');
    await s.page.clock.runFor(1000);
    expect(names(s, AUTO_START)).toEqual([]);
  } finally {
    await s.close();
  }
});

test('the demo configuration opens the overlay; demo mode starts tracking only and locks both views', async () => {
  // The demo environment says signed in but has no stored e-mail.
  const answers = {
    ...signedOutAnswers(),
    is_logged_in: { value: true },
    get_config_info: recorded('get_config_info.demo'),
  };
  const s = await openScenario(browser, options(answers));
  try {
    await s.page.locator('.login-overlay').waitFor();
    await consoleLine(s, 'Login check failed:');
    expect(await s.page.evaluate(() => document.activeElement?.id)).toBe('login-email');
    await s.waitForCall('is_ai_processing_enabled');
    await s.page.getByText('👁️ Try Demo Mode').click();
    await s.page.locator('.login-overlay').waitFor({ state: 'detached' });
    await settle(s);
    await s.page.clock.runFor(500);
    await s.waitForCall('check_screen_recording_permission');
    await settle(s);
    expect(names(s, AUTO_START)).toEqual(['start_tracking', 'check_screen_recording_permission']);
    const screenshots = s.page.getByRole('button', { name: /View Screenshots/ });
    const ai = s.page.getByRole('button', { name: /AI Analysis/ });
    expect(await screenshots.textContent()).toContain('🔒');
    expect(await ai.textContent()).toContain('🔒');
    expect(await screenshots.isDisabled()).toBe(true);
    expect(await ai.isDisabled()).toBe(true);
    expect(s.consoleText()).toContain('📍 Running in DEMO MODE:');
    // No periodic cloud check in demo mode.
    await s.page.clock.runFor(130_000);
    expect(s.calls('fetch_cloud_settings')).toEqual([]);
  } finally {
    await s.close();
  }
});

for (const promptFails of [false, true]) {
  test(`the wizard notices the grant by its 2 s poll and opens the screen-recording pane${promptFails ? ' when the prompt fails' : ''}`, async () => {
    const answers = {
      ...signedInAnswers(),
      check_accessibility_permission: [{ value: false }, { value: false }, { value: true }],
      trigger_screen_recording_prompt: promptFails ? { error: 'prompt unavailable' } : { value: null },
    };
    const s = await openScenario(browser, options(answers));
    try {
      await s.page.getByText('Welcome to Pelto!').waitFor();
      await consoleLine(s, '🔐 ⚠️  SHOWING WIZARD - Accessibility not granted');
      expect(s.calls('is_logged_in')).toEqual([]);
      await s.page.getByRole('button', { name: 'Get Started' }).click();
      await s.waitForCall('check_accessibility_permission', 2);
      await settle(s);
      expect(await s.page.getByText('Permission Granted!').count()).toBe(0);
      await s.page.clock.runFor(2000);
      await s.page.getByText('Permission Granted!').waitFor();
      await s.page.getByRole('button', { name: 'Continue' }).click();

      // Leaving the page stops its poll.
      const checks = s.calls('check_accessibility_permission').length;
      await s.page.clock.runFor(6000);
      expect(s.calls('check_accessibility_permission').length).toBe(checks);

      expect(await s.page.getByText('Skip For Now').count()).toBe(1);
      await s.page.getByRole('button', { name: 'Open Screen Recording Settings' }).click();
      await s.waitForCall('open_system_settings');
      expect(names(s, ['trigger_screen_recording_prompt', 'open_system_settings'])).toEqual([
        'trigger_screen_recording_prompt',
        'open_system_settings',
      ]);
      expect(s.calls('open_system_settings')[0].args).toEqual({ panel: 'screen_recording' });
      if (promptFails) await consoleLine(s, 'Failed to open screen recording settings:');
      await s.page.getByRole('button', { name: "I've Granted Permission - Continue" }).click();
      await s.page.locator('.permissions-wizard-overlay').waitFor({ state: 'detached' });
      await s.waitForCall('is_logged_in');
    } finally {
      await s.close();
    }
  });
}
