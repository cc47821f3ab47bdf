// What a screen reader hears and where the focus goes: the live regions and the messages each
// change adds to them, the named dialogs, the screenshot card's opener, the focus after the
// actions that take away the control that had it, and no text in a span laid out as a block.

import { expect, test } from 'vitest';
import { recorded } from './fixtures';
import { openScenario, type Answers, type Scenario } from './harness';
import { UNHEALTHY, options, signedOutAnswers } from './root-support';
import { openViews, sharedBrowser } from './views';

const browser = sharedBrowser();

const EMAIL = 'bob@example.com';
const PASSWORD = 's3cret-P4ss!';

type Urgency = 'polite' | 'assertive';
type Said = Record<Urgency, string[]>;

// Marks the messages the regions hold now; heard() then answers only what came after.
async function markHeard(s: Scenario) {
  await s.page.evaluate(() => {
    for (const p of document.querySelectorAll<HTMLElement>('#announce-polite > p, #announce-assertive > p')) p.dataset.heard = '1';
  });
}

function heard(s: Scenario): Promise<Said> {
  return s.page.evaluate(() => {
    const fresh = (id: string) =>
      [...document.querySelectorAll<HTMLElement>(`#${id} > p:not([data-heard])`)].map((p) => p.textContent ?? '');
    return { polite: fresh('announce-polite'), assertive: fresh('announce-assertive') };
  });
}

// Keeps the two regions of the first render, so a case can tell whether they are still the same.
async function holdRegions(s: Scenario) {
  await s.page.evaluate(() => {
    const w = window as unknown as { __regions: (HTMLElement | null)[] };
    w.__regions = [document.getElementById('announce-polite'), document.getElementById('announce-assertive')];
  });
}

function sameRegions(s: Scenario): Promise<boolean> {
  return s.page.evaluate(() => {
    const w = window as unknown as { __regions: (HTMLElement | null)[] };
    const now = [document.getElementById('announce-polite'), document.getElementById('announce-assertive')];
    return now.every((r, i) => r !== null && r === w.__regions[i] && r.isConnected);
  });
}

// Reaches a card's opener by keyboard, as its delete button shows only for focus that came by
// keyboard: from the opener to the next stop and back.
async function tabToOpener(s: Scenario, id: string) {
  await s.page.locator(`.screenshot-card[data-screenshot-id="${id}"] > .screenshot-open`).focus();
  await s.page.keyboard.press('Tab');
  await s.page.keyboard.press('Shift+Tab');
}

const focusedMatches = (s: Scenario, selector: string) =>
  s.page.evaluate((sel) => !!document.activeElement?.matches(sel), selector);

test('both live regions are in the page from the loading card on, hidden from sight, and stay the same elements', async () => {
  const answers = { ...signedOutAnswers(), is_logged_in: { value: false, delayMs: 2_000 } };
  const s = await openScenario(browser(), options(answers));
  try {
    await s.page.locator('.loading-screen').waitFor();
    const regions = await s.page.evaluate(() =>
      ['announce-polite', 'announce-assertive'].map((id) => {
        const r = document.getElementById(id);
        if (!r) return null;
        const box = r.getBoundingClientRect();
        return {
          role: r.getAttribute('role'),
          live: r.getAttribute('aria-live'),
          srOnly: r.classList.contains('sr-only'),
          size: [box.width, box.height],
          children: r.children.length,
        };
      }),
    );
    expect(regions).toEqual([
      { role: 'status', live: 'polite', srOnly: true, size: [1, 1], children: 0 },
      { role: 'alert', live: 'assertive', srOnly: true, size: [1, 1], children: 0 },
    ]);
    await holdRegions(s);
    await s.page.clock.runFor(2_000);
    await s.page.locator('.login-overlay').waitFor();
    expect(await sameRegions(s)).toBe(true);
    // The overlay makes the page beside it inert; the regions stay out of that, or nothing said
    // while it is open would be heard.
    expect(await s.page.evaluate(() => !!document.getElementById('announce-assertive')?.closest('[inert]'))).toBe(false);
    expect(await s.page.evaluate(() => !!document.querySelector('.header')?.closest('[inert]'))).toBe(true);
  } finally {
    await s.close();
  }
});

