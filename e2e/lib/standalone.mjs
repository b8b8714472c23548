// The desktop started the way a user starts it rather than by WebDriver, so
// that its exit status and the signals it gets are the test's own. Under test
// automation WebDriver can still attach through the inspector address.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { App, DESKTOP, freePort, waitFor } from './harness.mjs';

// env: entries added to the sandbox's environment; an undefined value removes
// the entry (QUORVANE_AUTOMATION to run as a user does).
export async function startDesktop(sb, { binary = DESKTOP, env = {}, name = 'desktop' } = {}) {
  const e = { ...sb.env };
  for (const [k, v] of Object.entries(env)) {
    if (v === undefined) delete e[k];
    else e[k] = v;
  }
  const automation = e.QUORVANE_AUTOMATION === '1';
  const port = automation ? await freePort() : null;
  if (automation) e.WEBKIT_INSPECTOR_SERVER = `127.0.0.1:${port}`;
  const logFile = path.join(sb.artefacts, `${name}.log`);
  const log = fs.openSync(logFile, 'w');
  const proc = spawn(binary, [], { env: e, stdio: ['ignore', log, log] });
  fs.closeSync(log);
  sb.children.push(proc);
  const exit = new Promise((resolve) => proc.once('exit', (code, signal) => resolve({ code, signal })));
  return {
    proc,
    pid: proc.pid,
    logFile,
    // WebDriver on the running program (test automation only).
    attach: () => App.attach(sb, proc.pid, port),
    // { code, signal } once it ended, or null after `ms`.
    exited: (ms) => Promise.race([exit, new Promise((r) => setTimeout(() => r(null), ms))]),
    running: () => proc.exitCode === null && proc.signalCode === null,
  };
}

// A plain start, as from a menu or the login session: no WebDriver, and the
// standard error kept for the test (`stderrText`, `ended`).
export function launchDesktop(sb, args = [], env = sb.env) {
  const p = spawn(DESKTOP, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
  sb.children.push(p);
  p.stderrText = '';
  p.stderr.on('data', (d) => (p.stderrText += d));
  p.ended = new Promise((resolve) => p.once('exit', (code, signal) => resolve({ code, signal })));
  return p;
}

// The desktop programs among the processes a sandbox started or left.
export function desktopsOf(sb) {
  return sb.leftovers().filter((pid) => {
    try {
      return fs.readlinkSync(`/proc/${pid}/exe`).endsWith('/quorvane-desktop');
    } catch {
      return false;
    }
  });
}

// The top-level window of a process as the window manager sees it, or null.
export async function windowOf(sb, pid, ms = 10000) {
  return waitFor(() => {
    const ids = sb.xdotool(['search', '--onlyvisible', '--pid', String(pid), '--name', '^Quorvane$']);
    return ids.split(/\s+/).filter(Boolean)[0] || null;
  }, ms);
}
