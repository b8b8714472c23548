// The workbench: run commands, launch choices, package scripts, the action
// log, the status bar and the update offer.

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { config, group, lines, project, snapshot } from './fixtures';
import { calls, openPage, startSession, withFake, type Session } from './harness';
import type { ProjectView, RunStatus, ScriptRun } from '../src/types';

let s: Session;
beforeAll(async () => {
  s = await startSession();
});
afterAll(async () => {
  await s?.close();
});

const open = (seed: object, selected: string, extra: { clock?: boolean } = {}) =>
  openPage(s, seed, { storage: { 'quorvane.selected': selected }, ...extra });
const button = (page: Page, name: string) => page.locator('.toolbar').getByRole('button', { name, exact: true });
const settle = (page: Page) => page.waitForTimeout(50);
const nextPass = async (page: Page) => {
  const n = (await calls(page, 'list_projects')).length;
  await page.waitForFunction((k) => (window as any).__fake.calls.filter((c: any) => c.cmd === 'list_projects').length > k, n);
  await page.waitForTimeout(100);
};

const node = (n: number, scripts: string[], extra: Partial<ProjectView> = {}, status: RunStatus = 'idle') =>
  project(n, 'web' + n, {
    buildType: 'node',
    scripts,
    scriptCommands: Object.fromEntries(scripts.map((x) => [x, 'run ' + x])),
    ...extra,
  }, status);
const scriptRun = (projectId: string, script: string, extra: Partial<ScriptRun> = {}): ScriptRun => ({
  projectId,
  script,
  running: true,
  cancelling: false,
  startedAt: '2026-05-06 07:08:00.000',
  finishedAt: '',
  exitCode: null,
  errorMessage: '',
  ...extra,
});

describe('run commands', () => {
  it.each<[string, RunStatus, boolean, [boolean, boolean, boolean]]>([
    ['stopping', 'stopping', true, [false, false, false]],
    ['startFailed, alive', 'startFailed', true, [false, true, true]],
    ['startFailed, dead', 'startFailed', false, [true, false, false]],
    ['running', 'running', true, [false, true, true]],
    ['idle', 'idle', false, [true, false, false]],
  ])('%s: 启动 / 停止 / 重启 enabled as %j', async (_, status, alive, want) => {
    const p = project(1, 'svc');
    p.run = snapshot(p.id, status, { alive });
    const { page, context } = await open({ projects: [p] }, p.id);
    await page.locator('.toolbar').waitFor();
    const got = await Promise.all(['启动', '停止', '重启'].map((n) => button(page, n).isEnabled()));
    expect(got).toEqual(want);
    await context.close();
  });

  it('starts with the chosen configuration as it is, then stops', async () => {
    const p = project(1, 'svc');
    const { page, context } = await open(
      { projects: [p], configs: { [p.id]: [config(p.id, 'c0', '甲'), config(p.id, 'c1', '乙', { isDefault: true })] } },
      p.id,
    );
    await page.locator('.config-pick select').last().waitFor();
    expect(await page.locator('.launch-picks .config-pick select option').allTextContents()).toEqual(['甲', '乙（默认）']);
    await button(page, '启动').click();
    await page.locator('.sb-item.state.running').waitFor();
    await button(page, '停止').click();
    await page.locator('.sb-item.state.stopped').waitFor();
    expect((await calls(page, 'start_project')).map((c) => c.args)).toEqual([{ projectId: p.id, configId: 'c1', springProfile: null }]);
    expect((await calls(page, 'stop_project')).map((c) => c.args)).toEqual([{ projectId: p.id }]);
    await context.close();
  });

  it('never starts a project with the configuration of the one selected before', async () => {
    const a = project(1, 'a');
    const b = project(2, 'b');
    const { page, context } = await open(
      {
        projects: [a, b],
        configs: { [a.id]: [config(a.id, 'ca', '甲', { isDefault: true })], [b.id]: [config(b.id, 'cb', '乙', { isDefault: true })] },
        // b's list arrives late: a start in between must not send a's id.
        delays: { list_configs: [0, 1500] },
      },
      a.id,
    );
    await page.waitForFunction(() => document.querySelector('.launch-picks select')?.textContent?.includes('甲'));
    await page.locator('.project-row', { hasText: 'b' }).locator('.project').click();
    await page.locator('.titlebar h2', { hasText: /^b$/ }).waitFor();
    await button(page, '启动').click();
    await page.waitForFunction(() => (window as any).__fake.callsOf('start_project').length === 1);
    expect((await calls(page, 'start_project'))[0].args).toEqual({ projectId: b.id, configId: '', springProfile: null });
    await context.close();
  });

  it('writes a picked profile into the configuration without reloading the lists', async () => {
    const p = project(1, 'svc', { springBoot: true });
    const c = config(p.id, 'c1', '本地', { isDefault: true, springProfile: 'dev' });
    const { page, context } = await open(
      { projects: [p], configs: { [p.id]: [c] }, profiles: { [p.id]: ['dev', 'test'] } },
      p.id,
      { clock: true },
    );
    await page.locator('.profile-pick select').waitFor();
    await page.clock.runFor(0);
    await settle(page);
    const listsBefore = (await calls(page, 'list_projects')).length;
    await page.getByLabel('Spring Profile').selectOption('test');
    await page.waitForFunction(() => (window as any).__fake.callsOf('list_configs').length >= 2);
    await settle(page);
    expect((await calls(page, 'save_config')).map((x) => x.args)).toEqual([{ config: { ...c, springProfile: 'test' } }]);
    expect((await calls(page, 'list_projects')).length).toBe(listsBefore);
    await expect.poll(() => page.getByLabel('Spring Profile').inputValue()).toBe('test');
    expect((await calls(page, 'list_projects')).length).toBe(listsBefore);
    await context.close();
  });
});

