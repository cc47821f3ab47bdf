// The real window driven as a person drives it: keys and clicks through xdotool on a display of
// its own (the page has the keyboard only after a real click into it), the page read through
// WebKitWebDriver. Overlays keep the keyboard, Esc closes or cancels what it should, keyboard focus
// shows on the Settings controls, a person's right-to-left titles show their beginning, long
// words stay inside their AI card, and a start with saved credentials does not wait on a portal
// that never answers. No Enter reaches the login overlay's links: they open a browser. Saves each
// state's screen as build/artifacts/real-input-<state>.png.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import {
  Processes,
  endProcess,
  isolatedHome,
  localDate,
  middayZone,
  openPage,
  requireDesktop,
  seedFixtureDay,
  startDriver,
  startFakes,
  storeFile,
  waitFor,
  within,
} from './harness/desktop.js';
import { changedPixels } from './layout/checks.js';
import { captureScreen, insertRows, pageAtRest, placeWindow, run, screenshotImage, startDisplay, startPortal, storeTime } from './layout/world.js';

const SIZE = { width: 1100, height: 650 };
const STEP_LIMIT = 20_000;
// A key the page never hears within this is a key that went elsewhere: a failure, not a pace.
const KEY_LIMIT = 5_000;
const SIGNED_IN_WITHIN_MS = 10_000;
const EMAIL = 'person@example.com';
const PASSWORD = 'password';

const HEBREW = 'פגישת צוות שבועית: סקירת תוכנית העבודה לרבעון הבא, עדכוני לקוחות ומשימות פתוחות לשבוע הקרוב';
const ARABIC = 'اجتماع الفريق الأسبوعي: مراجعة خطة العمل للربع القادم وتحديثات العملاء والمهام المفتوحة للأسبوع القادم';
const LATIN = 'Quarterly planning board · Tasks for the design review and the release notes draft of the next week';
const TITLES = { Hebrew: HEBREW, Arabic: ARABIC, Latin: LATIN };
const ALPHABET = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789';
const TOKEN = Array.from({ length: 300 }, (_, i) => ALPHABET[(i * 7) % ALPHABET.length]).join('');
const HEX = createHash('sha256').update('a commit').digest('hex');

const { offset, zone } = middayZone();
const today = localDate(offset);
// An instant of today at a local clock time.
const todayAt = (hhmm) => new Date(Date.parse(`${today}T${hhmm}:00Z`) - offset * 3_600_000);

// ---- the seeded day: the titles in the feed, the list and the captions; the long words in AI results ----

const ACTIVITIES = [
  ['08:30', 'Code', 'main.ts — pelto', 1500],
  ['09:00', 'Firefox', LATIN, 1200],
  ['10:00', 'zoom.us', HEBREW, 1500],
  ['10:40', 'Google Chrome', ARABIC, 900],
];

async function seedDay(home) {
  const fixture = path.join(home.root, 'day.json');
  fs.writeFileSync(fixture, JSON.stringify({
    activities: ACTIVITIES.map(([at, app_name, window_title, seconds]) => ({
      at, app_name, window_title, duration_seconds: seconds, focus_duration_seconds: seconds,
    })),
  }));
  seedFixtureDay(home.env.XDG_DATA_HOME, { fixture, day: today, zone });
  const image = await screenshotImage();
  const screenshots = ACTIVITIES.map(([at, app, title], i) => ({
    timestamp: storeTime(todayAt(at)),
    compressed_image: image,
    image_hash: `hash-${i}`,
    file_size_bytes: image.length,
    window_title: title,
    app_name: app,
    is_duplicate: 0,
    sent_to_ai: 0,
  }));
  const context = (id, at, task, text, topics) => ({
    id,
    screenshot_ids: '[1]',
    detected_task: task,
    category: 'Code',
    extracted_text: text,
    topics: JSON.stringify(topics),
    sentiment: 'focused',
    confidence_score: 0.8,
    period_start: storeTime(todayAt(at)),
    period_end: storeTime(new Date(todayAt(at).getTime() + 30 * 60_000)),
    synced_to_cloud: 0,
  });
  await insertRows(storeFile(home.env.XDG_DATA_HOME), {
    screenshots,
    ai_contexts: [
      context('ctx-token', '09:00', TOKEN, `export const key = "${TOKEN}";`, [TOKEN, 'tokens']),
      context('ctx-hex', '10:00', HEX, `commit ${HEX}`, [HEX, 'git']),
    ],
  });
}

