// The layout of the real window as a person sees it: every view and state of the page, reached
// the way a person reaches it, at the smallest window size and at a common larger one. In each
// state the same checks run: controls reachable inside the window, no text cut without an
// ellipsis, the colours the window paints behind form controls against their text, and where
// the state has them, tooltips, screenshot cards and the drop-down list. Saves each state's
// screen as build/artifacts/layout-<size>-<state>.png for a person to look at.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import {
  PAGE,
  Processes,
  endProcess,
  isolatedHome,
  openPage,
  requireDesktop,
  startDriver,
  startFakes,
  waitFor,
  within,
} from '../harness/desktop.js';
import { cardFaults, controlContrast, dropDownFaults, inspect, tooltipFaults } from './checks.js';
import { SEEDED, captureScreen, isoDay, lastWeekMonday, pageAtRest, placeWindow, seedWeek, startDisplay, startPortal } from './world.js';

const SIZES = [
  { width: 1100, height: 650 },
  { width: 1440, height: 900 },
];
const STATE_LIMIT = 20_000;

// Text a state may cut without an ellipsis, each with the reason.
const EXCEPTIONS = [
  // The chart library measures label widths in a span it keeps 20000 px above the page.
  { selector: '#recharts_measurement_span', why: 'never shown' },
  // Charts' figures and announcements kept for a screen reader, clipped to nothing on purpose.
  { selector: '.sr-only', why: 'read by assistive technology only' },
];

// ---- what a person does ----

const present = (s, css) => s.executeScript('return !!document.querySelector(arguments[0])', css);
const gone = (s, css) => s.executeScript('return !document.querySelector(arguments[0])', css);

async function click(s, css) {
  const e = await waitFor(async () => (await s.findElements(By.css(css)))[0], css, STATE_LIMIT);
  await e.click();
}

async function clickText(s, tag, text) {
  const xpath = `//${tag}[normalize-space(.)=${JSON.stringify(text)} or starts-with(normalize-space(.), ${JSON.stringify(`${text} `)})]`;
  const e = await waitFor(async () => (await s.findElements(By.xpath(xpath)))[0], `${tag} "${text}"`, STATE_LIMIT);
  await e.click();
}

async function type(s, css, text) {
  const e = await waitFor(async () => (await s.findElements(By.css(css)))[0], css, STATE_LIMIT);
  await e.clear();
  await e.sendKeys(text);
}

const until = (s, what, script, ...args) => waitFor(() => s.executeScript(script, ...args), what, STATE_LIMIT);
const untilPresent = (s, css) => until(s, css, 'return !!document.querySelector(arguments[0])', css);

const trackingOn = (s) =>
  s.executeScript(`
    const row = [...document.querySelectorAll('.switch-row')].find((r) => r.firstElementChild?.textContent === 'Tracking:');
    return row ? row.lastElementChild.textContent === 'On' : null;`);

// The page reads tracking health again when its window gains focus; a person switching back to
// the window does the same.
async function refreshHealth(s, badge) {
  await waitFor(async () => {
    await s.executeScript('window.dispatchEvent(new Event("focus"))');
    return (await present(s, '.tracking-badge')) === badge;
  }, badge ? 'the tracking badge' : 'no tracking badge', STATE_LIMIT);
}

async function setTracking(s, on) {
  if ((await trackingOn(s)) !== on) await clickText(s, 'button', on ? 'Enable Tracking' : 'Disable Tracking');
  await waitFor(async () => (await trackingOn(s)) === on, `tracking ${on ? 'on' : 'off'}`, STATE_LIMIT);
  await refreshHealth(s, !on);
}

// Selects a day of the seeded week in day mode with every view closed.
async function showDay(s, ctx, weekday) {
  await closeViews(s);
  await clickText(s, 'button', 'Today');
  const target = new Date(ctx.monday.getTime() + weekday * 86_400_000);
  const back = Math.round((Date.parse(isoDay(new Date())) - target.getTime()) / 86_400_000);
  for (let i = 0; i < back; i++) await click(s, 'button[aria-label="Previous day"]');
}