interface AnnounceCase {
  name: string;
  open: () => Promise<Scenario>;
  // Brings the page to where the change starts; what it says is not counted.
  before?: (s: Scenario) => Promise<void>;
  act: (s: Scenario) => Promise<void>;
  said: Said;
  // What the page shows after the change, as it did before regions existed: [where, text].
  shows?: [string, string];
}

const signedIn = (answers: Answers = {}) => () => openViews(browser(), { answers });

async function signedOutOverlay(answers: Answers) {
  const s = await openScenario(browser(), options({ ...signedOutAnswers(), ...answers }));
  await s.page.locator('.login-overlay').waitFor();
  return s;
}

async function overlaySignIn(s: Scenario) {
  await s.page.locator('#login-email').fill(EMAIL);
  await s.page.locator('#login-password').fill(PASSWORD);
  await s.page.locator('.login-submit').click();
}

async function headerFormSignIn(s: Scenario) {
  await s.page.getByText('👁️ Try Demo Mode').click();
  await s.page.locator('.header-login-btn').click();
  await s.page.locator('#mini-login-email').fill(EMAIL);
  await s.page.locator('#mini-login-password').fill(PASSWORD);
  await s.page.locator('.mini-login-submit').click();
}

const pressOn = (s: Scenario, name: string) => s.page.getByRole('button', { name, exact: true }).press('Enter');

const ANNOUNCED: AnnounceCase[] = [
  {
    name: 'tracking switched off by keyboard',
    open: signedIn(),
    before: (s) => s.page.getByRole('button', { name: 'Disable Tracking' }).waitFor(),
    act: (s) => pressOn(s, 'Disable Tracking'),
    said: { polite: ['Tracking off'], assertive: [] },
    shows: ['.sidebar-button:not(.screenshot-button)', 'Enable Tracking'],
  },
  {
    name: 'tracking switched on again',
    open: signedIn(),
    before: async (s) => {
      await pressOn(s, 'Disable Tracking');
      await s.page.getByRole('button', { name: 'Enable Tracking' }).waitFor();
    },
    act: (s) => pressOn(s, 'Enable Tracking'),
    said: { polite: ['Tracking on'], assertive: [] },
    shows: ['.sidebar-button:not(.screenshot-button)', 'Disable Tracking'],
  },
  {
    name: 'screenshots switched on, then off',
    open: signedIn({ is_screenshots_enabled: { value: false }, fetch_cloud_settings: { value: JSON.stringify({ user_role: 'member' }) } }),
    before: async (s) => {
      const off = s.page.getByRole('button', { name: 'Disable Screenshots' });
      if (await off.count()) await off.press('Enter');
      await s.page.getByRole('button', { name: 'Enable Screenshots' }).waitFor();
    },
    act: async (s) => {
      await pressOn(s, 'Enable Screenshots');
      await pressOn(s, 'Disable Screenshots');
      await s.page.getByRole('button', { name: 'Enable Screenshots' }).waitFor();
    },
    said: { polite: ['Screenshots on', 'Screenshots off'], assertive: [] },
  },
  {
    name: 'the tracking-issue badge appears',
    open: signedIn(),
    act: async (s) => {
      s.answer('get_tracking_health', { value: UNHEALTHY });
      await s.page.clock.runFor(30_000);
      await s.page.getByText('⚠️ Tracking Issue').waitFor();
      // Later answers that find the same fault say nothing new.
      await s.page.clock.runFor(30_000);
    },
    said: { polite: ['Tracking issue'], assertive: [] },
  },
  {
    name: 'a sync that succeeds',
    open: signedIn(),
    act: (s) => s.page.locator('.sync-btn').press('Enter'),
    said: { polite: ['Synced'], assertive: [] },
    shows: ['.sync-btn', '✓ Synced'],
  },
  {
    name: 'a sync that fails',
    open: signedIn({ force_sync: { error: 'Sync failed: activities: portal down' } }),
    act: (s) => s.page.locator('.sync-btn').press('Enter'),
    said: { polite: [], assertive: ['Sync failed'] },
    shows: ['.sync-btn', '✗ Failed'],
  },
  {
    name: 'a failed sign-in on the overlay, twice',
    open: () => signedOutOverlay({ login_to_supabase: { error: 'Portal error 500' } }),
    act: async (s) => {
      await overlaySignIn(s);
      await s.page.locator('.login-error').waitFor();
      await s.page.locator('.login-submit').click();
      await s.waitForCall('login_to_supabase', 2);
    },
    said: {
      polite: [],
      assertive: ['⚠️ Login failed. Please check your credentials.', '⚠️ Login failed. Please check your credentials.'],
    },
    shows: ['.login-error', '⚠️ Login failed. Please check your credentials.'],
  },
  {
    name: 'a failed sign-in in the header form',
    open: () => signedOutOverlay({ login_to_supabase: { error: 'Login failed: invalid_credentials' } }),
    act: headerFormSignIn,
    said: { polite: [], assertive: ['Login failed: Login failed: invalid_credentials'] },
    shows: ['.mini-login-status', 'Login failed: Login failed: invalid_credentials'],
  },
];

