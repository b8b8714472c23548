// Updating for real: the desktop installed as its application folder in a
// temporary place finds a newer release on an HTTPS host on 127.0.0.1 (a
// certificate made for this run), downloads and verifies it from the update
// dialog, installs it, and comes back as the new version from the same
// folder, with the projects and their run records of the version before.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

import * as h from './lib/harness.mjs';
import { rowStatusBecomes } from './lib/page.mjs';
import { installBundle, makeCertificate, makePackage, startReleaseHost } from './lib/release.mjs';

const NEXT = '0.2.0';

function processOf(exe, marker, except) {
  return h.processesMarked(marker).find((p) => {
    if (p === except) return false;
    try {
      return fs.readlinkSync(`/proc/${p}/exe`) === exe;
    } catch {
      return false;
    }
  });
}

test('the installed application updates itself to a newer release', { timeout: 240000 }, async (t) => {
  const sb = await h.Sandbox.create('update');
  let ok = false;
  let app, host, next;
  try {
    const bundle = path.join(sb.root, 'apps', 'Quorvane');
    const exe = path.join(bundle, 'bin', 'quorvane-desktop');
    // The prefix holds other things too, as ~/.local does; the update
    // replaces the application's own folder only.
    const prefix = path.dirname(bundle);
    const others = { 'bin/other-tool': '#!/bin/sh\n', 'share/keyrings/login.keyring': 'secret' };
    for (const [rel, text] of Object.entries(others)) {
      fs.mkdirSync(path.dirname(path.join(prefix, rel)), { recursive: true });
      fs.writeFileSync(path.join(prefix, rel), text);
    }
    const current = installBundle(process.env.QV_BUILD_DIR, bundle);
    fs.mkdirSync(path.join(sb.root, 'stage'));
    const pkg = makePackage(bundle, path.join(sb.root, 'stage'), current, NEXT);
    const tls = makeCertificate(sb.root);
    host = await startReleaseHost(tls, pkg, NEXT);
    sb.env.QUORVANE_UPDATE_BASE_URL = host.url;
    sb.env.QUORVANE_UPDATE_CA_FILE = tls.cert;
    sb.env.TMPDIR = path.join(sb.root, 'tmp');
    fs.mkdirSync(sb.env.TMPDIR);
    // The install script extracts under /tmp itself; what it leaves there is checked.
    const tmpBefore = new Set(fs.readdirSync('/tmp').filter((n) => n.startsWith('quorvane-update.')));

    app = await h.App.launch(sb, [], exe);
    const oldPid = app.pid;
    const oldServer = fs.readFileSync(sb.serverJson, 'utf8');
    const web = h.nodeProject(sb, 'web', { keepsRunningWithoutOutput: true });
    const worker = h.jarProject(sb, 'worker');
    const ids = {};
    for (const [name, dir] of [['web', web], ['worker', worker]]) {
      ids[name] = (await app.s.data('add_project', { path: dir })).id;
      assert.equal(h.cli(sb, ['start', '--project', name]).code, 0);
    }
    const before = {};
    for (const name of ['web', 'worker']) {
      assert.ok(await rowStatusBecomes(app.s, name, '运行中'), `${name} runs`);
      before[name] = h.cliJson(sb, ['status', '--project', name]);
    }
    const inspector = app.inspectorPort();

    await t.test('the scheduled check finds the release and the dialog offers it', async () => {
      // The schedule's first check runs 8 s after start; the page opens its dialog.
      const title = await h.must(() => app.s.text('#update-title'), 30000, 'the update dialog');
      assert.equal(title, '发现新版本');
      assert.ok(host.requests.includes('/api/quorvane/release/current'));
      const st = await app.s.data('updater_status');
      assert.equal(st.state, 'available');
      assert.equal(st.currentVersion, current);
      assert.equal(st.version, NEXT);
      await h.sleep(500);
      await app.s.screenshot('update-dialog');
      sb.screenGrab('update-dialog');
    });

    await t.test('downloaded and verified from the dialog', async () => {
      await app.s.clickText('.dialog-foot button', '下载更新');
      await h.must(async () => (await app.s.byText('.dialog-foot button', '立即更新')).length > 0, 60000, 'the download ends');
      const st = await app.s.data('updater_status');
      assert.equal(st.state, 'downloaded');
      const stored = path.join(sb.appDir, 'updates', `${NEXT}-${path.basename(pkg.file)}`);
      assert.deepEqual(fs.readFileSync(stored), fs.readFileSync(pkg.file), 'the package is stored as served');
      await app.s.screenshot('update-downloaded');
    });

    await t.test('installed: the application exits and comes back as the new version', async () => {
      await app.s.clickText('.dialog-foot button', '立即更新');
      assert.ok(await app.exited(60000), 'the old version exits');
      const log = path.join(sb.appDir, 'update.log');
      await h.must(() => fs.existsSync(log) && fs.readFileSync(log, 'utf8').includes(' done'), 60000, 'update.log says done');
      const text = fs.readFileSync(log, 'utf8');
      assert.match(text, new RegExp(`^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d start linux update pid=${oldPid}$`, 'm'));
      assert.ok(text.includes('parent process exited'), text);
      assert.equal(JSON.parse(fs.readFileSync(path.join(bundle, 'quorvane-bundle.json'), 'utf8')).version, NEXT);
      for (const left of ['.quorvane-update', '.quorvane-previous'])
        assert.ok(!fs.existsSync(path.join(path.dirname(bundle), left)), `${left} is cleaned up`);
      assert.deepEqual(fs.readdirSync(prefix).sort(), ['Quorvane', 'bin', 'share'], 'the prefix keeps its own entries');
      for (const [rel, text] of Object.entries(others))
        assert.equal(fs.readFileSync(path.join(prefix, rel), 'utf8'), text, `${rel} is untouched`);
      // The script logs "done" before its exit trap removes the extraction
      // folder, so the folder may still be going for a moment.
      const leftInTmp = () => fs.readdirSync(sb.env.TMPDIR).filter((n) => n.startsWith('quorvane-'));
      await h.waitFor(() => leftInTmp().length === 0, 10000);
      assert.deepEqual(leftInTmp(), [], `the private install script removed itself (${fs.readdirSync(sb.env.TMPDIR)})`);
      assert.deepEqual(fs.readdirSync('/tmp').filter((n) => n.startsWith('quorvane-update.') && !tmpBefore.has(n)), [],
        'the extraction folder is removed');
      const version = spawnSync(path.join(bundle, 'resources', 'quorvane'), ['--version'],
        { encoding: 'utf8', timeout: 10000 }).stdout.trim();
      assert.equal(version, `quorvane ${NEXT}`, 'the bundled CLI is the new one');

      const pid = await h.must(() => processOf(exe, sb.marker, oldPid), 30000, 'the relaunched application');
      next = await h.App.attach(sb, pid, inspector).catch((e) => {
        throw new Error(`attaching to the relaunched application: ${e.message}`);
      });
      const st = await next.s.data('updater_status');
      assert.equal(st.currentVersion, NEXT, 'the running program is the new version');
      const running = crypto.createHash('sha256').update(fs.readFileSync(`/proc/${pid}/exe`)).digest('hex');
      assert.equal(running, pkg.desktopSha, 'the running program is the package\'s');
      const info = await h.must(() => {
        const t = fs.existsSync(sb.serverJson) && fs.readFileSync(sb.serverJson, 'utf8');
        return t && t !== oldServer ? t : null;
      }, 20000, 'the new server.json');
      assert.equal(JSON.parse(info).port, await next.s.data('server_port'));
    });

    await t.test('the projects of the version before are there, their runs ended by the update exit', async () => {
      // An update exit is an exit: the runs were stopped before the swap, and
      // the new version finds them ended, with nothing of them left.
      const views = await next.s.data('list_projects');
      for (const name of ['web', 'worker']) {
        const run = h.runOf(views, ids[name]);
        assert.equal(run.instanceId, before[name].instanceId, `${name}'s run record is kept`);
        assert.equal(run.status, 'stopped', `${name}: ${JSON.stringify(run)}`);
        assert.equal(await h.groupGone(before[name].pid), '', `nothing of ${name}'s process group is left`);
      }
      // The new version starts them again, seen by the CLI.
      assert.equal(h.cli(sb, ['start', '--project', 'web']).code, 0);
      assert.ok(await rowStatusBecomes(next.s, 'web', '运行中'), 'the new version runs the project');
      await h.sleep(800);
      await next.s.screenshot('after-update');
    });

    await t.test('the new version exits cleanly', async () => {
      const pid = h.cliJson(sb, ['status', '--project', 'web']).pid;
      process.kill(next.pid, 'SIGTERM');
      assert.ok(await next.exited(40000), 'the new version exits');
      assert.equal(await h.groupGone(pid), '');
      await next.dropDriver();
      await app.dropDriver();
      assert.equal(await sb.settledLeftovers(), '', 'nothing of the test is left running');
    });
    ok = true;
  } finally {
    if (host) await host.close();
    await sb.cleanup(!ok);
  }
});

