// What the layout check puts around the real agent: a private X display (started without a window
// manager, so the agent's boot finds no active-window support and shows its permissions wizard;
// openbox is started on it later, as a person granting the permission would), a store holding a
// seeded work week with screenshots and AI results, a portal in front of the fake one that can be
// told to refuse sign-ins, to drop the connection or to answer nothing at all, and the X-level
// handles of the agent's window.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { buildDir, seedFixtureDay, sourceDir, storeFile, waitFor, within } from '../harness/desktop.js';

const withXvfb = path.join(sourceDir, 'tests/support/x11/with-xvfb');

// Runs a program to its end; answers its standard output, rejects on a non-zero exit.
export function run(command, args, { env, input, encoding = 'utf8' } = {}) {
  return new Promise((resolve, reject) => {
    const c = spawn(command, args, { stdio: ['pipe', 'pipe', 'pipe'], env: env ?? process.env });
    const out = [];
    let err = '';
    c.stdout.on('data', (d) => out.push(d));
    c.stderr.on('data', (d) => (err += d));
    c.on('error', reject);
    c.on('exit', (code) => {
      const data = Buffer.concat(out);
      if (code === 0) resolve(encoding ? data.toString(encoding).trim() : data);
      else reject(new Error(`${command} ${args.join(' ')}: exit ${code}: ${err.trim()}`));
    });
    c.stdin.on('error', () => {}); // a program that reads nothing may end before its input is written
    c.stdin.end(input ?? '');
  });
}

// A throw-away X display of `screen` (WxH) with no window manager yet. `env` is what a process
// on it needs; `startWindowManager` puts openbox on it and waits until openbox holds the screen.
export async function startDisplay(procs, screen) {
  const child = procs.start(withXvfb, ['--no-wm', '--screen', `${screen}x24`, '--', 'sh', '-c',
    'echo "display=$DISPLAY $XAUTHORITY"; exec cat']);
  const line = await waitFor(() => child.output.lines.find((l) => l.startsWith('display=')), 'the private X display');
  const [display, xauthority] = line.slice('display='.length).split(' ');
  const env = { ...process.env, DISPLAY: display, XAUTHORITY: xauthority, XDG_SESSION_TYPE: 'x11' };
  delete env.WAYLAND_DISPLAY;
  const home = fs.mkdtempSync(path.join(path.dirname(xauthority), 'wm-'));
  return {
    env,
    async startWindowManager() {
      procs.start('openbox', ['--sm-disable'], { env: { ...env, HOME: home } });
      await waitFor(
        async () => /window id/.test(await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env }).catch(() => '')),
        'openbox to take the screen',
      );
    },
  };
}

// The agent's main window on `display`, placed at the screen's top-left corner with a client area
// of exactly `size`; answers where the page's (0, 0) is on the screen.
export async function placeWindow(display, pid, size) {
  const id = await waitFor(
    () => run('xdotool', ['search', '--onlyvisible', '--pid', String(pid), '--name', '^Pelto$'], { env: display.env })
      .then((out) => out.split('\n')[0]).catch(() => ''),
    'the agent window',
  );
  await run('xdotool', ['windowsize', '--sync', id, String(size.width), String(size.height)], { env: display.env })
    .catch(() => run('xdotool', ['windowsize', id, String(size.width), String(size.height)], { env: display.env }));
  await run('xdotool', ['windowmove', id, '0', '0'], { env: display.env });
  const info = await waitFor(async () => {
    const text = await run('xwininfo', ['-id', id], { env: display.env });
    const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(text)?.[1]);
    const box = { x: num('Absolute upper-left X'), y: num('Absolute upper-left Y'), width: num('Width'), height: num('Height') };
    return box.width === size.width && box.height === size.height ? box : null;
  }, `the window to take ${size.width}×${size.height}`);
  return { id, origin: { x: info.x, y: info.y } };
}

