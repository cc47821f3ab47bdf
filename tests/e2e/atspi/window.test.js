// The real window as a screen reader gets it through AT-SPI: the agent runs with its toolkit's
// accessibility bridge on, on an accessibility bus of the test's own, and a reader (reader.py)
// reads the tree and hears the events a screen reader hears. Each view and overlay, reached the
// way a person reaches it, is checked for its texts in reading order, its pressed toggles, the
// names of what takes the focus, and the changes it announces; real keys (xdotool, after a real
// click) check the keyboard's reach. Saves each state's tree as build/artifacts/atspi-<state>.json.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import {
  Processes,
  buildDir,
  endProcess,
  isolatedHome,
  openPage,
  requireDesktop,
  startDriver,
  startFakes,
  storeFile,
  waitFor,
} from '../harness/desktop.js';
import { SEEDED, insertRows, isoDay, lastWeekMonday, placeWindow, run, seedWeek, startDisplay, startPortal, storeTime } from '../layout/world.js';
import { startAccessibilityBus, startReader } from './accessibility.js';
import { describe, documentOf, find, findAll, has, missingInOrder, readingText, squash } from './tree.js';

const SIZE = { width: 1100, height: 650 };
const STEP_LIMIT = 20_000;
// An announcement not heard within this was not made.
const EVENT_LIMIT = 10_000;
const EMAIL = 'person@example.com';

// ---- the world: a display, the fake cloud behind a portal that can refuse a sign-in and fail a
// sync, the accessibility bus, the reader, and the agent ----

const procs = new Processes();
const monday = lastWeekMonday();
let home;
let portal;
let display;
let driver;
let session;
let reader;
let bus;
let window;

before(async () => {
  requireDesktop();
  bus = await startAccessibilityBus(procs);
  reader = startReader(procs, bus.configHome);
  home = isolatedHome({ accessibility: true });
  await seedWeek(home.env.XDG_DATA_HOME, monday);
  const fakes = await startFakes(procs);
  portal = await startPortal(fakes.PORTAL_URL);
  portal.failSync = true;
  // Without a window manager the agent's start finds no active-window support and shows its
  // permissions wizard, one of the dialogs checked here.
  display = await startDisplay(procs, `${SIZE.width + 160}x${SIZE.height + 120}`);
  driver = await startDriver(procs, {
    cwd: home.workDir,
    env: {
      ...home.env,
      DISPLAY: display.env.DISPLAY,
      XAUTHORITY: display.env.XAUTHORITY,
      TZ: 'UTC',
      LANG: 'en_US.UTF-8',
      LC_ALL: 'en_US.UTF-8',
      PORTAL_URL: portal.url,
      VITE_PORTAL_URL: portal.url,
      SUPABASE_URL: fakes.SUPABASE_URL,
    },
  });
  session = await openPage(driver);
  await reader.request('app', { pid: driver.agents()[0], limit_ms: STEP_LIMIT });
});

after(async () => {
  for (const pid of driver?.agents() ?? []) await endProcess(pid);
  await session?.quit().catch(() => {});
  await bus?.stop();
  await procs.stopAll();
  await portal?.close();
  home?.remove();
});

// ---- what a person does ----

const xdo = (...args) => run('xdotool', args.map(String), { env: display.env });
const present = (css) => session.executeScript('return !!document.querySelector(arguments[0])', css);
const gone = (css) => session.executeScript('return !document.querySelector(arguments[0])', css);
const until = (what, script, ...args) => waitFor(() => session.executeScript(script, ...args), what, STEP_LIMIT);
const untilPresent = (css) => until(css, 'return !!document.querySelector(arguments[0])', css);

async function click(css) {
  const e = await waitFor(async () => (await session.findElements(By.css(css)))[0], css, STEP_LIMIT);
  await e.click();
}

async function clickText(tag, text) {
  const xpath = `//${tag}[normalize-space(.)=${JSON.stringify(text)} or starts-with(normalize-space(.), ${JSON.stringify(`${text} `)})]`;
  const e = await waitFor(async () => (await session.findElements(By.xpath(xpath)))[0], `${tag} "${text}"`, STEP_LIMIT);
  await e.click();
}

async function type(css, text) {
  const e = await waitFor(async () => (await session.findElements(By.css(css)))[0], css, STEP_LIMIT);
  await e.clear();
  await e.sendKeys(text);
}

