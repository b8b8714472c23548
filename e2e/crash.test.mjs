// Crash recovery and exit: the desktop is killed with SIGKILL while projects
// run; started again, it adopts the runs (the same processes, proved by their
// start markers), replaces the stale discovery file, and stops the adopted
// runs cleanly. Then closing the window through the window manager stops
// every run within the shutdown deadline.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';

import * as h from './lib/harness.mjs';
import { barStatus, rowStatusBecomes, selectProject, toolbar } from './lib/page.mjs';

const ADOPTED = '应用在 Quorvane 重新打开前已在运行，无法继续捕获日志。停止仍会结束这次启动拉起的进程。';
const NOT_RUNNING = '桌面服务未运行。请先打开 Quorvane。';
// The engine's shutdown deadline, and a margin for the window to close.
const SHUTDOWN_DEADLINE_MS = 20000;

test('runs survive a killed desktop and are adopted by the next start', { timeout: 200000 }, async (t) => {
  const sb = await h.Sandbox.create('crash');
  let ok = false;
  let app, mcp;
  try {
    // The adopted runs outlive the pipes their output went to; `fragile`
    // dies of EPIPE on its next log line once the desktop is gone.
    const dirs = { web: h.nodeProject(sb, 'web', { keepsRunningWithoutOutput: true }), worker: h.jarProject(sb, 'worker') };
    const fragileDir = h.nodeProject(sb, 'fragile');
    app = await h.App.launch(sb);
    const ids = {};
    for (const [name, dir] of Object.entries(dirs)) ids[name] = (await app.s.data('add_project', { path: dir })).id;
    ids.fragile = (await app.s.data('add_project', { path: fragileDir })).id;
    for (const name of [...Object.keys(dirs), 'fragile']) assert.equal(h.cli(sb, ['start', '--project', name]).code, 0);
    assert.ok(await rowStatusBecomes(app.s, 'fragile', '运行中'), 'fragile runs');
    const fragilePid = h.cliJson(sb, ['status', '--project', 'fragile']).pid;
    const before = {};
    for (const name of Object.keys(dirs)) {
      assert.ok(await rowStatusBecomes(app.s, name, '运行中'), `${name} runs`);
      const run = h.cliJson(sb, ['status', '--project', name]);
      await h.must(() => h.startsOf(dirs[name]).length === 1, 10000, `${name} marks its start`);
      before[name] = { ...run, ticks: h.startTicks(run.pid), marker: h.startsOf(dirs[name])[0] };
    }
    const staleInfo = fs.readFileSync(sb.serverJson, 'utf8');

    await t.test('SIGKILL leaves the runs and a stale discovery file', async () => {
      process.kill(app.pid, 'SIGKILL');
      assert.ok(await app.exited(10000), 'the desktop is gone');
      await app.dropDriver();
      assert.equal(fs.readFileSync(sb.serverJson, 'utf8'), staleInfo, 'server.json is left behind');
      for (const [name, b] of Object.entries(before)) assert.ok(h.pidAlive(b.pid), `${name} still runs`);
      const c = h.cli(sb, ['status', '--project', 'web']);
      assert.notEqual(c.code, 0, 'the CLI does not trust the stale file');
      assert.ok((c.err + c.out).includes(NOT_RUNNING), c.err + c.out);
    });

    await t.test('the next start adopts the runs and replaces the discovery file', async () => {
      app = await h.App.launch(sb);
      const info = fs.readFileSync(sb.serverJson, 'utf8');
      assert.notEqual(info, staleInfo, 'server.json is the new server\'s');
      assert.equal(JSON.parse(info).port, await app.s.data('server_port'));
      const views = await app.s.data('list_projects');
      for (const [name, b] of Object.entries(before)) {
        const run = h.runOf(views, ids[name]);
        assert.equal(run.status, 'running', `${name} is running`);
        assert.equal(run.instanceId, b.instanceId, `${name} keeps its run`);
        assert.equal(run.pid, b.pid, `${name} keeps its process`);
        assert.equal(h.startTicks(run.pid), b.ticks, `${name}'s process is the one started before`);
        assert.equal(run.startedAt, b.startedAt, `${name} keeps its start time`);
        const age = (Date.now() - Date.parse(run.startedAt)) / 1000;
        assert.ok(Math.abs(run.uptimeSeconds - age) <= 2, `${name}'s uptime counts from its start: ${run.uptimeSeconds} s of ${age} s`);
        assert.deepEqual(h.startsOf(dirs[name]), [b.marker], `${name} was not started again`);
        assert.equal(run.errorMessage, ADOPTED, `${name} says it was adopted`);
      }
      // A run that ended while nobody watched is not claimed as running.
      const fragile = h.runOf(views, ids.fragile);
      assert.notEqual(fragile.status, 'running', `a run that died meanwhile is not adopted: ${JSON.stringify(fragile)}`);
      assert.equal(await h.groupGone(fragilePid), '', 'nothing of the dead run is left');
      mcp = await h.Mcp.connect(sb);
      assert.equal((await mcp.call('get_project_status', { project: 'worker' })).pid, before.worker.pid, 'MCP sees the adopted run');
      await selectProject(app.s, 'web');
      await h.must(async () => (await barStatus(app.s)) === '运行中', 10000, 'the page shows the adopted run');
      await h.sleep(800);
      await app.s.screenshot('adopted');
    });

    await t.test('adopted runs stop cleanly from the page and from MCP', async () => {
      await toolbar(app.s, '停止');
      assert.ok(await rowStatusBecomes(app.s, 'web', '已停止', 20000), 'the page stops the adopted Node run');
      await mcp.call('stop_project', { project: 'worker' });
      assert.ok(await rowStatusBecomes(app.s, 'worker', '已停止', 20000), 'MCP stops the adopted jar run');
      for (const [name, b] of Object.entries(before)) {
        assert.equal(await h.groupGone(b.pid), '', `nothing of ${name}'s process group is left`);
        assert.equal(h.cliJson(sb, ['status', '--project', name]).status, 'stopped');
      }
    });

    await t.test('closing the window stops every run within the deadline', async () => {
      // One run that honours SIGTERM, one that ignores it (stopped by force).
      const stubborn = h.nodeProject(sb, 'stubborn', { onTerm: "console.log('ignoring TERM')" });
      await app.s.data('add_project', { path: stubborn });
      for (const name of ['web', 'worker', 'stubborn']) await mcp.call('start_project', { project: name });
      const pids = [];
      for (const name of ['web', 'worker', 'stubborn']) {
        assert.ok(await rowStatusBecomes(app.s, name, '运行中'), `${name} runs again`);
        pids.push(h.cliJson(sb, ['status', '--project', name]).pid);
      }
      await mcp.close();
      mcp = null;
      const win = app.window();
      assert.ok(win, 'the window is mapped');
      const closedAt = Date.now();
      // Alt+F4 through the X server's input, so the window manager's own
      // binding closes the window (WM_DELETE_WINDOW), as its × button does.
      sb.xdotool(['windowactivate', '--sync', win]);
      sb.xdotool(['key', 'alt+F4']);
      assert.ok(await app.exited(SHUTDOWN_DEADLINE_MS + 10000), 'the application exits after its window closes');
      const took = Date.now() - closedAt;
      console.log(`window close to exit: ${took} ms`);
      assert.ok(!fs.existsSync(sb.serverJson), 'server.json is removed');
      for (const pid of pids) assert.equal(await h.groupGone(pid), '', `nothing left of process group ${pid}`);
      await app.dropDriver();
      assert.equal(await sb.settledLeftovers(), '', 'nothing of the test is left running');
    });
    ok = true;
  } finally {
    if (mcp) await mcp.close();
    await sb.cleanup(!ok);
  }
});
