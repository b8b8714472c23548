// A second start beside the one desktop of a data folder, as the lock file's
// mark has it: a desktop that is shutting down is waited for and replaced
// (for as long as its shut-down moves on), one still starting is waited for
// and then shows its window, a hung one is reported within seconds, two
// starts racing the move of the former data folder leave one desktop, any
// spelling of the folder brings its window back, and a start from a
// terminal says whose window it showed.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import * as h from './lib/harness.mjs';
import { desktopsOf, launchDesktop as start, startDesktop, windowOf } from './lib/standalone.mjs';

const NOT_ANSWERING = 'Quorvane 已在运行，但没有响应。';
const SHOWN = 'Quorvane 已在运行，已显示它的窗口。';
const shownOther = (file) => `Quorvane 已在运行（${file}），已显示它的窗口；这个程序没有启动。`;

function asUser(sb) {
  const env = { ...sb.env };
  delete env.QUORVANE_AUTOMATION;
  return env;
}

// A start through script(1), so that its standard error is a terminal; its
// exit status and everything it printed.
async function fromTerminal(sb, cmd, env = asUser(sb)) {
  const p = spawn('script', ['-qefc', cmd, '/dev/null'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  sb.children.push(p);
  let out = '';
  p.stdout.on('data', (d) => (out += d));
  p.stderr.on('data', (d) => (out += d));
  const code = await new Promise((resolve) => p.once('exit', (c) => resolve(c)));
  return { code, out };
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

test('a start during a shut-down that stops run after run for over 30 s becomes the one desktop', { timeout: 240000 }, async () => {
  const sb = await h.Sandbox.create('instance-long');
  let ok = false;
  try {
    // Each run ignores SIGTERM and is killed 5 s after it: one after
    // another, far beyond the 20 s a shut-down may leave its mark unwritten.
    const names = ['s1', 's2', 's3', 's4', 's5', 's6', 's7'];
    const dirs = names.map((n) => h.nodeProject(sb, n, { onTerm: '/* ignored */', keepsRunningWithoutOutput: true }));
    const first = await startDesktop(sb, { name: 'first' });
    const app = await first.attach();
    for (const dir of dirs) await app.s.data('add_project', { path: dir });
    const runs = [];
    for (const n of names) runs.push(await h.startedByCli(sb, n));
    for (const dir of dirs) await h.must(() => h.startsOf(dir).length > 0, 30000, `${dir} marks its start`);

    const t0 = Date.now();
    first.proc.kill('SIGTERM');
    await h.must(() => mark(sb) === `stopping ${first.pid}\n`, 10000, 'the lock marked stopping');
    const second = await startDesktop(sb, { name: 'second' });

    assert.deepEqual(await first.exited(120000), { code: 0, signal: null }, 'the first desktop ends');
    const took = Date.now() - t0;
    await app.dropDriver();
    console.log(`the shut-down of ${names.length} runs that ignore SIGTERM took ${took} ms`);
    assert.ok(took > 30000, `the shut-down took over 30 s (${took} ms)`);
    for (const r of runs) assert.equal(await h.groupGone(r.pid), '', 'its runs are gone');
    await h.must(() => mark(sb) === `running ${second.pid}\n`, 30000, 'the second start serves');
    const log = fs.readFileSync(second.logFile, 'utf8');
    assert.ok(second.running(), log);
    assert.ok(!log.includes(NOT_ANSWERING), log);
    assert.deepEqual(desktopsOf(sb), [second.pid], 'one desktop');

    second.proc.kill('SIGTERM');
    assert.deepEqual(await second.exited(40000), { code: 0, signal: null });
    assert.ok(!fs.readFileSync(second.logFile, 'utf8').includes(NOT_ANSWERING));
    assert.equal(await sb.settledLeftovers(), '', 'nothing of the test is left running');
    ok = true;
  } finally {
    await sb.cleanup(!ok);
  }
});

test('a start beside a desktop still starting is shown its window once it serves', { timeout: 180000 }, async () => {
  const sb = await h.Sandbox.create('instance-starting');
  let ok = false;
  try {
    fs.mkdirSync(sb.appDir, { recursive: true });
    // A start-up that takes 10 s: the lock taken and marked "starting" by
    // this shell, which then becomes the desktop, handing the lock down
    // (its pid, and so its mark, stay the same).
    const lockFile = path.join(sb.appDir, 'quorvane-desktop.lock');
    const holder = spawn('bash', ['-c',
      'exec 9<>"$1" && flock -n 9 && printf "starting %d\\n" $$ >&9 && sleep 10 && QV_INSTANCE_LOCK_FD=9 exec "$2"',
      'holder', lockFile, h.DESKTOP], { env: sb.env, stdio: 'ignore' });
    sb.children.push(holder);
    await h.must(() => mark(sb) === `starting ${holder.pid}\n`, 10000, 'the lock marked starting');

    const t0 = Date.now();
    const p = start(sb);
    const end = await p.ended;
    const ms = Date.now() - t0;
    console.log(`a start beside a desktop starting for 10 s ended after ${ms} ms`);
    assert.deepEqual(end, { code: 0, signal: null }, p.stderrText);
    assert.ok(!p.stderrText.includes(NOT_ANSWERING), p.stderrText);
    assert.equal(mark(sb), `running ${holder.pid}\n`, 'it was shown the window of the desktop that serves');
    assert.ok(await windowOf(sb, holder.pid, 20000), 'the window');
    assert.deepEqual(desktopsOf(sb), [holder.pid], 'one desktop');

    holder.kill('SIGTERM');
    await h.must(() => holder.exitCode !== null, 40000, 'the desktop ends');
    assert.equal(holder.exitCode, 0);
    assert.equal(await sb.settledLeftovers(), '', 'nothing of the test is left running');
    ok = true;
  } finally {
    await sb.cleanup(!ok);
  }
});

test('a start from a terminal says whose window it showed', { timeout: 180000 }, async (t) => {
  const sb = await h.Sandbox.create('instance-other');
  let ok = false;
  try {
    // Another program file: the installed copy beside a fresh build, say.
    const other = path.join(sb.root, 'installed', 'quorvane-desktop');
    fs.mkdirSync(path.dirname(other));
    fs.copyFileSync(h.DESKTOP, other);
    fs.chmodSync(other, 0o755);
    const desk = await startDesktop(sb, { binary: other, name: 'installed' });
    await h.must(() => mark(sb) === `running ${desk.pid}\n`, 30000, 'the installed copy serves');

    const CASES = [
      { name: 'another program: named, and this one not started', binary: h.DESKTOP, want: shownOther(other) },
      { name: 'the same program', binary: other, want: SHOWN },
    ];
    for (const c of CASES) {
      await t.test(c.name, async () => {
        const r = await fromTerminal(sb, `exec "${c.binary}"`);
        assert.equal(r.code, 0, r.out);
        assert.ok(r.out.includes(c.want), r.out);
      });
    }
    await t.test('not from a terminal: nothing said', async () => {
      const p = start(sb);
      assert.deepEqual(await p.ended, { code: 0, signal: null }, p.stderrText);
      assert.equal(p.stderrText, '');
    });
    await t.test("scripts/run.sh's check names the running program", () => {
      const r = spawnSync(path.join(h.SOURCE_DIR, 'scripts', 'other-desktop.sh'), [h.DESKTOP],
        { env: sb.env, encoding: 'utf8' });
      assert.equal(r.status, 0, r.stderr);
      assert.equal(r.stdout, `${other}\n`);
      const same = spawnSync(path.join(h.SOURCE_DIR, 'scripts', 'other-desktop.sh'), [other],
        { env: sb.env, encoding: 'utf8' });
      assert.equal(same.stdout, '', 'nothing when it is this program');
    });

    assert.deepEqual(desktopsOf(sb), [desk.pid], 'one desktop');
    desk.proc.kill('SIGTERM');
    assert.deepEqual(await desk.exited(40000), { code: 0, signal: null });
    await t.test("scripts/run.sh's check: nothing once no desktop runs", () => {
      const r = spawnSync(path.join(h.SOURCE_DIR, 'scripts', 'other-desktop.sh'), [h.DESKTOP],
        { env: sb.env, encoding: 'utf8' });
      assert.equal(r.status, 0, r.stderr);
      assert.equal(r.stdout, '');
    });
    assert.equal(await sb.settledLeftovers(), '', 'nothing of the test is left running');
    ok = true;
  } finally {
    await sb.cleanup(!ok);
  }
});