// The real pointer (xdotool) on the middle of the first element `css` matches, once it is in view.
async function pointAt(css) {
  const at = await until(`${css} in view`, `
    const e = document.querySelector(arguments[0]);
    if (!e) return null;
    e.scrollIntoView({ block: 'nearest' });
    const r = e.getBoundingClientRect();
    const x = r.left + r.width / 2, y = r.top + r.height / 2;
    return r.width > 0 && e.contains(document.elementFromPoint(x, y)) ? { x: Math.round(x), y: Math.round(y) } : null;`, css);
  await xdo('mousemove', '--sync', window.origin.x + at.x, window.origin.y + at.y);
}

async function realClick(css) {
  await pointAt(css);
  await xdo('click', 1);
}

const trackingOn = () =>
  session.executeScript(`
    const row = [...document.querySelectorAll('.switch-row')].find((r) => r.firstElementChild?.textContent === 'Tracking:');
    return row ? row.lastElementChild.textContent === 'On' : null;`);

async function closeViews() {
  for (const b of await session.findElements(By.css('.view-switch .view-btn.active'))) {
    if (!['Today', 'Day', 'Week'].includes((await b.getText()).trim())) await b.click();
  }
  if (await present('.settings-content')) await click('.settings-btn');
  await until('every view closed', 'return !document.querySelector(".settings-content, .all-activity-view, .screenshots-view, .ai-contexts-view")');
}

// A day of the seeded week in day mode, every view closed.
async function showDay(weekday) {
  await closeViews();
  await clickText('button', 'Today');
  const back = Math.round((Date.parse(isoDay(new Date())) - (monday.getTime() + weekday * 86_400_000)) / 86_400_000);
  for (let i = 0; i < back; i++) await click('.header-left button:first-child');
  await untilPresent('.feed-row');
}

// ---- what a screen reader gets ----

let saved = 0;
// The agent's page as the reader sees it, saved for a person to look at.
async function page(state) {
  const { tree } = await reader.request('tree');
  fs.mkdirSync(path.join(buildDir, 'artifacts'), { recursive: true });
  fs.writeFileSync(path.join(buildDir, 'artifacts', `atspi-${String(++saved).padStart(2, '0')}-${state}.json`), JSON.stringify(tree, null, 1));
  return documentOf(tree);
}

// The texts a person sees in `scope`, in document order, each run of adjacent text nodes as one
// text ("72" and "%" rendered apart read as "72%"). A control's text is left to the check of its
// name: a screen reader speaks a control by its name.
const VISIBLE_TEXTS = `
  const scope = document.querySelector(arguments[0]);
  const out = [];
  let previous = null;
  const walker = document.createTreeWalker(scope, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const text = n.data.replace(/\\s+/g, ' ').trim();
    const e = n.parentElement;
    if (!text || !e || e.closest('svg, .sr-only, [aria-hidden="true"], #recharts_measurement_span, button, select, option, a[href], [role="button"]')) continue;
    const style = getComputedStyle(e);
    if (style.visibility !== 'visible' || Number(style.opacity) === 0) continue;
    const range = document.createRange();
    range.selectNodeContents(n);
    if (![...range.getClientRects()].some((r) => r.width > 0 && r.height > 0)) continue;
    let sibling = n.previousSibling;
    let gap = '';
    while (sibling && sibling.nodeType === Node.TEXT_NODE && sibling.data.trim() === '') {
      gap = ' ';
      sibling = sibling.previousSibling;
    }
    if (previous && sibling === previous) out[out.length - 1] += gap + n.data.replace(/\\s+/g, ' ');
    else out.push(n.data.replace(/\\s+/g, ' '));
    previous = n;
  }
  return out;`;

// The visible texts that do not reach the tree's text in reading order.
async function textsMissing(doc, scope = 'body') {
  const texts = await session.executeScript(VISIBLE_TEXTS, scope);
  return missingInOrder(readingText(doc), texts);
}

const hasLetter = (text) => /\p{L}/u.test(text ?? '');
const focusable = (doc) => findAll(doc, (n) => has(n, 'focusable') && n.role !== 'document web');

// The names the DOM's buttons drawn active carry (their label, else their text).
const activeButtons = () =>
  session.executeScript(`
    return [...document.querySelectorAll('button.active')].filter((b) => b.getClientRects().length > 0)
      .map((b) => (b.getAttribute('aria-label') || b.textContent).replace(/\\s+/g, ' ').trim());`);

