// What the layout check puts around the real agent: a private X display (started without a window
// manager, so the agent's boot finds no active-window support and shows its permissions wizard;
// openbox is started on it later, as a person granting the permission would), a store holding a
// seeded work week with screenshots and AI results, a portal in front of the fake one that can be
// told to refuse sign-ins or to drop the connection, and the X-level handles of the agent's window.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { buildDir, sourceDir, waitFor } from '../harness/desktop.js';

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

function sqlText(value) {
  return value === null ? 'NULL' : `'${String(value).replace(/'/g, "''")}'`;
}

// Writes the week into the agent's store (created by the seeding program, which applies the
// store's own schema), then screenshots and AI results through the store file itself.
export async function seedWeek(dataHome, monday) {
  const storeDir = path.join(dataHome, 'pelto');
  fs.mkdirSync(storeDir, { recursive: true, mode: 0o700 });
  const db = path.join(storeDir, 'pelto.db');
  for (let d = 0; d < SEEDED.workDays; d++) {
    const seeded = spawnSync(
      path.join(buildDir, 'tests/support/seed_store/seed_store'),
      ['--db', db, '--fixture', path.join(sourceDir, 'tests/fixtures/bridge/activities/day.json'),
        '--day', isoDay(addDays(monday, d)), '--zone', 'UTC', '--source-dir', sourceDir],
      { encoding: 'utf8' },
    );
    if (seeded.status !== 0) throw new Error(`seed_store: ${seeded.stderr}`);
  }

  const image = await run('convert', ['-size', '1280x800', 'gradient:#1e3a8a-#0ea5e9', '-quality', '60', 'webp:-'],
    { encoding: null });
  const blob = `X'${image.toString('hex')}'`;
  const rows = [];
  for (const [day, count] of Object.entries(SEEDED.screenshots)) {
    for (let i = 0; i < count; i++) {
      const at = new Date(addDays(monday, Number(day)).getTime() + (8 * 60 + i * 12) * 60_000);
      const [app, title] = APPS[i % APPS.length];
      rows.push(`(${sqlText(at.toISOString().replace('.000Z', '+00:00'))}, ${blob}, ${sqlText(`hash-${day}-${i}`)},
        ${image.length}, ${sqlText(title)}, ${sqlText(app)}, ${i % 4 === 3 ? 1 : 0}, ${i % 3 === 0 ? 1 : 0})`);
    }
  }
  const contexts = [];
  for (let i = 0; i < 6; i++) {
    const start = new Date(addDays(monday, SEEDED.aiDay).getTime() + (9 * 60 + i * 45) * 60_000);
    const end = new Date(start.getTime() + 30 * 60_000);
    const stamp = (d) => d.toISOString().replace('.000Z', '+00:00');
    contexts.push(`(${sqlText(`ctx-${i}`)}, '[1,2]', ${sqlText(
      i === 0 ? 'Reviewing the layout of the week dashboard and writing down every place where a label is cut short' : `Task ${i}: writing the release notes`,
    )}, ${sqlText(['Code', 'Meetings', 'Communication', 'Browsing', 'Code', 'Design'][i])},
      ${sqlText('export function weekFigures(period) {\n  return figures.map((f) => f.total);\n}\n'.repeat(i === 0 ? 6 : 1))},
      ${sqlText(JSON.stringify(['typescript', 'layout', 'webkit', 'release', 'dashboard'].slice(0, 1 + i)))},
      'focused', ${0.4 + i * 0.1}, ${sqlText(stamp(start))}, ${sqlText(stamp(end))}, 1)`);
  }
  const sql = `BEGIN;
INSERT INTO screenshots (timestamp, compressed_image, image_hash, file_size_bytes, window_title, app_name, is_duplicate, sent_to_ai)
VALUES ${rows.join(',\n')};
INSERT INTO ai_contexts (id, screenshot_ids, detected_task, category, extracted_text, topics, sentiment, confidence_score, period_start, period_end, synced_to_cloud)
VALUES ${contexts.join(',\n')};
COMMIT;`;
  await run('sqlite3', [db], { input: sql });
}

// A portal in front of `upstream` (the fake one). `mode` decides what a sign-in request gets:
// 'pass' forwards it, 'refuse' answers 401 with a long JSON body, 'drop' closes the connection.
export function startPortal(upstream) {
  const portal = { mode: 'pass' };
  const server = http.createServer((req, res) => {
    const body = [];
    req.on('data', (d) => body.push(d));
    req.on('end', () => {
      const signIn = req.method === 'POST' && req.url.startsWith('/api/desktop/auth');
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
      const forward = http.request(`${upstream}${req.url}`, { method: req.method, headers: req.headers }, (up) => {
        res.writeHead(up.statusCode, up.headers);
        up.pipe(res);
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
