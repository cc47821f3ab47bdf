// The day dashboard in the real window against the built page in Chromium: the agent's store is
// seeded with the shared fixture day on yesterday's date, both engines show yesterday in demo
// mode, and every figure of the day must read the same in both. Saves
// build/artifacts/real-window-day.png for a person to look at.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, test } from 'node:test';
import {
  Processes,
  invokeInPage,
  isolatedHome,
  localDate,
  middayZone,
  openPage,
  requireDesktop,
  screenshot,
  seedFixtureDay,
  sourceDir,
  startDriver,
  startFakes,
  waitFor,
  waitForPaint,
} from './harness/desktop.js';

const MARKUP = '<img src=x onerror="window.__hit=1">';
const procs = new Processes();
let home;
let session;
let browser;

// A complete configuration whose environment is "demo".
function demoConfig() {
  return {
    app: { name: 'Pelto Desktop', version: '0.1.0', environment: 'demo' },
    features: {
      screenshots: { enabled: true, autoEnable: false, interval_seconds: 60, compression_quality: 80, perceptual_hashing: true },
      ai_analysis: { enabled: true, autoEnable: false, batch_size: 10, min_screenshots_for_analysis: 5, check_interval_minutes: 30, model: 'm' },
      tracking: { autoStart: true, idle_threshold_seconds: 300, save_interval_seconds: 60 },
      sync: { enabled: false, interval_minutes: 2, batch_size: 100 },
      auth: { required: true },
    },
    privacy: { filter_sensitive_content: true, lock_screen_max_minutes: 60, excluded_apps: [] },
    logging: { level: 'info', screenshot_capture: false, ai_analysis: false, sync: false, tracking: false, performance: false },
  };
}

// Read in either engine: the day's figures as the person sees them.
const FIGURES = `
  const t = (sel) => Array.from(document.querySelectorAll(sel)).map((e) => e.textContent.replace(/\\s+/g, ' ').trim());
  return {
    totalWork: t('[data-figure="total-work"]'),
    workDay: t('[data-figure="work-day-percent"]'),
    scores: t('.score'),
    breakdown: t('.breakdown-row'),
    sessions: t('.sessions-table tbody tr'),
    topApps: t('.top-app .top-app-line'),
    feed: t('.feed-row'),
  };`;

const { offset, zone } = middayZone();
const yesterday = localDate(offset, -1);

before(async () => {
  requireDesktop();
  home = isolatedHome();
  seedFixtureDay(home.env.XDG_DATA_HOME, { day: yesterday, zone });
  fs.writeFileSync(path.join(home.workDir, 'pelto.config.json'), JSON.stringify(demoConfig()));

  const fakes = await startFakes(procs);
  const driver = await startDriver(procs, {
    cwd: home.workDir,
    env: { ...home.env, TZ: zone, LANG: 'en_US.UTF-8', LC_ALL: 'en_US.UTF-8', PORTAL_URL: fakes.PORTAL_URL, SUPABASE_URL: fakes.SUPABASE_URL },
  });
  session = await openPage(driver);
});

after(async () => {
  await browser?.close();
  await session?.quit().catch(() => {});
  await procs.stopAll();
  home?.remove();
});

async function clickButton(what, xpath) {
  const el = await waitFor(async () => (await session.findElements({ xpath }))[0], what);
  await el.click();
}

test('the real window shows the same day figures as Chromium with the same rows', async () => {
  // The zone must reach WebKit's page process, or both engines would agree on the wrong day.
  const pageZone = await session.executeScript('return [new Date(2025, 0, 15).getTimezoneOffset(), new Date(2025, 6, 15).getTimezoneOffset()];');
  // `+ 0` turns the -0 of a zone at UTC into 0, which is what the page answers there.
  const minutesWest = -offset * 60 + 0;
  assert.deepEqual(pageZone, [minutesWest, minutesWest], `the page's zone is not ${zone}`);

  await clickButton('the demo button', "//button[contains(., 'Try Demo Mode')]");
  await clickButton('the previous-day button', "//button[normalize-space(.)='‹']");
  const real = await waitFor(async () => {
    const f = await session.executeScript(FIGURES);
    return f.feed.length > 0 && f.sessions.length > 0 ? f : null;
  }, 'the day figures in the real window');
  await waitForPaint(session);
  await screenshot('real-window-day');

  assert.ok(real.feed.some((row) => row.includes(MARKUP)), 'the markup title shows as text in the real window');
  assert.equal(await session.executeScript('return window.__hit === undefined && document.querySelectorAll(\'img[src="x"]\').length === 0;'), true);

  const rows = await invokeInPage(session, 'get_recent_activities', { limit: 10000 });
  assert.ok(Array.isArray(rows.value), 'the agent answers the activity list');
  const chromium = await chromiumFigures(rows.value);
  assert.deepEqual(real, chromium);
});

// The built page in Chromium with a bridge that answers the agent's rows and passes every other
// command to the real window's page API.
async function chromiumFigures(rows) {
  const require = createRequire(path.join(sourceDir, 'ui/package.json'));
  const { chromium } = require('playwright-core');
  const exe = ['chromium', 'chromium-browser']
    .map((n) => spawnSync('sh', ['-c', `command -v ${n}`], { encoding: 'utf8' }).stdout.trim())
    .find(Boolean);
  assert.ok(exe, 'chromium is installed');
  browser = await chromium.launch({ executablePath: exe, headless: true, args: ['--no-sandbox', '--disable-gpu'] });
  const context = await browser.newContext({ timezoneId: zone, locale: 'en-US', viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const dist = path.join(sourceDir, 'ui/dist');
  await page.route('http://pelto.test/**', (route) => {
    const rel = new URL(route.request().url()).pathname.replace(/^\/+/, '') || 'index.html';
    const file = path.join(dist, rel);
    if (!file.startsWith(dist) || !fs.existsSync(file)) return route.fulfill({ status: 404, body: '' });
    const type = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' }[path.extname(file)];
    return route.fulfill({ status: 200, body: fs.readFileSync(file), contentType: type ?? 'application/octet-stream' });
  });
  await page.exposeFunction('__peltoRealInvoke', (name, args) =>
    name === 'get_recent_activities' ? { value: rows } : invokeInPage(session, name, args),
  );
  await page.addInitScript(() => {
    window.pelto = {
      invoke: (name, args = {}) =>
        window.__peltoRealInvoke(name, args).then((a) => ('error' in a ? Promise.reject(a.error) : a.value)),
      listen: () => Promise.resolve(() => {}),
    };
  });
  await page.goto('http://pelto.test/');
  await page.getByText('Try Demo Mode').click();
  await page.getByRole('button', { name: 'Previous' }).click();
  await page.waitForFunction(() => document.querySelectorAll('.sessions-table tbody tr').length > 0);
  return page.evaluate(new Function(FIGURES));
}