// A start by the user at any moment of the install: the install script keeps
// the one-desktop lock from the old program's end until the new program has
// taken it over, so the start waits and then brings the new version's window
// to the front; it never takes the lock and so never makes the script roll a
// working update back. Stand-ins for mv and setsid (first on PATH, as the
// script finds them) start the second desktop at the moment asked for: before
// the folders are swapped (the old program), between the swap and the launch
// (the new one), and just after the launch.
test('a second start during the install leaves the new version running once', { timeout: 300000 }, async (t) => {
  const shared = fs.mkdtempSync(path.join(process.env.QV_ARTEFACTS || '/tmp', 'update-second-'));
  const installed = path.join(shared, 'Quorvane');
  const current = installBundle(process.env.QV_BUILD_DIR, installed);
  fs.mkdirSync(path.join(shared, 'stage'));
  const pkg = makePackage(installed, path.join(shared, 'stage'), current, NEXT);
  const tls = makeCertificate(shared);
  const host = await startReleaseHost(tls, pkg, NEXT);
  const setsid = spawnSync('sh', ['-c', 'command -v setsid'], { encoding: 'utf8' }).stdout.trim();
  try {
    for (const moment of ['before-swap', 'before-launch', 'after-launch']) {
      await t.test(moment, async () => {
        const sb = await h.Sandbox.create(`update-${moment}`);
        let ok = false;
        let app, next;
        try {
          const bundle = path.join(sb.root, 'apps', 'Quorvane');
          const exe = path.join(bundle, 'bin', 'quorvane-desktop');
          fs.cpSync(installed, bundle, { recursive: true });
          const second = path.join(sb.root, 'second');
          fs.mkdirSync(second);
          // The second start gets neither the lock nor its variable: it is
          // the user's, from the menu.
          const start = `( ( env -u QV_INSTANCE_LOCK_FD "${exe}" 3>&- </dev/null >/dev/null 2>"${second}/err"; ` +
            `echo $? > "${second}/status" ) & )`;
          fs.writeFileSync(path.join(sb.bin, 'mv'), `#!/bin/sh
n=$(($(cat "${second}/mv-count" 2>/dev/null || echo 0) + 1))
echo $n > "${second}/mv-count"
if [ "$QV_SECOND_AT" = before-swap ] && [ $n = 1 ]; then ${start}; sleep 1; fi
/bin/mv "$@" || exit
if [ "$QV_SECOND_AT" = before-launch ] && [ $n = 2 ]; then ${start}; sleep 1; fi
`, { mode: 0o755 });
          fs.writeFileSync(path.join(sb.bin, 'setsid'), `#!/bin/sh
if [ "$QV_SECOND_AT" = after-launch ]; then ( sleep 0.3; ${start} ) & fi
exec "${setsid}" "$@"
`, { mode: 0o755 });
          sb.env.QV_SECOND_AT = moment;
          sb.env.QUORVANE_UPDATE_BASE_URL = host.url;
          sb.env.QUORVANE_UPDATE_CA_FILE = tls.cert;

          app = await h.App.launch(sb, [], exe);
          const inspector = app.inspectorPort();
          assert.equal((await app.s.data('check_for_updates')).state, 'available');
          assert.equal((await app.s.data('download_update')).state, 'downloaded');
          assert.deepEqual(await app.s.data('install_update'), { ok: true });
          assert.ok(await app.exited(60000), 'the old version exits');

          const log = path.join(sb.appDir, 'update.log');
          const status = path.join(second, 'status');
          await h.must(() => fs.existsSync(status) && fs.readFileSync(status, 'utf8').trim() !== '', 90000,
            'the second start ends');
          await h.must(() => fs.existsSync(log) && fs.readFileSync(log, 'utf8').includes(' done'), 90000,
            'update.log says done');
          const text = fs.readFileSync(log, 'utf8');
          assert.ok(!text.includes('did not start'), text);
          assert.equal(fs.readFileSync(status, 'utf8').trim(), '0',
            `the second start showed the running window: ${fs.readFileSync(path.join(second, 'err'), 'utf8')}`);
          assert.ok(!fs.existsSync(path.join(sb.appDir, 'update-failed')), 'no note of a failed install');
          assert.equal(JSON.parse(fs.readFileSync(path.join(bundle, 'quorvane-bundle.json'), 'utf8')).version, NEXT);

          // One desktop, the new version, holding the lock and marked up.
          await h.sleep(1000);
          const desktops = h.processesMarked(sb.marker).filter((p) => {
            try {
              return fs.readlinkSync(`/proc/${p}/exe`).startsWith(path.join(bundle, 'bin'));
            } catch {
              return false;
            }
          });
          assert.equal(desktops.length, 1, h.describePids(desktops));
          const [pid] = desktops;
          const running = crypto.createHash('sha256').update(fs.readFileSync(`/proc/${pid}/exe`)).digest('hex');
          assert.equal(running, pkg.desktopSha, 'the running program is the package\'s');
          assert.equal(fs.readFileSync(path.join(sb.appDir, 'quorvane-desktop.lock'), 'utf8'), `running ${pid}\n`);

          next = await h.App.attach(sb, pid, inspector);
          assert.equal((await next.s.data('updater_status')).currentVersion, NEXT);
          process.kill(pid, 'SIGTERM');
          assert.ok(await next.exited(40000), 'the new version exits');
          await next.dropDriver();
          await app.dropDriver();
          assert.equal(await sb.settledLeftovers(), '', 'nothing of the test is left running');
          ok = true;
        } finally {
          await sb.cleanup(!ok);
        }
      });
    }
  } finally {
    await host.close();
    fs.rmSync(shared, { recursive: true, force: true });
  }
});
