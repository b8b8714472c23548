// The desktop under the faults a user's machine brings: two starts at the
// same moment, connections to the control port opened and left silent, a
// normal exit followed by a copy of the database file alone, a start-up
// that is refused.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';

import * as h from './lib/harness.mjs';
import { desktopsOf, launchDesktop as startDesktop } from './lib/standalone.mjs';

test('one desktop per user; the database file alone is whole after exit', { timeout: 240000 }, async (t) => {
  const sb = await h.Sandbox.create('single');
  let ok = false;
  try {
    const dirs = { alpha: h.nodeProject(sb, 'alpha'), beta: h.nodeProject(sb, 'beta') };
    let app = await h.App.launch(sb);
    for (const dir of Object.values(dirs)) {
      const p = await app.s.data('add_project', { path: dir });
      await app.s.data('set_project_autostart', { projectId: p.id, enabled: true });
    }
    await app.s.quit();
    assert.ok(await app.exited(40000), 'the set-up desktop exits');
    await app.driver.stop();

    await t.test('two starts at once: one engine, each login project started once, the second ends with 0', async () => {
      const both = [startDesktop(sb, ['--autostart']), startDesktop(sb, ['--autostart'])];
      const first = await Promise.race([...both.map((p) => p.ended.then((e) => ({ p, ...e }))),
        h.sleep(30000).then(() => ({ p: null }))]);
      assert.ok(first.p, 'one of the two ends');
      assert.equal(first.code, 0, `the second start ends with 0: ${first.p.stderrText}`);
      const running = both.find((p) => p !== first.p);
      assert.equal(running.exitCode, null, 'the other keeps running');
      await h.must(() => h.readServerJson(sb.serverJson), 20000, 'server.json');
      for (const name of Object.keys(dirs))
        await h.must(() => h.cliJson(sb, ['status', '--project', name]).status === 'running', 20000, `${name} runs`);
      for (const [name, dir] of Object.entries(dirs))
        await h.must(() => h.startsOf(dir).length >= 1, 20000, `${name} marks its start`);
      // Long enough for a second engine's login thread to have started them too.
      await h.sleep(3000);
      for (const [name, dir] of Object.entries(dirs)) assert.equal(h.startsOf(dir).length, 1, `${name} started once`);
      assert.deepEqual(desktopsOf(sb), [running.pid], 'one desktop process');
      // A later start finds it running too: it brings the minimised window
      // back to the front and ends.
      const shown = () => sb.xdotool(['search', '--onlyvisible', '--pid', String(running.pid), '--name', '^Quorvane$']);
      const win = await h.must(() => shown().split(/\s+/)[0], 20000, 'the running window');
      sb.xdotool(['windowminimize', '--sync', win]);
      await h.must(() => shown() === '', 10000, 'the window is minimised');
      const late = startDesktop(sb);
      assert.equal((await late.ended).code, 0, late.stderrText);
      await h.must(() => shown() !== '', 10000, 'the running window is shown again');
      assert.equal(running.exitCode, null);

      running.kill('SIGTERM');
      const end = await running.ended;
      assert.equal(end.code, 0, running.stderrText);
      assert.ok(!fs.existsSync(sb.serverJson), 'server.json is removed');
    });

    await t.test('after a normal exit a copy of quorvane.db alone lists every project', async () => {
      const db = path.join(sb.appDir, 'quorvane.db');
      const copy = path.join(sb.root, 'quorvane.db.copy');
      fs.copyFileSync(db, copy);
      for (const suffix of ['', '-wal', '-shm']) fs.rmSync(db + suffix, { force: true });
      fs.copyFileSync(copy, db);
      app = await h.App.launch(sb);
      const names = (await app.s.data('list_projects')).map((p) => p.name).sort();
      assert.deepEqual(names, ['alpha', 'beta']);
      assert.ok(await app.quit(), 'the desktop exits');
    });
    assert.equal(await sb.settledLeftovers(), '', 'nothing of the test is left running');
    ok = true;
  } finally {
    await sb.cleanup(!ok);
  }
});

