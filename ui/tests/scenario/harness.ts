// Drives the built page in Debian's chromium with a fake `window.pelto`.
//
//   const browser = await launchBrowser();            // once per test file (afterAll: close)
//   const s = await openScenario(browser, {
//     timezoneId: 'America/New_York', now: '2025-03-04T09:00:00-05:00',
//     answers: { is_logged_in: { value: false }, get_user_info: { error: 'Not logged in' },
//                start_tracking: [{ value: 'Tracking started', delayMs: 200 }, { error: 'x' }] },
//     localStorage: { categoryOverrides: '{"slack":"Design"}' },
//   });
//   await s.page.clock.runFor(500);                    // time is page.clock, paused at `now`
//   s.calls('start_tracking'); await s.waitForCall('enable_screenshots');
//   s.answer('get_tracking_health', { value: '...' }); await s.emit('show-settings', null);
//   s.alerts, s.confirms, s.console; await s.close();
//
// Answers: one scripted answer per command, or a list used in order (the last one repeats). A
// command without an answer rejects with "Command {name} not found", as the shell does. A delay
// runs on the page's clock. Calls are logged in the order the page made them and survive reloads.

import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { serveDist, type StaticServer } from './server';

export interface ScriptedAnswer {
  value?: unknown;
  error?: string;
  delayMs?: number;
}

export type Answers = Record<string, ScriptedAnswer | ScriptedAnswer[]>;

export interface BridgeCall {
  name: string;
  args: Record<string, unknown>;
}

export interface ConsoleLine {
  type: string;
  text: string;
}

export interface ScenarioOptions {
  timezoneId?: string;
  // The page clock's start; paused there unless runClock is true.
  now?: Date | string | number;
  runClock?: boolean;
  answers?: Answers;
  // Put into the page's local storage before its first load.
  localStorage?: Record<string, string>;
  viewport?: { width: number; height: number };
  // What confirm() answers (default true).
  confirmAnswer?: boolean;
  path?: string;
}

export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--disable-quic',
];

// The chromium that Debian's package puts on PATH (PELTO_CHROMIUM overrides).
export function chromiumPath(): string {
  const fromEnv = process.env.PELTO_CHROMIUM;
  if (fromEnv) return fromEnv;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      const path = execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
      if (path && existsSync(path)) return path;
    } catch {
      // not on PATH; try the next name
    }
  }
  throw new Error('chromium is not installed (scripts/install-deps installs Debian\'s chromium)');
}

export async function launchBrowser(): Promise<Browser> {
  // launch() gives every browser a fresh temporary user-data folder.
  return chromium.launch({ executablePath: chromiumPath(), headless: true, args: CHROMIUM_ARGS });
}

// What the fake bridge puts into the page for the scenario to reach.
interface FakeBridgeGlobals {
  __peltoConfirmAnswer: boolean;
  __peltoEmit(event: string, payload: unknown): number;
}

// Runs inside the page before any of its scripts.
function installFakeBridge(init: { confirmAnswer: boolean; storage: Record<string, string> | null }) {
  type Settled = { ok: boolean; value?: unknown; error?: string; delayMs?: number };
  const w = window as unknown as FakeBridgeGlobals & {
    pelto: unknown;
    alert: (message?: unknown) => void;
    confirm: (message?: unknown) => boolean;
    __peltoBridgeCall(name: string, args: Record<string, unknown>): Promise<Settled>;
    __peltoDialog(kind: 'alert' | 'confirm', text: string): void;
  };
  if (init.storage && !sessionStorage.getItem('__peltoSeeded')) {
    for (const [k, v] of Object.entries(init.storage)) localStorage.setItem(k, v);
    sessionStorage.setItem('__peltoSeeded', '1');
  }
  const listeners = new Map<string, Set<(e: unknown) => void>>();
  w.__peltoConfirmAnswer = init.confirmAnswer;
  w.pelto = {
    invoke(name: string, args: Record<string, unknown> = {}) {
      return w.__peltoBridgeCall(name, args).then(
        (a) =>
          new Promise((resolve, reject) => {
            const settle = () => (a.ok ? resolve(a.value) : reject(a.error));
            if (a.delayMs && a.delayMs > 0) setTimeout(settle, a.delayMs);
            else settle();
          }),
      );
    },
    listen(event: string, handler: (e: unknown) => void) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(handler);
      return Promise.resolve(() => set!.delete(handler));
    },
  };
  w.__peltoEmit = (event: string, payload: unknown) => {
    for (const h of listeners.get(event) ?? []) h({ event, payload });
    return listeners.get(event)?.size ?? 0;
  };
  w.alert = (message?: unknown) => {
    w.__peltoDialog('alert', String(message));
  };
  w.confirm = (message?: unknown) => {
    w.__peltoDialog('confirm', String(message));
    return Boolean(w.__peltoConfirmAnswer);
  };
}