// The X screen, or the part of it in `box` ({x, y, width, height}): saved as
// build/artifacts/<name>.png and answered as raw RGB pixels.
export async function captureScreen(display, name, box) {
  const dir = path.join(buildDir, 'artifacts');
  fs.mkdirSync(dir, { recursive: true });
  const file = path.join(dir, `${name}.png`);
  const crop = box ? ['-crop', `${box.width}x${box.height}+${box.x}+${box.y}`, '+repage'] : [];
  await run('import', ['-window', 'root', ...crop, file], { env: display.env });
  const png = fs.readFileSync(file);
  const rgb = await run('convert', [file, '-depth', '8', 'rgb:-'], { encoding: null });
  return { file, width: png.readUInt32BE(16), height: png.readUInt32BE(20), rgb };
}

// Waits until the page is at rest: every animation and transition that ends has ended, and two
// frames are drawn after it.
export function pageAtRest(session, limit) {
  const script = `
    const done = arguments[arguments.length - 1];
    const moving = () => document.getAnimations().some((a) => a.playState === 'running' && a.effect?.getComputedTiming().iterations !== Infinity);
    const wait = () => (moving() ? requestAnimationFrame(wait) : requestAnimationFrame(() => requestAnimationFrame(() => done(true))));
    wait();`;
  return within(session.executeAsyncScript(script), 'the page to come to rest', limit);
}

// The Monday of the week before the one `now` lies in, as a UTC date at midnight.
export function lastWeekMonday(now = new Date()) {
  const today = new Date(Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate()));
  const sinceMonday = (today.getUTCDay() + 6) % 7;
  return new Date(today.getTime() - (sinceMonday + 7) * 86_400_000);
}

export const isoDay = (date) => date.toISOString().slice(0, 10);
const addDays = (date, days) => new Date(date.getTime() + days * 86_400_000);

// Screenshots per weekday of the seeded week (Monday = 0); AI results on `aiDay`.
export const SEEDED = { workDays: 5, screenshots: { 0: 0, 1: 10, 2: 40 }, aiDay: 1 };

const APPS = [
  ['Code', 'window_layout.test.js — pelto — a rather long window title that a card has to cut short'],
  ['Firefox', 'Quarterly planning board · Tasks for the design review and the release notes draft'],
  ['Slack', 'general | Example Oy'],
  ['zoom.us', 'Standup'],
  ['Terminal', 'ninja -C build && ctest -R layout --output-on-failure'],
];

// A value as SQLite reads it: NULL, a number, a blob (a Buffer) or a quoted text.
function sqlValue(value) {
  if (value === null || value === undefined) return 'NULL';
  if (Buffer.isBuffer(value)) return `X'${value.toString('hex')}'`;
  if (typeof value === 'number') return String(value);
  return `'${String(value).replace(/'/g, "''")}'`;
}

// Writes rows straight into the store file `db` in one transaction. `tables` maps a table to its
// rows, each an object of column values (the same columns in every row of a table).
export async function insertRows(db, tables) {
  const inserts = Object.entries(tables)
    .filter(([, rows]) => rows.length > 0)
    .map(([table, rows]) => {
      const columns = Object.keys(rows[0]);
      const values = rows.map((row) => `(${columns.map((c) => sqlValue(row[c])).join(', ')})`);
      return `INSERT INTO ${table} (${columns.join(', ')})\nVALUES ${values.join(',\n')};`;
    });
  await run('sqlite3', [db], { input: `BEGIN;\n${inserts.join('\n')}\nCOMMIT;` });
}

// A picture as the agent keeps a screenshot: WebP, of a screen's size.
export const screenshotImage = () =>
  run('convert', ['-size', '1280x800', 'gradient:#1e3a8a-#0ea5e9', '-quality', '60', 'webp:-'], { encoding: null });

// An instant as the store writes it: UTC to the second, with "+00:00".
export const storeTime = (date) => date.toISOString().replace(/\.\d{3}Z$/, '+00:00');

