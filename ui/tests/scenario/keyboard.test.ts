// The keyboard alone: what covers the page holds the focus, the small forms take and give it back,
// and every stop shows a mark.

import { expect, test } from 'vitest';
import { recorded } from './fixtures';
import type { Scenario } from './harness';
import { openScenario } from './harness';
import { ADMIN_SETTINGS, options, signedInAnswers, signedOutAnswers } from './root-support';
import { openViews, sharedBrowser } from './views';

const browser = sharedBrowser();

// focusIn(s, selector) → whether the focused element lies inside the first match.
function focusIn(s: Scenario, selector: string): Promise<boolean> {
  return s.page.evaluate((sel) => !!document.activeElement?.closest(sel), selector);
}

// More presses than the layer has stops, both ways: the focus never leaves it.
async function expectTabKeptIn(s: Scenario, selector: string, presses = 12) {
  for (const key of ['Tab', 'Shift+Tab']) {
    for (let i = 0; i < presses; i++) {
      await s.page.keyboard.press(key);
      expect(await focusIn(s, selector), `${key} #${i + 1} left ${selector}`).toBe(true);
    }
  }
}

// Whether the header's buttons, beneath the layer, are inert (out of reach of keys and pointer).
function headerInert(s: Scenario): Promise<boolean> {
  return s.page.evaluate(() => !!document.querySelector('.header')?.closest('[inert]'));
}

function inertCount(s: Scenario): Promise<number> {
  return s.page.evaluate(() => document.querySelectorAll('[inert]').length);
}

test('the permissions wizard holds the focus on every page, and lets go when it ends', async () => {
  const answers = { ...signedInAnswers(), check_accessibility_permission: [{ value: false }, { value: true }] };
  const s = await openScenario(browser(), options(answers));
  try {
    await s.page.getByText('Welcome to Pelto!').waitFor();
    await expect.poll(() => s.page.evaluate(() => document.activeElement?.textContent)).toBe('Get Started');
    expect(await headerInert(s)).toBe(true);
    await expectTabKeptIn(s, '.permissions-wizard-overlay', 3);

    // Each new page hands the focus to its first button, so Enter walks through the wizard.
    await s.page.keyboard.press('Enter');
    await s.page.getByText('Permission Granted!').waitFor();
    await expect.poll(() => s.page.evaluate(() => document.activeElement?.textContent)).toBe('Continue');
    await s.page.keyboard.press('Enter');
    await s.page.getByText('Skip For Now').waitFor();
    await expectTabKeptIn(s, '.permissions-wizard-overlay', 4);

    await s.page.getByRole('button', { name: 'Skip For Now' }).focus();
    await s.page.keyboard.press('Enter');
    await s.page.locator('.permissions-wizard-overlay').waitFor({ state: 'detached' });
    await expect.poll(() => inertCount(s)).toBe(0);
  } finally {
    await s.close();
  }
});

test('the login overlay holds the focus and leaves no key to the header beneath; Esc does not close it', async () => {
  const s = await openScenario(browser(), options(signedOutAnswers()));
  try {
    await s.page.locator('.login-overlay').waitFor();
    expect(await s.page.evaluate(() => document.activeElement?.id)).toBe('login-email');
    expect(await headerInert(s)).toBe(true);
    await expectTabKeptIn(s, '.login-overlay');
    await s.page.keyboard.press('Escape');
    expect(await s.page.locator('.login-overlay').count()).toBe(1);

    await s.page.getByText('👁️ Try Demo Mode').click();
    await s.page.locator('.login-overlay').waitFor({ state: 'detached' });
    await expect.poll(() => inertCount(s)).toBe(0);
  } finally {
    await s.close();
  }
});

const screenshotAnswers = {
  get_recent_screenshots: recorded('get_recent_screenshots.day'),
  get_screenshot_stats: recorded('get_screenshot_stats.day'),
  get_screenshot_image: recorded('get_screenshot_image.day'),
  delete_screenshot: recorded('delete_screenshot.day'),
};

async function openScreenshots() {
  const s = await openViews(browser(), { answers: screenshotAnswers });
  await s.page.getByRole('button', { name: /View Screenshots/ }).click();
  await s.page.locator('.screenshot-card img').first().waitFor();
  return s;
}

// The cards follow "Analyze Now" in the tab order.
async function tabToFirstCard(s: Scenario) {
  await s.page.locator('.analyze-now').focus();
  await s.page.keyboard.press('Tab');
  expect(await s.page.evaluate(() => document.activeElement?.matches('.screenshot-card:first-child > .screenshot-open'))).toBe(true);
}

