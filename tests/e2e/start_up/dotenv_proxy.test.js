// A proxy named only in the .env file of the agent's working folder, with no proxy variable in the
// environment the agent is started with: a sign-in from the page goes to the portal through that
// proxy, because the file's variables reach the HTTP library, which reads the environment itself.
// The portal's name cannot resolve, so the proxy is the only way the request can leave.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { Processes, invokeInPage, isolatedHome, openPage, requireDesktop, startDriver } from '../harness/desktop.js';

// A proxy on loopback that records the first line of each request and refuses it.
function startProxy() {
  const requestLines = [];
  const server = net.createServer((socket) => {
    let head = '';
    socket.setEncoding('latin1');
    socket.on('error', () => {});
    socket.on('data', function collect(chunk) {
      head += chunk;
      const end = head.indexOf('\r\n');
      if (end < 0) return;
      socket.off('data', collect);
      requestLines.push(head.slice(0, end));
      socket.end('HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () =>
      resolve({ server, requestLines, url: `http://127.0.0.1:${server.address().port}` }),
    );
  });
}

const procs = new Processes();
let home;
let proxy;
let session;

before(async () => {
  requireDesktop();
  for (const name of Object.keys(process.env)) {
    if (/^(https?|ftp|all|no)_proxy$/i.test(name)) delete process.env[name];
  }
  proxy = await startProxy();
  home = isolatedHome();
  fs.writeFileSync(
    path.join(home.workDir, '.env'),
    `https_proxy=${proxy.url}\nno_proxy=127.0.0.1,localhost\nPORTAL_URL=https://portal.invalid\n`,
    // Applied only when nobody but its owner may write it, whatever the umask.
    { mode: 0o600 },
  );
  const driver = await startDriver(procs, { env: home.env, cwd: home.workDir });
  session = await openPage(driver);
});

after(async () => {
  await procs.stopAll();
  proxy?.server.close();
  home?.remove();
});

test('a sign-in from the page reaches the proxy named in .env as a tunnel to the portal', async () => {
  // The proxy records the line before it refuses the tunnel, and the sign-in answers after that
  // refusal (it fails then: only its road matters here).
  await invokeInPage(session, 'login_to_supabase', { email: 'person@example.com', password: 'not-a-real-one' });
  assert.ok(
    proxy.requestLines.includes('CONNECT portal.invalid:443 HTTP/1.1'),
    `the proxy heard: ${JSON.stringify(proxy.requestLines)}`,
  );
});
