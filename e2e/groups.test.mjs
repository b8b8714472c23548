// A group kept up in the real window: renamed through its menu, a member
// taken out through the project's menu, a member's start configuration chosen
// in the toolbar; then the group started from the page runs exactly its
// members, each with its chosen configuration, as the CLI also reports.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';

import * as h from './lib/harness.mjs';
import { chooseGroupConfig, createGroup, groupButton, joinGroup, projectMenu, renameGroup, rowStatusBecomes, selectProject } from './lib/page.mjs';

const members = async (s, name) => {
  const g = (await s.data('list_groups')).find((x) => x.name === name);
  return g ? g.members.map((m) => [m.name, m.configName || '默认配置']) : null;
};

test('a group renamed, a member removed, a member\'s configuration chosen, in the page', { timeout: 180000 }, async (t) => {
  const sb = await h.Sandbox.create('groups');
  let ok = false;
  let app;
  try {
    const dirs = { web: h.nodeProject(sb, 'web'), api: h.nodeProject(sb, 'api'), worker: h.nodeProject(sb, 'worker') };
    app = await h.App.launch(sb);
    const s = app.s;
    const ids = {};
    for (const [name, dir] of Object.entries(dirs)) ids[name] = (await s.data('add_project', { path: dir })).id;
    // web's second configuration, which its group is to start it with.
    const [base] = await s.data('list_configs', { projectId: ids.web });
    const copy = await s.data('duplicate_config', { configId: base.id });
    const staging = await s.data('save_config', { config: { ...copy, name: 'staging' } });
    assert.equal(staging.isDefault, false, 'the default stays the first configuration');

    await createGroup(s, '后端');
    for (const name of ['web', 'api', 'worker']) await joinGroup(s, name, '后端');
    await h.must(async () => JSON.stringify(await members(s, '后端')) ===
      JSON.stringify([['web', '默认配置'], ['api', '默认配置'], ['worker', '默认配置']]), 10000, 'three members in order');

    await t.test('renamed through the group menu', async () => {
      await renameGroup(s, '后端', '前台服务');
      const groups = await s.data('list_groups');
      assert.deepEqual(groups.map((g) => g.name), ['前台服务'], 'one group, under its new name');
      await h.must(async () => s.exec(
        "return [...document.querySelectorAll('.group-block .group-name')].map((e) => e.textContent.trim()).join() === '前台服务'"),
      5000, 'the sidebar shows the new name');
      assert.equal(h.cli(sb, ['group', 'start', '--group', '后端']).code, 1, 'the old name is gone for the CLI too');
    });

    await t.test('a member taken out through its project menu', async () => {
      await projectMenu(s, 'api', '移出分组');
      await h.must(async () => JSON.stringify(await members(s, '前台服务')) ===
        JSON.stringify([['web', '默认配置'], ['worker', '默认配置']]), 10000, 'api is out; the others keep their order');
      assert.ok((await s.data('list_projects')).some((p) => p.id === ids.api), 'api stays a project');
    });

    await t.test('a member\'s start configuration chosen in the toolbar', async () => {
      await selectProject(s, 'web');
      await chooseGroupConfig(s, 'staging');
      await h.must(async () => JSON.stringify(await members(s, '前台服务')) ===
        JSON.stringify([['web', 'staging'], ['worker', '默认配置']]), 10000, 'web starts with staging in its group');
      const web = (await s.data('list_groups'))[0].members.find((m) => m.projectId === ids.web);
      assert.equal(web.configId, staging.id);
      // Only the group's choice changed: the project's own default did not.
      assert.equal((await s.data('list_configs', { projectId: ids.web })).find((c) => c.isDefault).id, base.id);
    });

    await t.test('the group started in the page runs its members with their configurations', async () => {
      await groupButton(s, '前台服务', '启动分组');
      for (const name of ['web', 'worker']) assert.ok(await rowStatusBecomes(s, name, '运行中'), `${name} runs with the group`);
      const list = await s.data('list_projects');
      assert.equal(h.runOf(list, ids.web).configId, staging.id, 'web runs with staging');
      assert.equal(h.runOf(list, ids.worker).configId, (await s.data('list_configs', { projectId: ids.worker }))[0].id);
      assert.equal(h.runOf(list, ids.api).status, 'idle', 'api, taken out, was not started');
      const c = h.cli(sb, ['group', 'list']);
      assert.equal(c.code, 0, c.err);
      assert.equal(c.out, '前台服务\n  web\tstaging\t运行中\n  worker\t默认配置\t运行中\n');
      const pids = ['web', 'worker'].map((n) => h.runOf(list, ids[n]).pid);
      await groupButton(s, '前台服务', '停止分组');
      for (const name of ['web', 'worker']) assert.ok(await rowStatusBecomes(s, name, '已停止'), `${name} stopped`);
      for (const pid of pids) assert.equal(await h.groupGone(pid), '', `nothing left of group ${pid}`);
      await s.screenshot('groups');
    });

    await t.test('quitting leaves nothing', async () => {
      await s.quit();
      assert.ok(await app.exited(40000), 'the application exits');
      assert.equal(fs.existsSync(sb.serverJson), false);
      await app.driver.stop();
      assert.equal(await sb.settledLeftovers(), '');
    });
    ok = true;
  } finally {
    await sb.cleanup(!ok);
  }
});
