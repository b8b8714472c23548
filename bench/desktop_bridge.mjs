// Benchmark of the desktop window's bridge, run against the real program
// under Xvfb through WebKitWebDriver (the end-to-end suites' harness):
//
// - one named command's round trip (page -> worker -> reply in the page) for
//   list_projects with 30 projects, and for server_port (the bridge alone):
//   mean, p50, p95;
// - the page's 700 ms poll pass (list_projects, list_groups, an 800-line log
//   page): the application process's CPU per pass;
// - resident memory of the application and every process WebKit started, idle
//   with 30 projects; time from launch to the first page with content;
// - the round trips of a trivial command while a group of 10 projects stops
//   (the window stays responsive).
//
// Usage: QV_DESKTOP=<build>/desktop/quorvane-desktop QV_QUORVANE=<build>/cli/quorvane \
//          scripts/with-keyring.sh node bench/desktop_bridge.mjs

import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';

import * as h from '../e2e/lib/harness.mjs';

const HZ = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());

function cpuTicks(pid) {
  const rest = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ').pop().split(' ');
  return Number(rest[11]) + Number(rest[12]);
}

function rssKiB(pid) {
  try {
    const m = fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+)/m);
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

function tree(pid) {
  const out = [];
  const todo = [pid];
  while (todo.length) {
    const p = todo.pop();
    out.push(p);
    todo.push(...h.childrenOf(p));
  }
  return out;
}

const sorted = (xs) => [...xs].sort((a, b) => a - b);
const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
const pct = (s, q) => s[Math.min(s.length - 1, Math.floor(s.length * q))];
const fmt = (x) => x.toFixed(3);

const TIMED = `
const [cmd, args, n] = arguments;
const done = arguments[arguments.length - 1];
const q = window.webkit.messageHandlers.quorvane;
(async () => {
  const times = [];
  for (let i = 0; i < n; i++) {
    const t = performance.now();
    await q.postMessage(JSON.stringify({cmd, args}));
    times.push(performance.now() - t);
  }
  done(times);
})();
`;

const POLL = `
const [id, n] = arguments;
const done = arguments[arguments.length - 1];
const q = window.webkit.messageHandlers.quorvane;
const call = (cmd, args) => q.postMessage(JSON.stringify({cmd, args}));
(async () => {
  for (let i = 0; i < n; i++)
    await Promise.all([call('list_projects', {}), call('list_groups', {}),
                       call('get_logs', {projectId: id, after: 0, limit: 800, grep: null, level: null})]);
  done(true);
})();
`;

const WHILE_STOP = `
const gid = arguments[0];
const done = arguments[arguments.length - 1];
const q = window.webkit.messageHandlers.quorvane;
(async () => {
  let stopped = false;
  q.postMessage(JSON.stringify({cmd: 'stop_group', args: {groupId: gid}})).then(() => stopped = true);
  const times = [];
  while (!stopped) {
    const t = performance.now();
    await q.postMessage(JSON.stringify({cmd: 'server_port', args: {}}));
    times.push(performance.now() - t);
  }
  done(times);
})();
`;

async function roundTrip(s, cmd, label) {
  await s.execAsync(TIMED, cmd, {}, 50);  // warm-up
  const rt = sorted(await s.execAsync(TIMED, cmd, {}, 500));
  // The page's clock is coarse (1 ms); the mean of many calls is not.
  console.log(`${label}: mean ${fmt(mean(rt))} ms, p50 ${pct(rt, 0.5).toFixed(0)} ms, p95 ${pct(rt, 0.95).toFixed(0)} ms`);
}

async function main() {
  const sb = await h.Sandbox.create('bench-bridge', { windowManager: false });
  let app;
  try {
    const dirs = [];
    for (let i = 0; i < 30; i++) dirs.push(h.nodeProject(sb, `svc${String(i).padStart(2, '0')}`));
    const t0 = Date.now();
    app = await h.App.launch(sb);
    const s = app.s;
    await h.must(() => s.exec("const r = document.getElementById('root'); return !!r && r.childElementCount > 0"),
      30000, 'the page with content');
    const firstPage = (Date.now() - t0) / 1000;
    const ids = [];
    for (const dir of dirs) ids.push((await s.data('add_project', { path: dir })).id);

    await roundTrip(s, 'list_projects', 'list_projects round trip, 30 projects');
    await roundTrip(s, 'server_port', 'server_port round trip (the bridge alone)');

    await s.data('start_project', { projectId: ids[0] });
    await h.sleep(1000);
    const passes = 200;
    const c0 = cpuTicks(app.pid);
    await s.execAsync(POLL, ids[0], passes);
    const cpuMs = ((cpuTicks(app.pid) - c0) * 1000) / HZ / passes;
    console.log(`poll pass (list_projects, list_groups, 800-line log page): ${fmt(cpuMs)} ms application CPU per pass`);

    await s.data('stop_project', { projectId: ids[0] });
    await h.sleep(2000);
    const procs = tree(app.pid);
    const total = procs.reduce((a, p) => a + rssKiB(p), 0);
    console.log(`resident memory idle with 30 projects: ${(total / 1024).toFixed(1)} MiB in ${procs.length} processes ` +
      `(application ${(rssKiB(app.pid) / 1024).toFixed(1)} MiB)`);
    console.log(`launch to first page with content (WebDriver session start included): ${firstPage.toFixed(2)} s`);

    const g = await s.data('create_group', { name: 'ten' });
    for (const id of ids.slice(0, 10)) await s.data('add_group_member', { groupId: g.id, projectId: id, configId: null });
    await s.data('start_group', { groupId: g.id });
    await h.must(async () => (await s.data('list_projects')).filter((v) => v.run?.status === 'running').length >= 10,
      60000, 'ten projects run');
    const during = await s.execAsync(WHILE_STOP, g.id);
    const d = sorted(during);
    console.log(`server_port round trip while 10 projects stop: ${d.length} calls, ` +
      `max ${fmt(d.length ? d[d.length - 1] : 0)} ms, p50 ${fmt(d.length ? pct(d, 0.5) : 0)} ms`);
  } finally {
    // Ends the application (and its children) also when a step failed.
    if (app) {
      await app.s.quit();
      await app.exited(40000);
      await app.driver.stop();
    }
    await sb.cleanup(false);
  }
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