// Writes the week into the agent's store (created by the seeding program, which applies the
// store's own schema), then screenshots and AI results through the store file itself.
export async function seedWeek(dataHome, monday) {
  for (let d = 0; d < SEEDED.workDays; d++) {
    seedFixtureDay(dataHome, { day: isoDay(addDays(monday, d)), zone: 'UTC' });
  }

  const image = await screenshotImage();
  const screenshots = [];
  for (const [day, count] of Object.entries(SEEDED.screenshots)) {
    for (let i = 0; i < count; i++) {
      const [app, title] = APPS[i % APPS.length];
      screenshots.push({
        timestamp: storeTime(new Date(addDays(monday, Number(day)).getTime() + (8 * 60 + i * 12) * 60_000)),
        compressed_image: image,
        image_hash: `hash-${day}-${i}`,
        file_size_bytes: image.length,
        window_title: title,
        app_name: app,
        is_duplicate: i % 4 === 3 ? 1 : 0,
        sent_to_ai: i % 3 === 0 ? 1 : 0,
      });
    }
  }
  const contexts = [];
  for (let i = 0; i < 6; i++) {
    const start = new Date(addDays(monday, SEEDED.aiDay).getTime() + (9 * 60 + i * 45) * 60_000);
    contexts.push({
      id: `ctx-${i}`,
      screenshot_ids: '[1,2]',
      detected_task:
        i === 0 ? 'Reviewing the layout of the week dashboard and writing down every place where a label is cut short' : `Task ${i}: writing the release notes`,
      category: ['Code', 'Meetings', 'Communication', 'Browsing', 'Code', 'Design'][i],
      extracted_text: 'export function weekFigures(period) {\n  return figures.map((f) => f.total);\n}\n'.repeat(i === 0 ? 6 : 1),
      topics: JSON.stringify(['typescript', 'layout', 'webkit', 'release', 'dashboard'].slice(0, 1 + i)),
      sentiment: 'focused',
      confidence_score: 0.4 + i * 0.1,
      period_start: storeTime(start),
      period_end: storeTime(new Date(start.getTime() + 30 * 60_000)),
      synced_to_cloud: 1,
    });
  }
  await insertRows(storeFile(dataHome), { screenshots, ai_contexts: contexts });
}

// A portal in front of `upstream` (the fake one). `mode` decides what a sign-in request gets:
// 'pass' forwards it, 'refuse' answers 401 with a long JSON body, 'drop' closes the connection;
// 'silent' leaves every request unanswered on its open connection, as a portal that never
// answers. `role`, when set, is the user role the settings read answers instead of the fake's.
// While `failSync`, every sync is answered with a server error.
export function startPortal(upstream) {
  const portal = { mode: 'pass', role: null, failSync: false };
  const server = http.createServer((req, res) => {
    if (portal.mode === 'silent') return;
    const body = [];
    req.on('data', (d) => body.push(d));
    req.on('end', () => {
      const signIn = req.method === 'POST' && req.url.startsWith('/api/desktop/auth');
      if (portal.failSync && req.url.startsWith('/api/desktop/sync')) {
        res.writeHead(500, { 'content-type': 'application/json' }).end('{"error":"internal"}');
        return;
      }
      if (signIn && portal.mode === 'refuse') {
        res.writeHead(401, { 'content-type': 'application/json' }).end(JSON.stringify({
          error: 'invalid_credentials',
          message: 'Invalid login credentials: the email address or the password does not match an account of this organisation',
        }));
        return;
      }
      if (signIn && portal.mode === 'drop') {
        req.socket.destroy();
        return;
      }
      const settingsRead = req.method === 'GET' && req.url.startsWith('/api/desktop/settings');
      const forward = http.request(`${upstream}${req.url}`, { method: req.method, headers: req.headers }, (up) => {
        if (!(settingsRead && portal.role && up.statusCode === 200)) {
          res.writeHead(up.statusCode, up.headers);
          up.pipe(res);
          return;
        }
        const answer = [];
        up.on('data', (d) => answer.push(d));
        up.on('end', () => {
          const settings = { ...JSON.parse(Buffer.concat(answer).toString('utf8')), user_role: portal.role };
          res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(settings));
        });
      });
      forward.on('error', () => res.writeHead(502).end());
      forward.end(Buffer.concat(body));
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      portal.url = `http://127.0.0.1:${server.address().port}`;
      portal.close = () => {
        server.closeAllConnections();
        return new Promise((done) => server.close(done));
      };
      resolve(portal);
    });
  });
}
