// Drives the built page (dist/) in Debian's Chromium through playwright-core,
// served from 127.0.0.1 with the same content security policy as the window,
// against the scripted host of fake-host.ts.

import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import type { Call, FakeHost, FakeSeed } from './fake-host';

export type { Call, FakeHost, FakeSeed } from './fake-host';

const here = path.dirname(fileURLToPath(import.meta.url));
// run.mjs builds into a folder of its own; `npm run test:e2e` uses dist/.
export const DIST = path.resolve(process.env.QV_E2E_DIST ?? path.join(here, '..', 'dist'));
export const CSP = "default-src 'self'; style-src 'self' 'unsafe-inline'";
export const CHROMIUM = process.env.QV_CHROMIUM ?? '/usr/bin/chromium';

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
};

export interface Served {
  url: string;
  close(): Promise<void>;
}

export async function serveDist(): Promise<Served> {
  if (!fs.existsSync(path.join(DIST, 'index.html'))) throw new Error(`no build in ${DIST}: run "npm run build"`);
  const server = http.createServer((req, res) => {
    let p = decodeURIComponent((req.url ?? '/').split('?')[0]);
    if (p === '/') p = '/index.html';
    // Browsers ask for it on their own; the window never does.
    if (p === '/favicon.ico') {
      res.writeHead(204).end();
      return;
    }
    const file = path.resolve(DIST, '.' + p);
    if (!file.startsWith(DIST + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, {
      'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream',
      'Content-Security-Policy': CSP,
      'Cache-Control': 'no-store',
    });
    res.end(fs.readFileSync(file));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = (server.address() as { port: number }).port;
  return {
    url: `http://127.0.0.1:${port}/index.html`,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}

export interface Session {
  browser: Browser;
  served: Served;
  close(): Promise<void>;
}

export async function startSession(): Promise<Session> {
  const served = await serveDist();
  // launch() gives every run a new empty profile folder of its own; the flags
  // keep Chromium off the network, which this machine refuses anyway.
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  return {
    browser,
    served,
    async close() {
      await browser.close();
      await served.close();
    },
  };
}

export interface PageOptions {
  width?: number;
  height?: number;
  platform?: string;
  storage?: Record<string, string>;
  // Install Playwright's clock before the page loads (timers, Date, rAF).
  clock?: boolean;
}

export interface Opened {
  context: BrowserContext;
  page: Page;
  errors: string[];
}

const FAKE = path.join(here, 'fake-host.ts');
const MANIFEST = path.join(here, '..', 'commands.json');
const FAKE_GLOBAL = '__qvFakeHost';
let fakeScript: Promise<string> | undefined;

// The scripted host as one plain script for the page, bundled once per run
// of a test file; it ends by installing itself with the manifest.
function fakeHostScript(): Promise<string> {
  fakeScript ??= (async () => {
    const { build } = await import('vite');
    const built = await build({
      configFile: false,
      logLevel: 'warn',
      publicDir: false,
      build: {
        write: false,
        minify: false,
        target: 'es2022',
        lib: { entry: FAKE, formats: ['iife'], name: FAKE_GLOBAL },
      },
    });
    const outputs = (Array.isArray(built) ? built : [built]) as { output: { type: string; code?: string }[] }[];
    const chunk = outputs.flatMap((o) => o.output).find((o) => o.type === 'chunk');
    if (!chunk?.code) throw new Error('the scripted host did not build');
    const manifest = fs.readFileSync(MANIFEST, 'utf8');
    return `${chunk.code}\n;${FAKE_GLOBAL}.installFakeHost(window, window.__fakeSeed || {}, ${manifest});`;
  })();
  return fakeScript;
}

export const CLOCK_START = new Date('2026-05-06T07:08:09').getTime();

export async function openPage(s: Session, seed: FakeSeed, opts: PageOptions = {}): Promise<Opened> {
  const fake = await fakeHostScript();
  const context = await s.browser.newContext({
    viewport: { width: opts.width ?? 1200, height: opts.height ?? 800 },
    locale: 'zh-CN',
  });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  if (opts.clock) {
    // Paused: timers fire only when the test moves the clock on. Installed a
    // minute early, since the clock runs until paused and pausing cannot go
    // back: on a busy machine a moment passes between the two. No page is
    // loaded yet, so no timer sees the jump.
    await page.clock.install({ time: CLOCK_START - 60_000 });
    await page.clock.pauseAt(CLOCK_START);
  }
  if (opts.platform !== undefined) {
    await page.addInitScript((p: string) => {
      Object.defineProperty(Navigator.prototype, 'platform', { get: () => p, configurable: true });
    }, opts.platform);
  }
  if (opts.storage) {
    await page.addInitScript((st: Record<string, string>) => {
      // Only once per context, so a reload sees what the page wrote.
      if (sessionStorage.getItem('__seeded')) return;
      sessionStorage.setItem('__seeded', '1');
      for (const [k, v] of Object.entries(st)) localStorage.setItem(k, v);
    }, opts.storage);
  }
  await page.addInitScript((sd: FakeSeed) => {
    (window as unknown as { __fakeSeed: FakeSeed }).__fakeSeed = sd;
  }, seed);
  await page.addInitScript({ content: fake });
  await page.goto(s.served.url);
  return { context, page, errors };
}

export function calls(page: Page, cmd?: string): Promise<Call[]> {
  return page.evaluate(
    (c) => {
      const all = (window as unknown as { __fake: { calls: Call[] } }).__fake.calls;
      return c ? all.filter((x) => x.cmd === c) : all;
    },
    cmd ?? null,
  );
}

export const chromiumPresent = () => fs.existsSync(CHROMIUM);

// Runs a function against the fake host inside the page. The driver's own
// evaluation is not subject to the page's CSP, so the source can travel.
export function withFake<R, A = null>(page: Page, fn: (fake: FakeHost, arg: A) => R, arg?: A): Promise<Awaited<R>> {
  return page.evaluate(`(${fn.toString()})(window.__fake, ${JSON.stringify(arg ?? null)})`) as Promise<Awaited<R>>;
}