const pressedOrCurrent = (doc) =>
  findAll(doc, (n) => has(n, 'pressed') || (n.attrs.current && n.attrs.current !== 'false')).map((n) => squash(n.name));

// ---- the states, in the order a person passes through them ----

// A state is reached by `reach` and then checked by `checks`, which answers its faults; a state
// not reached stops the run, a fault found does not.
let reached = true;
function state(name, reach, checks) {
  test(name, async () => {
    assert.ok(reached, 'an earlier state was not reached');
    reached = false;
    await reach();
    reached = true;
    assert.deepEqual(await checks(), []);
  });
}

// Listens for what the page announces, does `action`, and answers the faults: none when a live
// region or alert the tree held before the action raised an event and its text then holds
// `message` (a text, or a function answering it once the action is over).
async function announced(action, message) {
  const said = typeof message === 'function' ? message : () => message;
  const isRegion = (n) =>
    ['polite', 'assertive'].includes(n.attrs['container-live'] ?? n.attrs.live) || ['alert', 'notification'].includes(n.role);
  const regions = new Set(findAll(await page('before-announcement'), isRegion).map((n) => n.id));
  await reader.request('listen', { types: ['object:children-changed', 'object:text-changed', 'object:announcement'] });
  await action();
  let events = [];
  const heard = await waitFor(async () => {
    ({ events } = await reader.request('events'));
    if (!events.some((e) => e.source && [e.source.id, ...e.ancestors].some((id) => regions.has(id)))) return null;
    return find(await page('announced'), (n) => regions.has(n.id) && readingText(n).includes(said()));
  }, 'an announcement', EVENT_LIMIT).catch(() => null);
  if (heard) return [];
  const seen = events.slice(0, 8).map((e) => `${e.type} on ${e.source ? describe(e.source) : e.error}`);
  return [`"${said()}" came from no live region or alert that was in the tree before (${regions.size} there); events heard: ${seen.join('; ') || 'none'}`];
}

// The object the tree says has the focus, as a fault unless it is one inside the page.
async function focusFaults(after) {
  // The document keeps its focused state while an object in it has the focus.
  const focused = findAll(await page(`focus-after-${after.replace(/\W+/g, '-')}`), (n) => has(n, 'focused')).at(-1);
  return focused && focused.role !== 'document web' ? [] : [`after ${after} the focus is on ${focused ? describe(focused) : 'nothing in the page'}`];
}

// The faults of the names in `doc`: a focusable object without a letter in its name, a name of
// `expected` that no object carries (a pager's disabled button takes no focus, yet is read), and
// dialogs without a name.
function nameFaults(doc, expected) {
  // The engine draws a time field's parts (hour, minutes, AM/PM) as spin buttons of its own and
  // names all but the last; the page names the field itself, which a screen reader speaks first.
  const parts = new Set(findAll(doc, (n) => n.role === 'entry' && hasLetter(n.name))
    .flatMap((field) => findAll(field, (n) => n.role === 'spin button')).map((n) => n.id));
  const faults = focusable(doc).filter((n) => !hasLetter(n.name) && !parts.has(n.id)).map((n) => `focusable without a name: ${describe(n)}`);
  const names = new Set(findAll(doc, (n) => n.name).map((n) => n.name));
  faults.push(...expected.filter((name) => !names.has(name)).map((name) => `no object named "${name}"`));
  faults.push(...findAll(doc, (n) => n.role === 'dialog' && !hasLetter(n.name)).map((n) => `a dialog without a name: ${describe(n)}`));
  return faults;
}

state('the permissions wizard', () => untilPresent('.permissions-wizard-overlay'), async () => {
  const doc = await page('wizard');
  const faults = nameFaults(doc, []);
  if (!find(doc, (n) => n.role === 'dialog')) faults.push('no dialog in the tree while the wizard shows');
  return faults;
});

