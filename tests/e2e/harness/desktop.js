// The harness every window test uses: a desktop (Xvfb, openbox and a session bus, started by
// tests/support/x11/with-xvfb around the test run), a fake tray host, the fake cloud servers,
// WebKitWebDriver, and sessions in which the driver starts the real agent with "--automation".
//
// Every process started here is ended by its process id when the test is over. Waits are for a
// condition (a line, an answer, an element) with a generous limit, never for a fixed time: the
// driver never times out a new-session request and does not notice the agent exiting, so the
// limits here are the only ones.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder } from 'selenium-webdriver';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = process.env.PELTO_SOURCE_DIR ?? path.resolve(here, '../../..');
export const buildDir = process.env.PELTO_BINARY_DIR ?? path.join(sourceDir, 'build');
export const agentBinary = path.join(buildDir, 'pelto');
export const watcherBinary = path.join(buildDir, 'tests/support/x11/pelto-status-watcher');
export const fakesBinary = path.join(buildDir, 'tests/support/fakes/pelto-fake-servers');
export const LIMIT_MS = 60_000;

// Fails unless the run has a display and a session bus of its own.
export function requireDesktop() {
  for (const name of ['DISPLAY', 'DBUS_SESSION_BUS_ADDRESS']) {
    if (!process.env[name]) {
      throw new Error(`${name} is not set: run the window tests under tests/support/x11/with-xvfb --dbus`);
    }
  }
}

