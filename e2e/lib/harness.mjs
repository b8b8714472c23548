// What the end-to-end suites share: a private X display with a window
// manager, a private home, the real quorvane-desktop driven through
// WebKitWebDriver, the quorvane CLI, the MCP SDK client over `quorvane mcp`,
// fixture projects, and checks that nothing of a run is left behind.
//
// Every wait is bounded; everything started here is stopped by its own pid.

import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';

export const DESKTOP = process.env.QV_DESKTOP;
export const QUORVANE = process.env.QV_QUORVANE;
export const WEBDRIVER = process.env.QV_WEBDRIVER || '/usr/bin/WebKitWebDriver';
export const SOURCE_DIR = process.env.QV_SOURCE_DIR;
// Screenshots and logs of a run are kept here for a look; never committed.
export const ARTEFACTS = process.env.QV_ARTEFACTS || path.join(os.tmpdir(), 'qv-e2e-artefacts');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `fn` until it returns a truthy value or `ms` pass; returns the last value.
export async function waitFor(fn, ms, step = 150) {
  const end = Date.now() + ms;
  for (;;) {
    let v;
    try {
      v = await fn();
    } catch (e) {
      v = undefined;
      if (Date.now() > end) throw e;
    }
    if (v || Date.now() > end) return v;
    await sleep(step);
  }
}

export async function must(fn, ms, what) {
  const v = await waitFor(fn, ms);
  if (!v) throw new Error(`timed out after ${ms} ms: ${what}`);
  return v;
}

export function write(file, text, mode = 0o644) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
  fs.chmodSync(file, mode);
}

// ---- processes -------------------------------------------------------------

function readStat(pid) {
  try {
    const s = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const rest = s.slice(s.lastIndexOf(')') + 2).split(' ');
    return { state: rest[0], ppid: Number(rest[1]), pgrp: Number(rest[2]), start: rest[19] };
  } catch {
    return null;
  }
}

function allPids() {
  return fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n)).map(Number);
}

export function pidAlive(pid) {
  const s = readStat(pid);
  return s !== null && s.state !== 'Z';
}

// The start time of a process in clock ticks since boot: with the pid, what
// proves that a process is still the one that was started.
export function startTicks(pid) {
  return readStat(pid)?.start ?? null;
}

// Live members of a process group.
export function groupMembers(pgid) {
  return allPids().filter((p) => {
    const s = readStat(p);
    return s && s.pgrp === pgid && s.state !== 'Z';
  });
}

// Live processes whose environment carries this marker: everything the test
// started with its private home, however it was reparented.
export function processesMarked(marker) {
  const needle = Buffer.from(`QV_E2E_RUN=${marker}\0`);
  return allPids().filter((p) => {
    if (p === process.pid) return false;
    try {
      const env = fs.readFileSync(`/proc/${p}/environ`);
      return env.includes(needle) && pidAlive(p);
    } catch {
      return false;
    }
  });
}

export function describePids(pids) {
  return pids.map((p) => {
    let cmd = '';
    try {
      cmd = fs.readFileSync(`/proc/${p}/cmdline`, 'utf8').replace(/\0/g, ' ').trim();
    } catch {}
    return `${p}: ${cmd}`;
  }).join('\n');
}

// Waits (bounded) until nothing of a process group is left; returns what is.
// A stopped run's leader is reaped first; its group's last members may take
// a moment longer to go.
export async function groupGone(pgid, ms = 3000) {
  await waitFor(() => groupMembers(pgid).length === 0, ms, 50);
  return describePids(groupMembers(pgid));
}

export function childrenOf(ppid) {
  return allPids().filter((p) => readStat(p)?.ppid === ppid);
}