// ---- the world: a display of its own, the fake cloud behind a portal the test steers, the agent ----

const procs = new Processes();
let home;
let portal;
let display;
let driver;
let session;
let window;

async function endAgent() {
  for (const pid of driver.agents()) await endProcess(pid);
  await within(session.quit(), 'the session to end', STEP_LIMIT).catch(() => {});
}

before(async () => {
  requireDesktop();
  home = isolatedHome();
  await seedDay(home);
  const fakes = await startFakes(procs);
  portal = await startPortal(fakes.PORTAL_URL);
  // An admin's settings are not locked: every Settings control takes the focus.
  portal.role = 'admin';
  display = await startDisplay(procs, `${SIZE.width + 160}x${SIZE.height + 120}`);
  await display.startWindowManager();
  driver = await startDriver(procs, {
    cwd: home.workDir,
    env: {
      ...home.env,
      DISPLAY: display.env.DISPLAY,
      XAUTHORITY: display.env.XAUTHORITY,
      TZ: zone,
      LANG: 'en_US.UTF-8',
      LC_ALL: 'en_US.UTF-8',
      PORTAL_URL: portal.url,
      VITE_PORTAL_URL: portal.url,
      SUPABASE_URL: fakes.SUPABASE_URL,
    },
  });
  session = await openPage(driver);
  window = await placeWindow(display, driver.agents()[0], SIZE);
});

after(async () => {
  if (driver) await endAgent();
  await procs.stopAll();
  await portal?.close();
  home?.remove();
});

// ---- what a person does, and what the page shows ----

const xdo = (...args) => run('xdotool', args.map(String), { env: display.env });
async function shot(state) {
  await pageAtRest(session, STEP_LIMIT);
  return captureScreen(display, `real-input-${state}`, { ...window.origin, ...SIZE });
}
const until = (what, script, ...args) => waitFor(() => session.executeScript(script, ...args), what, STEP_LIMIT);
const present = (css) => session.executeScript('return !!document.querySelector(arguments[0])', css);
const untilPresent = (css) => until(css, 'return !!document.querySelector(arguments[0])', css);

// An element as a message names it.
const NAME = String.raw`const nameOf = (e) => {
  if (!e || e === document.body) return e ? 'body' : 'nothing';
  const cls = typeof e.className === 'string' && e.className.trim() ? '.' + e.className.trim().split(/\s+/).join('.') : '';
  return e.tagName.toLowerCase() + cls + ' "' + (e.getAttribute('aria-label') || e.textContent || '').trim().slice(0, 30) + '"';
};`;

// Moves the pointer onto the middle of the first element `css` matches (whose text holds `text`
// when given), scrolled into view and not covered, and measures again after the move: a layout
// that moved meanwhile (a header that fills in after a sign-in) is followed.
const MIDDLE = `
  const e = [...document.querySelectorAll(arguments[0])].find((x) => x.textContent.includes(arguments[1]));
  if (!e) return null;
  e.scrollIntoView({ block: 'nearest' });
  const r = e.getBoundingClientRect();
  const x = r.left + r.width / 2;
  const y = r.top + r.height / 2;
  return r.width > 0 && r.height > 0 && e.contains(document.elementFromPoint(x, y)) ? { x: Math.round(x), y: Math.round(y) } : null;`;

async function pointAt(css, text = '') {
  let at = null;
  await waitFor(async () => {
    const now = await session.executeScript(MIDDLE, css, text);
    if (now && at && now.x === at.x && now.y === at.y) return true;
    at = now;
    if (at) await xdo('mousemove', '--sync', window.origin.x + at.x, window.origin.y + at.y);
    return false;
  }, `the pointer on ${css} ${text}`, STEP_LIMIT);
}

async function clickOn(css, text) {
  await pointAt(css, text);
  await xdo('click', 1);
}

