// Assistive technology's side of the window tests: an accessibility bus on the test's private
// session bus, with accessibility switched on in settings of its own, and a reader that answers
// what the agent's accessible tree holds and which events it raised.
//
// Accessibility is switched on through the toolkit-accessibility key of the desktop's interface
// settings. The bus launcher reads that key from a key file in a configuration folder of its
// own, never from the person's desktop settings: a test run must not switch a screen reader's
// bus on in the developer's session.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { LIMIT_MS, childrenOf, endProcess, waitFor, within } from '../harness/desktop.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const LAUNCHER = '/usr/libexec/at-spi-bus-launcher';
// Debian's Python: the Debian packages the reader needs live in its module path, not in one a
// developer may have put first on PATH.
const PYTHON = '/usr/bin/python3';
const BUS_NAME = 'org.a11y.Bus';

function gdbus(args) {
  const result = spawnSync('gdbus', ['call', '--session', '--timeout', '5', ...args], { encoding: 'utf8', timeout: 10_000 });
  if (result.status !== 0) throw new Error(`gdbus ${args.join(' ')}: ${result.stderr || result.error}`);
  return result.stdout.trim();
}

const busHasOwner = (name) =>
  gdbus(['--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
    '--method', 'org.freedesktop.DBus.NameHasOwner', name]) === '(true,)';

const accessibilityEnabled = () =>
  gdbus(['--dest', BUS_NAME, '--object-path', '/org/a11y/bus', '--method', 'org.freedesktop.DBus.Properties.Get',
    'org.a11y.Status', 'IsEnabled']) === '(<true>,)';

// The environment of a process whose settings are the private ones in `configHome`.
export const privateSettings = (configHome) => ({ GSETTINGS_BACKEND: 'keyfile', XDG_CONFIG_HOME: configHome });

// Every descendant of `pid`, the deepest first.
function descendants(pid) {
  return childrenOf(pid).flatMap((child) => [...descendants(child), child]);
}

// The processes running with the private settings in `configHome`: the registry the
// accessibility bus starts is handed to init, so it is no descendant of the launcher.
function runningWith(configHome) {
  const mark = `\0XDG_CONFIG_HOME=${configHome}\0`;
  return fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name)).map(Number).filter((pid) => {
    try {
      return `\0${fs.readFileSync(`/proc/${pid}/environ`, 'latin1')}`.includes(mark);
    } catch {
      return false; // gone meanwhile, or not ours to read
    }
  });
}

// Starts the accessibility bus launcher on the session bus (which must be the run's own, from
// with-xvfb --dbus) with accessibility switched on in private settings. Answers the folder of
// those settings and `stop`, which ends the launcher with the bus and registry it started.
export async function startAccessibilityBus(procs) {
  if (process.env.PELTO_WITH_XVFB !== '1' || !process.env.DBUS_SESSION_BUS_ADDRESS) {
    throw new Error('the accessibility test runs only on the private session bus of tests/support/x11/with-xvfb --dbus');
  }
  if (!fs.existsSync(LAUNCHER)) throw new Error(`${LAUNCHER} is missing (scripts/install-deps installs at-spi2-core)`);
  const configHome = fs.mkdtempSync(path.join(os.tmpdir(), 'pelto-a11y-settings-'));
  const keyfile = path.join(configHome, 'glib-2.0', 'settings', 'keyfile');
  fs.mkdirSync(path.dirname(keyfile), { recursive: true });
  fs.writeFileSync(keyfile, '[org/gnome/desktop/interface]\ntoolkit-accessibility=true\n');
  // A launcher another file of the run started serves this one too, if it has accessibility on;
  // this test never switches it on in a launcher whose settings it does not own.
  let launcher = null;
  if (!busHasOwner(BUS_NAME)) {
    // The registry the accessibility bus starts outlives a launcher ended on its own; with the
    // launcher's output it would hold the test's pipes open.
    launcher = procs.start(LAUNCHER, ['--launch-immediately'], {
      env: { ...process.env, ...privateSettings(configHome) },
      stdio: 'ignore',
    });
    await waitFor(() => {
      if (launcher.exitCode !== null) throw new Error(`at-spi-bus-launcher exited with ${launcher.exitCode}`);
      return busHasOwner(BUS_NAME);
    }, 'the accessibility bus launcher');
  }
  await waitFor(accessibilityEnabled, 'accessibility to be on in the launcher’s settings');
  return {
    configHome,
    async stop() {
      if (launcher) for (const pid of [...descendants(launcher.pid), launcher.pid]) await endProcess(pid);
      for (const pid of runningWith(configHome)) await endProcess(pid);
      fs.rmSync(configHome, { recursive: true, force: true });
    },
  };
}

// The reader (reader.py) as a helper process; `request` sends one request and answers its
// answer, within `limit` ms.
export function startReader(procs, configHome) {
  const child = procs.start(PYTHON, [path.join(here, 'reader.py')], {
    env: { ...process.env, ...privateSettings(configHome) },
  });
  const answers = [];
  const waiting = [];
  let partial = '';
  // The Lines collector of the harness reads stdout too; answers are taken from raw chunks here.
  child.stdout.on('data', (chunk) => {
    partial += chunk;
    const lines = partial.split('\n');
    partial = lines.pop();
    for (const line of lines) {
      const message = JSON.parse(line);
      if (waiting.length) waiting.shift()(message);
      else answers.push(message);
    }
  });
  let queue = Promise.resolve();
  const request = (op, args = {}, limit = LIMIT_MS) => {
    const sent = queue.then(() => {
      if (child.exitCode !== null) throw new Error(`the AT-SPI reader exited: ${child.output.text()}`);
      const answer = new Promise((resolve) => (answers.length ? resolve(answers.shift()) : waiting.push(resolve)));
      child.stdin.write(`${JSON.stringify({ op, ...args })}\n`);
      return within(answer, `the AT-SPI reader's answer to ${op}`, limit);
    });
    queue = sent.catch(() => {});
    return sent.then((answer) => {
      if (!answer.ok) throw new Error(`AT-SPI reader, ${op}: ${answer.error}`);
      return answer;
    });
  };
  return { child, request };
}
