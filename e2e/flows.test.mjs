// A user's session with the real window, the CLI and an AI assistant's MCP
// client at the same time: projects added and detected (Node, jar, Maven),
// started and stopped from the page and seen in the CLI and MCP, started from
// the CLI and MCP and seen in the page, a packaging script with a version
// bump from the page and the CLI, a group started from the page and stopped
// through MCP, the configuration editor, and an exit that leaves nothing.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import * as h from './lib/harness.mjs';
import { barStatus, createGroup, groupButton, joinGroup, logText, rowStatus, rowStatusBecomes, selectProject, toolbar } from './lib/page.mjs';

test('projects through the page, the CLI and MCP together', { timeout: 180000 }, async (t) => {
  const sb = await h.Sandbox.create('flows');
  let ok = false;
  let app, mcp;
  try {
    const web = h.nodeProject(sb, 'web');
    const worker = h.jarProject(sb, 'worker');
    const billing = h.mavenProject(sb, 'billing');

    // The folders the native open dialog would answer, in order (test mode).
    sb.env.QUORVANE_TEST_PICKS = [web, worker, billing.dir].join('\n');
    app = await h.App.launch(sb);
    const s = app.s;
    mcp = await h.Mcp.connect(sb);
    const ids = {};

    await t.test('fixture folders are added through 添加项目 and detected', async () => {
      for (const [name, type] of [['web', 'node'], ['worker', 'jar'], ['billing', 'maven']]) {
        await s.clickText('.sidebar button[title="添加项目"]', '');
        await h.must(async () => (await s.text('.titlebar .title-name'))?.includes(name), 10000, `${name} added and selected`);
        const p = (await s.data('list_projects')).find((v) => v.name === name);
        assert.equal(p.buildType, type, `${name} detected as ${type}`);
        ids[name] = p.id;
      }
      const listed = h.cliJson(sb, ['project', 'list']).map((p) => p.name).sort();
      assert.deepEqual(listed, ['billing', 'web', 'worker'], 'the CLI lists what the page added');
      await h.must(async () => (await rowStatus(s, 'billing')) !== null, 10000, 'the page lists the projects');
    });

    await t.test('the Maven home set in the configuration editor', async () => {
      await selectProject(s, 'billing');
      await s.clickText('.titlebar button', '启动配置');
      const input = await h.must(() => s.exec(`
        const label = [...document.querySelectorAll('.dialog label.field-label')].find((l) => l.textContent.trim() === 'Maven 主目录');
        return label ? document.getElementById(label.htmlFor) : null;`), 10000, 'the editor with its Maven home field');
      await s.typeInto(input[h.ELEMENT], billing.home);
      await h.sleep(800);  // the home is checked as it is typed
      await s.screenshot('config-editor');
      sb.screenGrab('config-editor');
      await s.clickText('.dialog-foot button', '保存配置');
      await h.must(async () => (await s.data('list_configs', { projectId: ids.billing })).find((c) => c.isDefault)?.mavenHome === billing.home,
        10000, 'the saved configuration holds the home');
      // The editor stays open after saving; the user closes it.
      await s.clickText('.dialog-foot button', '取消');
      await h.must(async () => (await s.find('.dialog')).length === 0, 10000, 'the editor closes');
    });

    await t.test('started in the page, seen by the CLI and MCP', async () => {
      await selectProject(s, 'web');
      await toolbar(s, '启动');
      await h.must(async () => (await barStatus(s)) === '运行中', 30000, 'the page shows 运行中');
      const st = h.cliJson(sb, ['status', '--project', 'web']);
      assert.equal(st.status, 'running', 'CLI status');
      // npm starts node: the server the fixture marks is in the run's process group.
      const server = await h.must(() => h.startsOf(web)[0], 10000, 'the server marks its start');
      assert.ok(h.groupMembers(st.pid).includes(server), 'the CLI names the run whose group holds the server');
      const viaMcp = await mcp.call('get_project_status', { project: 'web' });
      assert.equal(viaMcp.status, 'running', 'MCP status');
      await h.must(async () => (await logText(s)).includes('web tick'), 15000, 'log lines flow into the page');
      const logs = h.cliJson(sb, ['logs', '--project', 'web', '--tail', '50']);
      assert.ok(JSON.stringify(logs).includes('web Server READY'), 'the CLI reads the same log');
    });

    await t.test('started from the CLI and MCP, seen in the page', async () => {
      const c = h.cli(sb, ['start', '--project', 'worker']);
      assert.equal(c.code, 0, c.err);
      assert.ok(await rowStatusBecomes(s, 'worker', '运行中'), 'the page shows the jar running');
      await mcp.call('start_project', { project: 'billing' });
      assert.ok(await rowStatusBecomes(s, 'billing', '运行中'), 'the page shows the Maven project running');
      const logs = await mcp.call('get_project_logs', { project: 'billing', tail: 20 });
      assert.ok(JSON.stringify(logs).includes(`stub mvn spring-boot:run`), 'Maven was started through the configured home');
      await selectProject(s, 'worker');
      await h.must(async () => (await logText(s)).includes('worker beat'), 15000, 'the jar logs in the page');
      await selectProject(s, 'web');
      await h.sleep(1200);
      await s.screenshot('main-running');
      sb.screenGrab('main-running');
    });

    await t.test('stopped in the page, gone for the CLI and the system', async () => {
      const pid = h.cliJson(sb, ['status', '--project', 'web']).pid;
      await selectProject(s, 'web');
      await toolbar(s, '停止');
      await h.must(async () => (await barStatus(s)) === '已停止', 20000, 'the page shows 已停止');
      assert.equal(h.cliJson(sb, ['status', '--project', 'web']).status, 'stopped');
      assert.equal((await mcp.call('get_project_status', { project: 'web' })).status, 'stopped');
      assert.equal(await h.groupGone(pid), '', 'nothing of the run\'s process group is left');
    });

    await t.test('a packaging script with a version bump, from the page and the CLI', async () => {
      await selectProject(s, 'web');
      await s.clickText('.toolbar button', '执行');
      await s.clickText('.exec-menu button', '打包');
      const input = await h.must(async () => (await s.find('#version-input'))[0], 10000, 'the version dialog');
      await h.must(async () => s.exec("return document.querySelector('#version-input').value === '1.0.0'"), 10000, 'the current version');
      const ready = "return document.querySelector('#version-input')?.value === '1.2.3' && " +
        "[...document.querySelectorAll('.dialog-foot button')].some((b) => b.textContent === '执行' && !b.disabled)";
      // WebDriver's clear and the controlled input can cross under load (the
      // clear lost, the text appended): type again until the field holds it.
      await h.must(async () => {
        if (await s.exec(ready)) return true;
        await s.typeInto(input, '1.2.3');
        await h.sleep(300);
        return s.exec(ready);
      }, 15000, 'the new version typed and 执行 enabled');
      await h.sleep(400);  // a frame painted with the typed version
      await s.screenshot('version-dialog');
      await s.clickText('.dialog-foot button', '执行');
      await h.must(async () => (await s.find('#version-input')).length === 0, 10000, 'the version dialog closes');
      await h.must(() => JSON.parse(fs.readFileSync(path.join(web, 'package.json'), 'utf8')).version === '1.2.3', 15000,
        'package.json carries 1.2.3');
      const run = await h.must(async () => {
        const r = await s.data('script_run', { projectId: ids.web });
        return r && !r.running ? r : null;
      }, 20000, 'the script ends');
      assert.equal(run.exitCode, 0);
      const out = await s.data('script_logs', { projectId: ids.web, after: 0, limit: 100, grep: null, level: null });
      assert.ok(JSON.stringify(out).includes('packed version 1.2.3'), 'the script saw the new version');

      const c = h.cli(sb, ['exec', '--project', 'web', '--script', 'build', '--version', '1.2.4']);
      assert.equal(c.code, 0, c.err + c.out);
      await h.must(() => JSON.parse(fs.readFileSync(path.join(web, 'package.json'), 'utf8')).version === '1.2.4', 15000,
        'the CLI bumps the version too');
      await h.must(async () => !(await mcp.call('get_script_run', { project: 'web' }))?.running, 20000, 'the CLI\'s script ends');
      const logs = await mcp.call('get_script_logs', { project: 'web', tail: 20 });
      assert.ok(JSON.stringify(logs).includes('packed version 1.2.4'), 'MCP reads the script output');
    });

    await t.test('a group made and started in the page, stopped through MCP', async () => {
      await createGroup(s, '全部服务');
      for (const name of ['web', 'worker']) await joinGroup(s, name, '全部服务');
      await h.must(async () => {
        const g = (await s.data('list_groups')).find((x) => x.name === '全部服务');
        return g && g.members.map((m) => m.name).join() === 'web,worker';
      }, 10000, 'web and worker are the group\'s members, in order');
      await h.cli(sb, ['stop', '--project', 'worker']);
      assert.ok(await rowStatusBecomes(s, 'worker', '已停止'), 'worker stopped before the group starts');
      await h.must(async () => s.exec("return !!document.querySelector('.group-block .group-start:not([disabled])')"), 10000,
        'the group can start');
      await groupButton(s, '全部服务', '启动分组');
      for (const name of ['web', 'worker']) assert.ok(await rowStatusBecomes(s, name, '运行中'), `${name} runs with its group`);
      const groups = h.cliJson(sb, ['group', 'list']);
      assert.equal(groups[0].name, '全部服务');
      const pids = [];
      for (const name of ['web', 'worker']) {
        const st = h.cliJson(sb, ['status', '--project', name]);
        assert.equal(st.status, 'running', `CLI sees ${name} running`);
        pids.push(st.pid);
      }
      const r = await mcp.call('stop_group', { group: '全部服务' });
      assert.deepEqual(r.results.map((m) => m.outcome), ['stopped', 'stopped'], JSON.stringify(r));
      for (const name of ['web', 'worker']) assert.ok(await rowStatusBecomes(s, name, '已停止'), `the page shows ${name} stopped`);
      for (const pid of pids) assert.equal(await h.groupGone(pid), '', `nothing left of group ${pid}`);
    });

    await t.test('quitting ends every run and the control server', async () => {
      const pids = h.cliJson(sb, ['project', 'list']).filter((p) => p.run?.pid && p.run.status === 'running').map((p) => p.run.pid);
      assert.ok(pids.length >= 1, 'billing still runs');
      await mcp.close();
      mcp = null;
      await s.quit();
      assert.ok(await app.exited(40000), 'the application exits');
      assert.ok(!fs.existsSync(sb.serverJson), 'server.json is removed');
      for (const pid of pids) assert.equal(await h.groupGone(pid), '', `nothing left of group ${pid}`);
      await app.driver.stop();
      assert.equal(await sb.settledLeftovers(), '', 'nothing of the test is left running');
    });
    ok = true;
  } finally {
    if (mcp) await mcp.close();
    await sb.cleanup(!ok);
  }
});