// What the page hears: every key's release (logged once the page has acted on it, with where the
// focus is then) and every activation (a click or a change) with its element.
const WATCH = `
  if (!window.__heard) {
    const heard = (window.__heard = []);
    addEventListener('keyup', (e) => {
      const key = e.key;
      setTimeout(() => heard.push({ kind: 'key', key, element: document.activeElement }));
    }, true);
    for (const kind of ['click', 'change']) addEventListener(kind, (e) => heard.push({ kind, element: e.target }), true);
  }
  window.__scope = arguments[0] ? document.querySelector(arguments[0]) : null;
  return window.__heard.length;`;

// For each of `keys` (the names the page gives them), in order: where the focus was once the page
// had acted on it, whether that lies inside the scope, and what it activated outside the scope.
const HEARD = `${NAME}
  const [from, keys] = arguments;
  const heard = window.__heard;
  const inside = (e) => !!window.__scope && window.__scope.contains(e);
  const answers = [];
  let since = from;
  for (let i = from; i < heard.length && answers.length < keys.length; i++) {
    const x = heard[i];
    if (x.kind !== 'key' || x.key !== keys[answers.length]) continue;
    const beneath = heard.slice(since, i).filter((y) => y.kind !== 'key' && !inside(y.element));
    answers.push({ focus: nameOf(x.element), inside: inside(x.element), beneath: beneath.map((y) => y.kind + ' on ' + nameOf(y.element)) });
    since = i + 1;
  }
  return answers;`;

const KEY_NAMES = { Tab: 'Tab', 'shift+Tab': 'Tab', Return: 'Enter', space: ' ', Escape: 'Escape' };

// Presses `keys` (xdotool key names) one after the other and answers for each, once the page has
// acted on it, where the focus is, whether that lies inside `scope`, and what it activated
// outside `scope`. A key the page never hears answers as focus outside the page.
async function press(keys, scope) {
  const from = await session.executeScript(WATCH, scope ?? null);
  await xdo('key', '--delay', 40, ...keys);
  const names = keys.map((k) => KEY_NAMES[k]);
  const read = () => session.executeScript(HEARD, from, names);
  const answers = await waitFor(async () => {
    const heard = await read();
    return heard.length === keys.length ? heard : null;
  }, `the page to hear ${keys.join(' ')}`, KEY_LIMIT).catch(read);
  while (answers.length < keys.length) answers.push({ focus: 'nothing in the page (the key never reached it)', inside: false, beneath: [] });
  return answers;
}

const focused = () => session.executeScript(`${NAME} return nameOf(document.activeElement);`);
const focusIn = (css) => session.executeScript('const e = document.querySelector(arguments[0]); return !!e && e.contains(document.activeElement);', css);

// Tab, then Shift+Tab, each pressed more times than `scope` has stops: every place the focus
// went outside it.
async function walkOut(scope) {
  const stops = await session.executeScript(`
    const scope = document.querySelector(arguments[0]);
    const tabbable = 'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';
    return [...scope.querySelectorAll(tabbable)].filter((e) => e.getClientRects().length > 0).length;`, scope);
  const strays = [];
  for (const key of ['Tab', 'shift+Tab']) {
    const heard = await press(Array(stops + 3).fill(key), scope);
    heard.forEach((h, i) => {
      if (!h.inside) strays.push(`${key} ${i + 1} of ${stops + 3}: ${h.focus}`);
    });
  }
  return strays;
}

const trackingOn = () =>
  session.executeScript(`
    const row = [...document.querySelectorAll('.switch-row')].find((r) => r.firstElementChild?.textContent === 'Tracking:');
    return row ? row.lastElementChild.textContent === 'On' : null;`);

async function closeViews() {
  for (const b of await session.findElements(By.css('.view-switch .view-btn.active'))) {
    if (!['Today', 'Day', 'Week'].includes((await b.getText()).trim())) await b.click();
  }
  if (await present('.settings-card')) await (await session.findElement(By.css('.settings-btn'))).click();
  await until('every view closed', 'return !document.querySelector(".settings-card, .all-activity-view, .screenshots-view, .ai-contexts-view")');
}

async function openView(label, css) {
  await closeViews();
  await clickOn('.view-switch .view-btn', label);
  await untilPresent(css).catch(async (error) => {
    await shot(`not-opened-${label.toLowerCase().replace(/\W+/g, '-')}`).catch(() => {});
    throw error;
  });
}