async function closeViews(s) {
  const open = await s.findElements(By.css('.view-switch .view-btn.active'));
  for (const b of open) {
    const label = (await b.getText()).trim();
    if (!['Today', 'Day', 'Week'].includes(label)) await b.click();
  }
  if (await present(s, '.settings-btn.active, .settings-view')) await click(s, '.settings-btn');
}

// Opens the screenshots view on the seeded day that holds `count` screenshots.
async function openScreenshots(s, ctx, count) {
  const weekday = Number(Object.entries(SEEDED.screenshots).find(([, n]) => n === count)[0]);
  await showDay(s, ctx, weekday);
  await clickText(s, 'button', 'View Screenshots');
  await until(s, `${count} screenshot cards`, `
    const cards = document.querySelectorAll('.screenshot-card').length;
    return (cards === arguments[0] && (cards > 0 || !!document.querySelector('.screenshots-view .empty-state')))
      && !document.querySelector('.screenshot-loading');`, count);
}

// ---- the states, in the order a person passes through them ----

const STATES = [
  {
    name: 'wizard-welcome',
    scope: '.permissions-wizard-overlay',
    reach: (s) => untilPresent(s, '.permissions-wizard-overlay'),
  },
  {
    name: 'wizard-accessibility',
    scope: '.permissions-wizard-overlay',
    reach: async (s) => {
      await clickText(s, 'button', 'Get Started');
      await untilPresent(s, '.wizard-progress');
    },
  },
  {
    name: 'wizard-accessibility-granted',
    scope: '.permissions-wizard-overlay',
    reach: async (s, ctx) => {
      await ctx.display.startWindowManager();
      ctx.window = await placeWindow(ctx.display, ctx.agent, ctx.size);
      await untilPresent(s, '.wizard-granted');
    },
  },
  {
    name: 'wizard-screen-recording',
    scope: '.permissions-wizard-overlay',
    reach: async (s) => {
      await clickText(s, 'button', 'Continue');
      await untilPresent(s, '.wizard-finish');
    },
  },
  {
    name: 'login-overlay',
    scope: '.login-overlay',
    reach: async (s) => {
      await click(s, '.wizard-finish');
      await until(s, 'the login overlay', 'const e = document.querySelector(".login-overlay"); return !!e && getComputedStyle(e).opacity === "1"');
    },
  },
  {
    name: 'demo',
    reach: async (s) => {
      await click(s, '.login-demo');
      await waitFor(() => gone(s, '.login-overlay'), 'the overlay to go', STATE_LIMIT);
      await waitFor(() => trackingOn(s), 'tracking to start', STATE_LIMIT);
      await refreshHealth(s, false);
    },
  },
  {
    name: 'demo-login-form-badge',
    reach: async (s) => {
      await setTracking(s, false);
      await click(s, '.header-login-btn');
      await untilPresent(s, '.mini-login');
    },
  },
  {
    name: 'demo-login-refused',
    reach: async (s, ctx) => {
      ctx.portal.mode = 'refuse';
      await type(s, '#mini-login-email', 'person@example.com');
      await type(s, '#mini-login-password', 'wrong password');
      await click(s, '.mini-login-submit');
      await until(s, 'the refusal', 'return /401/.test(document.querySelector(".mini-login-status")?.textContent ?? "")');
    },
  },
  {
    name: 'demo-login-network-error',
    reach: async (s, ctx) => {
      ctx.portal.mode = 'drop';
      await click(s, '.mini-login-submit');
      await until(s, 'the network error', `
        const t = document.querySelector(".mini-login-status")?.textContent ?? "";
        return t.startsWith("Login failed") && !/401/.test(t);`);
    },
  },
  {
    name: 'demo-signed-in-status',
    reach: async (s, ctx) => {
      ctx.portal.mode = 'pass';
      await type(s, '#mini-login-password', 'password');
      await click(s, '.mini-login-submit');
      await untilPresent(s, '.sync-btn');
      await click(s, '.sync-btn');
      await until(s, 'the demo status', 'return document.querySelector(".sync-btn")?.textContent.includes("Demo mode")');
    },
  },
  {
    name: 'signed-in',
    reach: async (s) => {
      await click(s, 'button[title="Logout"]');
      await untilPresent(s, '.header-login-btn');
      await s.get(PAGE);
      await untilPresent(s, '.login-overlay');
      await type(s, '#login-email', 'person@example.com');
      await type(s, '#login-password', 'password');
      await click(s, '.login-submit');
      await untilPresent(s, '.sync-btn');
      await waitFor(() => trackingOn(s), 'tracking to start', STATE_LIMIT);
      await refreshHealth(s, false);
    },
  },
  {
    name: 'signed-in-badge',
    reach: (s) => setTracking(s, false),
  },
  {
    name: 'day',
    tooltips: true,
    reach: async (s, ctx) => {
      await setTracking(s, true);
      await showDay(s, ctx, SEEDED.aiDay);
      await untilPresent(s, '.sessions-table tbody tr');
    },
  },
  {
    name: 'week',
    tooltips: true,
    reach: async (s) => {
      await clickText(s, 'button', 'Week');
      await untilPresent(s, '.heatmap-row .heatmap-cell');
      await untilPresent(s, '.recharts-dot');
    },
    after: async (s, ctx) => {
      // The week with a PRODUCTIVITY point pointed at, for a person to look at.
      const dots = await s.findElements(By.css('.productivity-card .recharts-dot'));
      await s.executeScript('arguments[0].scrollIntoView({ block: "center" })', dots[0]);
      await s.actions().move({ origin: dots[dots.length - 1] }).perform();
      await until(s, 'the productivity tooltip', 'return !!document.querySelector(".productivity-hover")');
      await captureScreen(ctx.display, `layout-${ctx.sizeName}-week-productivity-hover`, { ...ctx.window.origin, ...ctx.size });
    },
  },
  {
    name: 'all-activity',
    dropDown: true,
    reach: async (s, ctx) => {
      await showDay(s, ctx, SEEDED.aiDay);
      await clickText(s, 'button', 'All Activity');
      await untilPresent(s, '.activity-body .activity-row select');
    },
  },
  {
    name: 'screenshots-10',
    cards: 10,
    reach: (s, ctx) => openScreenshots(s, ctx, 10),
  },
  {
    name: 'screenshots-40',
    cards: 40,
    reach: (s, ctx) => openScreenshots(s, ctx, 40),
  },
  {
    name: 'screenshot-full-size',
    scope: '.fullsize-overlay',
    reach: async (s) => {
      // Clicked from the page: on a grid that squeezes its cards the picture has no area to click.
      await s.executeScript('document.querySelector(".screenshot-card").click()');
      await until(s, 'the full-size picture', 'const i = document.querySelector(".fullsize-image"); return !!i && i.complete && i.naturalWidth > 0');
    },
  },
  {
    name: 'screenshots-0',
    cards: 0,
    reach: async (s, ctx) => {
      await click(s, '.fullsize-hint');
      await waitFor(() => gone(s, '.fullsize-overlay'), 'the full-size view to close', STATE_LIMIT);
      await openScreenshots(s, ctx, 0);
    },
  },
  {
    name: 'ai-results',
    reach: async (s, ctx) => {
      await showDay(s, ctx, SEEDED.aiDay);
      await clickText(s, 'button', 'AI Analysis');
      await untilPresent(s, '.ai-card');
    },
  },
  {
    name: 'settings',
    reach: async (s) => {
      await closeViews(s);
      await click(s, '.settings-btn');
      await untilPresent(s, '.settings-content');
    },
  },
];

