// Signals and limits as a terminal user and an administrator meet them:
// started under nohup as a shell job, the desktop outlives the terminal's
// hang-up of the job's process group, runs and page included; the page's
// process killed, the window loads the page again, at most three times a
// minute; a stop signal ends the refused start-up's dialog; a hard
// descriptor limit lowered on the running desktop still lets its projects
// start.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import * as h from './lib/harness.mjs';
import { barStatus, selectProject } from './lib/page.mjs';
import { startDesktop, windowOf } from './lib/standalone.mjs';

const RELOADED = '页面进程意外退出，已重新加载。';

// The signals a process ignores, from its SigIgn mask.
function ignoredSignals(pid) {
  const mask = fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/^SigIgn:\s*([0-9a-f]+)/m)[1];
  return BigInt(`0x${mask}`);
}
const SIGHUP_BIT = 1n << 0n;

// WebKit's helper processes of a desktop by the program's name
// ('WebKitWebProcess', 'WebKitNetworkProcess').
function helpersOf(pid, name) {
  return h.childrenOf(pid).filter((p) => {
    try {
      return fs.readlinkSync(`/proc/${p}/exe`).endsWith(`/${name}`) && h.pidAlive(p);
    } catch {
      return false;
    }
  });
}

// SIGTERM ends the desktop with 0, its run and everything the test started.
async function stopsCleanly(sb, desk, app, runPid) {
  desk.proc.kill('SIGTERM');
  assert.deepEqual(await desk.exited(30000), { code: 0, signal: null });
  assert.equal(await h.groupGone(runPid), '', 'nothing of the run is left');
  await app.dropDriver();
  assert.equal(await sb.settledLeftovers(), '', 'nothing of the test is left running');
}

// The soft and hard descriptor limits of a process.
function fileLimits(pid) {
  const m = fs.readFileSync(`/proc/${pid}/limits`, 'utf8').match(/^Max open files\s+(\d+)\s+(\d+)/m);
  return `${m[1]}:${m[2]}`;
}

test('started under nohup as a job, the hang-up of its group leaves the desktop, its run and its page', { timeout: 120000 }, async () => {
  const sb = await h.Sandbox.create('signals-nohup');
  let ok = false;
  try {
    const dir = h.nodeProject(sb, 'web');
    // As `nohup quorvane-desktop &` from an interactive shell: a process
    // group of its own (the job's), SIGHUP ignored.
    const wrapper = path.join(sb.bin, 'quorvane-desktop-nohup');
    h.write(wrapper, `#!/bin/sh\nexec perl -e 'setpgrp(0, 0) or die "setpgrp: $!"; exec {$ARGV[0]} @ARGV or die "exec: $!"' nohup "${h.DESKTOP}" "$@"\n`, 0o755);
    const desk = await startDesktop(sb, { binary: wrapper });
    const job = desk.pid;
    const app = await desk.attach();
    await app.s.data('add_project', { path: dir });
    const run = await h.startedByCli(sb, 'web');
    assert.equal(ignoredSignals(run.pid) & SIGHUP_BIT, 0n, 'the project does not inherit the ignored SIGHUP');
    const helpers = [...helpersOf(desk.pid, 'WebKitWebProcess'), ...helpersOf(desk.pid, 'WebKitNetworkProcess')];
    assert.equal(helpers.length, 2, `the web and network processes: ${h.describePids(h.childrenOf(desk.pid))}`);
    await app.s.exec('window.__qvBeforeHangup = 1;');

    // The terminal closes: the shell hangs up the job's group, and the
    // kernel may hang up the desktop itself.
    try {
      process.kill(-job, 'SIGHUP');
    } catch (e) {
      if (e.code !== 'ESRCH') throw e;  // nothing is left in the job's group
    }
    desk.proc.kill('SIGHUP');
    // Nothing is to happen: a second is long enough for the shut-down to begin.
    assert.equal(await desk.exited(1500), null, fs.readFileSync(desk.logFile, 'utf8'));
    for (const p of helpers) assert.ok(h.pidAlive(p), `WebKit's helper lives on: ${h.describePids([p])}`);
    assert.equal(h.cliJson(sb, ['status', '--project', 'web']).status, 'running', 'the run goes on');
    assert.ok(h.pidAlive(run.pid));
    assert.equal(await app.s.data('server_port'), app.server.port, 'the page still calls the application');
    assert.equal(await app.s.exec('return window.__qvBeforeHangup ?? null;'), 1, 'the page was not loaded again');

    await stopsCleanly(sb, desk, app, run.pid);
    ok = true;
  } finally {
    await sb.cleanup(!ok);
  }
});

