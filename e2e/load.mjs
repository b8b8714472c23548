// Load and fault script (measures; asserts no timings): the real desktop
// under Xvfb with 20 Node projects started and stopped from the page, the
// CLI and the MCP client at once, 5 rounds; then 200 concurrent CLI calls.
// Throughout, a probe in the page measures the window's main loop: a
// main-thread bridge call ("shell.login_item.is_enabled", answered on the main
// loop at once) every 10 ms, whose round trip grows by any stall of that loop.
//
// Faults end the script non-zero: a failed call, a run that does not reach
// running or stopped, anything of a run's process group left, anything of
// the test left running. Figures go to stdout and <artefacts>/load/summary.json.
//
// Run (from the repository root, after building quorvane-desktop and quorvane):
//   QV_DESKTOP=build/desktop/quorvane-desktop QV_QUORVANE=build/cli/quorvane QV_SOURCE_DIR=$PWD \
//     scripts/with-keyring.sh node e2e/load.mjs [--projects 20] [--rounds 5] [--cli-calls 200]

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Worker } from 'node:worker_threads';

import * as h from './lib/harness.mjs';

const arg = (name, dflt) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : dflt;
};
const PROJECTS = arg('projects', 20);
const ROUNDS = arg('rounds', 5);
const CLI_CALLS = arg('cli-calls', 200);

const faults = [];
const fault = (what) => {
  faults.push(what);
  console.log(`FAULT ${what}`);
};

function pct(values, p) {
  if (!values.length) return null;
  const v = [...values].sort((a, b) => a - b);
  return Number(v[Math.min(v.length - 1, Math.floor((p / 100) * v.length))].toFixed(2));
}

