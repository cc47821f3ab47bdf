// What the desktop window costs: the real agent, signed in to the fake peers over a seeded store,
// measured twice for the same length of time, first on an idle desktop, then with a synthetic
// person working in other windows (the pointer moves every 5 s, the focus changes between two
// other windows every 30 s). Every process of the product (the agent, WebKit's web process and its
// network process) is read from /proc every 5 s. Runs under tests/support/x11/with-xvfb --dbus
// (the window_cost_bench launcher starts it so).
//
//   node run.mjs [--minutes M]
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import {
  Processes,
  childrenOf,
  isolatedHome,
  openSession,
  requireDesktop,
  seedFixtureDay,
  startDriver,
  startFakes,
  waitFor,
  waitForPaint,
} from '../../tests/e2e/harness/desktop.js';

const PAGE = 'pelto://localhost/';
const SAMPLE_MS = 5_000;
const FOCUS_EVERY_MS = 30_000;
const TICKS_PER_SECOND = Number(spawnSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).stdout.trim()) || 100;
const ROLES = ['agent', 'web', 'network'];

function parseArgs(argv) {
  let minutes = 0.5;
  for (let i = 0; i < argv.length; ++i) {
    if (argv[i] === '--minutes' && i + 1 < argv.length) {
      minutes = Number(argv[++i]);
    } else {
      throw new Error(`usage: window_cost_bench [--minutes M] (unknown argument ${argv[i]})`);
    }
  }
  if (!(minutes > 0)) throw new Error('--minutes takes a positive number');
  return { minutes };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function readText(file) {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch {
    return null;
  }
}

// utime + stime of a process or thread; the name field may hold spaces and parentheses.
function cpuTicks(statFile) {
  const text = readText(statFile);
  if (!text) return null;
  const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
  return Number(fields[11]) + Number(fields[12]);
}

function rssKb(pid) {
  const m = /VmRSS:\s+(\d+) kB/.exec(readText(`/proc/${pid}/status`) ?? '');
  return m ? Number(m[1]) : 0;
}

// The agent and what it started, by role (WebKit names its helpers' threads after the program).
function productProcesses(agentPid) {
  const found = { agent: [agentPid], web: [], network: [] };
  for (const child of childrenOf(agentPid)) {
    const name = (readText(`/proc/${child}/comm`) ?? '').trim();
    if (name.startsWith('WebKitWebProces')) found.web.push(child);
    else if (name.startsWith('WebKitNetworkPr')) found.network.push(child);
  }
  return found;
}

// Per-thread CPU ticks of the web process, summed by thread name.
function threadTicks(pid) {
  const byName = new Map();
  let tasks = [];
  try {
    tasks = fs.readdirSync(`/proc/${pid}/task`);
  } catch {
    return byName;
  }
  for (const task of tasks) {
    const ticks = cpuTicks(`/proc/${pid}/task/${task}/stat`);
    if (ticks === null) continue;
    const name = (readText(`/proc/${pid}/task/${task}/comm`) ?? '?').trim().replace(/\d+$/, '#');
    byName.set(name, (byName.get(name) ?? 0) + ticks);
  }
  return byName;
}

// Samples the product's processes until `until`; answers one row per minute (the last one may
// be shorter) with each role's share of one core and its RSS at the minute's end, and each role's
// peak RSS.
async function sample(agentPid, until, onTick) {
  const last = new Map(); // pid -> ticks at the previous sample
  const minutes = [];
  const peak = { agent: 0, web: 0, network: 0 };
  let row = null;
  let rowStart = Date.now();
  const read = () => {
    const now = Date.now();
    const procs = productProcesses(agentPid);
    if (!row) row = { ticks: { agent: 0, web: 0, network: 0 }, rss: {} };
    for (const role of ROLES) {
      let rss = 0;
      for (const pid of procs[role]) {
        const ticks = cpuTicks(`/proc/${pid}/stat`);
        if (ticks === null) continue;
        if (last.has(pid)) row.ticks[role] += ticks - last.get(pid);
        last.set(pid, ticks);
        rss += rssKb(pid);
      }
      row.rss[role] = rss;
      peak[role] = Math.max(peak[role], rss);
    }
    return now;
  };
  read();
  while (Date.now() < until) {
    await sleep(Math.min(SAMPLE_MS, until - Date.now()));
    const now = read();
    await onTick?.(now);
    if (now - rowStart >= 60_000 - SAMPLE_MS / 2 || now >= until) {
      const seconds = (now - rowStart) / 1000;
      const cpu = {};
      for (const role of ROLES) cpu[role] = (100 * row.ticks[role]) / TICKS_PER_SECOND / seconds;
      minutes.push({ seconds, cpu, rss: row.rss });
      row = null;
      rowStart = now;
    }
  }
  return { minutes, peak };
}

function run(command, args) {
  const result = spawnSync(command, args, { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`${command} ${args.join(' ')}: ${result.stderr.trim() || `exit ${result.status}`}`);
  return result.stdout.trim();
}

// Two windows of another program, each partly over the agent's window (1280x760, centred).
async function otherWindows(procs) {
  const ids = [];
  for (const [title, geometry] of [
    ['person-a', '900x600+0+0'],
    ['person-b', '900x600+1000+460'],
  ]) {
    procs.start('xmessage', ['-title', title, '-geometry', geometry, `${title}: another program`]);
    ids.push(await waitFor(() => run('xdotool', ['search', '--name', `^${title}$`]).split('\n')[0], `the ${title} window`));
  }
  return ids;
}

// One measured run of a fresh agent: signed in, the day view in front, then `minutes` minutes of
// sampling while `person` (if any) works in the other windows.
// What the run started, ended by process id when Ctrl+C or SIGTERM stops the bench.
const running = new Set();
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, async () => {
    for (const procs of running) await procs.stopAll();
    process.exit(130);
  });
}