// Asks `probe` until it answers something truthy, which is returned; throws after `limit` ms.
export async function waitFor(probe, what, limit = LIMIT_MS) {
  const deadline = Date.now() + limit;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (e) {
      last = e;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out after ${limit} ms waiting for ${what}${last ? `: ${last}` : ''}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Rejects with a clear message when `promise` has not settled within `limit` ms.
export function within(promise, what, limit = LIMIT_MS) {
  let timer;
  const expired = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${limit} ms: ${what}`)), limit);
  });
  return Promise.race([promise, expired]).finally(() => clearTimeout(timer));
}

// Collects a child's output lines (both streams) so a test can wait for one.
class Lines {
  constructor(child) {
    this.lines = [];
    for (const stream of [child.stdout, child.stderr]) {
      if (!stream) continue;
      let partial = '';
      stream.setEncoding('utf8');
      stream.on('data', (chunk) => {
        partial += chunk;
        const parts = partial.split('\n');
        partial = parts.pop();
        this.lines.push(...parts);
      });
    }
  }
  count(line) {
    return this.lines.filter((l) => l === line).length;
  }
  waitFor(line, times = 1, limit = LIMIT_MS) {
    return waitFor(() => this.count(line) >= times, `the line ${JSON.stringify(line)}`, limit);
  }
  text() {
    return this.lines.join('\n');
  }
}

export function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// The process ids of `pid`'s children.
export function childrenOf(pid) {
  const found = [];
  let tasks = [];
  try {
    tasks = fs.readdirSync(`/proc/${pid}/task`);
  } catch {
    return found;
  }
  for (const task of tasks) {
    try {
      const text = fs.readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim();
      if (text) found.push(...text.split(/\s+/).map(Number));
    } catch {
      // the task ended meanwhile
    }
  }
  return found;
}

// Ends `pid` (SIGTERM, then SIGKILL) and waits until it is gone.
export async function endProcess(pid, limit = 10_000) {
  if (!alive(pid)) return;
  try {
    process.kill(pid, 'SIGTERM');
  } catch {
    return;
  }
  try {
    await waitFor(() => !alive(pid), `process ${pid} to end`, limit);
  } catch {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
}

// The lines of an agent that broke a threading rule (a lock taken against the order, a WebKit
// call off the GTK thread) and carried on, as the shipped agent does where a test program stops.
export const BROKEN_RULE = /^(lock order violated: |not on the GTK thread: )/;

// Everything one test started; `stopAll` ends it all, newest first, by process id, and fails when
// any of it (an agent writes through the driver that started it) broke a threading rule.
export class Processes {
  constructor() {
    this.children = [];
  }
  start(command, args, options = {}) {
    const child = spawn(command, args, { stdio: ['pipe', 'pipe', 'pipe'], ...options });
    child.output = new Lines(child);
    child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
    child.on('error', (e) => child.output.lines.push(`spawn error: ${e.message}`));
    this.children.push(child);
    return child;
  }
  async stopAll() {
    const broken = [];
    for (const child of this.children.reverse()) {
      for (const pid of childrenOf(child.pid)) await endProcess(pid);
      await endProcess(child.pid);
      broken.push(...child.output.lines.filter((line) => BROKEN_RULE.test(line)));
    }
    this.children = [];
    if (broken.length > 0) throw new Error(`a threading rule was broken:\n${broken.join('\n')}`);
  }
}

// A home, data, cache, configuration, runtime and working folder of its own for the agent. Its
// toolkit's accessibility bridge stays off unless `accessibility`: only the accessibility test
// runs an accessibility bus to talk to.
export function isolatedHome({ accessibility = false } = {}) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'pelto-e2e-'));
  const dirs = {};
  for (const name of ['home', 'data', 'cache', 'config', 'run', 'work']) {
    dirs[name] = path.join(root, name);
    fs.mkdirSync(dirs[name], { mode: 0o700 });
  }
  return {
    root,
    workDir: dirs.work,
    env: {
      HOME: dirs.home,
      XDG_DATA_HOME: dirs.data,
      XDG_CACHE_HOME: dirs.cache,
      XDG_CONFIG_HOME: dirs.config,
      XDG_RUNTIME_DIR: dirs.run,
      ...(accessibility ? {} : { NO_AT_BRIDGE: '1' }),
    },
    // Called after the agent has ended. WebKit's web process may still be writing its shader
    // cache here for a while; a folder left in /tmp is no failure of the test.
    remove() {
      try {
        fs.rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
      } catch (error) {
        console.warn(`left ${root} behind: ${error.message}`);
      }
    },
  };
}

// The fake tray host: it hears the agent's icon and reads and clicks its menu over D-Bus.
export async function startWatcher(procs) {
  const child = procs.start(watcherBinary, ['serve']);
  await child.output.waitFor('ready');
  const run = (args) =>
    new Promise((resolve, reject) => {
      const c = spawn(watcherBinary, args, { stdio: ['ignore', 'pipe', 'pipe'] });
      let out = '';
      let err = '';
      c.stdout.on('data', (d) => (out += d));
      c.stderr.on('data', (d) => (err += d));
      c.on('exit', (code) => (code === 0 ? resolve(out) : reject(new Error(err.trim() || `exit ${code}`))));
    });
  return {
    child,
    async menu() {
      return (await run(['menu'])).split('\n').filter(Boolean).map((line) => {
        const [id, enabled, label] = line.split('\t');
        return { id: Number(id), enabled: enabled === '1', label };
      });
    },
    // Clicks a menu item once the agent's icon is registered.
    async click(label) {
      await waitFor(() => child.output.lines.some((l) => l.startsWith('item ')), 'the tray icon');
      await run(['click', label]);
    },
  };
}

// The fake portal, Supabase and geolocation servers; answers their addresses.
export async function startFakes(procs) {
  const child = procs.start(fakesBinary, []);
  await child.output.waitFor('ready');
  const urls = {};
  for (const line of child.output.lines) {
    const m = /^([A-Z_]+)=(.*)$/.exec(line);
    if (m) urls[m[1]] = m[2];
  }
  return urls;
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// WebKitWebDriver on a free port. The agent it starts gets the driver's environment and working
// folder, so those are the isolated ones.
export async function startDriver(procs, { env, cwd }) {
  const port = await freePort();
  const child = procs.start('WebKitWebDriver', [`--port=${port}`], {
    cwd,
    env: { ...process.env, ...env },
  });
  const url = `http://127.0.0.1:${port}`;
  await waitFor(async () => {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited: ${child.output.text()}`);
    const status = await fetch(`${url}/status`);
    return status.ok && (await status.json()).value?.ready;
  }, 'WebKitWebDriver to answer');
  return {
    url,
    child,
    // The agents this driver started (normally one).
    agents: () => childrenOf(child.pid),
  };
}

// The tray watcher, the fake cloud and a driver whose agents live in `home` and talk to that cloud.
export async function startAgentOnFakes(procs, home) {
  const watcher = await startWatcher(procs);
  const fakes = await startFakes(procs);
  const driver = await startDriver(procs, {
    cwd: home.workDir,
    env: { ...home.env, PORTAL_URL: fakes.PORTAL_URL, VITE_PORTAL_URL: fakes.PORTAL_URL, SUPABASE_URL: fakes.SUPABASE_URL },
  });
  return { watcher, driver };
}

// A WebDriver session on the agent, started by the driver with `args`.
export function openSession(driver, { args = ['--automation'], limit = LIMIT_MS } = {}) {
  const session = new Builder()
    .usingServer(driver.url)
    .withCapabilities({
      'webkitgtk:browserOptions': { binary: agentBinary, args },
    })
    .forBrowser('pelto')
    .build();
  // The driver object is itself a promise of the session; its failure is answered below.
  session.catch(() => {});
  return within(session.getSession().then(() => session), 'the new-session request', limit);
}

// The agent's page.
export const PAGE = 'pelto://localhost/';

// A session on the agent (see openSession) showing the page, once the page's command API is there.
export async function openPage(driver, options) {
  const session = await openSession(driver, options);
  await session.get(PAGE);
  await waitFor(() => session.executeScript('return typeof window.pelto?.invoke === "function"'), 'the page API');
  return session;
}

// Runs `body` in the page and answers what its promise settles with: {value} or {error} (the
// rejection as text, the way the page sees it).
export function invokeInPage(session, name, args) {
  return session.executeScript(
    `return window.pelto.invoke(arguments[0], arguments[1]).then(
       (value) => ({ value }), (error) => ({ error: String(error), type: typeof error }));`,
    name,
    args ?? {},
  );
}

// Waits until the page shows words inside `selector` (its boot is over: the frame before it has
// none) and WebKit has drawn at least one frame since, so a screenshot taken next shows the page,
// not the empty window of before its first paint.
export async function waitForPaint(session, selector = '#root') {
  await waitFor(
    () =>
      session.executeScript(
        'const e = document.querySelector(arguments[0]); return !!e && e.innerText.trim() !== "";',
        selector,
      ),
    `the page to show text in ${selector}`,
  );
  await within(
    session.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`),
    'two drawn frames of the page',
  );
}

// Saves the whole X screen as build/artifacts/<name>.png, for a person to look at.
export async function screenshot(name) {
  const dir = path.join(buildDir, 'artifacts');
  fs.mkdirSync(dir, { recursive: true });
  const file = path.join(dir, `${name}.png`);
  await new Promise((resolve, reject) => {
    const c = spawn('import', ['-window', 'root', file], { stdio: 'ignore' });
    c.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`import exited ${code}`))));
    c.on('error', reject);
  });
  return file;
}

