// The real agent's window, driven through WebKitWebDriver: the page API, the sender check, the
// tray's settings event, localStorage across a restart, and automation only on request.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import {
  PAGE,
  Processes,
  endProcess,
  invokeInPage,
  isolatedHome,
  openPage,
  openSession,
  requireDesktop,
  screenshot,
  startAgentOnFakes,
  waitFor,
  waitForPaint,
  within,
} from './harness/desktop.js';

const procs = new Processes();
let home;
let watcher;
let driver;
let session;

// Ends the agent the driver started and the driver's session with it (the driver never notices
// the agent going by itself, and keeps one session at a time).
async function endAgent() {
  for (const pid of driver.agents()) await endProcess(pid);
  if (session) await within(session.quit(), 'the session to end', 20_000).catch(() => {});
  session = undefined;
}

before(async () => {
  requireDesktop();
  home = isolatedHome();
  ({ watcher, driver } = await startAgentOnFakes(procs, home));
  session = await openPage(driver);
  await waitForPaint(session);
  await screenshot('real-window-e2e');
});

after(async () => {
  await procs.stopAll();
  home?.remove();
});

test('the page API reaches the commands and answers with values or error texts', async () => {
  const info = await invokeInPage(session, 'get_platform_info');
  assert.deepEqual(info, { value: 'Linux - Pelto Desktop v0.1.0' });

  assert.deepEqual(await invokeInPage(session, 'nope'), { error: 'Command nope not found', type: 'string' });
  assert.deepEqual(await invokeInPage(session, 'plugin:window|close', { label: 'main' }), {
    error: 'Command plugin:window|close not allowed',
    type: 'string',
  });
  assert.deepEqual(await invokeInPage(session, 'plugin:app|name'), { value: 'Pelto' });
  assert.deepEqual(await invokeInPage(session, 'plugin:window|show', { label: 'main' }), { value: null });
});

test('a listener in the page hears show-settings when Settings... is chosen in the tray', async () => {
  await session.executeScript(`
    window.__heard = [];
    return window.pelto.listen('show-settings', (e) => window.__heard.push(e)).then(() => true);`);
  await watcher.click('⚙️  Settings...');
  const heard = await waitFor(
    () => session.executeScript('return window.__heard.length ? window.__heard : null'),
    'the show-settings event in the page',
  );
  assert.deepEqual(heard, [{ event: 'show-settings', payload: null }]);
});

test('messages that do not come from the page script are refused and run nothing', async () => {
  const direct = `return window.webkit.messageHandlers.pelto
      .postMessage(JSON.stringify(['', 'plugin:app|name', '{}'])).then((reply) => JSON.parse(reply));`;
  const refused = { ok: false, error: 'Command plugin:app|name not allowed' };

  // A frame of the page's own origin: it never gets the page script, so it has no token.
  await session.executeScript(`
    const frame = document.createElement('iframe');
    frame.id = 'probe';
    frame.src = '${PAGE}index.html';
    document.body.appendChild(frame);`);
  const frame = await waitFor(() => session.findElement({ id: 'probe' }), 'the frame');
  await session.switchTo().frame(frame);
  await waitFor(() => session.executeScript('return document.readyState === "complete"'), 'the frame to load');
  assert.deepEqual(await session.executeScript(direct), refused);
  await session.switchTo().defaultContent();

  // The page itself posting without the script.
  assert.deepEqual(await session.executeScript(direct), refused);

  // The same view once it has left the page.
  await session.executeScript("location = 'about:blank';");
  await waitFor(async () => (await session.getCurrentUrl()) === 'about:blank', 'about:blank');
  assert.deepEqual(await session.executeScript(direct), refused);
  const invoked = await session.executeScript(`
    return window.pelto ? window.pelto.invoke('plugin:app|name').then((v) => ({ value: v }), (e) => ({ error: String(e) }))
                        : { error: 'no page API' };`);
  assert.notDeepEqual(invoked, { value: 'Pelto' });

  await session.get(PAGE);
});

test('a value written to localStorage before a tray quit is there in the next run', async () => {
  const value = `kept-${Date.now()}`;
  await session.executeScript('localStorage.setItem("e2e-restart", arguments[0]);', value);
  const [agent] = driver.agents();
  assert.ok(agent, 'the driver started the agent');
  await watcher.click('❌ Quit Pelto');
  await waitFor(() => !driver.agents().includes(agent), 'the agent to quit');
  await endAgent();

  session = await openPage(driver);
  assert.equal(await session.executeScript('return localStorage.getItem("e2e-restart");'), value);
});

test('without --automation the driver gets no session', async () => {
  await endAgent();
  // Refused or never answered: either way no session within the harness's limit.
  await assert.rejects(openSession(driver, { args: [], limit: 20_000 }));
  await endAgent();
});