export class Scenario {
  readonly console: ConsoleLine[] = [];
  readonly pageErrors: string[] = [];
  readonly alerts: string[] = [];
  readonly confirms: string[] = [];
  private readonly log: BridgeCall[] = [];
  private readonly answers = new Map<string, ScriptedAnswer[]>();
  private waiters: Array<() => void> = [];

  constructor(
    readonly page: Page,
    readonly context: BrowserContext,
    readonly server: StaticServer,
    answers: Answers,
  ) {
    for (const [name, a] of Object.entries(answers)) this.answer(name, a);
  }

  // answer(name, a) replaces the scripted answer(s) of one command.
  answer(name: string, a: ScriptedAnswer | ScriptedAnswer[]): void {
    this.answers.set(name, Array.isArray(a) ? [...a] : [a]);
  }

  // calls(name?) → the logged calls, all or of one command, in call order.
  calls(name?: string): BridgeCall[] {
    return name === undefined ? [...this.log] : this.log.filter((c) => c.name === name);
  }

  callNames(): string[] {
    return this.log.map((c) => c.name);
  }

  // waitForCall(name, count = 1) → resolves once the command has been called count times.
  async waitForCall(name: string, count = 1, timeoutMs = 10_000): Promise<BridgeCall[]> {
    const deadline = Date.now() + timeoutMs;
    while (this.calls(name).length < count) {
      const left = deadline - Date.now();
      if (left <= 0) throw new Error(`no ${count}× ${name}; calls: ${this.callNames().join(', ')}`);
      await new Promise<void>((done) => {
        const timer = setTimeout(done, left);
        this.waiters.push(() => {
          clearTimeout(timer);
          done();
        });
      });
    }
    return this.calls(name);
  }

  // emit(event, payload) → the number of page listeners that got it.
  emit(event: string, payload: unknown = null): Promise<number> {
    return this.page.evaluate(([e, p]) => (window as unknown as FakeBridgeGlobals).__peltoEmit(e, p), [event, payload] as const);
  }

  setConfirmAnswer(ok: boolean): Promise<void> {
    return this.page.evaluate((v) => {
      (window as unknown as FakeBridgeGlobals).__peltoConfirmAnswer = v;
    }, ok);
  }

  consoleText(): string {
    return this.console.map((l) => l.text).join('\n');
  }

  async close(): Promise<void> {
    await this.context.close();
    await this.server.close();
  }

  // Called by the page for every invoke.
  handleCall(name: string, args: Record<string, unknown>): { ok: boolean; value?: unknown; error?: string; delayMs?: number } {
    this.log.push({ name, args: JSON.parse(JSON.stringify(args ?? {})) });
    const waiting = this.waiters;
    this.waiters = [];
    waiting.forEach((w) => w());
    const queue = this.answers.get(name);
    if (!queue || queue.length === 0) return { ok: false, error: `Command ${name} not found` };
    const a = queue.length > 1 ? queue.shift()! : queue[0];
    if (a.error !== undefined) return { ok: false, error: a.error, delayMs: a.delayMs };
    return { ok: true, value: a.value ?? null, delayMs: a.delayMs };
  }
}

export async function openScenario(browser: Browser, options: ScenarioOptions = {}): Promise<Scenario> {
  const server = await serveDist();
  const context = await browser.newContext({
    locale: 'en-US',
    timezoneId: options.timezoneId ?? 'America/New_York',
    viewport: options.viewport ?? { width: 1100, height: 650 },
  });
  const page = await context.newPage();
  const scenario = new Scenario(page, context, server, options.answers ?? {});
  page.on('console', (m) => scenario.console.push({ type: m.type(), text: m.text() }));
  page.on('pageerror', (e) => scenario.pageErrors.push(String(e)));
  await page.exposeFunction('__peltoBridgeCall', (name: string, args: Record<string, unknown>) =>
    scenario.handleCall(name, args),
  );
  await page.exposeFunction('__peltoDialog', (kind: string, text: string) => {
    (kind === 'confirm' ? scenario.confirms : scenario.alerts).push(text);
  });
  await page.addInitScript(installFakeBridge, {
    confirmAnswer: options.confirmAnswer ?? true,
    storage: options.localStorage ?? null,
  });
  if (options.now !== undefined) {
    const now = new Date(options.now);
    // The installed clock runs until it is paused, and pauseAt only goes forward: start it an
    // hour early (no page is loaded yet, so no timer fires on the way) and pause at `now`.
    await page.clock.install({ time: options.runClock ? now : new Date(now.getTime() - 3_600_000) });
    if (!options.runClock) await page.clock.pauseAt(now);
  }
  await page.goto(server.origin + (options.path ?? '/'));
  return scenario;
}