// The store file of an agent whose XDG_DATA_HOME is `dataHome`, its folder made.
export function storeFile(dataHome) {
  const storeDir = path.join(dataHome, 'pelto');
  fs.mkdirSync(storeDir, { recursive: true, mode: 0o700 });
  return path.join(storeDir, 'pelto.db');
}

const pad = (n) => String(n).padStart(2, '0');

// Seeds the agent's store under `dataHome` (its XDG_DATA_HOME) with the activities of a fixture
// (the shared fixture day unless `fixture` names another file) on `day` (YYYY-MM-DD, today's
// local date unless given) in `zone` (the local one unless given); answers what seed_store
// printed, or throws with its error.
export function seedFixtureDay(
  dataHome,
  {
    fixture = path.join(sourceDir, 'tests/fixtures/bridge/activities/day.json'),
    day = ((now) => `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`)(new Date()),
    zone = Intl.DateTimeFormat().resolvedOptions().timeZone,
  } = {},
) {
  const result = spawnSync(
    path.join(buildDir, 'tests/support/seed_store/seed_store'),
    ['--db', storeFile(dataHome), '--fixture', fixture, '--day', day, '--zone', zone, '--source-dir', sourceDir],
    { encoding: 'utf8' },
  );
  if (result.status !== 0) throw new Error(`seed_store: ${result.stderr}`);
  return result.stdout;
}

// A whole-hour fixed offset that puts the local clock near midday now, as an IANA zone both
// engines know ("Etc/GMT-5" is five hours east of UTC): a day seeded on its date lies wholly in
// the past whenever a test runs.
export function middayZone(now = new Date()) {
  let offset = 12 - now.getUTCHours();
  if (offset > 14) offset -= 24;
  if (offset < -12) offset += 24;
  return { offset, zone: offset === 0 ? 'Etc/GMT' : `Etc/GMT${offset > 0 ? '-' : '+'}${Math.abs(offset)}` };
}

// The local calendar date `days` from today at that offset, as YYYY-MM-DD.
export function localDate(offset, days = 0) {
  return new Date(Date.now() + offset * 3_600_000 + days * 86_400_000).toISOString().slice(0, 10);
}