state('the login overlay', async () => {
  await clickText('button', 'Get Started');
  await untilPresent('.wizard-progress');
  await display.startWindowManager();
  window = await placeWindow(display, driver.agents()[0], SIZE);
  await untilPresent('.wizard-granted');
  await clickText('button', 'Continue');
  await untilPresent('.wizard-finish');
  await click('.wizard-finish');
  await until('the login overlay', 'const e = document.querySelector(".login-overlay"); return !!e && getComputedStyle(e).opacity === "1"');
}, async () => {
  const doc = await page('login');
  const faults = nameFaults(doc, ['Login']);
  const dialogs = findAll(doc, (n) => n.role === 'dialog').map((n) => n.name);
  if (!dialogs.includes('Login')) faults.push(`no dialog named "Login": dialogs ${JSON.stringify(dialogs)}`);
  faults.push(...(await textsMissing(doc, '.login-overlay')).map((t) => `visible text missing from the tree: ${t}`));
  return faults;
});

state('a refused sign-in in the overlay', async () => {
  portal.mode = 'refuse';
  await type('#login-email', EMAIL);
  await type('#login-password', 'wrong password');
}, async () => {
  try {
    // The overlay's visible failure text, whatever the portal's refusal makes of it.
    const shown = async () => {
      await untilPresent('.login-error');
      return squash(await session.executeScript('return document.querySelector(".login-error").textContent'));
    };
    let message = '';
    const faults = await announced(async () => {
      await click('.login-submit');
      message = await shown();
    }, () => message);
    return faults;
  } finally {
    portal.mode = 'pass';
  }
});

state('signed in', async () => {
  await type('#login-password', 'password');
  await click('.login-submit');
  await untilPresent('.sync-btn');
  await waitFor(trackingOn, 'tracking to start', STEP_LIMIT);
}, () => focusFaults('a sign-in'));

// Per view: how to reach it, and the names its symbol-only controls and scroll areas carry.
const VIEWS = [
  {
    name: 'day',
    reach: () => showDay(SEEDED.aiDay),
    names: ['Previous day', 'Next day', 'Sync', 'Logout', 'Settings', 'Day dashboard', 'Summary'],
  },
  {
    name: 'week',
    reach: async () => {
      await clickText('button', 'Week');
      await untilPresent('.heatmap-row .heatmap-cell');
    },
    names: ['Previous week', 'Next week', 'Sync', 'Logout', 'Settings', 'Productivity chart', 'Summary'],
  },
  {
    name: 'all-activity',
    reach: async () => {
      await showDay(SEEDED.aiDay);
      await clickText('button', 'All Activity');
      await untilPresent('.activity-body .activity-row select');
    },
    names: ['Previous day', 'Next day', 'First page', 'Previous page', 'Next page', 'Last page', 'Summary'],
  },
  {
    name: 'screenshots',
    reach: async () => {
      await showDay(SEEDED.aiDay);
      await clickText('button', 'View Screenshots');
      await untilPresent('.screenshot-card img');
    },
    names: ['Previous day', 'Next day', 'Summary'],
  },
  {
    name: 'ai-results',
    reach: async () => {
      await showDay(SEEDED.aiDay);
      await clickText('button', 'AI Analysis');
      await untilPresent('.ai-card');
    },
    names: ['Previous day', 'Next day', 'AI Analysis results', 'Summary'],
  },
  {
    name: 'settings',
    reach: async () => {
      await closeViews();
      await click('.settings-btn');
      await untilPresent('.settings-content');
    },
    names: ['Settings', 'Summary'],
  },
];

for (const view of VIEWS) {
  state(`${view.name}: texts in reading order, pressed toggles, names`, view.reach, async () => {
    const doc = await page(view.name);
    const faults = (await textsMissing(doc)).map((t) => `visible text missing from the tree: ${t}`);
    const active = (await activeButtons()).sort();
    const pressed = pressedOrCurrent(doc).sort();
    if (JSON.stringify(active) !== JSON.stringify(pressed)) {
      faults.push(`buttons drawn active ${JSON.stringify(active)}, pressed or current in the tree ${JSON.stringify(pressed)}`);
    }
    const expected = [...view.names];
    if (view.name === 'all-activity') {
      const apps = await session.executeScript(
        'return [...document.querySelectorAll(".activity-body .activity-row .activity-app")].map((a) => a.textContent.trim())');
      expected.push(...apps.map((app) => `Category for ${app}`));
    }
    faults.push(...nameFaults(doc, expected));
    return faults;
  });
}

