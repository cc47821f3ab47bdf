// Many commands at once through the page's bridge: the real agent, started by WebKitWebDriver on
// the fake cloud, gets bursts of `--burst` rounds of starting and stopping tracking, screenshots
// and AI analysis (six commands a round), all posted together from the page, until `--commands`
// commands are answered. Every answer must come back, and the agent must live through it all.
// Run it with core files kept, from a shell where `ulimit -c unlimited` holds: when the agent dies,
// its folder (with the core, written to its working folder under the default core pattern) is
// kept and named. Runs under tests/support/x11/with-xvfb --dbus and takes the e2e tests' packages
// (tests/e2e/run installs them):
//
//   tests/support/x11/with-xvfb --dbus -- node bench/bridge_burst/run.mjs [--commands N] [--burst R]
import fs from 'node:fs';
import path from 'node:path';
import {
  BROKEN_RULE,
  Processes,
  alive,
  isolatedHome,
  openPage,
  requireDesktop,
  startAgentOnFakes,
  within,
} from '../../tests/e2e/harness/desktop.js';

const COMMANDS = [
  'start_tracking',
  'stop_tracking',
  'enable_screenshots',
  'disable_screenshots',
  'enable_ai_processing',
  'disable_ai_processing',
];

function parseArgs(argv) {
  const options = { commands: 3000, burst: 500 };
  for (let i = 0; i < argv.length; ++i) {
    const key = argv[i].replace(/^--/, '');
    if (!(key in options) || i + 1 >= argv.length) {
      throw new Error(`usage: run.mjs [--commands N] [--burst R] (unknown argument ${argv[i]})`);
    }
    options[key] = Number(argv[++i]);
    if (!(options[key] > 0)) throw new Error(`--${key} takes a positive number`);
  }
  return options;
}

function coreLimit() {
  const m = /^Max core file size\s+(\S+)/m.exec(fs.readFileSync('/proc/self/limits', 'utf8'));
  return m ? m[1] : '?';
}

// The page posts every call of one burst before the first answer comes back, and answers how many
// of them ended in each way ("ok" or the error text).
const BURST_SCRIPT = `
  const [names, rounds] = arguments;
  const calls = [];
  for (let i = 0; i < rounds; ++i) {
    for (const name of names) calls.push(window.pelto.invoke(name, {}).then(() => 'ok', (e) => String(e)));
  }
  return Promise.all(calls).then((outcomes) => {
    const tally = {};
    for (const o of outcomes) tally[o] = (tally[o] || 0) + 1;
    return tally;
  });`;

async function main() {
  const { commands, burst } = parseArgs(process.argv.slice(2));
  requireDesktop();
  if (coreLimit() !== 'unlimited') console.warn(`core files are limited to ${coreLimit()}: run under ulimit -c unlimited`);
  const procs = new Processes();
  const home = isolatedHome();
  let keep = false;
  try {
    const { driver } = await startAgentOnFakes(procs, home);
    const session = await openPage(driver);
    await session.manage().setTimeouts({ script: 600_000 });
    const [agent] = driver.agents();
    const tally = {};
    let answered = 0;
    const started = Date.now();
    while (answered < commands) {
      const rounds = Math.min(burst, Math.ceil((commands - answered) / COMMANDS.length));
      let outcome;
      try {
        outcome = await within(session.executeScript(BURST_SCRIPT, COMMANDS, rounds), 'a burst to be answered', 300_000);
      } catch (error) {
        if (!alive(agent)) break;
        throw error;
      }
      for (const [what, n] of Object.entries(outcome)) {
        tally[what] = (tally[what] ?? 0) + n;
        answered += n;
      }
      console.log(`answered ${answered} after ${((Date.now() - started) / 1000).toFixed(0)} s`);
      if (!alive(agent)) break;
    }
    const seconds = ((Date.now() - started) / 1000).toFixed(1);
    const lines = driver.child.output.lines;
    const broken = lines.filter((l) => BROKEN_RULE.test(l));
    console.log(`answered ${answered} of ${commands} commands in ${seconds} s, bursts of ${burst * COMMANDS.length}`);
    for (const [what, n] of Object.entries(tally)) console.log(`  ${n}\t${what}`);
    for (const line of broken) console.log(`broken rule: ${line}`);
    if (!alive(agent)) {
      keep = true;
      const cores = fs.readdirSync(home.workDir).filter((f) => f.startsWith('core'));
      console.log(`THE AGENT DIED; its folder is kept: ${home.root}`);
      for (const core of cores) console.log(`core: ${path.join(home.workDir, core)}`);
      console.log(`its last lines:\n${lines.slice(-30).join('\n')}`);
    }
    process.exitCode = keep || broken.length > 0 || answered < commands ? 1 : 0;
  } finally {
    await procs.stopAll();
    if (!keep) home.remove();
  }
}

await main();