test("the page's process killed, the window loads the page again, at most three times a minute", { timeout: 180000 }, async () => {
  const sb = await h.Sandbox.create('signals-page-process');
  let ok = false;
  try {
    const dir = h.nodeProject(sb, 'web');
    const desk = await startDesktop(sb);
    let app = await desk.attach();
    await app.s.data('add_project', { path: dir });
    await selectProject(app.s, 'web');
    const run = await h.startedByCli(sb, 'web');

    // A crash, or the out-of-memory killer choosing the page's process.
    for (let kill = 1; kill <= 3; kill++) {
      const [web] = await h.must(() => helpersOf(desk.pid, 'WebKitWebProcess'), 10000, 'the page\'s process');
      await app.s.exec('window.__qvBeforeKill = 1;');
      process.kill(web, 'SIGKILL');
      // WebDriver ends its session with the page's process: a new one.
      await h.must(() => helpersOf(desk.pid, 'WebKitWebProcess').some((p) => p !== web), 20000, `a new page process after kill ${kill}`);
      await app.driver.stop();
      app = await desk.attach();
      await h.must(async () => (await app.s.exec('return document.readyState === "complete" && window.__qvBeforeKill === undefined;')),
        20000, `the page loaded again after kill ${kill}`);
      assert.equal(await app.s.data('server_port'), app.server.port, 'the new page calls the application');
      await h.must(async () => (await app.s.text('.problem.info')) === RELOADED, 10000, `the message line says "${RELOADED}"`);
      await h.must(async () => (await barStatus(app.s)) === '运行中', 10000, 'the run started from the CLI shows as running');
      if (kill === 1) await app.s.screenshot('page-reloaded');
    }

    // The fourth within the minute: the window gives the page up, and
    // says so without it.
    const [web] = await h.must(() => helpersOf(desk.pid, 'WebKitWebProcess'), 10000, 'the page\'s process');
    process.kill(web, 'SIGKILL');
    await h.must(() => /the page is no longer shown/.test(fs.readFileSync(desk.logFile, 'utf8')), 10000, 'the page given up');
    await h.sleep(1500);
    sb.screenGrab('page-lost');
    assert.deepEqual(helpersOf(desk.pid, 'WebKitWebProcess'), [], 'no page is loaded again');
    assert.ok(desk.running(), 'the desktop goes on');
    assert.equal(h.cliJson(sb, ['status', '--project', 'web']).status, 'running', 'the run goes on, the CLI reaches it');
    assert.ok(h.pidAlive(run.pid));

    await stopsCleanly(sb, desk, app, run.pid);
    ok = true;
  } finally {
    await sb.cleanup(!ok);
  }
});

test('a stop signal ends the refused start-up dialog with 101', { timeout: 120000 }, async () => {
  const sb = await h.Sandbox.create('signals-refused');
  let ok = false;
  try {
    fs.mkdirSync(sb.appDir, { recursive: true });
    fs.writeFileSync(path.join(sb.appDir, 'quorvane.db'), 'x'.repeat(4096));
    for (const sig of ['SIGTERM', 'SIGHUP', 'SIGINT']) {
      // As from a menu: no test automation, so the dialog is shown.
      const desk = await startDesktop(sb, { env: { QUORVANE_AUTOMATION: undefined }, name: `refused-${sig}` });
      assert.ok(await windowOf(sb, desk.pid, 30000), `the dialog is shown (${sig})`);
      desk.proc.kill(sig);
      assert.deepEqual(await desk.exited(10000), { code: 101, signal: null }, `${sig} ends it`);
    }
    assert.equal(await sb.settledLeftovers(), '', 'nothing of the test is left running');
    ok = true;
  } finally {
    await sb.cleanup(!ok);
  }
});

test('a hard descriptor limit lowered on the running desktop still lets a project start', { timeout: 120000 }, async (t) => {
  // A session's usual limits: soft 1,024 under a higher hard limit, which
  // the desktop raises its own soft limit to.
  const hard = Number(fileLimits(process.pid).split(':')[1]);
  if (!(hard > 1024)) {
    t.skip(`the hard descriptor limit (${hard}) leaves nothing to lower`);
    return;
  }
  const sb = await h.Sandbox.create('signals-limit');
  let ok = false;
  try {
    const limited = path.join(sb.bin, 'quorvane-desktop-1024');
    h.write(limited, `#!/bin/sh\nexec prlimit --nofile=1024: -- "${h.DESKTOP}" "$@"\n`, 0o755);
    const dir = h.nodeProject(sb, 'web');
    const app = await h.App.launch(sb, [], limited);
    const id = (await app.s.data('add_project', { path: dir })).id;

    // An administrator lowers the hard limit of the running desktop.
    const pl = spawnSync('prlimit', ['--pid', String(app.pid), '--nofile=1024:1024'], { encoding: 'utf8' });
    assert.equal(pl.status, 0, pl.stderr);
    assert.equal(fileLimits(app.pid), '1024:1024');

    const run = await app.s.data('start_project', { projectId: id });
    assert.notEqual(run.status, 'startFailed', JSON.stringify(run));
    const st = await h.must(() => {
      const s = h.cliJson(sb, ['status', '--project', 'web']);
      return s.status === 'running' && s.pid ? s : null;
    }, 20000, 'web runs');
    assert.equal(fileLimits(st.pid), '1024:1024', 'the project gets what the desktop may still give');

    assert.ok(await app.quit(), 'the desktop exits');
    assert.equal(await sb.settledLeftovers(), '', 'nothing of the test is left running');
    ok = true;
  } finally {
    await sb.cleanup(!ok);
  }
});