const openScreenshots = () => openView('View Screenshots', '.screenshot-card img');

async function signedIn() {
  await untilPresent('.sync-btn');
  await waitFor(trackingOn, 'tracking to start', STEP_LIMIT);
}

// ---- the cases, in the order a person meets them ----

test('Tab and Shift+Tab keep the focus in the login overlay, and Esc leaves it open', async () => {
  await until('the login overlay', 'const e = document.querySelector(".login-overlay"); return !!e && getComputedStyle(e).opacity === "1"');
  await clickOn('#login-email');
  await waitFor(() => focusIn('#login-email'), 'the email field to take the focus', STEP_LIMIT);
  const strays = await walkOut('.login-overlay');
  await shot('login-overlay-tab');
  await press(['Escape']);
  assert.deepEqual(strays, [], 'the focus left the login overlay');
  assert.equal(await present('.login-overlay'), true, 'Esc closed the login overlay');
});

test('the full-size screenshot keeps the keyboard: Tab stays in it, Enter and Space act on nothing beneath, Esc closes it', async () => {
  if (!(await present('.sync-btn'))) {
    await (await session.findElement(By.css('#login-email'))).clear();
    await (await session.findElement(By.css('#login-email'))).sendKeys(EMAIL);
    await (await session.findElement(By.css('#login-password'))).sendKeys(PASSWORD);
    await clickOn('.login-submit');
  }
  await signedIn();
  await openScreenshots();
  const open = async () => {
    if (await present('.fullsize-overlay')) return;
    await clickOn('.screenshot-card .screenshot-picture img');
    await until('the full-size picture', 'const i = document.querySelector(".fullsize-image"); return !!i && i.complete && i.naturalWidth > 0');
  };
  const faults = [];
  try {
    await open();
    await shot('fullsize');
    faults.push(...(await walkOut('.fullsize-overlay')));
    // Pressed until the first thing beneath acts: the rest of the run needs the page as it was.
    for (const key of ['Return', 'space']) {
      await open();
      const heard = await press(['Tab', key], '.fullsize-overlay');
      const beneath = heard.flatMap((h) => h.beneath).map((b) => `Tab, ${key}: ${b}`);
      faults.push(...beneath);
      if (beneath.length) break;
    }
    await shot('fullsize-after-keys');
    if (!(await trackingOn())) faults.push('tracking went off');

    await open();
    const card = await session.executeScript('return document.querySelector(".screenshot-card").dataset.screenshotId');
    await press(['Escape']);
    if (await present('.fullsize-overlay')) faults.push('Esc left the full-size screenshot open');
    else if (!(await focusIn(`.screenshot-card[data-screenshot-id="${card}"]`))) faults.push(`after Esc the focus is on ${await focused()}, not the card`);
  } finally {
    if (await present('.fullsize-overlay')) await (await session.findElement(By.css('.fullsize-hint'))).click();
    if (!(await trackingOn())) await clickOn('.sidebar-button', 'Enable Tracking');
  }
  assert.deepEqual(faults, []);
});

test('Esc cancels the screenshot delete confirmation and gives the focus back to its card', async () => {
  await openScreenshots();
  const cards = () => session.executeScript('return [...document.querySelectorAll(".screenshot-card")].map((c) => c.dataset.screenshotId)');
  const before = await cards();
  const scope = `.screenshot-card[data-screenshot-id="${before[0]}"]`;
  await pointAt(scope);
  await clickOn(`${scope} .screenshot-delete`);
  await untilPresent('.screenshot-confirm');
  await shot('delete-confirmation');
  const faults = [];
  try {
    if (!(await focusIn('.confirm-cancel'))) faults.push(`the open confirmation leaves the focus on ${await focused()}, not Cancel`);
    await press(['Escape']);
    if (await present('.screenshot-confirm')) faults.push('Esc left the confirmation open');
    else if (!(await focusIn(scope))) faults.push(`after Esc the focus is on ${await focused()}, not the card`);
  } finally {
    if (await present('.screenshot-confirm')) await (await session.findElement(By.css('.confirm-cancel'))).click();
  }
  assert.deepEqual(await cards(), before, 'a screenshot went');
  assert.deepEqual(faults, []);
});

