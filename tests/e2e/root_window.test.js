// The real agent in the demo configuration, its store seeded with the day's fixture and its cloud
// addresses on a loopback listener that must hear nothing: the boot's login overlay, demo mode,
// the tray's Settings..., close to tray and back, and the daily clean-up across a restart.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import {
  Processes,
  endProcess,
  isolatedHome,
  openPage,
  requireDesktop,
  screenshot,
  seedFixtureDay,
  startDriver,
  startWatcher,
  waitFor,
  within,
} from './harness/desktop.js';

const CLEANUP_LINE = '🧹 Running daily cleanup of old activities...';
const procs = new Processes();
let home;
let watcher;
let driver;
let session;
let cloud;

// The demo configuration, as a person would put it beside the agent.
const DEMO_CONFIG = {
  app: { name: 'Pelto Desktop', version: '0.1.0', environment: 'demo' },
  features: {
    screenshots: { enabled: true, autoEnable: false, interval_seconds: 300, compression_quality: 80, perceptual_hashing: true },
    ai_analysis: {
      enabled: true,
      autoEnable: false,
      batch_size: 10,
      min_screenshots_for_analysis: 5,
      check_interval_minutes: 10,
      model: 'gemini-2.0-flash-exp',
    },
    tracking: { autoStart: true, idle_threshold_seconds: 300, save_interval_seconds: 60 },
    sync: { enabled: true, interval_minutes: 2, batch_size: 100 },
  },
  privacy: { filter_sensitive_content: true, lock_screen_max_minutes: 60, excluded_apps: [] },
  logging: { level: 'info', screenshot_capture: false, ai_analysis: false, sync: false, tracking: false, performance: false },
};

// A loopback listener standing in for the portal and Supabase; every request is noted.
function startCloudListener() {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(`${req.method} ${req.url}`);
    res.writeHead(503).end();
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () =>
      resolve({ url: `http://127.0.0.1:${server.address().port}`, requests, close: () => server.close() }),
    );
  });
}

function seedStore(dataHome) {
  assert.match(seedFixtureDay(dataHome), /^seeded \d+ activities/);
}

// Lines the agents printed (the driver passes their output on).
const agentLines = () => driver.child.output.lines;
const countLine = (text) => agentLines().filter((l) => l.includes(text)).length;

function run(command, args) {
  return new Promise((resolve, reject) => {
    const c = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    c.stdout.on('data', (d) => (out += d));
    c.on('exit', (code) => (code === 0 ? resolve(out.trim()) : reject(new Error(`${command} ${args.join(' ')}: exit ${code}`))));
    c.on('error', reject);
  });
}

// The agent's main window, if mapped.
async function visibleWindow(pid) {
  try {
    return (await run('xdotool', ['search', '--onlyvisible', '--pid', String(pid), '--name', '^Pelto$'])).split('\n')[0];
  } catch {
    return '';
  }
}

// Resolves once the page has drawn two more frames, so the screen shows what the page holds.
const painted = () =>
  session.executeAsyncScript(
    'const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));',
  );

// Waits until the element's fade-in has ended.
const opaque = (selector) =>
  waitFor(
    () => session.executeScript('const e = document.querySelector(arguments[0]); return !!e && getComputedStyle(e).opacity === "1"', selector),
    `${selector} to be opaque`,
  );

const present = (selector) => session.executeScript('return !!document.querySelector(arguments[0])', selector);
const textShown = (text) =>
  session.executeScript('return document.body.innerText.includes(arguments[0])', text);
// The sidebar's "Tracking:" row's state text ("On" or "Off"), or null before the sidebar shows.
const trackingState = () =>
  session.executeScript(`
    const row = [...document.querySelectorAll('.switch-row')].find((r) => r.firstElementChild?.textContent === 'Tracking:');
    return row ? row.lastElementChild.textContent : null;`);
const demoCorner = () =>
  session.executeScript('return document.querySelector(".version-corner .version-demo")?.textContent.trim() ?? null');