test('1,100 silent connections starve neither the CLI nor a start from the page', { timeout: 180000 }, async () => {
  const sb = await h.Sandbox.create('idle');
  let ok = false;
  const sockets = [];
  try {
    // The usual desktop session's limit of 1,024 descriptors.
    const limited = path.join(sb.bin, 'quorvane-desktop-1024');
    h.write(limited, `#!/bin/sh\nexec prlimit --nofile=1024: -- "${h.DESKTOP}" "$@"\n`, 0o755);
    // A jar project run by a stand-in java (a shell script, found first in
    // PATH): unlike node or a JVM, it does not raise its own limit.
    h.write(path.join(sb.bin, 'java'),
      '#!/bin/sh\n[ "$1" = "-version" ] && exit 0\necho "Started Main in 0.1 seconds"\n' +
      'trap "exit 0" TERM\nwhile :; do sleep 0.3; done\n', 0o755);
    const dir = path.join(sb.projects, 'svc');
    h.write(path.join(dir, 'svc.jar'), 'stand-in');
    const app = await h.App.launch(sb, [], limited);
    const id = (await app.s.data('add_project', { path: dir })).id;

    let closed = 0;
    await Promise.all(Array.from({ length: 1100 }, () => new Promise((resolve) => {
      const s = net.connect({ host: '127.0.0.1', port: app.server.port });
      s.on('error', () => {});
      s.once('close', () => ++closed);
      s.once('connect', resolve);
      s.once('close', resolve);
      sockets.push(s);
    })));

    const t0 = Date.now();
    const status = h.cli(sb, ['status', '--project', 'svc', '--json'], 10000);
    const ms = Date.now() - t0;
    console.log(`status with 1,100 silent connections: ${ms} ms`);
    assert.equal(status.code, 0, status.err + status.out);
    assert.ok(ms < 10000, `the CLI is answered (${ms} ms)`);

    const run = await app.s.data('start_project', { projectId: id });
    assert.notEqual(run.status, 'startFailed', JSON.stringify(run));
    await h.must(() => h.cliJson(sb, ['status', '--project', 'svc']).status === 'running', 20000, 'svc runs');
    // The desktop raised its own limit; the project it runs has the session's.
    const softFiles = (pid) => fs.readFileSync(`/proc/${pid}/limits`, 'utf8').match(/^Max open files\s+(\d+)/m)[1];
    assert.notEqual(softFiles(app.pid), '1024', 'the desktop raised its own limit');
    assert.equal(softFiles(h.cliJson(sb, ['status', '--project', 'svc']).pid), '1024', 'the project gets the limit as found');
    // The silent ones are closed rather than kept (at most 256 are held).
    await h.must(() => closed >= 1100 - 256, 20000, `silent connections closed (${closed})`);
    for (const s of sockets) s.destroy();

    assert.ok(await app.quit(), 'the desktop exits');
    assert.equal(await sb.settledLeftovers(), '', 'nothing of the test is left running');
    ok = true;
  } finally {
    for (const s of sockets) s.destroy();
    await sb.cleanup(!ok);
  }
});

test('a refused start-up is shown in a message dialog before exit 101', { timeout: 120000 }, async () => {
  const sb = await h.Sandbox.create('refused');
  let ok = false;
  try {
    fs.mkdirSync(sb.appDir, { recursive: true });
    fs.writeFileSync(path.join(sb.appDir, 'quorvane.db'), 'x'.repeat(4096));
    // As from a menu: no test automation, so the dialog is shown.
    const env = { ...sb.env };
    delete env.QUORVANE_AUTOMATION;
    const p = startDesktop(sb, [], env);
    const win = await h.must(() => sb.xdotool(['search', '--onlyvisible', '--pid', String(p.pid), '--name', '^Quorvane$']).split(/\s+/)[0],
      30000, 'the dialog');
    sb.screenGrab('refused-dialog');
    assert.equal(p.exitCode, null, 'the program waits for the dialog to be read');
    sb.xdotool(['windowactivate', '--sync', win]);
    sb.xdotool(['key', 'Return']);
    const end = await p.ended;
    assert.equal(end.code, 101);
    assert.ok(p.stderrText.includes('数据库错误: file is not a database'), p.stderrText);
    assert.equal(await sb.settledLeftovers(), '', 'nothing of the test is left running');
    ok = true;
  } finally {
    await sb.cleanup(!ok);
  }
});