test('each Settings switch and the idle slider look different focused by Tab than unfocused', async () => {
  await closeViews();
  await clickOn('.settings-btn');
  await untilPresent('.settings-content');
  // A real click on the section heading: the page has the keyboard, nothing holds the focus, and
  // the pointer rests away from the controls.
  await clickOn('.settings-section', 'General Settings');
  const controls = [
    { name: 'the "Auto start on login" switch', focus: 'input[aria-label="Auto start on login"]', box: 'label.switch' },
    { name: 'the idle slider', focus: '.idle-slider', box: '.idle-slider' },
    { name: 'the "Automatic AI Analysis" switch', focus: 'input[aria-label="Automatic AI Analysis"]', box: 'label.switch' },
  ];
  // Each control's box on the screen, a little larger: a focus ring may lie just outside it.
  const boxes = await session.executeScript(`
    return arguments[0].map(({ focus, box }) => {
      const r = document.querySelector(focus).closest(box).getBoundingClientRect();
      return { left: Math.floor(r.left) - 4, top: Math.floor(r.top) - 4, right: Math.ceil(r.right) + 4, bottom: Math.ceil(r.bottom) + 4 };
    });`, controls);
  const idleBefore = await session.executeScript('return document.querySelector(".idle-slider").value');
  const unfocused = await shot('settings');
  const faults = [];
  for (const [i, control] of controls.entries()) {
    let reached = false;
    for (let n = 0; n < 40 && !reached; n++) {
      await press(['Tab']);
      reached = await focusIn(control.focus);
    }
    if (!reached) {
      faults.push(`Tab never reached ${control.name}`);
      continue;
    }
    const name = control.focus.includes('slider') ? 'slider' : control.focus.includes('AI') ? 'ai-switch' : 'autostart-switch';
    const focusedShot = await shot(`settings-focused-${name}`);
    const changed = changedPixels(unfocused, focusedShot, boxes[i]);
    if (changed < 20) faults.push(`${control.name} shows no focus mark (${changed} pixels differ)`);
  }
  assert.equal(await session.executeScript('return document.querySelector(".idle-slider").value'), idleBefore, 'Tab changed the idle threshold');
  assert.deepEqual(faults, []);
});

// Where the first character of `title` lies against its cell (`cell`): both boxes' left and
// right edges, or null while no such cell shows.
const FIRST_CHARACTER = `
  const [cellCss, title] = arguments;
  const cell = [...document.querySelectorAll(cellCss)].find((e) => e.textContent.includes(title));
  if (!cell) return null;
  cell.scrollIntoView({ block: 'nearest' });
  const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
  let node = walker.nextNode();
  while (node && node.data.trim() === '') node = walker.nextNode();
  const start = node.data.search(/\\S/);
  const range = document.createRange();
  range.setStart(node, start);
  range.setEnd(node, start + 1);
  const c = range.getBoundingClientRect();
  const box = cell.getBoundingClientRect();
  return { character: [c.left, c.right], cell: [box.left, box.right] };`;

test('the first character of a Hebrew and of an Arabic title lies inside its cell in the feed, the list and a caption', async () => {
  const places = [
    { name: 'ACTIVITY feed', cell: '.feed-title', open: () => closeViews().then(() => clickOn('.view-switch .view-btn', 'Today')) },
    { name: 'all-activity list', cell: '.activity-title', open: () => openView('All Activity', '.activity-body .activity-row') },
    { name: 'screenshot caption', cell: '.screenshot-title', open: openScreenshots },
  ];
  const faults = [];
  for (const place of places) {
    await place.open();
    await until(`the titles in the ${place.name}`, FIRST_CHARACTER, place.cell, HEBREW);
    await shot(`rtl-${place.cell.slice(1)}`);
    for (const [script, title] of Object.entries(TITLES)) {
      const at = await session.executeScript(FIRST_CHARACTER, place.cell, title);
      const [left, right] = at.character;
      if (!(right > left && left >= at.cell[0] - 0.5 && right <= at.cell[1] + 0.5)) {
        faults.push(`${place.name}: the ${script} title's first character lies at x ${left.toFixed(0)}..${right.toFixed(0)}, its cell at ${at.cell[0].toFixed(0)}..${at.cell[1].toFixed(0)}`);
      }
    }
  }
  assert.deepEqual(faults, []);
});

