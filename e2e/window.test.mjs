// The window shell itself, on a bare display (no window manager, so the
// window keeps the place and size the application gave it and only the test
// moves the focus): the page and its scheme, the bridge's answers and
// refusals, a stop and a held update check beside other commands, the
// open dialog's pick queue, the login item (another program's entry reads
// as off), focus events, the drag from the page, the navigation lock; on quit
// the discovery file goes before the projects are stopped; --autostart; a former data folder moved into place and
// SIGTERM; a small screen; a data folder that cannot be made.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import * as h from './lib/harness.mjs';

const SETUP_FAILURE = 'Failed to setup app: error encountered during setup hook: Not a directory (os error 20)';
const CSP = "default-src 'self'; style-src 'self' 'unsafe-inline'";

const geometry = (sb, wid) => sb.xdotool(['getwindowgeometry', wid]).replace(/\n/g, ' ');

// The application started as the login session or a user would, without
// WebDriver: the test mode is off.
function startDirect(env) {
  const plain = { ...env };
  delete plain.QUORVANE_AUTOMATION;
  return spawn(h.DESKTOP, [], { env: plain, stdio: ['ignore', 'ignore', 'pipe'] });
}

function exitOf(child, ms) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(child.exitCode);
  return Promise.race([new Promise((r) => child.once('exit', (code) => r(code))), h.sleep(ms).then(() => 'running')]);
}

