import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { launchBrowser, openScenario, type Scenario } from './harness';
import { ADMIN_SETTINGS, booted, consoleLine, options, settle, signedInAnswers, signedOutAnswers } from './root-support';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

async function openSettings(s: Scenario) {
  await booted(s);
  await s.page.getByTitle('Settings').click();
  await s.page.getByText('⚙️ SETTINGS').waitFor();
  return {
    autostart: s.page.getByLabel('Auto start on login'),
    start: s.page.getByLabel('Work day start'),
    end: s.page.getByLabel('Work day end'),
    slider: s.page.getByLabel('Idle threshold in minutes'),
    ai: s.page.getByLabel('Automatic AI Analysis'),
  };
}

test.each([
  ['a member: locked, with the notice', undefined, true],
  ['an admin: open, with the note', ADMIN_SETTINGS, false],
])('%s', async (_name, settings, managed) => {
  const s = await openScenario(browser, options(signedInAnswers(settings)));
  try {
    const c = await openSettings(s);
    await s.waitForCall('fetch_cloud_settings');
    await s.page.locator('.setting-label', { hasText: 'Idle threshold: 5 min' }).waitFor();
    await settle(s);
    expect(await s.page.getByText('Managed by your organization').count()).toBe(managed ? 1 : 0);
    expect(await s.page.getByText('As an admin, you can override settings locally.').count()).toBe(managed ? 0 : 1);
    for (const control of [c.autostart, c.start, c.end, c.slider]) expect(await control.isDisabled()).toBe(managed);
    expect(await c.ai.isDisabled()).toBe(false);
    // Locked controls still show their values.
    expect(await c.start.inputValue()).toBe('09:00');
    expect(await c.end.inputValue()).toBe('17:00');
    expect(await c.slider.inputValue()).toBe('5');
  } finally {
    await s.close();
  }
});

async function dragSlider(s: Scenario, slider: ReturnType<Scenario['page']['getByLabel']>, steps: number) {
  await slider.focus();
  for (let i = 1; i <= steps; i++) {
    await slider.press('ArrowRight');
    await s.waitForCall('set_idle_threshold', i);
    await s.page.locator('.setting-label', { hasText: `Idle threshold: ${5 + i} min` }).waitFor();
  }
}

test('the slider from 5 to 10 sets the threshold at every step and tells the cloud when signed in', async () => {
  const s = await openScenario(browser, options(signedInAnswers(ADMIN_SETTINGS)));
  try {
    const c = await openSettings(s);
    await s.page.locator('.setting-label', { hasText: 'Idle threshold: 5 min' }).waitFor();
    await dragSlider(s, c.slider, 5);
    expect(s.calls('set_idle_threshold').map((x) => x.args)).toEqual(
      [360, 420, 480, 540, 600].map((seconds) => ({ seconds })),
    );
    await s.waitForCall('sync_setting_to_cloud', 5);
    expect(s.calls('sync_setting_to_cloud').at(-1)?.args).toEqual({ key: 'idle_threshold_seconds', value: '600' });
  } finally {
    await s.close();
  }
});

test('in demo mode the threshold stays local', async () => {
  const s = await openScenario(browser, options(signedOutAnswers()));
  try {
    await s.page.getByText('👁️ Try Demo Mode').click();
    const c = await openSettings(s);
    await dragSlider(s, c.slider, 5);
    expect(s.calls('set_idle_threshold').at(-1)?.args).toEqual({ seconds: 600 });
    expect(s.calls('sync_setting_to_cloud')).toEqual([]);
  } finally {
    await s.close();
  }
});

test('failing switches: autostart goes back, AI shows the alert; a cleared hour keeps its value', async () => {
  const answers = {
    ...signedInAnswers(ADMIN_SETTINGS),
    enable_autostart: [{ error: 'login item not changed' }, { value: null }],
    enable_ai_processing: { error: 'AI analysis is disabled in this configuration' },
  };
  const s = await openScenario(browser, options(answers));
  try {
    const c = await openSettings(s);
    await s.page.getByText('As an admin, you can override settings locally.').waitFor();

    await s.page.locator('.switch', { has: c.autostart }).click();
    await s.waitForCall('enable_autostart');
    await consoleLine(s, 'Failed to change autostart setting:');
    expect(await c.autostart.isChecked()).toBe(false);
    await s.page.locator('.switch', { has: c.autostart }).click();
    await s.waitForCall('enable_autostart', 2);
    await s.page.waitForFunction(() => (document.querySelector('[aria-label="Auto start on login"]') as HTMLInputElement).checked);

    await s.page.locator('.switch', { has: c.ai }).click();
    await s.waitForCall('enable_ai_processing');
    await settle(s);
    expect(s.alerts).toContain('Failed to toggle AI processing: AI analysis is disabled in this configuration');
    expect(await c.ai.isChecked()).toBe(false);

    await c.start.fill('');
    await settle(s);
    expect(await c.start.inputValue()).toBe('09:00');
    await c.end.fill('18:30');
    expect(await c.end.inputValue()).toBe('18:00');
    // An end before the start is taken as typed.
    await c.end.fill('08:00');
    expect(await c.end.inputValue()).toBe('08:00');
  } finally {
    await s.close();
  }
});

test('the idle label’s information icon shows and hides the info tooltip over it', async () => {
  const s = await openScenario(browser, options(signedInAnswers(ADMIN_SETTINGS)));
  try {
    await openSettings(s);
    const icon = s.page.locator('.setting-label .info-icon');
    await icon.hover();
    const tip = s.page.locator('.custom-tooltip');
    await tip.waitFor();
    expect(await tip.textContent()).toBe(
      'Time without keyboard/mouse input before marking as idle. Lower = stricter activity tracking',
    );
    const [iconBox, tipBox] = [await icon.boundingBox(), await tip.boundingBox()];
    // Centred on the icon, bottom edge on its top, above everything, not catching the pointer.
    expect(Math.abs(tipBox!.x + tipBox!.width / 2 - (iconBox!.x + iconBox!.width / 2))).toBeLessThan(1);
    expect(Math.abs(tipBox!.y + tipBox!.height - iconBox!.y)).toBeLessThan(1.5);
    expect(await tip.evaluate((e) => [getComputedStyle(e).zIndex, getComputedStyle(e).pointerEvents])).toEqual(['9999', 'none']);
    await s.page.mouse.move(5, 5);
    await tip.waitFor({ state: 'detached' });
  } finally {
    await s.close();
  }
});