// The seeded day's TIMELINE: the 08:00 hour holds only Slack's five minutes (Communication),
// which a sighted person reads from that hour's column.
state('a chart\'s hidden table holds a seeded figure', () => showDay(SEEDED.aiDay), async () => {
  const doc = await page('timeline');
  // The engine leaves the card's box out of the tree: the table is known by its name (its caption).
  const tables = findAll(doc, (n) => n.role === 'table' && (/^timeline$/i.test(n.name) || /^timeline\b/i.test(readingText(n))));
  const rows = tables.flatMap((t) => findAll(t, (n) => n.role === 'table row' && missingInOrder(readingText(n), ['Communication 5m']).length === 0));
  return rows.length ? [] : [`no row of the TIMELINE's table holds the 08:00 hour's "Communication 5m" (${tables.length} tables named TIMELINE)`];
});

state('a screenshot card and its delete confirmation', async () => {
  await showDay(SEEDED.aiDay);
  await clickText('button', 'View Screenshots');
  await untilPresent('.screenshot-card img');
  // The × shows while the pointer is on its card.
  await pointAt('.screenshot-card');
  await untilPresent('.screenshot-card .screenshot-delete');
}, async () => {
  const faults = [];
  const doc = await page('card');
  const cards = await session.executeScript('return [...document.querySelectorAll(".screenshot-card")].map((c) => c.querySelector(".screenshot-app")?.textContent.trim())');
  const openers = findAll(doc, (n) => n.role === 'push button' && cards.some((app) => app && n.name.startsWith(`${app}, `)));
  if (openers.length !== cards.length) faults.push(`${cards.length} cards, ${openers.length} buttons named "<app>, ..." that open one`);
  if (!find(doc, (n) => n.role === 'push button' && n.name === 'Delete screenshot')) faults.push('no button "Delete screenshot" in the tree');
  await click('.screenshot-card .screenshot-delete');
  await untilPresent('.screenshot-confirm');
  const confirm = await page('delete-confirmation');
  for (const name of ['Delete', 'Cancel']) {
    if (!find(confirm, (n) => n.role === 'push button' && n.name === name)) faults.push(`no button "${name}" in the confirmation's tree`);
  }
  return faults;
});

state('a screenshot deleted', async () => {
  const before = await session.executeScript('return document.querySelectorAll(".screenshot-card").length');
  await click('.screenshot-confirm .confirm-delete, .screenshot-confirm button:not(.confirm-cancel)');
  await until('the card to go', 'return document.querySelectorAll(".screenshot-card").length === arguments[0] - 1', before);
}, () => focusFaults('a delete'));

state('the full-size screenshot', async () => {
  await session.executeScript('(document.querySelector(".screenshot-open") ?? document.querySelector(".screenshot-card")).click()');
  await until('the full-size picture', 'const i = document.querySelector(".fullsize-image"); return !!i && i.complete && i.naturalWidth > 0');
}, async () => {
  const dialogs = findAll(await page('full-size'), (n) => n.role === 'dialog');
  return dialogs.some((n) => hasLetter(n.name)) ? [] : [`no named dialog: ${JSON.stringify(dialogs.map(describe))}`];
});

state('tracking switched off', async () => {
  await click('.fullsize-hint');
  await waitFor(() => gone('.fullsize-overlay'), 'the full-size view to close', STEP_LIMIT);
  await showDay(SEEDED.aiDay);
}, async () => {
  const faults = await announced(() => clickText('button', 'Disable Tracking'), 'Tracking off');
  await waitFor(async () => (await trackingOn()) === false, 'tracking off', STEP_LIMIT);
  await clickText('button', 'Enable Tracking');
  await waitFor(trackingOn, 'tracking on', STEP_LIMIT);
  return faults;
});

state('a failed sync', async () => {
  await untilPresent('.sync-btn');
  // A record waiting to be sent: a sync with nothing to send succeeds without asking the portal.
  const start = new Date(monday.getTime() + SEEDED.aiDay * 86_400_000 + 17 * 3_600_000);
  await insertRows(storeFile(home.env.XDG_DATA_HOME), {
    ai_contexts: [{
      id: 'ctx-unsent', screenshot_ids: '[1]', detected_task: 'Writing the release notes', category: 'Code',
      extracted_text: 'notes', topics: '["release"]', sentiment: 'focused', confidence_score: 0.9,
      period_start: storeTime(start), period_end: storeTime(new Date(start.getTime() + 30 * 60_000)), synced_to_cloud: 0,
    }],
  });
}, async () => {
  const faults = [];
  // The button shows "✗ Failed" for a few seconds only: its name is read while it does.
  faults.push(...(await announced(async () => {
    await click('.sync-btn');
    await until('the sync button to show the failure', 'return document.querySelector(".sync-btn")?.textContent.includes("Failed")');
    const doc = await page('sync-failed');
    const shows = await session.executeScript('return document.querySelector(".sync-btn")?.textContent.includes("Failed")');
    if (shows && !find(doc, (n) => n.role === 'push button' && n.name === 'Sync failed')) faults.push('no button named "Sync failed" while it shows "✗ Failed"');
  }, 'Sync failed')));
  return faults;
});

