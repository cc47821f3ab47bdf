import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { launchBrowser, openScenario, type Scenario } from './harness';
import { UNHEALTHY, booted, names, options, settle, signedInAnswers, signedOutAnswers } from './root-support';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const label = (s: Scenario) => s.page.locator('.period-label').textContent();
const highlighted = (s: Scenario) =>
  s.page.locator('.view-switch .view-btn.active').evaluateAll((bs) => bs.map((b) => b.textContent?.trim()));

test('labels, arrows and the highlight of Today, Day and Week', async () => {
  const s = await openScenario(browser, options(signedInAnswers()));
  try {
    await booted(s);
    expect(await label(s)).toBe('Tue, Mar 4, 2025');
    expect(await highlighted(s)).toEqual(['Today']);

    await s.page.getByRole('button', { name: 'Previous' }).click();
    expect(await label(s)).toBe('Mon, Mar 3, 2025');
    expect(await highlighted(s)).toEqual(['Day']);

    await s.page.getByRole('button', { name: 'Week', exact: true }).click();
    expect(await label(s)).toBe('Mar 2 – Mar 8, 2025');
    expect(await highlighted(s)).toEqual(['Week']);
    await s.page.getByRole('button', { name: 'Next' }).click();
    expect(await label(s)).toBe('Mar 9 – Mar 15, 2025');
    for (let i = 0; i < 10; i++) await s.page.getByRole('button', { name: 'Previous' }).click();
    // Ten weeks back from Mar 10 is Dec 30, whose week runs across the new year.
    expect(await label(s)).toBe('Dec 29 – Jan 4, 2025');

    await s.page.getByRole('button', { name: 'Day', exact: true }).click();
    expect(await label(s)).toBe('Mon, Dec 30, 2024');
    const loads = s.calls('get_recent_activities').length;
    await s.page.getByRole('button', { name: 'Today' }).click();
    expect(await label(s)).toBe('Tue, Mar 4, 2025');
    expect(await highlighted(s)).toEqual(['Today']);
    await s.waitForCall('get_recent_activities', loads + 1);

    // A view stays open while the date moves; its button closes it again.
    await s.page.getByRole('button', { name: 'All Activity' }).click();
    expect(await highlighted(s)).toEqual(['All Activity', 'Today']);
    await s.page.getByRole('button', { name: 'Previous day' }).click();
    expect(await highlighted(s)).toEqual(['All Activity', 'Day']);
    await s.page.getByRole('button', { name: 'All Activity' }).click();
    expect(await highlighted(s)).toEqual(['Day']);
  } finally {
    await s.close();
  }
});

test('locked views show their alerts; the badge follows an unhealthy answer', async () => {
  const config = JSON.stringify({
    app: { environment: 'production', name: 'Pelto Desktop', version: '0.1.0' },
    features: { ai_analysis_enabled: false, auth_required: true, screenshots_enabled: false, sync_enabled: true },
    is_demo_mode: false,
  });
  const s = await openScenario(browser, options({ ...signedInAnswers(), get_config_info: { value: config } }));
  try {
    await booted(s);
    await s.page.getByRole('button', { name: 'View Screenshots 🔒' }).waitFor();
    await s.page.getByRole('button', { name: 'View Screenshots 🔒' }).click();
    await s.page.getByRole('button', { name: 'AI Analysis 🔒' }).click();
    await settle(s);
    expect(s.alerts).toEqual([
      '📸 Screenshots are disabled in demo mode.\n\nLogin to view screenshots.',
      '🤖 AI Analysis is disabled in demo mode.\n\nLogin with your account to enable AI-powered insights.',
    ]);
    expect(await highlighted(s)).toEqual(['Today']);

    expect(await s.page.getByText('⚠️ Tracking Issue').count()).toBe(0);
    s.answer('get_tracking_health', { value: UNHEALTHY });
    await s.page.clock.runFor(30_000);
    await s.page.getByText('⚠️ Tracking Issue').waitFor();
  } finally {
    await s.close();
  }
});

