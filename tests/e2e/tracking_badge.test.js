// The agent started the way a person starts it (a desktop with a tray, an account signed in from
// an earlier run, tracking started by the page's auto-start) shows no tracking warning while
// tracking runs: the header is read over the 30 s after the auto-start's answer, the span in which
// the page's periodic health read has not come round yet.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import {
  Processes,
  endProcess,
  invokeInPage,
  isolatedHome,
  openPage,
  requireDesktop,
  screenshot,
  startAgentOnFakes,
  waitFor,
  within,
} from './harness/desktop.js';

const AUTO_STARTED = '✅ Tracking auto-started successfully';
const SETTLE_MS = 1_000;
const WATCH_MS = 30_000;
const procs = new Processes();
let home;
let watcher;
let driver;
let session;

const lines = () => driver.child.output.lines;

before(async () => {
  requireDesktop();
  home = isolatedHome();
  ({ watcher, driver } = await startAgentOnFakes(procs, home));

  // An earlier run in which the person signed in, then quit from the tray.
  session = await openPage(driver);
  assert.deepEqual(await invokeInPage(session, 'login_to_supabase', { email: 'person@example.com', password: 'password' }), { value: 'Logged in as person@example.com' });
  const [agent] = driver.agents();
  await watcher.click('❌ Quit Pelto');
  await waitFor(() => !driver.agents().includes(agent), 'the agent to quit');
  await within(session.quit(), 'the session to end', 20_000).catch(() => {});
});

after(async () => {
  for (const pid of driver?.agents() ?? []) await endProcess(pid);
  await procs.stopAll();
  home?.remove();
});

test('no tracking warning from 1 s to 30 s after the auto-start has answered', async () => {
  const before = lines().filter((l) => l.includes(AUTO_STARTED)).length;
  session = await openPage(driver);
  await waitFor(() => lines().filter((l) => l.includes(AUTO_STARTED)).length > before, 'the auto-start to answer');
  const answered = Date.now();

  // The header and the sidebar's tracking row, read together.
  const read = () =>
    session.executeScript(`
      const row = [...document.querySelectorAll('.switch-row')].find((r) => r.firstElementChild?.textContent === 'Tracking:');
      return { badge: document.querySelector('.tracking-badge')?.textContent ?? null, tracking: row?.lastElementChild.textContent ?? null };`);
  const seen = [];
  let reads = 0;
  await new Promise((resolve) => setTimeout(resolve, SETTLE_MS - (Date.now() - answered)));
  while (Date.now() - answered <= WATCH_MS) {
    const at = Date.now() - answered;
    const header = await read();
    reads++;
    if (header.badge !== null || header.tracking !== 'On') seen.push({ at, ...header });
    if (seen.length === 1 && header.badge !== null) await screenshot('tracking-badge-after-start');
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
  assert.ok(reads > 30, `the header was read ${reads} times`);
  const span = seen.length ? `, from ${seen[0].at} ms to ${seen[seen.length - 1].at} ms after the answer,` : '';
  assert.deepEqual(seen.slice(0, 3), [], `${seen.length} of ${reads} reads${span} showed a warning or no tracking`);
});