// The element that scrolls for `css`: itself or its nearest ancestor that scrolls; `focused`
// tells whether the keyboard's focus lies on it or inside it.
const SCROLLER = `
  let e = document.querySelector(arguments[0]);
  while (e && !(e.scrollHeight > e.clientHeight + 1 && /auto|scroll/.test(getComputedStyle(e).overflowY))) e = e.parentElement;
  return e ? { top: e.scrollTop, end: e.scrollHeight - e.clientHeight, focused: e.contains(document.activeElement) } : null;`;
// Where the focus is, as a path of child indexes from the document.
const FOCUS = `
  const path = [];
  for (let e = document.activeElement; e && e.parentElement; e = e.parentElement) path.unshift([...e.parentElement.children].indexOf(e));
  return path.join('.');`;
// Tab stops a person passes at most before reaching an area.
const TAB_LIMIT = 60;

// The three areas that scroll, each with a view that shows it. A person gives the page the
// keyboard by a click on the date, reaches the area by Tab and presses PageDown.
const AREAS = [
  { name: 'the day dashboard', view: () => showDay(SEEDED.aiDay), css: '.day-dashboard' },
  { name: 'the sidebar', view: () => showDay(SEEDED.aiDay), css: '.sidebar' },
  {
    name: 'the AI results list',
    view: async () => {
      await showDay(SEEDED.aiDay);
      await clickText('button', 'AI Analysis');
      await untilPresent('.ai-card');
    },
    css: '.ai-list',
  },
];

for (const area of AREAS) {
  state(`PageDown reaches the end of ${area.name}`, area.view, async () => {
    const start = await session.executeScript(SCROLLER, area.css);
    if (!start) return [`${area.name} does not scroll at ${SIZE.width}×${SIZE.height}`];
    await realClick('.period-label');
    let tabs = 0;
    while (!(await session.executeScript(SCROLLER, area.css)).focused && tabs < TAB_LIMIT) {
      const before = await session.executeScript(FOCUS);
      await xdo('key', 'Tab');
      tabs++;
      // The next Tab waits until the page has moved the focus.
      await waitFor(async () => (await session.executeScript(FOCUS)) !== before, 'the focus to move', 2_000).catch(() => {});
    }
    if (tabs === TAB_LIMIT) return [`${TAB_LIMIT} Tab presses never reached ${area.name}`];
    const presses = Math.ceil(start.end / 100) + 2;
    await xdo('key', '--delay', 60, ...Array(presses).fill('Next'));
    const end = await waitFor(async () => {
      const now = await session.executeScript(SCROLLER, area.css);
      return now.top >= now.end - 1 ? now : null;
    }, `${area.name} to scroll to its end`, 5_000).catch(() => session.executeScript(SCROLLER, area.css));
    return end.top >= end.end - 1 ? [] : [`${presses} PageDown left ${area.name} at ${end.top} of ${end.end}`];
  });
}

state('a TOP APPS tooltip and a view switch by keyboard', () => showDay(SEEDED.aiDay), async () => {
  // The page has the keyboard after a real click; the pointer then rests on a TOP APPS row.
  await realClick('.top-apps-card .card-title');
  await session.executeScript('[...document.querySelectorAll(".view-switch .view-btn")].find((b) => b.textContent.trim() === "All Activity").focus()');
  await pointAt('.top-app');
  await untilPresent('.custom-tooltip');
  await xdo('key', 'Return');
  await untilPresent('.all-activity-view');
  const shown = await session.executeScript('return [...document.querySelectorAll(".custom-tooltip")].filter((t) => t.getClientRects().length > 0).length');
  return shown ? [`${shown} tooltip still shows after the view switched`] : [];
});

state('signed out', async () => {
  await closeViews();
  await click('button[title="Logout"], button[aria-label="Logout"]');
  await untilPresent('.header-login-btn, .login-overlay');
}, () => focusFaults('a sign-out'));