test('the window shell on a bare display', { timeout: 240000 }, async (t) => {
  const sb = await h.Sandbox.create('window', { windowManager: false });
  const silent = await h.silentHost();
  let ok = false;
  let app;
  const direct = [];
  try {
    // A release host that accepts and never answers: an update check stays
    // under way, and no other host is contacted.
    sb.env.QUORVANE_UPDATE_BASE_URL = `https://127.0.0.1:${silent.port}`;
    const marker = path.join(sb.root, 'term-saw-server-json');
    const web = h.nodeProject(sb, 'web', {
      onTerm: `fs.writeFileSync(${JSON.stringify(marker)}, fs.existsSync(${JSON.stringify(sb.serverJson)}) ? 'present' : 'gone'); process.exit(0)`,
    });
    const stubborn = h.nodeProject(sb, 'stubborn', { onTerm: "console.log('ignoring TERM')" });
    // A picked folder, a cancelled dialog (an empty entry), the folder again.
    sb.env.QUORVANE_TEST_PICKS = [web, '', web].join('\n');
    app = await h.App.launch(sb);
    const s = app.s;
    const ids = {};
    let pids = {};

    await t.test('the page, its scheme and the discovery file', async () => {
      assert.equal(await s.r('GET', '/url'), 'quorvane://localhost/index.html');
      const info = fs.readFileSync(sb.serverJson, 'utf8');
      assert.match(info, /^\{"port":[0-9]{1,5},"token":"[0-9a-f]{64}"\}$/, 'port and token, without a line feed');
      assert.equal(fs.statSync(sb.serverJson).mode & 0o777, 0o600, 'server.json is private');
      const wid = app.window();
      assert.ok(wid, 'the window is mapped');
      assert.match(geometry(sb, wid), /Geometry: 1422x800/, 'the first size follows the screen');
      const fetched = await s.execAsync(`const done = arguments[arguments.length - 1];
        Promise.all(['/index.html', '/nothing.js', '/'].map((p) => fetch(p).then(
          (r) => [r.status, r.headers.get('content-security-policy')], (e) => [String(e), null]))).then(done);`);
      assert.deepEqual(fetched[0], [200, CSP], 'the page is served with its content security policy');
      assert.deepEqual([fetched[1][0], fetched[2][0]], [404, 404], 'unknown paths are not found, never the page');
    });

    await t.test('the bridge answers and refuses', async () => {
      const cases = [
        ['list_projects', {}, { ok: true, data: [] }],
        ['no_such_command', {}, { ok: false, error: 'Command no_such_command not found' }],
        ['stop_project', { projectId: '0'.repeat(32) }, { ok: false, error: '未找到项目' }],
        ['get_logs', { projectId: 'x', after: 0 },
          { ok: false, error: 'invalid args `limit` for command `get_logs`: command get_logs missing required key limit' }],
        ['server_port', {}, { ok: true, data: h.readServerJson(sb.serverJson).port }],
        ['open_site', { url: ' https://example.test// ' }, { ok: true, data: null }],
      ];
      for (const [cmd, args, want] of cases) assert.deepEqual(await s.invoke(cmd, args), want, cmd);
      assert.equal(fs.readFileSync(path.join(sb.root, 'xdg-open.log'), 'utf8'), 'https://example.test\n',
        'open_site hands the configured site to the system');
      assert.equal((await s.data('updater_status')).currentVersion, '0.1.1');
    });

    await t.test('projects run, and the CLI sees them', async () => {
      ids.web = (await s.data('add_project', { path: web })).id;
      ids.stubborn = (await s.data('add_project', { path: stubborn })).id;
      assert.equal((await s.data('set_project_autostart', { projectId: ids.web, enabled: true })).autostart, true);
      const snap = await s.data('start_project', { projectId: ids.web, configId: null, springProfile: null });
      assert.ok(['starting', 'running'].includes(snap.status), snap.status);
      await s.data('start_project', { projectId: ids.stubborn });
      const running = await h.must(async () => {
        const list = await s.data('list_projects');
        return list.every((v) => v.run?.status === 'running') ? list : null;
      }, 30000, 'both projects run');
      pids = Object.fromEntries(running.map((v) => [v.id, v.run.pid]));
      // The servers listen for SIGTERM once they have marked their start.
      for (const dir of [web, stubborn]) await h.must(() => h.startsOf(dir).length === 1, 10000, `${dir} marks its start`);
      const c = h.cli(sb, ['project', 'list', '--json']);
      assert.equal(c.code, 0, c.err);
      assert.deepEqual(JSON.parse(c.out).data.map((p) => p.name).sort(), ['stubborn', 'web']);
    });

    await t.test('a stop and a held update check do not hold other commands', async () => {
      // The update check waits on a host that never answers; the stop of a
      // run that ignores SIGTERM runs beside it. Neither holds the others.
      await s.send('check', 'check_for_updates');
      await s.send('stop', 'stop_project', { projectId: ids.stubborn });
      for (const cmd of ['list_projects', 'list_groups', 'server_port', 'updater_status']) await s.data(cmd);
      assert.equal(await s.answer('check'), null, 'the update check is still under way');
      const stopped = await h.must(() => s.answer('stop'), 15000, 'the stop ends');
      assert.equal(stopped.ok, true, JSON.stringify(stopped));
      assert.equal(h.runOf(await s.data('list_projects'), ids.stubborn).status, 'stopped');
      assert.equal(await h.groupGone(pids[ids.stubborn]), '', 'nothing of the stubborn run is left');
    });

    await t.test('the open dialog answers from the pick queue', async () => {
      const pick = { directory: true, multiple: false, title: 'x' };
      for (const [want, what] of [[web, 'the picked folder'], [null, 'an empty pick: cancelled'],
        [web, 'the queue goes on after a cancelled pick'], [null, 'an empty queue: cancelled']]) {
        assert.equal(await s.data('shell.dialog.open', pick), want, what);
      }
    });

    await t.test('the login item is an XDG autostart entry', async () => {
      const entry = path.join(sb.home, '.config', 'autostart', 'Quorvane.desktop');
      assert.equal(await s.data('shell.login_item.is_enabled'), false);
      await s.data('shell.login_item.enable');
      assert.equal(await s.data('shell.login_item.is_enabled'), true);
      assert.match(fs.readFileSync(entry, 'utf8'), /--autostart/, 'the entry starts the program with --autostart');
      await s.data('shell.login_item.disable');
      assert.equal(fs.existsSync(entry), false);
      assert.equal(await s.data('shell.login_item.is_enabled'), false);
      // An entry left by another copy (a checkout's build) starts that copy
      // at login: it reads as off, and switching on makes it start this one.
      const other = path.join(sb.root, 'checkout', 'build-release', 'desktop', 'quorvane-desktop');
      h.write(other, '#!/bin/sh\n', 0o755);
      h.write(entry, `[Desktop Entry]\nType=Application\nName=Quorvane\nExec="${other}" --autostart\n`);
      assert.equal(await s.data('shell.login_item.is_enabled'), false, 'another program\'s entry reads as off');
      await s.data('shell.login_item.enable');
      assert.equal(await s.data('shell.login_item.is_enabled'), true);
      assert.ok(fs.readFileSync(entry, 'utf8').includes(`Exec="${fs.readlinkSync(`/proc/${app.pid}/exe`)}" --autostart\n`),
        'the entry starts this program now');
      await s.data('shell.login_item.disable');
    });

    await t.test('focus changes reach the page', async () => {
      await s.exec(`window.__events = []; const orig = window.__quorvaneEmit;
        window.__quorvaneEmit = (n, p) => { window.__events.push([n, p]); if (orig) orig(n, p); };`);
      // The window has the focus once shown: move it to the root window and back.
      const wid = app.window();
      const root = sb.xdotool(['search', '--maxdepth', '0', '--name', '']).split(/\s+/)[0];
      sb.xdotool(['windowfocus', root]);
      await h.sleep(300);
      sb.xdotool(['windowfocus', '--sync', wid]);
      const events = await h.waitFor(async () => {
        const e = (await s.exec('return window.__events')).filter((x) => x[0] === 'focus');
        return e.length >= 2 ? e : null;
      }, 10000);
      assert.deepEqual(events, [['focus', false], ['focus', true]]);
    });

    await t.test('a press on the page drags the window', async () => {
      await s.exec(`document.addEventListener('mousedown', () => window.webkit.messageHandlers.quorvane.postMessage(
        JSON.stringify({cmd: 'begin_window_drag', args: {}})));`);
      const wid = app.window();
      assert.match(geometry(sb, wid), /Position: 249,140/, 'centred at first');
      sb.xdotool(['mousemove', '600', '160']);
      sb.xdotool(['mousedown', '1']);
      await h.sleep(500);
      for (const [x, y] of [[700, 220], [760, 300]]) {
        sb.xdotool(['mousemove', String(x), String(y)]);
        await h.sleep(200);
      }
      sb.xdotool(['mouseup', '1']);
      await h.sleep(500);
      assert.match(geometry(sb, wid), /Position: 409,280/, 'the window moved with the pointer');
    });

    await t.test('navigation to another site is refused', async () => {
      await s.exec("location.href = 'https://example.com/'");
      await h.sleep(1000);
      assert.match(await s.r('GET', '/url'), /^quorvane:\/\/localhost\//);
      await s.screenshot('window');
    });

    await t.test('quitting removes the discovery file before the projects are stopped', async () => {
      await s.quit();
      assert.ok(await app.exited(40000), 'the application exits');
      assert.equal(fs.existsSync(sb.serverJson), false, 'server.json is removed');
      await h.must(() => fs.existsSync(marker), 5000, 'web saw SIGTERM');
      assert.equal(fs.readFileSync(marker, 'utf8'), 'gone', 'server.json was gone before the child got SIGTERM');
      for (const pid of Object.values(pids)) assert.equal(h.pidAlive(pid), false, `child ${pid} is gone`);
      await app.driver.stop();
    });

    await t.test('--autostart starts the projects marked for it', async () => {
      app = await h.App.launch(sb, ['--autostart']);
      const res = await h.must(async () => {
        const r = await app.s.invoke('login_autostart_result');
        return r.ok && !r.data.pending ? r.data : null;
      }, 30000, 'the login autostart ends');
      assert.deepEqual(res, { pending: false, errors: [] });
      const list = await app.s.data('list_projects');
      assert.ok(['starting', 'running'].includes(h.runOf(list, ids.web)?.status), 'the marked project was started');
      assert.ok(!['starting', 'running'].includes(h.runOf(list, ids.stubborn)?.status), 'the other one was not');
      await app.s.quit();
      assert.ok(await app.exited(40000), 'the application exits');
      await app.driver.stop();
    });

    await t.test('a former data folder is moved into place; SIGTERM ends the application cleanly', async () => {
      // The former folder must be in place before WebKit makes its own
      // folder inside the new one.
      const upData = path.join(sb.root, 'upgrade');
      h.write(path.join(upData, 'app.tavilex.desktop', 'keep.txt'), 'former');
      const upDir = path.join(upData, 'app.quorvane.desktop');
      const upJson = path.join(upDir, 'server.json');
      const proc = startDirect({ ...sb.env, XDG_DATA_HOME: upData });
      direct.push(proc);
      await h.must(() => fs.existsSync(upJson), 20000, 'a directly started application serves');
      assert.equal(fs.readFileSync(path.join(upDir, 'keep.txt'), 'utf8'), 'former');
      assert.equal(fs.existsSync(path.join(upData, 'app.tavilex.desktop')), false, 'the former folder is gone');
      assert.ok(fs.statSync(path.join(upDir, 'webview')).isDirectory(), 'the page\'s storage lives inside the data folder');
      proc.kill('SIGTERM');
      assert.equal(await exitOf(proc, 40000), 0, 'SIGTERM ends the application through its exit handling');
      assert.equal(fs.existsSync(upJson), false, 'server.json is removed after SIGTERM');
    });

    await t.test('on a small screen the first window fits it', async () => {
      const small = await h.Sandbox.create('window-small', { screen: '1024x768x24', windowManager: false });
      try {
        const proc = startDirect(small.env);
        direct.push(proc);
        const wid = small.xdotool(['search', '--sync', '--onlyvisible', '--name', '^Quorvane$'], 30000).split(/\s+/)[0];
        const geo = wid ? geometry(small, wid) : '';
        assert.match(geo, /Position: 0,0/);
        assert.match(geo, /Geometry: 1024x768/, 'no taller than the screen');
        proc.kill('SIGTERM');
        assert.equal(await exitOf(proc, 40000), 0);
      } finally {
        await small.cleanup(false);
      }
    });

    await t.test('a data folder that cannot be made ends start-up', () => {
      const notAFolder = path.join(sb.root, 'not-a-folder');
      h.write(notAFolder, 'x');
      // In the test mode no message dialog waits for a reader (the dialog a
      // user gets has a test of its own).
      const env = { ...sb.env, XDG_DATA_HOME: notAFolder };
      const r = spawnSync(h.DESKTOP, [], { env, encoding: 'utf8', timeout: 60000 });
      assert.notEqual(r.status, 0, 'start-up fails');
      assert.ok(r.stderr.includes(SETUP_FAILURE), r.stderr);
      assert.equal(sb.xdotool(['search', '--onlyvisible', '--name', '^Quorvane$'], 5000), '', 'no window is shown');
    });

    await t.test('nothing of the test is left running', async () => {
      assert.equal(await sb.settledLeftovers(), '');
    });
    ok = true;
  } finally {
    for (const p of direct) await h.stopChild(p);
    await silent.close();
    await sb.cleanup(!ok);
  }
});