test.each(ANNOUNCED)('$name is announced in a new element of the region that was there before', async (c) => {
  const s = await c.open();
  try {
    await c.before?.(s);
    await holdRegions(s);
    await markHeard(s);
    await c.act(s);
    await expect.poll(() => heard(s)).toEqual(c.said);
    expect(await sameRegions(s)).toBe(true);
    if (c.shows) expect(await s.page.locator(c.shows[0]).textContent()).toBe(c.shows[1]);
  } finally {
    await s.close();
  }
});

async function openScreenshots(answers: Answers = {}) {
  const s = await openViews(browser(), {
    answers: {
      get_recent_screenshots: recorded('get_recent_screenshots.day'),
      get_screenshot_stats: recorded('get_screenshot_stats.day'),
      get_screenshot_image: recorded('get_screenshot_image.day'),
      delete_screenshot: recorded('delete_screenshot.day'),
      ...answers,
    },
  });
  await s.page.getByRole('button', { name: /View Screenshots/ }).click();
  await s.page.locator('.screenshots-view').waitFor();
  await s.page.locator('.screenshot-card img').first().waitFor();
  return s;
}

test.each([
  {
    name: 'the login overlay',
    open: () => signedOutOverlay({}),
    dialog: 'Login',
    // Modal by the inert page beside it, not by aria-modal, which in WebKitGTK would hide the
    // live regions that announce a failed sign-in.
    modal: null,
  },
  {
    name: 'the permissions wizard, by the title of its page',
    open: async () => {
      const answers = { ...signedOutAnswers(), check_accessibility_permission: { value: false } };
      const s = await openScenario(browser(), options(answers));
      await s.page.getByText('Welcome to Pelto!').waitFor();
      return s;
    },
    dialog: 'Welcome to Pelto!',
    next: async (s: Scenario) => s.page.getByRole('button', { name: 'Get Started' }).click(),
    nextDialog: 'Enable Accessibility Access',
  },
  {
    name: 'the full-size screenshot, by its app and time',
    open: async () => {
      const s = await openScreenshots();
      await s.page.locator('.screenshot-open').first().click();
      return s;
    },
    dialog: async (s: Scenario) => {
      const caption = s.page.locator('.fullsize-caption');
      return `Screenshot: ${await caption.locator('.fullsize-app').textContent()} ${await caption.locator('.fullsize-time').textContent()}`;
    },
  },
])('$name is a modal dialog with a name', async (c) => {
  const s = await c.open();
  try {
    const name = typeof c.dialog === 'string' ? c.dialog : await c.dialog(s);
    expect(name).toMatch(/[A-Za-z]/);
    const dialog = s.page.getByRole('dialog', { name, exact: true });
    await dialog.waitFor();
    expect(await dialog.getAttribute('aria-modal')).toBe(c.modal === undefined ? 'true' : c.modal);
    expect(await s.page.evaluate(() => !!document.querySelector('.header')?.closest('[inert]'))).toBe(true);
    if (c.next) {
      await c.next(s);
      await s.page.getByRole('dialog', { name: c.nextDialog, exact: true }).waitFor();
    }
  } finally {
    await s.close();
  }
});