// Kills a process we started and waits for it; bounded.
export async function stopChild(child, signal = 'SIGTERM', ms = 5000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const done = new Promise((r) => child.once('exit', r));
  try {
    child.kill(signal);
  } catch {}
  const t = await Promise.race([done.then(() => true), sleep(ms).then(() => false)]);
  if (!t) {
    try {
      child.kill('SIGKILL');
    } catch {}
    await Promise.race([done, sleep(2000)]);
  }
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// A host on loopback that accepts connections and never answers: a request
// sent there stays under way until its own time-out.
export async function silentHost() {
  const held = new Set();
  const server = net.createServer((c) => {
    held.add(c);
    c.on('error', () => {});
    c.on('close', () => held.delete(c));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  return {
    port: server.address().port,
    close: () => {
      for (const c of held) c.destroy();
      return new Promise((r) => server.close(r));
    },
  };
}

// ---- the sandbox: display, window manager, private home --------------------

export class Sandbox {
  // name: a short label for the artefacts folder. screen: the display's size
  // and depth. windowManager: false for a bare display, where only the test
  // moves the focus and the window keeps the place the application gave it.
  static async create(name, { screen = '1920x1080x24', windowManager = true } = {}) {
    const sb = new Sandbox();
    sb.name = name;
    sb.root = fs.mkdtempSync(path.join(os.tmpdir(), `qv-e2e-${name}-`));
    sb.marker = path.basename(sb.root);
    sb.artefacts = path.join(ARTEFACTS, name);
    fs.rmSync(sb.artefacts, { recursive: true, force: true });  // this run's artefacts only
    fs.mkdirSync(sb.artefacts, { recursive: true });
    for (const d of ['home', 'data', 'cache', 'bin', 'projects', 'wm']) fs.mkdirSync(path.join(sb.root, d));
    fs.mkdirSync(path.join(sb.root, 'run'), { mode: 0o700 });
    sb.home = path.join(sb.root, 'home');
    sb.dataHome = path.join(sb.root, 'data');
    sb.appDir = path.join(sb.dataHome, 'app.quorvane.desktop');
    sb.serverJson = path.join(sb.appDir, 'server.json');
    sb.bin = path.join(sb.root, 'bin');
    sb.projects = path.join(sb.root, 'projects');
    write(path.join(sb.bin, 'xdg-open'), `#!/bin/sh\necho "$@" >> "${sb.root}/xdg-open.log"\n`, 0o755);
    sb.children = [];
    await sb.startDisplay(screen, windowManager);
    sb.env = sb.baseEnv();
    return sb;
  }

  // The environment every program of the test gets: private folders, the
  // display, the test mode, a release host on loopback that refuses.
  baseEnv() {
    const env = {};
    for (const [k, v] of Object.entries(process.env)) {
      if (k.startsWith('XDG_') || k.startsWith('WEBKIT_INSPECTOR') || /^(https?|all|no)_proxy$/i.test(k)) continue;
      env[k] = v;
    }
    Object.assign(env, {
      HOME: this.home,
      XDG_DATA_HOME: this.dataHome,
      XDG_CONFIG_HOME: path.join(this.home, '.config'),
      XDG_CACHE_HOME: path.join(this.root, 'cache'),
      XDG_RUNTIME_DIR: path.join(this.root, 'run'),
      DISPLAY: this.display,
      GDK_BACKEND: 'x11',
      NO_AT_BRIDGE: '1',
      PATH: `${this.bin}:${process.env.PATH || '/usr/bin:/bin'}`,
      QUORVANE_AUTOMATION: '1',
      QUORVANE_UPDATE_BASE_URL: 'https://127.0.0.1:9',
      QUORVANE_SITE_URL: 'https://example.test',
      QV_E2E_RUN: this.marker,
    });
    return env;
  }

  async startDisplay(screen = '1920x1080x24', windowManager = true) {
    // Xvfb picks a free display number and writes it to the pipe (fd 3).
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', screen, '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    this.xvfb = xvfb;
    this.children.push(xvfb);
    const num = await new Promise((resolve, reject) => {
      let buf = '';
      const t = setTimeout(() => reject(new Error('Xvfb did not report its display')), 15000);
      xvfb.stdio[3].on('data', (d) => {
        buf += d.toString();
        if (buf.includes('\n')) {
          clearTimeout(t);
          resolve(buf.trim());
        }
      });
      xvfb.once('exit', () => reject(new Error('Xvfb exited')));
    });
    this.display = `:${num}`;
    if (!windowManager) return;
    // A window manager, so that the window has its decorations and closing
    // it goes through WM_DELETE_WINDOW as for a user.
    const wm = spawn('openbox', ['--sm-disable'], {
      env: { ...process.env, DISPLAY: this.display, HOME: path.join(this.root, 'wm'), XDG_CONFIG_HOME: path.join(this.root, 'wm') },
      stdio: ['ignore', 'ignore', fs.openSync(path.join(this.artefacts, 'openbox.log'), 'w')],
    });
    this.children.push(wm);
    await sleep(300);
  }

  xdotool(args, timeout = 20000) {
    const r = spawnSync('xdotool', args, { env: this.env, encoding: 'utf8', timeout });
    return (r.stdout || '').trim();
  }

  // The whole screen as X sees it, with the window manager's decorations
  // (ImageMagick's import; without it, only the page's own screenshots).
  screenGrab(name) {
    const file = path.join(this.artefacts, `${name}-screen.png`);
    spawnSync('import', ['-display', this.display, '-window', 'root', file], { timeout: 20000 });
    return file;
  }

  // Anything of this test still running (the display and the window
  // manager excluded: they never carry the marker).
  leftovers() {
    return processesMarked(this.marker);
  }

  // What is still running once WebKit's helper processes have had a moment
  // to notice their application is gone.
  async settledLeftovers(ms = 10000) {
    await waitFor(() => this.leftovers().length === 0, ms, 200);
    return describePids(this.leftovers());
  }

  async cleanup(keep) {
    for (const pid of this.leftovers()) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {}
    }
    for (const c of this.children.slice().reverse()) await stopChild(c);
    if (!keep) fs.rmSync(this.root, { recursive: true, force: true });
    else console.log(`kept ${this.root}`);
  }
}

// ---- WebDriver (W3C over HTTP) ---------------------------------------------

export const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export class Driver {
  // target: the inspector port of a running application to attach to.
  static async start(sb, target = null) {
    const d = new Driver();
    d.sb = sb;
    for (let attempt = 0; attempt < 3; attempt++) {
      d.port = await freePort();
      d.log = fs.openSync(path.join(sb.artefacts, `webdriver-${d.port}.log`), 'w');
      const args = [`--port=${d.port}`, '--host=127.0.0.1'];
      if (target) args.push(`--target=127.0.0.1:${target}`);
      d.proc = spawn(WEBDRIVER, args, {
        env: sb.env,
        stdio: ['ignore', d.log, d.log],
      });
      sb.children.push(d.proc);
      const up = await waitFor(async () => {
        if (d.proc.exitCode !== null) return 'exited';
        try {
          const r = await fetch(`http://127.0.0.1:${d.port}/status`);
          return r.ok ? 'up' : null;
        } catch {
          return null;
        }
      }, 10000, 100);
      if (up === 'up') {
        d.target = target;
        return d;
      }
      await stopChild(d.proc);
    }
    throw new Error('WebKitWebDriver did not start');
  }

  async req(method, url, body, ms = 60000) {
    const ctl = new AbortController();
    const t = setTimeout(() => ctl.abort(), ms);
    try {
      const r = await fetch(`http://127.0.0.1:${this.port}${url}`, {
        method,
        headers: { 'content-type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
        signal: ctl.signal,
      });
      const j = await r.json();
      if (!r.ok) throw new Error(`${method} ${url}: ${JSON.stringify(j.value)}`);
      return j.value;
    } finally {
      clearTimeout(t);
    }
  }

  // Starts the application (or, for a driver started with a target, uses
  // the running one) and returns the session.
  async session(args = [], binary = DESKTOP) {
    const opts = this.target ? {} : { binary, args };
    const v = await this.req('POST', '/session', { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': opts } } }, 60000);
    const s = new Session(this, v.sessionId);
    await this.req('POST', `/session/${s.id}/timeouts`, { script: 30000, implicit: 0 });
    return s;
  }

  async stop() {
    await stopChild(this.proc);
  }
}

// One page call through the bridge, as the page's own module makes it; the
// answer is the host's envelope.
const INVOKE = `
const done = arguments[arguments.length - 1];
window.webkit.messageHandlers.quorvane.postMessage(JSON.stringify({cmd: arguments[0], args: arguments[1]}))
  .then((r) => done(JSON.parse(r)), (e) => done({ok: false, error: 'rejected: ' + String(e)}));
`;

// A page call that is not waited for: its envelope lands in
// window.__qvSent[key] once the host answers.
const SEND = `
const [key, cmd, args] = arguments;
const sent = (window.__qvSent = window.__qvSent || {});
sent[key] = null;
window.webkit.messageHandlers.quorvane.postMessage(JSON.stringify({cmd, args}))
  .then((r) => { sent[key] = JSON.parse(r); }, (e) => { sent[key] = {ok: false, error: 'rejected: ' + String(e)}; });
`;

// Elements by visible text: the page's buttons are named by their texts.
// An exact match wins; else the text may be followed by a badge or a mark
// ("执行" with its count, "打包" with the script's name).
const BY_TEXT = `
const [sel, text] = arguments;
const shown = [...document.querySelectorAll(sel)].filter((e) => e.offsetParent !== null);
const exact = shown.filter((e) => e.textContent.trim() === text);
return exact.length ? exact : shown.filter((e) => e.textContent.trim().startsWith(text));
`;

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }

  r(method, p, body, ms) {
    return this.driver.req(method, `/session/${this.id}${p}`, body, ms);
  }

  exec(script, ...args) {
    return this.r('POST', '/execute/sync', { script, args });
  }

  execAsync(script, ...args) {
    return this.r('POST', '/execute/async', { script, args });
  }

  invoke(cmd, args = {}) {
    return this.execAsync(INVOKE, cmd, args);
  }

  async data(cmd, args = {}) {
    const r = await this.invoke(cmd, args);
    if (!r.ok) throw new Error(`${cmd} ${JSON.stringify(args)} failed: ${r.error}`);
    return r.data;
  }

  // Starts a page call without waiting for it; `answer(key)` reads its
  // envelope, null while the host has not answered.
  async send(key, cmd, args = {}) {
    await this.exec(SEND, key, cmd, args);
  }

  answer(key) {
    return this.exec('return (window.__qvSent || {})[arguments[0]] ?? null;', key);
  }

  title() {
    return this.r('GET', '/title');
  }

  async find(css) {
    const els = await this.r('POST', '/elements', { using: 'css selector', value: css });
    return els.map((e) => e[ELEMENT]);
  }

  async byText(css, text) {
    const els = await this.exec(BY_TEXT, css, text);
    return els.map((e) => e[ELEMENT]);
  }

  click(el) {
    return this.r('POST', `/element/${el}/click`, {});
  }

  // Clicks the first visible element matching css with exactly this text.
  async clickText(css, text, ms = 10000) {
    const els = await must(async () => {
      const e = await this.byText(css, text);
      return e.length ? e : null;
    }, ms, `an element ${css} "${text}"`);
    await this.click(els[0]);
  }

  async text(css) {
    return this.exec('const e = document.querySelector(arguments[0]); return e ? e.textContent : null;', css);
  }

  // Now and then, on a busy machine, a field still held its old text when
  // the keys arrived after WebDriver's clear (a group renamed to
  // "后端前台服务"), so the text is typed again until the field holds it.
  async typeInto(el, text) {
    for (let i = 0; i < 3; i++) {
      await this.r('POST', `/element/${el}/clear`, {});
      await this.r('POST', `/element/${el}/value`, { text });
      if ((await this.r('GET', `/element/${el}/property/value`)) === text) return;
    }
  }

  // The view's snapshot is its last painted frame, which can lag the page
  // by a frame or two: wait until the page has painted what it holds now.
  // A page that reloads on its own (the development page's retry) may unload
  // during that wait: the snapshot is then of the page it loads next.
  async screenshot(name) {
    try {
      await this.execAsync(`const done = arguments[arguments.length - 1];
        requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 50)));`);
    } catch (e) {
      if (!/unload/.test(String(e?.message))) throw e;
    }
    const b64 = await this.r('GET', '/screenshot');
    const file = path.join(this.driver.sb.artefacts, `${name}.png`);
    fs.writeFileSync(file, Buffer.from(b64, 'base64'));
    return file;
  }

  async quit() {
    try {
      await this.r('DELETE', '', undefined, 60000);
    } catch {}
  }
}

// ---- the application ---------------------------------------------------------

// The running desktop: its WebDriver session, its pid and its discovery file.
export class App {
  // binary: the program to start (the built one by default).
  static async launch(sb, args = [], binary = DESKTOP) {
    const app = new App();
    app.sb = sb;
    app.driver = await Driver.start(sb);
    app.s = await app.driver.session(args, binary);
    app.pid = await must(() => childrenOf(app.driver.proc.pid).find((p) => {
      try {
        return fs.readlinkSync(`/proc/${p}/exe`).endsWith('/quorvane-desktop');
      } catch {
        return false;
      }
    }), 10000, 'the desktop process under the driver');
    await must(async () => (await app.s.title()) === 'Quorvane', 20000, 'the page title');
    app.server = await must(() => readServerJson(sb.serverJson), 20000, 'server.json');
    return app;
  }

  // Attaches to an application started by someone else (the updater's
  // relaunch) through the inspector address it was started with.
  static async attach(sb, pid, inspectorPort) {
    const app = new App();
    app.sb = sb;
    app.pid = pid;
    app.driver = await Driver.start(sb, inspectorPort);
    app.s = await app.driver.session();
    await must(async () => (await app.s.title()) === 'Quorvane', 20000, 'the page title');
    app.server = await must(() => readServerJson(sb.serverJson), 20000, 'server.json');
    return app;
  }

  // The inspector address WebKitWebDriver gave this process (the port).
  inspectorPort() {
    const env = fs.readFileSync(`/proc/${this.pid}/environ`, 'utf8').split('\0');
    const v = env.find((e) => e.startsWith('WEBKIT_INSPECTOR_SERVER='));
    return v ? Number(v.split(':').pop()) : null;
  }

  // The top-level window of this process, as the window manager sees it.
  window() {
    const ids = this.sb.xdotool(['search', '--sync', '--onlyvisible', '--pid', String(this.pid), '--name', '^Quorvane$']).split(/\s+/);
    return ids.filter(Boolean)[0];
  }

  async exited(ms) {
    return waitFor(() => !pidAlive(this.pid), ms, 100);
  }

  // Quits through WebDriver (the window closes as a user's would) and ends
  // the driver; true when the application exited in time.
  async quit(ms = 40000) {
    await this.s.quit();
    const exited = await this.exited(ms);
    await this.driver.stop();
    return exited;
  }

  // Ends the WebDriver side after the application is gone.
  async dropDriver() {
    await this.s.quit().catch(() => {});
    await this.driver.stop();
  }
}

// server.json as the control server writes it, or null while it is absent
// or incomplete.
export function readServerJson(file) {
  try {
    const j = JSON.parse(fs.readFileSync(file, 'utf8'));
    return typeof j.port === 'number' && typeof j.token === 'string' ? j : null;
  } catch {
    return null;
  }
}

// ---- the CLI and the MCP client --------------------------------------------

export function cli(sb, args, timeout = 60000) {
  const r = spawnSync(QUORVANE, args, { env: sb.env, encoding: 'utf8', timeout });
  return { code: r.status, out: r.stdout || '', err: r.stderr || '' };
}

export function cliJson(sb, args, timeout) {
  const r = cli(sb, [...args, '--json'], timeout);
  if (r.code !== 0) throw new Error(`quorvane ${args.join(' ')}: ${r.code} ${r.err}${r.out}`);
  const j = JSON.parse(r.out);
  if (j.ok !== true) throw new Error(`quorvane ${args.join(' ')}: ${r.out}`);
  return j.data;
}

// Starts a project through the CLI and waits until it runs with a process;
// its status record.
export async function startedByCli(sb, name) {
  const r = cli(sb, ['start', '--project', name]);
  if (r.code !== 0) throw new Error(`quorvane start --project ${name}: ${r.code} ${r.err}`);
  return must(() => {
    const st = cliJson(sb, ['status', '--project', name]);
    return st.status === 'running' && st.pid ? st : null;
  }, 20000, `${name} runs`);
}

// The official MCP SDK, from the package installed for the CLI's own MCP test.
export async function loadMcpSdk() {
  const req = createRequire(path.join(SOURCE_DIR, 'cli', 'e2e', 'package.json'));
  const load = async (m) => import(pathToFileURL(req.resolve(m)).href);
  const { Client } = await load('@modelcontextprotocol/sdk/client/index.js');
  const { StdioClientTransport } = await load('@modelcontextprotocol/sdk/client/stdio.js');
  return { Client, StdioClientTransport };
}

export function mcpSdkInstalled() {
  return fs.existsSync(path.join(SOURCE_DIR, 'cli', 'e2e', 'node_modules', '@modelcontextprotocol', 'sdk', 'package.json'));
}

export class Mcp {
  static async connect(sb) {
    const { Client, StdioClientTransport } = await loadMcpSdk();
    const m = new Mcp();
    m.transport = new StdioClientTransport({ command: QUORVANE, args: ['mcp'], env: sb.env, stderr: 'pipe' });
    m.client = new Client({ name: 'quorvane-e2e', version: '1.0.0' });
    await m.client.connect(m.transport);
    return m;
  }

  async call(name, args = {}) {
    const r = await this.client.callTool({ name, arguments: args }, undefined, { timeout: 60000 });
    const text = r.content?.[0]?.text ?? '';
    if (r.isError) throw new Error(`MCP ${name} ${JSON.stringify(args)}: ${text}`);
    try {
      return JSON.parse(text);
    } catch {
      return text;
    }
  }

  async close() {
    await this.client.close().catch(() => {});
  }
}

// ---- fixture projects --------------------------------------------------------

// A Node project whose start script writes a start marker (one line per start)
// and serves until told to stop; `build` is a packaging script.
// With `keepsRunningWithoutOutput`, the server outlives the reader of its
// output (a write to the closed pipe fails with EPIPE, which Node would
// otherwise raise and die of).
export function nodeProject(sb, name, { onTerm = 'process.exit(0)', dev = true, keepsRunningWithoutOutput = false } = {}) {
  const dir = path.join(sb.projects, name);
  const scripts = { start: 'node server.js', build: 'node build.js' };
  if (dev) scripts.dev = 'node server.js';
  write(path.join(dir, 'package.json'), JSON.stringify({ name, version: '1.0.0', scripts }, null, 2) + '\n');
  write(path.join(dir, 'server.js'),
    // The signal's handler comes first: a test that sees the start marked
    // or the server ready may stop it at once.
    `process.on('SIGTERM', () => { ${onTerm}; });\n` +
    "const fs = require('fs');\n" +
    "fs.appendFileSync(__dirname + '/starts.log', process.pid + '\\n');\n" +
    (keepsRunningWithoutOutput ? "process.stdout.on('error', () => {}); process.stderr.on('error', () => {});\n" : '') +
    `console.log('${name} Server READY on port 0');\n` +
    `let n = 0; setInterval(() => console.log('${name} tick ' + (++n)), 250);\n`);
  write(path.join(dir, 'build.js'),
    "const v = require('./package.json').version;\nconsole.log('packed version ' + v);\n");
  return dir;
}

// A runnable jar built with the machine's JDK.
export function jarProject(sb, name) {
  const dir = path.join(sb.projects, name);
  const src = path.join(sb.root, `${name}-src`);
  write(path.join(src, 'Main.java'),
    'public class Main {\n' +
    '  public static void main(String[] a) throws Exception {\n' +
    `    java.nio.file.Files.writeString(java.nio.file.Path.of("${dir}", "starts.log"), ProcessHandle.current().pid() + "\\n",\n` +
    '      java.nio.file.StandardOpenOption.CREATE, java.nio.file.StandardOpenOption.APPEND);\n' +
    `    System.out.println("${name} started; Started Main in 0.1 seconds");\n` +
    `    for (int i = 1;; i++) { Thread.sleep(300); System.out.println("${name} beat " + i); }\n` +
    '  }\n}\n');
  write(path.join(src, 'manifest.txt'), 'Main-Class: Main\n');
  fs.mkdirSync(dir, { recursive: true });
  const javac = spawnSync('javac', ['-d', src, path.join(src, 'Main.java')], { encoding: 'utf8', timeout: 60000 });
  if (javac.status !== 0) throw new Error(`javac: ${javac.stderr}`);
  const jar = spawnSync('jar', ['cfm', path.join(dir, `${name}.jar`), path.join(src, 'manifest.txt'), '-C', src, 'Main.class'],
    { encoding: 'utf8', timeout: 60000 });
  if (jar.status !== 0) throw new Error(`jar: ${jar.stderr}`);
  return dir;
}

// A Maven project (detected from its pom.xml) and a Maven home whose mvn is
// a stub: the machine cannot reach Maven Central for the real plugins.
export function mavenProject(sb, name) {
  const dir = path.join(sb.projects, name);
  write(path.join(dir, 'pom.xml'),
    '<?xml version="1.0" encoding="UTF-8"?>\n<project xmlns="http://maven.apache.org/POM/4.0.0">\n' +
    '  <modelVersion>4.0.0</modelVersion>\n  <parent>\n    <groupId>org.springframework.boot</groupId>\n' +
    '    <artifactId>spring-boot-starter-parent</artifactId>\n    <version>3.2.0</version>\n  </parent>\n' +
    `  <groupId>app.example</groupId>\n  <artifactId>${name}</artifactId>\n  <version>1.0.0</version>\n` +
    '  <dependencies>\n    <dependency>\n      <groupId>org.springframework.boot</groupId>\n' +
    '      <artifactId>spring-boot-starter-web</artifactId>\n    </dependency>\n  </dependencies>\n</project>\n');
  write(path.join(dir, 'src', 'main', 'resources', 'application.yml'), 'server:\n  port: 0\n');
  const home = path.join(sb.root, 'maven-home');
  write(path.join(home, 'bin', 'mvn'),
    '#!/bin/sh\n' +
    'echo "$$" >> starts.log\n' +
    'echo "[INFO] stub mvn $*"\n' +
    'echo "Started DemoApplication in 0.4 seconds (process running for 0.6)"\n' +
    'trap "exit 0" TERM\n' +
    'while :; do sleep 0.3; echo "maven beat"; done\n', 0o755);
  return { dir, home };
}

export function startsOf(dir) {
  try {
    return fs.readFileSync(path.join(dir, 'starts.log'), 'utf8').split('\n').filter(Boolean).map(Number);
  } catch {
    return [];
  }
}

// The run of a project in a list_projects answer (page, CLI or MCP form).
export function runOf(list, id) {
  const p = list.find((v) => v.id === id);
  return p ? p.run : undefined;
}