test('a card opens the full-size view by Enter; the view keeps every key from the page and Esc gives the card back', async () => {
  const s = await openScreenshots();
  try {
    const card = s.page.locator('.screenshot-card').first();
    await tabToFirstCard(s);
    // The delete button shows while the card holds the focus, as on hover.
    await card.getByRole('button', { name: 'Delete screenshot' }).waitFor();
    await s.page.keyboard.press('Enter');
    const overlay = s.page.locator('.fullsize-overlay');
    await overlay.waitFor();
    expect(await focusIn(s, '.fullsize-overlay')).toBe(true);
    expect(await s.page.evaluate(() => !!document.querySelector('.sidebar')?.closest('[inert]'))).toBe(true);

    await expectTabKeptIn(s, '.fullsize-overlay', 4);
    for (const key of ['Enter', 'Space', 'Tab', 'Enter', 'Space']) await s.page.keyboard.press(key);
    expect(await overlay.count()).toBe(1);
    expect(s.calls('stop_tracking')).toEqual([]);

    await s.page.keyboard.press('Escape');
    await overlay.waitFor({ state: 'detached' });
    expect(await s.page.evaluate(() => document.activeElement?.closest('.screenshot-card')?.getAttribute('data-screenshot-id'))).toBe(
      await card.getAttribute('data-screenshot-id'),
    );
    await expect.poll(() => inertCount(s)).toBe(0);

    // Space opens it as well.
    await s.page.keyboard.press('Space');
    await overlay.waitFor();
  } finally {
    await s.close();
  }
});

test('the delete confirmation takes the focus on Cancel; Esc cancels and the card has the focus again', async () => {
  const s = await openScreenshots();
  try {
    const card = s.page.locator('.screenshot-card').first();
    await tabToFirstCard(s);
    await s.page.keyboard.press('Tab');
    expect(await s.page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Delete screenshot');
    await s.page.keyboard.press('Enter');
    await card.getByText('Delete this screenshot?').waitFor();
    expect(await s.page.evaluate(() => document.activeElement?.textContent)).toBe('Cancel');

    await s.page.keyboard.press('Escape');
    await card.getByText('Delete this screenshot?').waitFor({ state: 'detached' });
    expect(await s.page.evaluate(() => document.activeElement?.matches('.screenshot-card:first-child > .screenshot-open'))).toBe(true);
    expect(s.calls('delete_screenshot')).toEqual([]);
  } finally {
    await s.close();
  }
});

test('the header sign-in form opens on its e-mail field; Esc cancels it and gives the focus back to Login', async () => {
  const s = await openViews(browser(), { demo: true });
  try {
    const login = s.page.locator('.header-login-btn');
    await login.focus();
    await s.page.keyboard.press('Enter');
    await s.page.locator('.mini-login').waitFor();
    expect(await s.page.evaluate(() => document.activeElement?.id)).toBe('mini-login-email');
    await s.page.keyboard.press('Tab');
    await s.page.keyboard.press('Escape');
    await s.page.locator('.mini-login').waitFor({ state: 'detached' });
    expect(await s.page.evaluate(() => document.activeElement?.className)).toBe('header-login-btn');
    expect(s.calls('login_to_supabase')).toEqual([]);
  } finally {
    await s.close();
  }
});

// The mark a control shows, read from its own box or from the element that draws it.
async function markOf(s: Scenario, selector: string, drawn: string | null) {
  return s.page.evaluate(
    ([sel, drawnSel]) => {
      const control = document.querySelector(sel)!;
      const target = drawnSel ? control.parentElement!.querySelector(drawnSel)! : control;
      const style = getComputedStyle(target);
      return `${style.outlineStyle} ${style.outlineWidth} ${style.boxShadow} ${style.backgroundColor}`;
    },
    [selector, drawn] as const,
  );
}

test('the settings switches and the idle slider show a mark when reached by Tab', async () => {
  // An admin: no control is locked.
  const s = await openViews(browser(), { answers: { fetch_cloud_settings: { value: ADMIN_SETTINGS } } });
  try {
    await s.page.locator('.settings-btn').click();
    await s.page.locator('.settings-card').waitFor();
    const autostart = 'input[aria-label="Auto start on login"]';
    const ai = 'input[aria-label="Automatic AI Analysis"]';
    // Each control, what draws its mark, and the neighbour and key that reach it.
    const controls: Array<[string, string | null, string, string]> = [
      [autostart, '.switch-track', '.settings-btn', 'Tab'],
      ['.idle-slider', null, ai, 'Shift+Tab'],
      [ai, '.switch-track', '.idle-slider', 'Tab'],
    ];
    for (const [selector, drawn, from, key] of controls) {
      const before = await markOf(s, selector, drawn);
      await s.page.locator(from).focus();
      await s.page.keyboard.press(key);
      expect(await s.page.evaluate((sel) => document.activeElement === document.querySelector(sel), selector)).toBe(true);
      expect(await markOf(s, selector, drawn), selector).not.toBe(before);
    }
  } finally {
    await s.close();
  }
});

test('the productivity chart, reached by keyboard, shows a ring and its hover box follows the arrow keys', async () => {
  const s = await openViews(browser());
  try {
    await s.page.getByRole('button', { name: 'Week', exact: true }).click();
    const chart = s.page.locator('.productivity-card svg.recharts-surface');
    await chart.waitFor();
    // A key pressed before the focus moves makes it a keyboard focus.
    await s.page.keyboard.press('Shift');
    await chart.focus();
    expect(await chart.evaluate((e) => getComputedStyle(e).outlineStyle)).toBe('solid');
    await s.page.keyboard.press('ArrowRight');
    await s.page.locator('.productivity-hover').waitFor();
  } finally {
    await s.close();
  }
});