test('a 300-character token and a 64-character hex string stay inside their AI card and the list does not scroll sideways', async () => {
  await openView('AI Analysis', '.ai-card[data-context-id="ctx-hex"]');
  await shot('ai-long-words');
  const faults = await session.executeScript(`
    const faults = [];
    for (const id of arguments[0]) {
      const card = document.querySelector('.ai-card[data-context-id="' + id + '"]');
      const box = card.getBoundingClientRect();
      const badge = card.querySelector('.sync-badge').getBoundingClientRect();
      const walker = document.createTreeWalker(card, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const range = document.createRange();
        range.selectNodeContents(node);
        const where = node.parentElement.className + ' "' + node.data.slice(0, 20) + '..."';
        for (const r of range.getClientRects()) {
          if (r.width === 0) continue;
          if (r.left < box.left - 0.5 || r.right > box.right + 0.5) {
            faults.push(id + ': ' + where + ' runs to x ' + Math.round(r.left) + '..' + Math.round(r.right) + ', the card is ' + Math.round(box.left) + '..' + Math.round(box.right));
            break;
          }
          if (!node.parentElement.closest('.sync-badge') && r.right > badge.left && r.left < badge.right && r.bottom > badge.top && r.top < badge.bottom) {
            faults.push(id + ': ' + where + ' runs under the sync badge');
            break;
          }
        }
      }
    }
    for (const e of [document.querySelector('.ai-list'), document.scrollingElement]) {
      if (e.scrollWidth > e.clientWidth) faults.push((e.className || e.tagName) + ' scrolls sideways: ' + e.scrollWidth + ' > ' + e.clientWidth);
    }
    return faults;`, ['ctx-token', 'ctx-hex']);
  assert.deepEqual(faults, []);
});

test('Esc cancels the header sign-in form and gives the focus back to "Login"', async () => {
  await closeViews();
  await clickOn('button[title="Logout"]');
  await untilPresent('.header-login-btn');
  await clickOn('.header-login-btn');
  await clickOn('#mini-login-email');
  await waitFor(() => focusIn('#mini-login-email'), 'the email field to take the focus', STEP_LIMIT);
  await shot('header-sign-in');
  const faults = [];
  try {
    await press(['Escape']);
    if (await present('.mini-login')) faults.push('Esc left the sign-in form open');
    else if (!(await focusIn('.header-login-btn'))) faults.push(`after Esc the focus is on ${await focused()}, not "Login"`);
  } finally {
    if (await present('.mini-login-cancel')) await (await session.findElement(By.css('.mini-login-cancel'))).click();
  }
  assert.deepEqual(faults, []);
});

test('a start with saved credentials on a portal that never answers shows the signed-in page within 10 s', async (t) => {
  // Signed in the way the header's form signs in: the credentials are saved as it saves them.
  await clickOn('.header-login-btn');
  await (await session.findElement(By.css('#mini-login-email'))).clear();
  await (await session.findElement(By.css('#mini-login-email'))).sendKeys(EMAIL);
  await (await session.findElement(By.css('#mini-login-password'))).sendKeys(PASSWORD);
  await clickOn('.mini-login-submit');
  await untilPresent('.sync-btn');
  await endAgent();

  portal.mode = 'silent';
  session = await openPage(driver);
  // Milliseconds since the page started loading, once it shows the signed-in header and the
  // day's activities; null once the bound has passed without them.
  const shownAt = await waitFor(
    () => session.executeScript(`
      const signedIn = !document.querySelector('.loading-screen') && document.querySelector('.user-email')?.textContent === arguments[0];
      if (signedIn && document.querySelector('.feed-row')) return { at: performance.now() };
      return performance.now() > arguments[1] ? { at: null } : null;`, EMAIL, SIGNED_IN_WITHIN_MS),
    'the signed-in page or the bound',
  );
  window = await placeWindow(display, driver.agents()[0], SIZE);
  await shot('silent-portal-start');
  if (shownAt.at !== null) t.diagnostic(`the signed-in page showed ${Math.round(shownAt.at)} ms after the page started`);
  assert.ok(shownAt.at !== null, `no signed-in page ${SIGNED_IN_WITHIN_MS} ms after the start on a portal that never answers`);
});
