import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { recorded } from './fixtures';
import { launchBrowser, openScenario, type Scenario } from './harness';
import { consoleLine, names, options, settle, signedOutAnswers } from './root-support';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const EMAIL = 'bob@example.com';
const PASSWORD = 's3cret-P4ss!';

async function overlay(s: Scenario) {
  await s.page.locator('.login-overlay').waitFor();
  return {
    email: s.page.locator('#login-email'),
    password: s.page.locator('#login-password'),
    submit: s.page.locator('.login-submit'),
  };
}

// No console line may carry what the person typed or what a command was given.
function expectNothingTypedInConsole(s: Scenario) {
  for (const line of s.console) {
    expect(line.text).not.toContain(PASSWORD);
    expect(line.text).not.toContain(EMAIL);
  }
}

test('the submit button waits for both fields; each rejection gets its own text', async () => {
  const answers = {
    ...signedOutAnswers(),
    login_to_supabase: [
      recorded('login_to_supabase.invalid_credentials'),
      recorded('login_to_supabase.network'),
      { error: 'network error: invalid_credentials' },
      { error: 'Portal error 500' },
    ],
  };
  const s = await openScenario(browser, options(answers));
  try {
    const f = await overlay(s);
    expect(await f.submit.isDisabled()).toBe(true);
    await f.email.fill(EMAIL);
    expect(await f.submit.isDisabled()).toBe(true);
    await f.password.fill(PASSWORD);
    expect(await f.submit.isDisabled()).toBe(false);
    await f.email.fill('');
    expect(await f.submit.isDisabled()).toBe(true);
    await f.email.fill(EMAIL);

    const texts = [
      'Invalid email or password. Please try again.',
      'Network error. Please check your connection.',
      'Invalid email or password. Please try again.',
      'Login failed. Please check your credentials.',
    ];
    for (const [i, text] of texts.entries()) {
      await (i % 2 === 0 ? f.submit.click() : f.password.press('Enter'));
      await s.waitForCall('login_to_supabase', i + 1);
      await s.page.locator('.login-error', { hasText: text }).waitFor();
      expect(await s.page.locator('.login-error').textContent()).toBe(`⚠️ ${text}`);
    }
    expect(s.calls('login_to_supabase')[0].args).toEqual({ email: EMAIL, password: PASSWORD });
    // The fields keep what was typed.
    expect(await f.password.inputValue()).toBe(PASSWORD);
    expect(s.calls('fetch_cloud_settings')).toEqual([]);
    expectNothingTypedInConsole(s);
  } finally {
    await s.close();
  }
});

test('a malformed e-mail is held back by the form itself', async () => {
  const s = await openScenario(browser, options(signedOutAnswers()));
  try {
    const f = await overlay(s);
    await f.email.fill('not-an-address');
    await f.password.fill(PASSWORD);
    await f.submit.click();
    await settle(s);
    expect(s.calls('login_to_supabase')).toEqual([]);
  } finally {
    await s.close();
  }
});

test('remember me off clears the stored account right after the sign-in; the overlay goes', async () => {
  const answers = { ...signedOutAnswers(), login_to_supabase: { value: 'Logged in', delayMs: 300 } };
  const s = await openScenario(browser, options(answers));
  try {
    const f = await overlay(s);
    await f.email.fill(EMAIL);
    await f.password.fill(PASSWORD);
    await s.page.getByLabel('Remember me (auto-login on startup)').uncheck();
    await f.submit.click();
    await s.waitForCall('login_to_supabase');
    // Busy: everything disabled, the button says so.
    await s.page.getByRole('button', { name: 'Logging in...' }).waitFor();
    expect(await f.email.isDisabled()).toBe(true);
    expect(await s.page.getByRole('button', { name: /Try Demo Mode/ }).isDisabled()).toBe(true);
    await s.page.clock.runFor(300);
    await s.page.locator('.login-overlay').waitFor({ state: 'detached' });
    await s.waitForCall('get_recent_activities', 2);
    expect(names(s, ['login_to_supabase', 'clear_credentials', 'fetch_cloud_settings'])).toEqual([
      'login_to_supabase',
      'clear_credentials',
      // the sign-in's own fetch and the first periodic check
      'fetch_cloud_settings',
      'fetch_cloud_settings',
    ]);
    await consoleLine(s, '🔓 Remember me not checked - clearing credentials');
    await s.page.getByText(EMAIL).waitFor();
    // The sign-in starts the auto-start.
    await settle(s);
    await s.page.clock.runFor(500);
    await s.waitForCall('start_tracking');
    expectNothingTypedInConsole(s);
  } finally {
    await s.close();
  }
});

test('the mini form: "Logging in...", "Login failed: {}", and Enter sends nothing', async () => {
  const answers = {
    ...signedOutAnswers(),
    login_to_supabase: [{ error: 'Login failed: invalid_credentials', delayMs: 1000 }, { value: 'Logged in' }],
  };
  const s = await openScenario(browser, options(answers));
  try {
    await overlay(s);
    await s.page.getByText('👁️ Try Demo Mode').click();
    await s.page.getByRole('button', { name: 'Login', exact: true }).click();
    const email = s.page.locator('#mini-login-email');
    const password = s.page.locator('#mini-login-password');
    await email.fill(EMAIL);
    await password.fill(PASSWORD);
    await password.press('Enter');
    await email.press('Enter');
    await settle(s);
    expect(s.calls('login_to_supabase')).toEqual([]);

    await s.page.locator('.mini-login-submit').click();
    await s.page.locator('.mini-login-status', { hasText: 'Logging in...' }).waitFor();
    await s.page.clock.runFor(1000);
    await s.page.locator('.mini-login-status', { hasText: 'Login failed: Login failed: invalid_credentials' }).waitFor();
    expect(s.calls('login_to_supabase')[0].args).toEqual({ email: EMAIL, password: PASSWORD });

    // Cancel brings the button back; a second try signs in and keeps demo mode's locks.
    await s.page.getByRole('button', { name: 'Cancel' }).click();
    await s.page.getByRole('button', { name: 'Login', exact: true }).click();
    await s.page.locator('#mini-login-email').fill(EMAIL);
    await s.page.locator('#mini-login-password').fill(PASSWORD);
    await s.page.locator('.mini-login-submit').click();
    await s.page.locator('.user-email', { hasText: EMAIL }).waitFor();
    expect(await s.page.getByRole('button', { name: /View Screenshots/ }).isDisabled()).toBe(true);
    expect(s.calls('fetch_cloud_settings')).toEqual([]);
    expectNothingTypedInConsole(s);
  } finally {
    await s.close();
  }
});

test('the footer links open outside the page without handing it over', async () => {
  const s = await openScenario(browser, options(signedOutAnswers()));
  try {
    await overlay(s);
    const links = await s.page.locator('.login-footer a').evaluateAll((as) =>
      as.map((a) => [a.textContent, a.getAttribute('target'), a.getAttribute('rel')]),
    );
    expect(links).toHaveLength(3);
    expect(links.slice(0, 2).map((l) => l[0])).toEqual(['Privacy', 'Terms']);
    for (const [, target, rel] of links) {
      expect(target).toBe('_blank');
      expect(rel).toBe('noopener noreferrer');
    }
  } finally {
    await s.close();
  }
});