async function measure(minutes, working) {
  const procs = new Processes();
  running.add(procs);
  const home = isolatedHome();
  try {
    seedFixtureDay(home.env.XDG_DATA_HOME);
    const fakes = await startFakes(procs);
    const driver = await startDriver(procs, {
      cwd: home.workDir,
      env: {
        ...home.env,
        PORTAL_URL: fakes.PORTAL_URL,
        VITE_PORTAL_URL: fakes.PORTAL_URL,
        SUPABASE_URL: fakes.SUPABASE_URL,
        // As on a machine without GPU drivers: Mesa draws in software.
        LIBGL_ALWAYS_SOFTWARE: '1',
      },
    });
    const session = await openSession(driver);
    await session.get(PAGE);
    await waitFor(() => session.executeScript('return !!document.querySelector(".login-overlay #login-email")'), 'the login form');
    await session.findElement({ id: 'login-email' }).sendKeys('person@example.com');
    await session.findElement({ id: 'login-password' }).sendKeys('secret');
    await session.findElement({ css: '.login-submit' }).click();
    await waitFor(async () => !(await session.executeScript('return !!document.querySelector(".login-overlay")')), 'the sign-in');
    await waitForPaint(session);
    const agentPid = driver.agents()[0];
    if (!agentPid) throw new Error('the driver started no agent');
    const windows = await otherWindows(procs);

    const webAtStart = productProcesses(agentPid).web;
    const threadsBefore = new Map(webAtStart.map((pid) => [pid, threadTicks(pid)]));
    let focusAt = Date.now();
    let next = 0;
    const person = async (now) => {
      if (!working) return;
      const [x, y] = [Math.floor(Math.random() * 1900), Math.floor(Math.random() * 1060)];
      run('xdotool', ['mousemove', String(x), String(y)]);
      if (now - focusAt >= FOCUS_EVERY_MS) {
        focusAt = now;
        run('xdotool', ['windowactivate', windows[next]]);
        next = (next + 1) % windows.length;
      }
    };
    if (working) run('xdotool', ['windowactivate', windows[next++]]);
    const result = await sample(agentPid, Date.now() + minutes * 60_000, person);

    const threads = new Map();
    for (const pid of productProcesses(agentPid).web) {
      const before = threadsBefore.get(pid) ?? new Map();
      for (const [name, ticks] of threadTicks(pid)) {
        threads.set(name, (threads.get(name) ?? 0) + ticks - (before.get(name) ?? 0));
      }
    }
    result.threads = [...threads.entries()].filter(([, t]) => t > 0).sort((a, b) => b[1] - a[1]);
    await session.quit().catch(() => {});
    return result;
  } finally {
    await procs.stopAll();
    running.delete(procs);
    home.remove();
  }
}

const mb = (kb) => (kb / 1024).toFixed(0);
const pct = (x) => x.toFixed(2);
const average = (rows, role) => {
  const seconds = rows.reduce((s, r) => s + r.seconds, 0);
  return rows.reduce((s, r) => s + r.cpu[role] * r.seconds, 0) / seconds;
};

function report(name, result) {
  const { minutes, peak, threads } = result;
  console.log(`\n${name}: % of one core and RSS (MB) per minute`);
  console.log('minute  agent_cpu  agent_rss  web_cpu  web_rss  network_cpu  network_rss');
  minutes.forEach((r, i) => {
    const label = r.seconds < 55 ? `${i + 1} (${r.seconds.toFixed(0)} s)` : `${i + 1}`;
    console.log(
      `${label.padEnd(7)} ${pct(r.cpu.agent).padStart(9)}  ${mb(r.rss.agent).padStart(9)}  ${pct(r.cpu.web).padStart(7)}` +
        `  ${mb(r.rss.web).padStart(7)}  ${pct(r.cpu.network).padStart(11)}  ${mb(r.rss.network).padStart(11)}`,
    );
  });
  console.log(`average ${ROLES.map((role) => `${role}_cpu ${pct(average(minutes, role))}`).join('  ')}`);
  for (const role of ['agent', 'web']) {
    const worst = minutes.reduce((w, r, i) => (r.cpu[role] > minutes[w].cpu[role] ? i : w), 0);
    console.log(`worst minute for ${role}: ${worst + 1} (${pct(minutes[worst].cpu[role])} %)`);
  }
  console.log(`peak RSS MB: ${ROLES.map((role) => `${role} ${mb(peak[role])}`).join('  ')}`);
  const total = threads.reduce((s, [, t]) => s + t, 0) || 1;
  console.log(
    `web process threads by share of its CPU: ${threads.slice(0, 6).map(([n, t]) => `${n} ${((100 * t) / total).toFixed(0)} %`).join(', ')}`,
  );
}

async function main() {
  requireDesktop();
  const { minutes } = parseArgs(process.argv.slice(2));
  const load = () => os.loadavg().map((l) => l.toFixed(2)).join(' ');
  console.log(`window_cost_bench: ${minutes} min idle, then ${minutes} min working; load average ${load()}`);
  const idle = await measure(minutes, false);
  report('idle desktop', idle);
  const working = await measure(minutes, true);
  report('person working', working);
  console.log(`\nload average at the end ${load()} on ${os.cpus().length} cores`);
  const ratio = average(working.minutes, 'web') / Math.max(average(idle.minutes, 'web'), 0.01);
  console.log(`RATIO web_cpu_working_vs_idle ${ratio.toFixed(2)}`);
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error(`window_cost_bench: ${error.stack ?? error}`);
    process.exit(1);
  },
);
