// A second start beside the one desktop of a data folder, as the lock file's
// mark has it: a desktop that is shutting down is waited for and replaced, a
// hung one is reported within seconds, two starts racing the move of the
// former data folder leave one desktop, and any spelling of the folder
// brings its window back.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import * as h from './lib/harness.mjs';
import { desktopsOf, launchDesktop as start, startDesktop, windowOf } from './lib/standalone.mjs';

const NOT_ANSWERING = 'Quorvane 已在运行，但没有响应。';

function asUser(sb) {
  const env = { ...sb.env };
  delete env.QUORVANE_AUTOMATION;
  return env;
}

function mark(sb) {
  try {
    return fs.readFileSync(path.join(sb.appDir, 'quorvane-desktop.lock'), 'utf8');
  } catch {
    return '';
  }
}

test('a start while the desktop shuts down slowly becomes the one desktop', { timeout: 180000 }, async () => {
  const sb = await h.Sandbox.create('instance-slow');
  let ok = false;
  try {
    // Its run ignores SIGTERM, so the shut-down waits for it before the kill.
    const dir = h.nodeProject(sb, 'stubborn', { onTerm: '/* ignored */', keepsRunningWithoutOutput: true });
    const first = await startDesktop(sb, { name: 'first' });
    const app = await first.attach();
    await app.s.data('add_project', { path: dir });
    const run = await h.startedByCli(sb, 'stubborn');
    // Its server must be up (npm may still be starting it), or nothing ignores the signal.
    await h.must(() => h.startsOf(dir).length > 0, 30000, 'the stubborn server marks its start');
    assert.equal(mark(sb), `running ${first.pid}\n`);

    first.proc.kill('SIGTERM');
    await h.must(() => mark(sb) === `stopping ${first.pid}\n`, 10000, 'the lock marked stopping');
    await h.sleep(1000);
    assert.ok(first.running(), 'the first desktop is still ending');
    const second = await startDesktop(sb, { name: 'second' });

    assert.deepEqual(await first.exited(40000), { code: 0, signal: null }, 'the first desktop ends');
    await app.dropDriver();
    assert.equal(await h.groupGone(run.pid), '', 'its run is gone');
    await h.must(() => mark(sb) === `running ${second.pid}\n`, 30000, 'the second start serves');
    assert.ok(second.running(), fs.readFileSync(second.logFile, 'utf8'));
    const st = h.cliJson(sb, ['status', '--project', 'stubborn']);
    assert.ok(!['starting', 'running'].includes(st.status), `the CLI answers: ${JSON.stringify(st)}`);
    assert.deepEqual(desktopsOf(sb), [second.pid], 'one desktop');

    // It owns the session-bus name the first gave up: a further start shows
    // its window and ends.
    const third = start(sb);
    assert.deepEqual(await third.ended, { code: 0, signal: null }, third.stderrText);
    assert.ok(second.running());

    second.proc.kill('SIGTERM');
    assert.deepEqual(await second.exited(40000), { code: 0, signal: null });
    assert.equal(await sb.settledLeftovers(), '', 'nothing of the test is left running');
    ok = true;
  } finally {
    await sb.cleanup(!ok);
  }
});

test('beside a stopped desktop a start says why and ends', { timeout: 180000 }, async (t) => {
  const sb = await h.Sandbox.create('instance-hung');
  let ok = false;
  let desk = null;
  try {
    desk = await startDesktop(sb, { name: 'stopped' });
    await h.must(() => mark(sb) === `running ${desk.pid}\n`, 30000, 'the desktop serves');
    process.kill(desk.pid, 'SIGSTOP');

    await t.test('from a terminal: the reason on standard error, a non-zero status, no dialog', async () => {
      // A terminal through script(1); a dialog would hold the start open.
      const t0 = Date.now();
      const p = spawn('script', ['-qec', `exec "${h.DESKTOP}"`, '/dev/null'], {
        env: asUser(sb),
        stdio: ['ignore', 'pipe', 'pipe'],
      });
      sb.children.push(p);
      let out = '';
      p.stdout.on('data', (d) => (out += d));
      p.stderr.on('data', (d) => (out += d));
      const end = await new Promise((resolve) => p.once('exit', (code) => resolve(code)));
      const ms = Date.now() - t0;
      console.log(`a start beside a stopped desktop ended after ${ms} ms`);
      assert.notEqual(end, 0, out);
      assert.ok(out.includes(NOT_ANSWERING), out);
      assert.ok(ms < 10000, `ends within 10 s (${ms} ms)`);
    });

    await t.test('from a menu: the reason in a dialog too', async () => {
      const p = start(sb, [], asUser(sb));
      // By its pid alone: with a name too, xdotool would match the stopped
      // desktop's window as well.
      const win = await h.must(() => sb.xdotool(['search', '--onlyvisible', '--pid', String(p.pid)]).split(/\s+/)[0],
        30000, 'the dialog');
      assert.equal(sb.xdotool(['getwindowname', win]), 'Quorvane');
      sb.screenGrab('not-answering-dialog');
      assert.equal(p.exitCode, null, 'the start waits for the dialog to be read');
      sb.xdotool(['windowactivate', '--sync', win]);
      sb.xdotool(['key', 'Return']);
      const end = await p.ended;
      assert.notEqual(end.code, 0);
      assert.ok(p.stderrText.includes(NOT_ANSWERING), p.stderrText);
    });

    process.kill(desk.pid, 'SIGCONT');
    desk.proc.kill('SIGTERM');
    assert.deepEqual(await desk.exited(40000), { code: 0, signal: null });
    assert.equal(await sb.settledLeftovers(), '', 'nothing of the test is left running');
    ok = true;
  } finally {
    if (desk?.running()) process.kill(desk.pid, 'SIGCONT');
    await sb.cleanup(!ok);
  }
});