test('a card opens by a button named by app, title and time, that holds the picture and caption and no other control', async () => {
  const shot = (id: number, title: string) => ({
    analyzed: id === 1,
    app_name: 'Code',
    id,
    is_duplicate: false,
    size_kb: 120,
    timestamp: `2025-03-04T1${id}:00:00+00:00`,
    window_title: title,
  });
  const s = await openScreenshots({ get_recent_screenshots: { value: JSON.stringify([shot(1, 'main.ts'), shot(2, '')]) } });
  try {
    await s.page.locator('.screenshot-card img').nth(1).waitFor();
    const cards = await s.page.locator('.screenshot-card').evaluateAll((all) =>
      all.map((card) => {
        const opener = card.querySelector(':scope > button.screenshot-open');
        return {
          time: card.querySelector('.screenshot-time')?.textContent ?? '',
          hasOpener: !!opener,
          holds: opener ? ['img', '.screenshot-caption', '.screenshot-meta', 'button'].filter((q) => opener.querySelector(q)) : [],
          // Today's look: the opener draws no box of its own.
          box: opener && getComputedStyle(opener).backgroundColor + ' ' + getComputedStyle(opener).borderTopWidth,
          width: opener && Math.round(opener.getBoundingClientRect().width) === Math.round(card.clientWidth),
        };
      }),
    );
    expect(cards.map(({ hasOpener, holds, box, width }) => ({ hasOpener, holds, box, width }))).toEqual([
      { hasOpener: true, holds: ['img', '.screenshot-caption'], box: 'rgba(0, 0, 0, 0) 0px', width: true },
      { hasOpener: true, holds: ['img', '.screenshot-caption'], box: 'rgba(0, 0, 0, 0) 0px', width: true },
    ]);
    const first = s.page.locator('.screenshot-card').first();
    await first.getByRole('button', { name: `Code, main.ts, ${cards[0].time}`, exact: true }).waitFor();
    // An empty title leaves no empty part in the name.
    await s.page.getByRole('button', { name: `Code, ${cards[1].time}`, exact: true }).waitFor();

    // The delete button and the confirmation sit beside the opener, in the card.
    const opener = first.locator('.screenshot-open');
    await tabToOpener(s, '1');
    await s.page.keyboard.press('Tab');
    expect(await focusedMatches(s, '.screenshot-card:first-child > button.screenshot-delete')).toBe(true);
    expect(await s.page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Delete screenshot');
    await s.page.keyboard.press('Enter');
    const confirm = first.getByRole('alertdialog', { name: 'Delete this screenshot?' });
    await confirm.getByRole('button', { name: 'Delete', exact: true }).waitFor();
    await confirm.getByRole('button', { name: 'Cancel', exact: true }).waitFor();
    expect(await opener.locator('.screenshot-confirm').count()).toBe(0);

    // Space on the opener opens the full-size view, as a click on the card does.
    await s.page.keyboard.press('Escape');
    expect(await focusedMatches(s, '.screenshot-card:first-child > .screenshot-open')).toBe(true);
    await s.page.keyboard.press('Space');
    await s.page.locator('.fullsize-overlay').waitFor();
  } finally {
    await s.close();
  }
});

// Deletes the card with `id` through its confirmation, by keyboard.
async function deleteByKeyboard(s: Scenario, id: number) {
  const card = s.page.locator(`.screenshot-card[data-screenshot-id="${id}"]`);
  await tabToOpener(s, String(id));
  await s.page.keyboard.press('Tab');
  await s.page.keyboard.press('Enter');
  await card.getByRole('button', { name: 'Delete', exact: true }).press('Enter');
  await card.waitFor({ state: 'detached' });
}

test.each([
  {
    name: 'a sign-in on the overlay: the main view',
    open: () => signedOutOverlay({}),
    act: async (s: Scenario) => {
      await overlaySignIn(s);
      await s.page.locator('.sync-btn').waitFor();
    },
    focus: 'main.main-content',
  },
  {
    name: 'a sign-in in the header form: the main view',
    open: () => signedOutOverlay({}),
    act: async (s: Scenario) => {
      await headerFormSignIn(s);
      await s.page.locator('.user-email').waitFor();
    },
    focus: 'main.main-content',
  },
  {
    name: 'a failed sign-in on the overlay: the password field',
    open: () => signedOutOverlay({ login_to_supabase: { error: 'Portal error 500' } }),
    act: async (s: Scenario) => {
      await overlaySignIn(s);
      await s.page.locator('.login-error').waitFor();
    },
    focus: '#login-password',
  },
  {
    name: 'a sign-out: where signing in starts',
    open: signedIn(),
    act: async (s: Scenario) => {
      await s.page.locator('.sync-btn + .header-icon-btn').press('Enter');
      await s.page.locator('.header-login-btn').waitFor();
    },
    focus: '.header-login-btn',
  },
  {
    name: 'a deleted card: the next card',
    open: () => openScreenshots(),
    // The card after the second one, as the list shows it before the delete.
    act: async (s: Scenario) => {
      const ids = await s.page.locator('.screenshot-card').evaluateAll((all) => all.map((c) => c.getAttribute('data-screenshot-id')));
      await deleteByKeyboard(s, Number(ids[1]));
      return `.screenshot-card[data-screenshot-id="${ids[2]}"] > .screenshot-open`;
    },
    focus: '',
  },
  {
    name: 'the last card deleted: the one before it',
    open: () => openScreenshots(),
    // The card before the last one, as the list shows it before the delete.
    act: async (s: Scenario) => {
      const ids = await s.page.locator('.screenshot-card').evaluateAll((all) => all.map((c) => c.getAttribute('data-screenshot-id')));
      await deleteByKeyboard(s, Number(ids[ids.length - 1]));
      return `.screenshot-card[data-screenshot-id="${ids[ids.length - 2]}"] > .screenshot-open`;
    },
    focus: '',
  },
  {
    name: 'the only card deleted: the gallery',
    open: async () => {
      const only = { analyzed: false, app_name: 'Code', id: 7, is_duplicate: false, size_kb: 1, timestamp: '2025-03-04T14:00:00+00:00', window_title: 'a' };
      return openScreenshots({ get_recent_screenshots: { value: JSON.stringify([only]) } });
    },
    act: (s: Scenario) => deleteByKeyboard(s, 7),
    focus: '.screenshots-view',
  },
])('the focus after $name, never the body', async (c) => {
  const s = await c.open();
  try {
    const focus = (await c.act(s)) || c.focus;
    await expect.poll(() => focusedMatches(s, focus)).toBe(true);
  } finally {
    await s.close();
  }
});

// In this WebKitGTK a span laid out as a block (a flex or grid item, or display: block) reaches the
// accessibility tree without its text. Every text in these screens sits in an element that keeps it.
test.each([
  {
    name: 'the screenshots view with its counters and cards',
    open: () => openScreenshots(),
    scope: '.screenshots-view',
  },
  { name: 'the login overlay', open: () => signedOutOverlay({}), scope: '.login-overlay' },
  {
    name: 'the header sign-in form with its status',
    open: async () => {
      const s = await signedOutOverlay({ login_to_supabase: { error: 'Login failed: invalid_credentials' } });
      await headerFormSignIn(s);
      await s.page.locator('.mini-login-status').waitFor();
      return s;
    },
    scope: '.mini-login',
  },
  {
    name: 'each page of the permissions wizard',
    open: async () => {
      const answers = { ...signedOutAnswers(), check_accessibility_permission: [{ value: false }, { value: false }, { value: true }] };
      const s = await openScenario(browser(), options(answers));
      await s.page.getByText('Welcome to Pelto!').waitFor();
      return s;
    },
    scope: '.permissions-wizard-overlay',
    // Each later page, reached in turn.
    pages: [
      async (s: Scenario) => {
        await s.page.getByRole('button', { name: 'Get Started' }).click();
        await s.page.getByText('Come back here', { exact: false }).waitFor();
      },
      async (s: Scenario) => {
        await s.page.clock.runFor(2_000);
        await s.page.getByRole('button', { name: 'Continue' }).click();
        await s.page.getByText('Skip For Now').waitFor();
      },
    ],
  },
])('no text of $name is in a span laid out as a block', async (c) => {
  const s = await c.open();
  const blockSpans = () =>
    s.page.evaluate(
      (scope) =>
        [...document.querySelectorAll(`${scope} span`)]
          .filter((e) => [...e.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent?.trim()))
          .filter((e) => !getComputedStyle(e).display.startsWith('inline'))
          .map((e) => `${e.className || 'span'}: ${e.textContent}`),
      c.scope,
    );
  try {
    expect(await blockSpans()).toEqual([]);
    for (const page of c.pages ?? []) {
      await page(s);
      expect(await blockSpans()).toEqual([]);
    }
  } finally {
    await s.close();
  }
});