// ---- the run: one agent per size, the states in order ----

const procs = new Processes();
let fakes;
let portal;

before(async () => {
  requireDesktop();
  fakes = await startFakes(procs);
  portal = await startPortal(fakes.PORTAL_URL);
});

after(async () => {
  await procs.stopAll();
  await portal?.close();
});

const painted = (s) =>
  within(
    s.executeAsyncScript('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));'),
    'two drawn frames',
  );

// A state's picture shows what the state draws, whatever came before it: animations that end (a
// wizard page's icon springs in) are let end, and the window is then painted whole. WebKit repaints
// only what changed, and an anti-aliased edge (a card's corner, a score ring) that lies on the
// border of a partial repaint can keep a blend a few levels off; the pictures of two versions of
// the page, or of two runs, would then differ where nothing drawn differs.
async function settled(s) {
  await pageAtRest(s, STATE_LIMIT);
  await s.executeScript('document.documentElement.style.opacity = "0.999"');
  await painted(s);
  await s.executeScript('document.documentElement.style.opacity = ""');
  await painted(s);
}

for (const size of SIZES) {
  const sizeName = `${size.width}x${size.height}`;
  describe(`at ${sizeName}`, () => {
    const ctx = { size, sizeName, portal: null, monday: lastWeekMonday() };
    let session;
    let home;
    let reached = true;

    before(async () => {
      ctx.portal = portal;
      home = isolatedHome();
      await seedWeek(home.env.XDG_DATA_HOME, ctx.monday);
      ctx.display = await startDisplay(procs, `${size.width + 160}x${size.height + 120}`);
      const driver = await startDriver(procs, {
        cwd: home.workDir,
        env: {
          ...home.env,
          DISPLAY: ctx.display.env.DISPLAY,
          XAUTHORITY: ctx.display.env.XAUTHORITY,
          TZ: 'UTC',
          LANG: 'en_US.UTF-8',
          LC_ALL: 'en_US.UTF-8',
          PORTAL_URL: portal.url,
          VITE_PORTAL_URL: portal.url,
          SUPABASE_URL: fakes.SUPABASE_URL,
        },
      });
      ctx.driver = driver;
      session = await openPage(driver);
      [ctx.agent] = driver.agents();
      ctx.window = await placeWindow(ctx.display, ctx.agent, size);
    });

    after(async () => {
      for (const pid of ctx.driver?.agents() ?? []) await endProcess(pid);
      await session?.quit().catch(() => {});
      home?.remove();
    });

    for (const state of STATES) {
      test(state.name, async () => {
        assert.ok(reached, 'an earlier state was not reached');
        reached = false;
        await state.reach(session, ctx);
        reached = true;
        await settled(session);
        const viewport = await session.executeScript('return [window.innerWidth, window.innerHeight]');
        assert.deepEqual(viewport, [size.width, size.height], 'the page fills the window');

        const name = `layout-${sizeName}-${state.name}`;
        const { faults, controls } = await inspect(session, state.scope ?? 'body', EXCEPTIONS);
        const shot = await captureScreen(ctx.display, name, { ...ctx.window.origin, ...size });
        faults.push(...controlContrast(controls, shot, { x: 0, y: 0 }));
        if (state.cards !== undefined) faults.push(...(await cardFaults(session, state.cards)));
        if (state.tooltips) faults.push(...(await tooltipFaults(session, waitFor)));
        if (state.dropDown) {
          const capture = (step) => captureScreen(ctx.display, `${name}-dropdown-${step}`);
          faults.push(...(await dropDownFaults(session, ctx.display, ctx.window, capture)));
        }
        await state.after?.(session, ctx);
        assert.deepEqual(faults, [], `${sizeName} ${state.name}: see ${path.basename(shot.file)}`);
      });
    }
  });
}