test('two starts racing the move of the former data folder give one desktop', { timeout: 240000 }, async () => {
  const sb = await h.Sandbox.create('instance-move');
  let ok = false;
  try {
    const dir = h.nodeProject(sb, 'login');
    const app = await h.App.launch(sb);
    const p = await app.s.data('add_project', { path: dir });
    await app.s.data('set_project_autostart', { projectId: p.id, enabled: true });
    assert.ok(await app.quit(), 'the set-up desktop exits');
    const former = path.join(sb.dataHome, 'app.tavilex.desktop');

    for (let round = 1; round <= 3; round++) {
      fs.renameSync(sb.appDir, former);
      const both = [start(sb, ['--autostart']), start(sb, ['--autostart'])];
      const first = await Promise.race([...both.map((d) => d.ended.then((e) => ({ d, ...e }))),
        h.sleep(30000).then(() => ({ d: null }))]);
      assert.ok(first.d, `round ${round}: one of the two ends`);
      assert.equal(first.code, 0, `round ${round}: ${first.d.stderrText}`);
      const running = both.find((d) => d !== first.d);
      await h.must(() => mark(sb) === `running ${running.pid}\n`, 30000, `round ${round}: the other serves`);
      await h.must(() => h.startsOf(dir).length >= round, 20000, `round ${round}: the login project starts`);
      // Long enough for a second engine's login thread to have started it too.
      await h.sleep(3000);
      assert.equal(h.startsOf(dir).length, round, `round ${round}: started once`);
      assert.deepEqual(desktopsOf(sb), [running.pid], `round ${round}: one desktop`);
      assert.ok(!fs.existsSync(former), 'the former folder is gone');
      running.kill('SIGTERM');
      assert.equal((await running.ended).code, 0, running.stderrText);
    }
    assert.equal(await sb.settledLeftovers(), '', 'nothing of the test is left running');
    ok = true;
  } finally {
    await sb.cleanup(!ok);
  }
});

test('a start through another spelling of the data folder brings the window back', { timeout: 180000 }, async (t) => {
  const sb = await h.Sandbox.create('instance-spelling');
  let ok = false;
  try {
    const desk = await startDesktop(sb, { name: 'desktop' });
    await h.must(() => mark(sb) === `running ${desk.pid}\n`, 30000, 'the desktop serves');
    const win = await windowOf(sb, desk.pid, 20000);
    assert.ok(win, 'the window');
    const shown = () => sb.xdotool(['search', '--onlyvisible', '--pid', String(desk.pid), '--name', '^Quorvane$']);
    const link = path.join(sb.root, 'data-link');
    fs.symlinkSync(sb.dataHome, link);
    const SPELLINGS = [
      { name: 'a symbolic link', dataHome: link },
      { name: 'with "/./"', dataHome: `${sb.root}/./data` },
    ];
    for (const { name, dataHome } of SPELLINGS) {
      await t.test(name, async () => {
        sb.xdotool(['windowminimize', '--sync', win]);
        await h.must(() => shown() === '', 10000, 'the window is minimised');
        const p = start(sb, [], { ...sb.env, XDG_DATA_HOME: dataHome });
        assert.deepEqual(await p.ended, { code: 0, signal: null }, p.stderrText);
        await h.must(() => shown() !== '', 10000, 'the window is shown again');
      });
    }
    assert.ok(desk.running());
    desk.proc.kill('SIGTERM');
    assert.deepEqual(await desk.exited(40000), { code: 0, signal: null });
    assert.equal(await sb.settledLeftovers(), '', 'nothing of the test is left running');
    ok = true;
  } finally {
    await sb.cleanup(!ok);
  }
});