function cliAsync(sb, args) {
  return new Promise((resolve) => {
    const t0 = performance.now();
    const p = spawn(h.QUORVANE, args, { env: sb.env, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    p.stdout.on('data', (d) => (out += d));
    p.stderr.on('data', (d) => (err += d));
    const timer = setTimeout(() => p.kill('SIGKILL'), 60000);
    p.on('close', (code) => {
      clearTimeout(timer);
      resolve({ code, out, err, ms: performance.now() - t0 });
    });
  });
}

// The page's probe: main-thread bridge calls back to back, 10 ms apart.
const PROBE_START = `
window.__probe = { gaps: [], frames: [], stop: false };
(async () => {
  const post = (cmd) => window.webkit.messageHandlers.quorvane.postMessage(JSON.stringify({ cmd, args: {} }));
  while (!window.__probe.stop) {
    const t0 = performance.now();
    await post('shell.login_item.is_enabled');
    window.__probe.gaps.push(performance.now() - t0);
    await new Promise((r) => setTimeout(r, 10));
  }
})();
let last = performance.now();
const frame = (t) => { window.__probe.frames.push(t - last); last = t; if (!window.__probe.stop) requestAnimationFrame(frame); };
requestAnimationFrame(frame);
`;
const PROBE_TAKE = 'const p = window.__probe; const r = { gaps: p.gaps, frames: p.frames }; p.gaps = []; p.frames = []; return r;';

// Reads the main thread's CPU time (schedstat, ns) about every millisecond.
// An interval counts as busy when the thread ran for 90% of it; the longest
// run of busy intervals is the longest the loop can have been held by its
// own thread's work.
const SAMPLER = `
const { parentPort, workerData } = require('node:worker_threads');
const fs = require('node:fs');
const file = '/proc/' + workerData.pid + '/task/' + workerData.pid + '/schedstat';
const read = () => Number(fs.readFileSync(file, 'utf8').split(' ')[0]) / 1e6;
let stop = false;
parentPort.on('message', () => { stop = true; });
const tick = new Int32Array(new SharedArrayBuffer(4));
let lastT = performance.now(), lastC = read(), run = 0, longest = 0, samples = 0, busyOver16 = 0;
(function loop() {
  for (let i = 0; i < 50 && !stop; i++) {
    Atomics.wait(tick, 0, 0, 1);
    let c;
    try { c = read(); } catch { stop = true; break; }
    const t = performance.now();
    samples++;
    if (c - lastC >= 0.9 * (t - lastT)) run += t - lastT;
    else { if (run > 16) busyOver16++; run = 0; }
    longest = Math.max(longest, run);
    lastT = t; lastC = c;
  }
  if (!stop) return setImmediate(loop);
  parentPort.postMessage({ samples, longestBusyMs: Number(longest.toFixed(1)), busyStretchesOver16: busyOver16 });
})();
`;

async function main() {
  if (!h.mcpSdkInstalled()) {
    console.error('MCP SDK not installed: run "npm ci" in cli/e2e');
    process.exit(77);
  }
  const sb = await h.Sandbox.create('load');
  const summary = { projects: PROJECTS, rounds: [], cli: null, probe: null };
  const probeGaps = [];
  const frameGaps = [];
  let app, mcp;
  try {
    app = await h.App.launch(sb);
    const s = app.s;
    mcp = await h.Mcp.connect(sb);
    const names = [];
    for (let i = 0; i < PROJECTS; i++) {
      const name = `svc${String(i).padStart(2, '0')}`;
      await s.data('add_project', { path: h.nodeProject(sb, name) });
      names.push(name);
    }
    const ids = Object.fromEntries((await s.data('list_projects')).map((p) => [p.name, p.id]));
    // A third each from the page, the CLI and MCP.
    const via = (i) => (i % 3 === 0 ? 'page' : i % 3 === 1 ? 'cli' : 'mcp');
    const act = async (verb, name, i) => {
      const t0 = performance.now();
      try {
        if (via(i) === 'page') {
          const r = await s.invoke(`${verb}_project`, { projectId: ids[name] });
          if (!r.ok) throw new Error(r.error);
        } else if (via(i) === 'cli') {
          const r = await cliAsync(sb, [verb, '--project', name, '--json']);
          if (r.code !== 0) throw new Error(`exit ${r.code}: ${r.err}${r.out}`);
        } else {
          await mcp.call(`${verb}_project`, { project: name });
        }
      } catch (e) {
        fault(`${verb} ${name} via ${via(i)}: ${e.message}`);
      }
      return performance.now() - t0;
    };
    const statusAll = async () => Object.fromEntries((await s.data('list_projects')).map((p) => [p.name, p.run]));

    // The window's main thread: its CPU time and its wait for a CPU, so a
    // slow probe can be told apart from a machine that is busy elsewhere.
    const sched = () => {
      const [cpu, wait] = fs.readFileSync(`/proc/${app.pid}/task/${app.pid}/schedstat`, 'utf8').split(' ').map(Number);
      return { cpuMs: cpu / 1e6, waitMs: wait / 1e6 };
    };
    let mark = sched();
    const since = () => {
      const now = sched();
      const d = { mainCpuMs: Math.round(now.cpuMs - mark.cpuMs), mainRunQueueWaitMs: Math.round(now.waitMs - mark.waitMs) };
      mark = now;
      return d;
    };
    // A sampler of the main thread's CPU time, on a thread of its own: the
    // longest stretch in which the main thread kept a CPU (its own work
    // holding the loop), told apart from time it waited for one.
    const sampler = new Worker(SAMPLER, { eval: true, workerData: { pid: app.pid } });
    await h.sleep(200);
    await s.exec(PROBE_START);
    // The probe on an idle application first: the machine's own noise.
    await h.sleep(5000);
    const idle = await s.exec(PROBE_TAKE);
    summary.idle = { probes: idle.gaps.length, p50Ms: pct(idle.gaps, 50), maxMs: pct(idle.gaps, 100),
      over16: idle.gaps.filter((g) => g > 16).length, loadavg: os.loadavg().map((v) => Number(v.toFixed(1))), ...since() };
    console.log(JSON.stringify({ idle: summary.idle }));
    for (let round = 1; round <= ROUNDS; round++) {
      const t0 = performance.now();
      const startMs = await Promise.all(names.map((n, i) => act('start', n, i)));
      const allRunning = await h.waitFor(async () => {
        const st = await statusAll();
        return names.every((n) => st[n]?.status === 'running') ? st : null;
      }, 90000, 300);
      const runningAt = performance.now() - t0;
      if (!allRunning) {
        const st = await statusAll();
        fault(`round ${round}: not all running: ${names.filter((n) => st[n]?.status !== 'running').map((n) => `${n}=${st[n]?.status}`).join(' ')}`);
      }
      const pids = Object.values(allRunning || (await statusAll())).map((r) => r?.pid).filter(Boolean);
      const t1 = performance.now();
      const stopMs = await Promise.all(names.map((n, i) => act('stop', n, i)));
      const allStopped = await h.waitFor(async () => {
        const st = await statusAll();
        return names.every((n) => st[n]?.status === 'stopped');
      }, 60000, 300);
      const stoppedAt = performance.now() - t1;
      if (!allStopped) fault(`round ${round}: not all stopped`);
      // Members still there the moment every run reads stopped (a figure),
      // and after a bounded wait (a fault).
      const lingering = pids.flatMap((p) => h.groupMembers(p)).length;
      for (const p of pids) {
        const left = await h.groupGone(p);
        if (left) fault(`round ${round}: left of process group ${p}:\n${left}`);
      }
      const probe = await s.exec(PROBE_TAKE);
      probeGaps.push(...probe.gaps);
      frameGaps.push(...probe.frames);
      const byVia = (ms) => Object.fromEntries(['page', 'cli', 'mcp'].map((v) =>
        [v, pct(ms.filter((_, i) => via(i) === v), 100)]));
      const r = {
        round,
        startCallMaxByChannelMs: byVia(startMs),
        stopCallMaxByChannelMs: byVia(stopMs),
        allRunningMs: Math.round(runningAt),
        startCallP50Ms: pct(startMs, 50),
        startCallMaxMs: pct(startMs, 100),
        allStoppedMs: Math.round(stoppedAt),
        lingeringAtStopped: lingering,
        stopCallP50Ms: pct(stopMs, 50),
        stopCallMaxMs: pct(stopMs, 100),
        probeMaxMs: pct(probe.gaps, 100),
        probeOver16: probe.gaps.filter((g) => g > 16).length,
        probes: probe.gaps.length,
        loadavg1: Number(os.loadavg()[0].toFixed(1)),
        ...since(),
      };
      summary.rounds.push(r);
      console.log(JSON.stringify(r));
    }

    // 200 concurrent CLI calls against the running desktop (with a few runs up).
    for (const n of names.slice(0, 3)) await act('start', n, 1);
    const t0 = performance.now();
    const calls = await Promise.all(Array.from({ length: CLI_CALLS }, (_, i) =>
      cliAsync(sb, i % 2 ? ['project', 'list', '--json'] : ['status', '--project', names[i % PROJECTS], '--json'])));
    const wall = performance.now() - t0;
    const failed = calls.filter((c) => c.code !== 0);
    for (const c of failed.slice(0, 5)) fault(`CLI call failed: ${c.code} ${c.err.trim()}`);
    const probe = await s.exec(PROBE_TAKE);
    probeGaps.push(...probe.gaps);
    frameGaps.push(...probe.frames);
    summary.cli = {
      calls: CLI_CALLS,
      failed: failed.length,
      wallMs: Math.round(wall),
      p50Ms: pct(calls.map((c) => c.ms), 50),
      p99Ms: pct(calls.map((c) => c.ms), 99),
      maxMs: pct(calls.map((c) => c.ms), 100),
      probeMaxMs: pct(probe.gaps, 100),
      probeOver16: probe.gaps.filter((g) => g > 16).length,
      ...since(),
    };
    console.log(JSON.stringify({ cli: summary.cli }));
    // A stop that takes its grace period (the child ignores SIGTERM) asked
    // through the CLI, and a listing asked meanwhile through the CLI and the page.
    {
      const dir = h.nodeProject(sb, 'stubborn', { onTerm: "console.log('ignoring TERM')" });
      const p = await s.data('add_project', { path: dir });
      await s.data('start_project', { projectId: p.id });
      await h.must(async () => (await s.data('list_projects')).find((v) => v.id === p.id)?.run.status === 'running', 60000,
        'stubborn runs');
      // Its server must be up (npm may still be starting it), or nothing ignores the signal.
      await h.must(() => h.startsOf(dir).length > 0, 30000, 'the stubborn server marks its start');
      const stubbornPid = (await s.data('list_projects')).find((v) => v.id === p.id).run.pid;
      const stopping = cliAsync(sb, ['stop', '--project', 'stubborn', '--json']);
      await h.sleep(300);
      const t0 = performance.now();
      await s.data('list_projects');
      const pageMs = performance.now() - t0;
      const listed = await cliAsync(sb, ['project', 'list', '--json']);
      const stopped = await stopping;
      if (stopped.code !== 0) fault(`stubborn stop: ${stopped.err}`);
      const left = await h.groupGone(stubbornPid);
      if (left) fault(`the stopped stubborn run left:\n${left}`);
      summary.slowStop = { stopMs: Math.round(stopped.ms), cliListDuringStopMs: Math.round(listed.ms), pageListDuringStopMs: Math.round(pageMs) };
      console.log(JSON.stringify({ slowStop: summary.slowStop }));
    }
    await s.exec('window.__probe.stop = true;');
    summary.probe = {
      calls: probeGaps.length,
      p50Ms: pct(probeGaps, 50),
      p99Ms: pct(probeGaps, 99),
      maxMs: pct(probeGaps, 100),
      over16: probeGaps.filter((g) => g > 16).length,
      frameP50Ms: pct(frameGaps, 50),
      frameP99Ms: pct(frameGaps, 99),
      frameMaxMs: pct(frameGaps, 100),
    };
    console.log(JSON.stringify({ probe: summary.probe }));

    sampler.postMessage('stop');
    summary.mainThread = await Promise.race([new Promise((r) => sampler.once('message', r)), h.sleep(10000).then(() => null)]);
    await sampler.terminate();
    console.log(JSON.stringify({ mainThread: summary.mainThread }));

    const running = Object.values(await statusAll()).map((r) => r?.pid).filter(Boolean);
    await mcp.close();
    mcp = null;
    await s.quit();
    if (!(await app.exited(40000))) fault('the application did not exit');
    const left = running.flatMap((p) => h.groupMembers(p));
    if (left.length) fault(`left after exit:\n${h.describePids(left)}`);
    await app.driver.stop();
    const rest = await sb.settledLeftovers();
    if (rest) fault(`left running:\n${rest}`);
  } catch (e) {
    fault(`aborted: ${e.stack || e}`);
  } finally {
    if (mcp) await mcp.close();
    summary.faults = faults;
    fs.writeFileSync(path.join(sb.artefacts, 'summary.json'), JSON.stringify(summary, null, 2) + '\n');
    await sb.cleanup(faults.length > 0);
  }
  console.log(faults.length ? `${faults.length} fault(s)` : 'no faults');
  process.exit(faults.length ? 1 : 0);
}

main();