// Every header control inside the window, from the default size down to the smallest, with the
// widest header: signed in (e-mail, sync, logout) and the tracking badge showing.
test.each([
  { width: 1280, height: 760 },
  { width: 1100, height: 650 },
])('at $width x $height every header control stays inside the window', async (viewport) => {
  const answers = { ...signedInAnswers(), get_tracking_health: { value: UNHEALTHY } };
  const s = await openScenario(browser, options(answers, { viewport }));
  try {
    await booted(s);
    await s.page.getByText('⚠️ Tracking Issue').waitFor();
    await s.page.locator('.sync-btn').waitFor();
    const outside = await s.page.locator('.header button, .header .tracking-badge').evaluateAll((els) =>
      els
        .map((e) => ({ text: e.textContent?.trim(), box: e.getBoundingClientRect() }))
        .filter(({ box }) => box.left < 0 || box.right > window.innerWidth)
        .map(({ text }) => text),
    );
    expect(outside).toEqual([]);
    const header = await s.page.locator('.header').boundingBox();
    const layout = await s.page.locator('.main-layout').boundingBox();
    expect(layout!.y).toBeGreaterThanOrEqual(header!.y + header!.height);
  } finally {
    await s.close();
  }
});

test('sync statuses clear after 2 s and 3 s; a newer status keeps its own time', async () => {
  const answers = {
    ...signedInAnswers(),
    force_sync: [{ value: 'Synced 3 activities', delayMs: 1000 }, { error: 'Not logged in' }, { value: 'ok' }, { error: 'boom' }],
  };
  const s = await openScenario(browser, options(answers));
  try {
    await booted(s);
    const sync = s.page.locator('.sync-btn');
    await sync.waitFor();
    expect(await sync.textContent()).toBe('↻');
    await sync.click();
    await s.page.locator('.sync-btn', { hasText: 'Syncing...' }).waitFor();
    await s.page.clock.runFor(1000);
    await s.page.locator('.sync-btn', { hasText: '✓ Synced' }).waitFor();
    await s.page.clock.runFor(1999);
    expect(await sync.textContent()).toBe('✓ Synced');
    await s.page.clock.runFor(1);
    await s.page.locator('.sync-btn', { hasText: '↻' }).waitFor();

    await sync.click();
    await s.page.locator('.sync-btn', { hasText: '✗ Failed' }).waitFor();
    await s.page.clock.runFor(2999);
    expect(await sync.textContent()).toBe('✗ Failed');
    await s.page.clock.runFor(1);
    await s.page.locator('.sync-btn', { hasText: '↻' }).waitFor();

    // "✓ Synced", then 1.5 s later a failure: the old 2 s timer must not clear "✗ Failed".
    await sync.click();
    await s.page.locator('.sync-btn', { hasText: '✓ Synced' }).waitFor();
    await s.page.clock.runFor(1500);
    await sync.click();
    await s.page.locator('.sync-btn', { hasText: '✗ Failed' }).waitFor();
    await s.page.clock.runFor(2000);
    expect(await sync.textContent()).toBe('✗ Failed');
    await s.page.clock.runFor(1000);
    await s.page.locator('.sync-btn', { hasText: '↻' }).waitFor();
  } finally {
    await s.close();
  }
});

test('a signed-in demo session answers "Demo mode - sync disabled" without syncing', async () => {
  const s = await openScenario(browser, options(signedOutAnswers()));
  try {
    await s.page.getByText('👁️ Try Demo Mode').click();
    await s.page.getByRole('button', { name: 'Login', exact: true }).click();
    await s.page.locator('#mini-login-email').fill('ana@example.com');
    await s.page.locator('#mini-login-password').fill('pw');
    await s.page.locator('.mini-login-submit').click();
    await s.page.locator('.sync-btn').click();
    await s.page.locator('.sync-btn', { hasText: 'Demo mode - sync disabled' }).waitFor();
    await s.page.clock.runFor(10_000);
    expect(await s.page.locator('.sync-btn').textContent()).toBe('Demo mode - sync disabled');
    expect(s.calls('force_sync')).toEqual([]);
  } finally {
    await s.close();
  }
});

test('logout stops the three loops, signs out, and leaves the Login button without the overlay', async () => {
  const s = await openScenario(browser, options(signedInAnswers()));
  try {
    await booted(s);
    await s.page.getByTitle('Logout').click();
    await s.page.getByRole('button', { name: 'Login', exact: true }).waitFor();
    expect(names(s, ['stop_tracking', 'disable_screenshots', 'disable_ai_processing', 'logout_from_supabase'])).toEqual([
      'stop_tracking',
      'disable_screenshots',
      'disable_ai_processing',
      'logout_from_supabase',
    ]);
    expect(await s.page.locator('.login-overlay').count()).toBe(0);
    expect(await s.page.locator('.user-email').count()).toBe(0);
    // Signed out: no more periodic cloud checks.
    const fetches = s.calls('fetch_cloud_settings').length;
    await s.page.clock.runFor(240_000);
    expect(s.calls('fetch_cloud_settings').length).toBe(fetches);
  } finally {
    await s.close();
  }
});