describe('the busy rule', () => {
  it('keeps the controls off until the last of two overlapping actions has ended', async () => {
    const p = project(1, 'svc');
    const g = group(1, '后端', []);
    const { page, errors, context } = await open(
      { projects: [p], groups: [g], delays: { start_project: 1200, add_group_member: 2500 } },
      p.id,
    );
    const autostart = page.locator('.toolbar .check input');
    await expect.poll(() => autostart.isDisabled()).toBe(false);
    await button(page, '启动').click();
    // The project menu stays usable while busy; joining a group is a second action.
    const row = page.locator('.project-row', { hasText: 'svc' });
    await row.hover();
    await row.locator('.more-btn').click();
    await page.locator('#project-actions-menu').getByRole('menuitem', { name: /后端/ }).click();
    await expect.poll(async () => (await calls(page, 'add_group_member')).length).toBe(1);
    expect(await calls(page, 'start_project')).toHaveLength(1);
    expect(await page.locator('.sb-item.state.running').count()).toBe(0);
    await page.locator('.sb-item.state.running').waitFor();
    await page.waitForTimeout(200);
    expect(await autostart.isDisabled()).toBe(true);
    expect(await button(page, '停止').isDisabled()).toBe(true);
    await expect.poll(() => page.locator('.titlebar .kind.group').count(), { timeout: 4000 }).toBe(1);
    await expect.poll(() => autostart.isDisabled()).toBe(false);
    expect(await button(page, '停止').isDisabled()).toBe(false);
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe('project autostart', () => {
  it.each([
    [false, false, true, '已开启「svc」的开机自启。请在设置中打开「登录后启动 Quorvane」，下次登录才会自动运行。'],
    [true, false, true, '已开启「svc」的开机自启。下次登录时会使用默认配置启动。'],
    [true, true, false, '已关闭「svc」的开机自启。'],
    [false, true, false, '已关闭「svc」的开机自启。'],
  ])('login item %s, autostart %s: switched to %s', async (loginItem, autostart, enabled, text) => {
    const p = project(1, 'svc', { autostart });
    const { page, context } = await open({ projects: [p], loginItem }, p.id);
    const box = page.locator('.toolbar').getByLabel('开机自启');
    await box.waitFor();
    expect(await box.isChecked()).toBe(autostart);
    // The login item's state is read once at start; let it arrive.
    await page.waitForFunction(() => (window as any).__fake.callsOf('shell.login_item.is_enabled').length === 1);
    await page.waitForTimeout(50);
    await box.click();
    await page.locator('.problem.info', { hasText: text }).waitFor();
    expect((await calls(page, 'set_project_autostart')).map((c) => c.args)).toEqual([{ projectId: p.id, enabled }]);
    expect(await box.isChecked()).toBe(enabled);
    await context.close();
  });
});

describe('package scripts', () => {
  it('offers no script when the only one is the configuration\'s own', async () => {
    const p = node(1, ['dev']);
    const { page, context } = await open({ projects: [p], configs: { [p.id]: [config(p.id, 'c1', '开发', { isDefault: true, script: 'dev' })] } }, p.id);
    const exec = button(page, '执行');
    await page.waitForFunction(() => document.querySelector('.launch-picks select')?.textContent?.includes('开发'));
    expect(await exec.isDisabled()).toBe(true);
    expect(await exec.getAttribute('title')).toBe('没有其他可执行的脚本');
    await context.close();
  });

  it('runs a plain script into the action log, and asks for a version before a package script', async () => {
    const p = node(1, ['dev', 'build', 'lint'], { packageScripts: ['build'] });
    const { page, context } = await open(
      {
        projects: [p],
        configs: { [p.id]: [config(p.id, 'c1', '开发', { isDefault: true, script: 'dev' })] },
        packageVersions: { [p.id]: { version: '1.4.0', files: ['package.json'] } },
      },
      p.id,
    );
    await page.waitForFunction(() => document.querySelector('.launch-picks select')?.textContent?.includes('开发'));
    const exec = page.locator('.toolbar .cmd.menu');
    expect(await exec.getAttribute('title')).toBe('打包、检查');
    await exec.click();
    const menu = page.locator('#project-actions-menu.exec-menu');
    expect(await menu.locator('.exec-name').allTextContents()).toEqual(['打包', '检查']);
    expect(await menu.locator('.exec-command').allTextContents()).toEqual(['run build', 'run lint']);
    await menu.getByRole('menuitem', { name: /检查/ }).click();
    await page.locator('.panel-tab', { hasText: '动作 · 检查' }).waitFor();
    expect((await calls(page, 'exec_script')).map((c) => c.args)).toEqual([
      { projectId: p.id, script: 'lint', configId: 'c1', version: null },
    ]);
    await page.locator('.action-banner.running', { hasText: '正在执行 检查（lint）' }).waitFor();

    await withFake(page, (f, id) => (f.state.scriptRuns[id].running = false, f.state.scriptRuns[id].exitCode = 0), p.id);
    await page.locator('.action-banner.ok', { hasText: '检查（lint） 已结束，退出码 0' }).waitFor();
    await page.locator('.toolbar .cmd.menu').click();
    await menu.getByRole('menuitem', { name: /打包/ }).click();
    const dialog = page.locator('.dialog', { has: page.locator('#version-dialog-title') });
    await dialog.waitFor();
    await page.waitForFunction(() => (document.querySelector('.dialog input') as HTMLInputElement | null)?.value === '1.4.0');
    await dialog.locator('input').fill(' 1.5.0 ');
    await dialog.getByRole('button', { name: '执行' }).click();
    await page.waitForFunction(() => (window as any).__fake.callsOf('exec_script').length === 2);
    expect((await calls(page, 'exec_script'))[1].args).toEqual({ projectId: p.id, script: 'build', configId: 'c1', version: '1.5.0' });
    await context.close();
  });

  it.each([
    ['typecheck', false, '取消类型检查', true],
    ['deploy-production', false, '取消', true],
    ['build', true, '取消中', false],
  ])('labels the cancel button of %s (cancelling %s) "%s"', async (script, cancelling, text, enabled) => {
    const p = node(1, ['dev', script]);
    const { page, context } = await open({ projects: [p], scriptRuns: { [p.id]: scriptRun(p.id, script, { cancelling }) } }, p.id);
    const cancel = page.locator('.toolbar .cmd.cancel');
    await cancel.waitFor();
    expect(await cancel.textContent()).toBe(text);
    expect(await cancel.getAttribute('title')).toBe('取消 ' + script);
    expect(await cancel.isEnabled()).toBe(enabled);
    if (enabled) {
      await cancel.click();
      await page.waitForFunction(() => (window as any).__fake.callsOf('cancel_script').length === 1);
      expect((await calls(page, 'cancel_script'))[0].args).toEqual({ projectId: p.id });
    }
    await context.close();
  });

  it('switches to a new run\'s action log by itself, but not again after the user went back', async () => {
    const p = node(1, ['dev', 'build']);
    const { page, context } = await open({ projects: [p], logs: { [p.id]: lines(2) } }, p.id);
    await page.locator('.panel-tab', { hasText: /^日志$/ }).waitFor();
    await withFake(page, (f, id) => {
      f.state.scriptRuns[id] = {
        projectId: id, script: 'build', running: true, cancelling: false, startedAt: '2026-05-06 07:09:00.000',
        finishedAt: '', exitCode: null, errorMessage: '',
      };
      f.append(id, 3, { script: true, text: 'vite' });
    }, p.id);
    await page.locator('.panel-tab', { hasText: '动作 · 打包' }).waitFor();
    await page.locator('.log-line .log-text', { hasText: 'vite 3' }).waitFor();
    await page.getByRole('button', { name: '运行日志' }).click();
    await page.locator('.panel-tab', { hasText: /^日志$/ }).waitFor();
    await nextPass(page);
    await nextPass(page);
    expect(await page.locator('.panel-tab').textContent()).toBe('日志');
    await withFake(page, (f, id) => {
      f.state.scriptRuns[id] = { ...f.state.scriptRuns[id], startedAt: '2026-05-06 07:10:00.000' };
    }, p.id);
    await page.locator('.panel-tab', { hasText: '动作 · 打包' }).waitFor();
    await context.close();
  });

  // The merged view is the user's choice: a script started elsewhere (here by
  // the command line) must not take the panel over from it.
  it('keeps the merged view when a script starts for the selected project', async () => {
    const p = node(1, ['dev', 'build']);
    const other = project(2, 'svc', {}, 'running');
    const { page, context } = await open({ projects: [p, other], logs: { [p.id]: lines(2), [other.id]: lines(2) } }, p.id);
    await page.locator('.panel-tab', { hasText: /^日志$/ }).waitFor();
    await page.getByLabel('合并日志').check();
    await page.locator('.panel-tab', { hasText: /^合并日志$/ }).waitFor();
    await withFake(page, (f, r) => {
      f.state.scriptRuns[r.projectId] = r;
      f.append(r.projectId, 3, { script: true, text: 'vite' });
    }, scriptRun(p.id, 'build', { startedAt: '2026-05-06 07:09:00.000' }));
    await page.locator('.action-banner.running').waitFor();
    await nextPass(page);
    await nextPass(page);
    expect(await page.locator('.panel-tab').textContent()).toBe('合并日志');
    await context.close();
  });
});

describe('status bar', () => {
  it('shows the run, the configuration and the control server address', async () => {
    const p = project(1, 'svc', {}, 'running');
    const { page, context } = await open({ projects: [p], configs: { [p.id]: [config(p.id, 'c1', '本地', { isDefault: true })] } }, p.id);
    await page.locator('.sb-item', { hasText: '本地' }).waitFor();
    expect(await page.locator('.statusbar .sb-item').allTextContents()).toEqual(['运行中', 'PID 4242', '1小时2分', 'Maven', '本地', '127.0.0.1:5123']);
    expect(await page.locator('.sb-brand').getAttribute('title')).toBe('打开Meravond');
    await context.close();
  });

  it('says "CLI 未就绪" without a port, and a project that never ran has no log file button', async () => {
    const p = project(1, 'fresh');
    const { page, context } = await open({ projects: [p], port: null }, p.id);
    await page.locator('.sb-port', { hasText: 'CLI 未就绪' }).waitFor();
    expect(await page.locator('.statusbar .sb-item').first().textContent()).toBe('未运行');
    expect(await page.getByRole('button', { name: '日志文件' }).count()).toBe(0);
    await context.close();
  });
});

describe('a project without a run record', () => {
  it('shows only the drag layer, and the rest of the screen keeps working', async () => {
    const bare = { ...project(1, 'bare'), run: null };
    const other = project(2, 'other', {}, 'running');
    const { page, context, errors } = await open({ projects: [bare, other] }, bare.id);
    await page.locator('.workbench-drag').waitFor();
    expect(await page.locator('.workbench-drag').getAttribute('data-drag-region')).toBe('deep');
    expect(await page.locator('.project-row', { hasText: 'bare' }).locator('.project-meta').textContent()).toBe('未运行');
    expect(await page.locator('.statusbar .sb-item').first().textContent()).toBe('就绪');
    await page.locator('.project-row', { hasText: 'other' }).locator('.project').click();
    await page.locator('.titlebar h2', { hasText: 'other' }).waitFor();
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe('update offer', () => {
  const offer = (version: string, forceUpdate = false) => ({
    state: 'available', currentVersion: '0.1.1', version, updatePolicy: forceUpdate ? 'force' : 'recommend', forceUpdate,
  });
  it('opens once per offered pair, remembers a dismissal, and opens for a newer version', async () => {
    const p = project(1, 'svc');
    const { page, context } = await open({ projects: [p], updater: offer('0.2.0') }, p.id);
    const title = page.locator('#update-title');
    await title.waitFor();
    expect(await title.textContent()).toBe('发现新版本');
    expect(await page.locator('.brand-actions .has-update').getAttribute('title')).toBe('有新版本');
    await page.getByRole('button', { name: '稍后' }).click();
    await title.waitFor({ state: 'detached' });
    expect(await page.evaluate(() => localStorage.getItem('quorvane.update.dismissed'))).toBe('0.1.1->0.2.0');
    await withFake(page, (f, o) => f.emit('updater:status', o), offer('0.2.0'));
    await page.reload();
    await page.locator('.sidebar').waitFor();
    await page.waitForTimeout(300);
    expect(await title.count()).toBe(0);
    await withFake(page, (f, o) => f.emit('updater:status', o), offer('0.3.0'));
    await title.waitFor();
    await context.close();
  });

  it('closes an open menu when the offer opens the dialog, so Escape reaches the dialog', async () => {
    const p = project(1, 'svc');
    const { page, context } = await open({ projects: [p] }, p.id);
    const row = page.locator('.project-row').first();
    await row.hover();
    await row.getByRole('button', { name: '更多' }).click();
    await page.locator('#project-actions-menu').waitFor();
    await withFake(page, (f, o) => f.emit('updater:status', o), offer('0.2.0'));
    await page.locator('#update-title').waitFor();
    expect(await page.locator('#project-actions-menu').count()).toBe(0);
    await page.keyboard.press('Escape');
    await page.locator('#update-title').waitFor({ state: 'detached' });
    await context.close();
  });

  it('never opens for an offer with a blank version unless it is forced', async () => {
    const p = project(1, 'svc');
    const { page, context } = await open({ projects: [p], updater: offer('  ') }, p.id);
    await page.locator('.titlebar').waitFor();
    await page.waitForTimeout(300);
    expect(await page.locator('#update-title').count()).toBe(0);
    await withFake(page, (f, o) => f.emit('updater:status', o), offer(' ', true));
    await page.locator('#update-title').waitFor();
    await context.close();
  });

  it('asks for a focused check whenever the window gains focus', async () => {
    const p = project(1, 'svc');
    const { page, context } = await open({ projects: [p] }, p.id);
    await page.locator('.titlebar').waitFor();
    await page.waitForTimeout(100);
    await withFake(page, (f) => {
      f.emit('focus', true);
      f.emit('focus', false);
      f.emit('focus', true);
    });
    await page.waitForTimeout(100);
    expect((await calls(page, 'request_focused_update_check')).map((c) => c.args)).toEqual([{}, {}]);
    await context.close();
  });
});