before(async () => {
  requireDesktop();
  home = isolatedHome();
  fs.writeFileSync(path.join(home.workDir, 'pelto.config.demo.json'), JSON.stringify(DEMO_CONFIG, null, 2));
  seedStore(home.env.XDG_DATA_HOME);
  cloud = await startCloudListener();
  watcher = await startWatcher(procs);
  driver = await startDriver(procs, {
    cwd: home.workDir,
    env: { ...home.env, PORTAL_URL: cloud.url, VITE_PORTAL_URL: cloud.url, SUPABASE_URL: cloud.url },
  });
  session = await openPage(driver);
});

after(async () => {
  for (const pid of driver?.agents() ?? []) await endProcess(pid);
  await procs.stopAll();
  cloud?.close();
  home?.remove();
});

test('the boot ends on the login overlay over the main layout; demo mode uncovers it and tracks', async () => {
  await waitFor(() => present('.login-overlay'), 'the login overlay');
  assert.ok(await present('.main-layout'), 'the main layout is drawn beneath the overlay');
  assert.ok(await textShown('👁️ Try Demo Mode'));
  await opaque('.login-overlay');
  await painted();
  await screenshot('real-window-login');

  await session.findElement(By.css('.login-demo')).click();
  await waitFor(async () => !(await present('.login-overlay')), 'the overlay to go');
  await waitFor(async () => (await demoCorner()) === 'DEMO', 'the "DEMO" corner');
  await waitFor(async () => (await trackingState()) === 'On', '"Tracking: On"');

  await waitFor(() => countLine('✅ Window shown') > 0, 'the window line');
  assert.equal(countLine('❌ Failed to show window:'), 0);
});

test('the tray opens the settings view; closing hides the window and "Open Dashboard" brings it back', async () => {
  const before = agentLines().length;
  await watcher.click('⚙️  Settings...');
  await waitFor(() => textShown('⚙️ SETTINGS'), 'the settings view');
  const native = ['⚙️ Settings menu item clicked', '✅ Got main window', '✅ Emitted show-settings event'];
  await waitFor(() => countLine(native[2]) > 0, 'the emitted line');
  const fresh = agentLines().slice(before);
  const at = native.map((line) => fresh.findIndex((l) => l.includes(line)));
  assert.ok(at.every((i) => i >= 0) && at[0] < at[1] && at[1] < at[2], `native lines in order: ${at}`);
  await painted();
  await screenshot('real-window-settings');

  const [agent] = driver.agents();
  const window = await waitFor(() => visibleWindow(agent), 'the agent window');
  await run('xdotool', ['windowactivate', '--sync', window, 'key', '--clearmodifiers', 'alt+F4']);
  await waitFor(() => countLine('🔽 Window hidden (app still running in tray)') > 0, 'the hidden line');
  await waitFor(async () => !(await visibleWindow(agent)), 'the window to be hidden');

  await watcher.click('🖥️  Open Dashboard');
  await waitFor(() => visibleWindow(agent), 'the window to come back');
  assert.ok(await textShown('⚙️ SETTINGS'), 'the settings view is still open');
});

test('the daily clean-up runs in the first run only; the cloud heard nothing', async () => {
  await waitFor(() => countLine(CLEANUP_LINE) > 0, 'the clean-up line');
  await waitFor(
    () => session.executeScript('return localStorage.getItem("lastCleanup") !== null'),
    'lastCleanup to be stored',
  );
  assert.equal(countLine(CLEANUP_LINE), 1);

  const [agent] = driver.agents();
  await watcher.click('❌ Quit Pelto');
  await waitFor(() => !driver.agents().includes(agent), 'the agent to quit');
  for (const pid of driver.agents()) await endProcess(pid);
  await within(session.quit(), 'the session to end', 20_000).catch(() => {});

  const lines = agentLines().length;
  session = await openPage(driver);
  await waitFor(() => present('.login-overlay'), 'the second boot');
  // The clean-up check runs at mount, after the first render: wait until the page has logged its
  // boot, then a little past the refresh that follows it.
  await waitFor(() => agentLines().slice(lines).some((l) => l.includes('📥 Loaded')), 'the second run to load');
  assert.equal(countLine(CLEANUP_LINE), 1, 'no clean-up in the second run');
  assert.deepEqual(cloud.requests, []);
});
