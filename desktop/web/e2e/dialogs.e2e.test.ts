// The dialogs driven through the built page in Chromium against the fake
// host: the commands and arguments they send, what they show, and when they
// refuse to close. Screenshots of each dialog go to QV_SHOTS when it is set.

import fs from 'node:fs';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { config, group, project } from './fixtures';
import { calls, openPage as openFakePage, startSession, withFake, type Session } from './harness';
import type { CliInstallStatus, RunConfig, UpdaterStatus } from '../src/types';

let s: Session;
beforeAll(async () => {
  s = await startSession();
});
afterAll(async () => {
  await s?.close();
});

// A failed step names itself within seconds instead of at the test's time-out.
async function openPage(...args: Parameters<typeof openFakePage>) {
  const opened = await openFakePage(...args);
  opened.page.setDefaultTimeout(5000);
  return opened;
}

const shots = process.env.QV_SHOTS;
async function shot(page: Page, name: string) {
  if (!shots) return;
  fs.mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: path.join(shots, name + '.png') });
}

const dialog = (page: Page) => page.locator('[role="dialog"]');
const button = (page: Page, name: string) => page.getByRole('button', { name, exact: true });
const inDialog = (page: Page, name: string) => dialog(page).locator('.dialog-foot').getByRole('button', { name, exact: true });

// Runs `fn` in the page with the fake host. Playwright sends the function's
// source itself, so nothing in the page needs eval under its CSP.
function fake<R, A = null>(page: Page, fn: (f: any, arg: A) => R, arg?: A): Promise<R> {
  return page.evaluate(
    ({ src, a }) => (0, eval)('(' + src + ')')((window as any).__fake, a),
    { src: fn.toString(), a: (arg ?? null) as A },
  ) as Promise<R>;
}

// Lets the page's timers and pending answers run under the installed clock.
async function tick(page: Page, ms = 0) {
  await page.clock.runFor(ms);
  // Answers and React's rendering run on microtasks and message events, which
  // the clock does not hold back: a short real wait lets them settle.
  await page.waitForTimeout(30);
}

// The engine's handling of secrets: a secret value is kept aside, and no
// answer ever carries it; the row then says a value is stored.
function installSecretKeeper(page: Page) {
  return fake(page, (f) => {
    f.state.secrets = {};
    const hide = (c: RunConfig) => ({
      ...c,
      envVars: c.envVars.map((v) => (v.secret ? { ...v, value: '', hasSecret: v.hasSecret || v.value !== '' } : v)),
    });
    for (const k of Object.keys(f.state.configs)) f.state.configs[k] = f.state.configs[k].map(hide);
    f.handlers.save_config = (a: { config: RunConfig }, st: any) => {
      const c = JSON.parse(JSON.stringify(a.config)) as RunConfig;
      if (!c.name.trim()) throw '配置名称不能为空';
      const list: RunConfig[] = st.configs[c.projectId] || (st.configs[c.projectId] = []);
      if (!c.id) c.id = 'c' + String(st.nextId++).padStart(31, '0');
      for (const v of c.envVars) if (v.secret && v.value !== '') st.secrets[c.id + '/' + v.key] = v.value;
      const stored = hide(c);
      const at = list.findIndex((x) => x.id === c.id);
      if (at >= 0) list[at] = stored;
      else list.push(stored);
      return stored;
    };
  });
}

describe('run configuration editor', () => {
  const shop = project(1, 'shop', { launcher: 'mvn', springBoot: true });
  const local = config(shop.id, 'c'.padEnd(32, '1'), '本地', {
    isDefault: true,
    mavenHome: '/opt/maven',
    envVars: [{ key: 'DB_PASSWORD', value: '', secret: true, hasSecret: true }],
  });

  it('saves a secret without ever reading it back, then copies and deletes', async () => {
    const { page, errors, context } = await openPage(s, {
      projects: [shop],
      configs: { [shop.id]: [local] },
      profiles: { [shop.id]: ['dev', 'prod'] },
    });
    await installSecretKeeper(page);
    await button(page, '启动配置').click();
    await expect.poll(() => dialog(page).locator('.dialog-title').textContent()).toBe('编辑启动配置');
    await expect.poll(() => dialog(page).locator('.dialog-subtitle').textContent()).toBe('shop · mvn');
    await expect.poll(() => dialog(page).locator('.kind.maven').textContent()).toBe('Maven');
    // Opening on a Maven home checks it once, after the pause.
    await expect.poll(async () => (await calls(page, 'inspect_maven_home')).map((c) => c.args)).toEqual([{ path: '/opt/maven' }]);
    await expect.poll(() => dialog(page).getByText('(版本: 3.9.6)').count()).toBe(1);
    // The project's profiles are offered as suggestions for any typed text.
    expect(await dialog(page).getByLabel('Spring Profile', { exact: true }).getAttribute('list')).toBe('spring-profile-options');
    expect(await page.locator('#spring-profile-options option').evaluateAll((os) => os.map((o) => (o as HTMLOptionElement).value))).toEqual([
      'dev',
      'prod',
    ]);

    const stored = dialog(page).locator('.env-row').nth(0);
    await expect.poll(() => stored.locator('.env-value').getAttribute('placeholder')).toBe('已保存在系统密钥环，留空则不修改');
    expect(await stored.locator('.env-value').inputValue()).toBe('');
    expect(await stored.locator('.env-value').getAttribute('type')).toBe('password');
    expect(await dialog(page).locator('.env-note').textContent()).toBe('秘密值写入系统密钥环，不会进入数据库和日志。');

    await dialog(page).getByRole('button', { name: '添加', exact: true }).click();
    const added = dialog(page).locator('.env-row').nth(1);
    await added.locator('.env-key').fill('API_TOKEN');
    await added.locator('.env-secret input').check();
    await added.locator('.env-value').fill('s3cr3t-token');
    expect(await added.locator('.env-value').getAttribute('type')).toBe('password');
    await dialog(page).getByLabel('配置名称').fill('本地 2');
    await shot(page, 'editor-maven');
    await inDialog(page, '保存配置').click();

    await expect.poll(async () => (await calls(page, 'save_config')).length).toBe(1);
    const sent = (await calls(page, 'save_config'))[0].args as { config: RunConfig };
    expect(Object.keys(sent)).toEqual(['config']);
    expect(Object.keys(sent.config)).toEqual(Object.keys(config('', '', '')));
    expect(sent.config).toMatchObject({ id: local.id, name: '本地 2', mavenHome: '/opt/maven', isDefault: true });
    expect(sent.config.envVars).toEqual([
      { key: 'DB_PASSWORD', value: '', secret: true, hasSecret: true },
      { key: 'API_TOKEN', value: 's3cr3t-token', secret: true, hasSecret: false },
    ]);
    await expect.poll(() => page.locator('.problem.info').textContent()).toBe('配置已保存');
    expect((await calls(page, 'list_configs')).at(-1)?.args).toEqual({ projectId: shop.id });
    // The stored answer replaced the draft: the value is gone, the store is named.
    await expect.poll(() => added.locator('.env-value').getAttribute('placeholder')).toBe('已保存在系统密钥环，留空则不修改');
    expect(await added.locator('.env-value').inputValue()).toBe('');
    expect(await page.evaluate(() => document.documentElement.outerHTML.includes('s3cr3t'))).toBe(false);
    expect(await fake(page, (f) => f.state.secrets)).toEqual({ [local.id + '/API_TOKEN']: 's3cr3t-token' });
    expect(await dialog(page).locator('.dialog-title').textContent()).toBe('编辑启动配置');

    await inDialog(page, '复制').click();
    await expect.poll(async () => (await calls(page, 'duplicate_config')).map((c) => c.args)).toEqual([{ configId: local.id }]);
    await expect.poll(() => dialog(page).getByLabel('配置名称').inputValue()).toBe('本地 2 副本');
    const copyId = await fake(page, (f, id) => f.state.configs[id].at(-1).id, shop.id);
    expect(copyId).not.toBe(local.id);

    await inDialog(page, '删除').click();
    await expect.poll(async () => (await calls(page, 'delete_config')).map((c) => c.args)).toEqual([{ configId: copyId }]);
    await expect.poll(() => dialog(page).count()).toBe(0);
    // The choice falls back to the default configuration.
    await expect.poll(() => page.locator('.config-pick:not(.profile-pick):not(.group-config) select').inputValue()).toBe(local.id);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('checks the Maven home once the typing rests, and keeps the project folder as the default', async () => {
    const fresh = { ...local, mavenHome: '' };
    const { page, errors, context } = await openPage(s, { projects: [shop], configs: { [shop.id]: [fresh] } }, { clock: true });
    await tick(page);
    await button(page, '启动配置').click();
    const home = dialog(page).getByRole('textbox', { name: 'Maven 主目录', exact: true });
    await home.click();
    for (const key of ['/', 'o', 'p', 't']) {
      await page.keyboard.type(key);
      await tick(page, 50);
    }
    await tick(page, 149);
    expect(await calls(page, 'inspect_maven_home')).toEqual([]);
    await tick(page, 1);
    expect((await calls(page, 'inspect_maven_home')).map((c) => c.args)).toEqual([{ path: '/opt' }]);
    await expect.poll(() => dialog(page).locator('.field-note').first().textContent()).toBe('(版本: 3.9.6)');
    // A folder that is no Maven home: the engine's reason shows under the field.
    await fake(page, (f) => {
      f.handlers.inspect_maven_home = () => ({ version: '', error: 'Maven 主目录无效，未找到 /tmp/bin/mvn' });
    });
    await home.fill(' /tmp ');
    await tick(page, 200);
    expect((await calls(page, 'inspect_maven_home')).at(-1)?.args).toEqual({ path: '/tmp' });
    await expect.poll(() => dialog(page).locator('.field-note.error').textContent()).toBe('Maven 主目录无效，未找到 /tmp/bin/mvn');
    await home.fill('');
    await tick(page, 1000);
    expect(await calls(page, 'inspect_maven_home')).toHaveLength(2);
    expect(await dialog(page).locator('.field-note').count()).toBe(0);

    // The project folder itself, typed with blanks, is stored as "" and still shown.
    const wd = dialog(page).getByRole('textbox', { name: '工作目录', exact: true });
    await wd.fill(' /home/dev/src/shop ');
    expect(await wd.inputValue()).toBe('/home/dev/src/shop');
    await dialog(page).getByRole('textbox', { name: '用户设置文件', exact: true }).fill('/m/settings.xml');
    expect(await dialog(page).getByText('未勾选覆盖，启动时不会使用该文件').count()).toBe(1);
    await dialog(page).getByLabel('配置名称').fill('  ');
    await inDialog(page, '保存配置').click();
    await expect.poll(() => page.locator('.problem.info').textContent()).toBe('配置名称不能为空');
    expect(await dialog(page).count()).toBe(1);
    const sent = (await calls(page, 'save_config'))[0].args.config as RunConfig;
    expect(sent).toMatchObject({ name: '  ', workingDirectory: '', mavenHome: '', userSettingsFile: '/m/settings.xml', userSettingsOverride: false });
    expect(errors).toEqual([]);
    await context.close();
  });

  it('guards Escape for 300 ms after a picker answers, and starts pickers where the field points', async () => {
    const jar = project(2, 'runner', { buildType: 'jar', launcher: 'java' });
    const { page, context } = await openPage(s, { projects: [jar], picks: ['/home/dev/jdk', null] }, { clock: true });
    await tick(page);
    await button(page, '启动配置').click();
    expect(await dialog(page).locator('.dialog-title').textContent()).toBe('新建启动配置');
    expect(await inDialog(page, '复制').isDisabled()).toBe(true);
    expect(await inDialog(page, '删除').isDisabled()).toBe(true);
    await dialog(page).getByRole('button', { name: '选择 JDK 目录' }).click();
    await tick(page);
    expect(await dialog(page).getByRole('textbox', { name: 'JDK 路径', exact: true }).inputValue()).toBe('/home/dev/jdk');
    await page.keyboard.press('Escape');
    await tick(page, 299);
    await page.keyboard.press('Escape');
    expect(await dialog(page).count()).toBe(1);
    await tick(page, 1);
    await dialog(page).getByRole('button', { name: '选择 JAR 文件' }).click();
    await tick(page, 300);
    const opens = (await calls(page, 'shell.dialog.open')).map((c) => c.args);
    expect(opens).toEqual([
      { title: '选择 JDK 目录', multiple: false, directory: true },
      {
        title: '选择 JAR 文件',
        multiple: false,
        directory: false,
        defaultPath: '/home/dev/src/runner',
        filters: [{ name: 'JAR', extensions: ['jar'] }],
      },
    ]);
    // The cancelled JAR picker changed nothing; Escape now closes the editor.
    expect(await dialog(page).getByRole('textbox', { name: 'JAR 路径', exact: true }).inputValue()).toBe('');
    await page.keyboard.press('Escape');
    await expect.poll(() => dialog(page).count()).toBe(0);
    await context.close();
  });

  it('gives a Node project its own fields, scripts and "新建" rule', async () => {
    const web = project(3, 'web', { buildType: 'node', launcher: 'npm', scripts: ['build', 'dev'] });
    const odd = config(web.id, 'c'.padEnd(32, '3'), 'odd', { script: 'serve', readyMode: 'spring-log', isDefault: true });
    const { page, errors, context } = await openPage(s, { projects: [web], configs: { [web.id]: [odd] } }, { clock: true });
    await tick(page);
    await button(page, '启动配置').click();
    const d = dialog(page);
    expect(await d.getByRole('textbox', { name: 'Node 路径', exact: true }).getAttribute('placeholder')).toBe('/usr/bin/node');
    expect(await d.getByLabel('Spring Profile').count()).toBe(0);
    expect(await d.getByLabel('脚本').locator('option').allTextContents()).toEqual(['选择脚本', 'serve', 'build', 'dev']);
    expect(await d.locator('.section-note').allTextContents()).toEqual(['当前脚本不在 package.json 的 scripts 中。']);
    expect(await d.getByLabel('就绪检测').locator('option').allTextContents()).toEqual(['自动', 'Spring 启动日志', '进程仍在运行', '本机健康检查']);
    await d.getByLabel('就绪检测').selectOption('http');
    expect(await d.getByLabel('健康检查地址').getAttribute('placeholder')).toBe('http://127.0.0.1:5173/');
    await shot(page, 'editor-node');
    await inDialog(page, '新建').click();
    expect(await d.locator('.dialog-title').textContent()).toBe('新建启动配置');
    expect(await d.getByLabel('脚本').inputValue()).toBe('dev');
    expect(await d.getByLabel('就绪检测').locator('option').allTextContents()).toEqual(['自动', '进程仍在运行', '本机健康检查']);
    expect(await inDialog(page, '复制').isDisabled()).toBe(true);
    await d.getByLabel('配置名称').fill('dev');
    await inDialog(page, '保存配置').click();
    await expect.poll(() => d.locator('.dialog-title').textContent()).toBe('编辑启动配置');
    expect(await inDialog(page, '复制').isDisabled()).toBe(false);
    expect(await inDialog(page, '删除').isDisabled()).toBe(false);
    expect((await calls(page, 'save_config'))[0].args.config).toMatchObject({ id: '', script: 'dev', readyMode: 'auto', projectId: web.id });
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe('the editor keeps what the user did', () => {
  const shop = project(1, 'shop', { launcher: 'mvn', springBoot: true });
  const local = config(shop.id, 'c'.padEnd(32, '1'), '本地', {
    isDefault: true,
    envVars: [{ key: 'DB_PASSWORD', value: '', secret: true, hasSecret: true }],
  });
  const escapeOn = (page: Page, target: string, composing: boolean) =>
    page.evaluate(
      ({ sel, c }) =>
        document.querySelector(sel)!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', isComposing: c, bubbles: true })),
      { sel: target, c: composing },
    );

  it('says that saving deletes a stored secret once its row is no longer secret, and only beside that row', async () => {
    const plain = [
      { key: 'PORT', value: '8080', secret: false, hasSecret: false },
      { key: 'EMPTY', value: '', secret: false, hasSecret: false },
    ];
    const withPlain = { ...local, envVars: [...local.envVars, ...plain] };
    const { page, errors, context } = await openPage(s, { projects: [shop], configs: { [shop.id]: [withPlain] } });
    await button(page, '启动配置').click();
    const row = dialog(page).locator('.env-row').nth(0);
    const value = row.locator('.env-value');
    // Each row's placeholder, and whether a note follows it.
    const rows = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('.env-row')].map((r) => [
          r.querySelector('.env-value')!.getAttribute('placeholder'),
          r.nextElementSibling?.classList.contains('env-row-note') ?? false,
        ]),
      );
    await expect.poll(() => value.getAttribute('placeholder')).toBe('已保存在系统密钥环，留空则不修改');
    expect(await dialog(page).locator('.env-row-note').count()).toBe(0);
    await row.locator('.env-secret input').uncheck();
    expect(await value.getAttribute('placeholder')).toBe('保存后删除已保存的值');
    expect(await dialog(page).locator('.env-row-note').allTextContents()).toEqual(['已取消「秘密」：保存后会删除已保存在系统密钥环中的值。']);
    expect(await rows()).toEqual([
      ['保存后删除已保存的值', true],
      ['值', false],
      ['值', false],
    ]);
    await row.locator('.env-secret input').check();
    expect(await value.getAttribute('placeholder')).toBe('已保存在系统密钥环，留空则不修改');
    expect(await dialog(page).locator('.env-row-note').count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('keeps the editor open for an Escape of a suggestion list or an input method', async () => {
    const { page, errors, context } = await openPage(s, {
      projects: [shop],
      configs: { [shop.id]: [local] },
      profiles: { [shop.id]: ['dev', 'prod'] },
    });
    await button(page, '启动配置').click();
    const profile = dialog(page).getByLabel('Spring Profile', { exact: true });
    await profile.fill('d');
    await page.keyboard.press('Escape');
    await escapeOn(page, '.run-config-editor input[list]', false);
    await escapeOn(page, '.run-config-editor input:not([list])', true);
    expect(await dialog(page).count()).toBe(1);
    expect(await profile.inputValue()).toBe('d');
    // An Escape elsewhere still closes it.
    await dialog(page).getByLabel('配置名称').focus();
    await page.keyboard.press('Escape');
    await expect.poll(() => dialog(page).count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('holds the fields while a save runs, and keeps a new configuration\'s id when the reload fails', async () => {
    const { page, errors, context } = await openPage(s, { projects: [shop], configs: { [shop.id]: [] }, delays: { save_config: 600 } });
    await button(page, '启动配置').click();
    const name = dialog(page).getByLabel('配置名称');
    await name.fill('本地');
    await fake(page, (f) => void (f.failures.list_configs = ['读取配置失败']));
    await inDialog(page, '保存配置').click();
    await expect.poll(async () => (await calls(page, 'save_config')).length).toBe(1);
    expect(await name.isEditable()).toBe(false);
    expect(await dialog(page).getByRole('button', { name: '添加', exact: true }).isDisabled()).toBe(true);
    // The field being edited keeps its focus through the save.
    const focused = () => page.evaluate(() => (document.activeElement as HTMLElement | null)?.closest('.field')?.textContent ?? '');
    expect(await focused()).toBe('配置名称');
    await expect.poll(() => page.locator('.problem.info').textContent()).toBe('读取配置失败');
    expect(await name.isEditable()).toBe(true);
    expect(await focused()).toBe('配置名称');
    expect(await dialog(page).locator('.dialog-title').textContent()).toBe('编辑启动配置');
    await name.fill('本地 2');
    await inDialog(page, '保存配置').click();
    await expect.poll(() => page.locator('.problem.info').textContent()).toBe('配置已保存');
    const saves = (await calls(page, 'save_config')).map((c) => (c.args.config as RunConfig).id);
    expect(saves[0]).toBe('');
    expect(saves[1]).not.toBe('');
    expect(await fake(page, (f, id) => f.state.configs[id].map((c: RunConfig) => c.name), shop.id)).toEqual(['本地 2']);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('leaves the fields editable while another project restarts, and only the footer\'s actions wait', async () => {
    const other = project(2, 'api', {}, 'running');
    // The restart answers only when the paused clock is moved on.
    const { page, errors, context } = await openPage(
      s,
      { projects: [shop, other], configs: { [shop.id]: [local], [other.id]: [] }, delays: { restart_project: 1500 } },
      { storage: { 'quorvane.selected': other.id }, clock: true },
    );
    await tick(page);
    await page.locator('.titlebar h2', { hasText: 'api' }).waitFor();
    await page.locator('.toolbar').getByRole('button', { name: '重启', exact: true }).click();
    await page.locator('.project-row', { hasText: 'shop' }).locator('.project').click();
    await button(page, '启动配置').click();
    const name = dialog(page).getByLabel('配置名称');
    await name.waitFor();
    expect(await calls(page, 'restart_project')).toHaveLength(1);
    for (const b of ['新建', '复制', '删除', '保存配置']) expect(await inDialog(page, b).isDisabled()).toBe(true);
    expect(await name.isEditable()).toBe(true);
    await name.fill('本地 2');
    const row = dialog(page).locator('.env-row').nth(0);
    await row.locator('.env-key').fill('DB_PASS');
    await dialog(page).getByRole('button', { name: '添加', exact: true }).click();
    expect(await dialog(page).locator('.env-row').count()).toBe(2);
    expect(await inDialog(page, '保存配置').isDisabled()).toBe(true);
    await tick(page, 1500);
    await expect.poll(() => inDialog(page, '保存配置').isDisabled()).toBe(false);
    expect(await name.inputValue()).toBe('本地 2');
    expect(await row.locator('.env-key').inputValue()).toBe('DB_PASS');
    expect(errors).toEqual([]);
    await context.close();
  });

  it.each([
    ['保存配置', 'save_config'],
    ['复制', 'duplicate_config'],
    ['删除', 'delete_config'],
  ])('drops the answer of %s once another project is selected', async (label, command) => {
    const other = project(2, 'other');
    const theirs = config(other.id, 'c'.padEnd(32, '2'), '他们的', { isDefault: true });
    const { page, errors, context } = await openPage(
      s,
      { projects: [shop, other], configs: { [shop.id]: [local], [other.id]: [theirs] }, delays: { [command]: 600 } },
      { storage: { 'quorvane.selected': shop.id } },
    );
    const picker = page.locator('.config-pick:not(.profile-pick):not(.group-config) select');
    await expect.poll(() => picker.inputValue()).toBe(local.id);
    await button(page, '启动配置').click();
    await inDialog(page, label).click();
    await expect.poll(async () => (await calls(page, command)).length).toBe(1);
    await inDialog(page, '取消').click();
    await page.locator('.project-row', { hasText: 'other' }).locator('.project').click();
    await expect.poll(() => picker.inputValue()).toBe(theirs.id);
    // The answer and the reload that follows it have come and gone.
    await expect.poll(async () => (await calls(page, 'list_projects')).length > 4).toBe(true);
    await page.waitForTimeout(700);
    expect(await picker.locator('option').allTextContents()).toEqual(['他们的（默认）']);
    expect(await picker.inputValue()).toBe(theirs.id);
    expect(await dialog(page).count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('counts open pickers, and starts the JAR picker from the project folder', async () => {
    const jar = project(2, 'runner', { buildType: 'jar', launcher: 'java' });
    const { page, context } = await openPage(
      s,
      { projects: [jar], picks: ['/home/dev/jdk', null], delays: { 'shell.dialog.open': [0, 1000] } },
      { clock: true },
    );
    await tick(page);
    await button(page, '启动配置').click();
    await dialog(page).getByRole('textbox', { name: 'JAR 路径', exact: true }).fill('target/app.jar');
    await dialog(page).getByRole('button', { name: '选择 JDK 目录' }).click();
    await tick(page);
    await dialog(page).getByRole('button', { name: '选择 JAR 文件' }).click();
    // The first picker's guard ends while the second is still open.
    await tick(page, 500);
    await page.keyboard.press('Escape');
    expect(await dialog(page).count()).toBe(1);
    await tick(page, 500);
    await tick(page, 299);
    await page.keyboard.press('Escape');
    expect(await dialog(page).count()).toBe(1);
    expect((await calls(page, 'shell.dialog.open')).map((c) => c.args.defaultPath)).toEqual([
      undefined,
      '/home/dev/src/runner/target/app.jar',
    ]);
    await tick(page, 1);
    await page.keyboard.press('Escape');
    await expect.poll(() => dialog(page).count()).toBe(0);
    await context.close();
  });
});

async function projectMenu(page: Page, name: string) {
  const row = page.locator('.project-row', { has: page.locator('.project-name', { hasText: new RegExp('^' + name + '$') }) });
  await row.hover();
  await row.locator('.more-btn').click();
}
async function groupMenu(page: Page, name: string) {
  const block = page.locator('.group-block', { has: page.locator('.group-name', { hasText: new RegExp('^' + name + '$') }) });
  await block.getByRole('button', { name: '分组操作', exact: true }).click();
}
const menuItem = (page: Page, name: string) => page.locator('#project-actions-menu').getByRole('menuitem', { name, exact: true });

describe('group dialogs and confirmations', () => {
  const api = project(11, 'api');
  const auth = project(12, 'auth');
  const web = project(13, 'web', {}, 'running');
  const backend = group(1, '后端', [api, auth]);

  it('creates, renames, reorders and deletes a group', async () => {
    const { page, errors, context } = await openPage(s, { projects: [api, auth, web], groups: [backend] });
    await page.getByRole('button', { name: '新建分组', exact: true }).click();
    const input = dialog(page).getByLabel('分组名称', { exact: true });
    expect(await dialog(page).locator('#group-name-title').textContent()).toBe('新建分组');
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe('group-name-input');
    await input.fill('   ');
    expect(await inDialog(page, '创建').isDisabled()).toBe(true);
    await input.press('Enter');
    await page.keyboard.type('x'.repeat(81));
    expect(await input.inputValue()).toHaveLength(80);
    await input.fill('  dev  ');
    await shot(page, 'group-name');
    await inDialog(page, '创建').click();
    await expect.poll(() => dialog(page).count()).toBe(0);
    expect((await calls(page, 'create_group')).map((c) => c.args)).toEqual([{ name: '  dev  ' }]);
    await expect.poll(() => page.locator('.group-name').allTextContents()).toEqual(['后端', 'dev']);

    // A refusal keeps the dialog open with the engine's text in the message line.
    await groupMenu(page, '后端');
    await menuItem(page, '重命名').click();
    expect(await dialog(page).locator('#group-name-title').textContent()).toBe('重命名分组');
    expect(await input.inputValue()).toBe('后端');
    await fake(page, (f) => {
      f.failures.rename_group = ['分组名称已存在'];
    });
    await input.fill('dev');
    await input.press('Enter');
    await expect.poll(() => page.locator('.problem.info').textContent()).toBe('分组名称已存在');
    expect(await dialog(page).count()).toBe(1);
    await input.fill('服务端');
    await inDialog(page, '保存').click();
    await expect.poll(() => dialog(page).count()).toBe(0);
    expect((await calls(page, 'rename_group')).map((c) => c.args)).toEqual([
      { groupId: backend.id, name: 'dev' },
      { groupId: backend.id, name: '服务端' },
    ]);

    await projectMenu(page, 'auth');
    await menuItem(page, '上移').click();
    await expect.poll(async () => (await calls(page, 'reorder_group_members')).map((c) => c.args)).toEqual([
      { groupId: backend.id, projectIds: [auth.id, api.id] },
    ]);
    await expect.poll(() => page.locator('.group-block').first().locator('.project-name').allTextContents()).toEqual(['auth', 'api']);

    // Made from a project's menu, the new group takes that project.
    await projectMenu(page, 'web');
    await menuItem(page, '新建分组并加入').click();
    await input.fill('前端');
    await input.press('Enter');
    await expect.poll(async () => (await calls(page, 'add_group_member')).length).toBe(1);
    const made = await fake(page, (f) => f.state.groups.find((g: { name: string }) => g.name === '前端').id);
    expect((await calls(page, 'add_group_member'))[0].args).toEqual({ groupId: made, projectId: web.id, configId: null });

    await groupMenu(page, '服务端');
    await menuItem(page, '删除分组').click();
    const d = dialog(page);
    expect(await d.locator('#confirm-dialog-title').textContent()).toBe('删除分组');
    expect(await d.locator('.dialog-subtitle').textContent()).toBe('服务端');
    expect(await d.locator('.dialog-text').allTextContents()).toEqual([
      '确定删除分组「服务端」？组内项目会回到未分组，不会停止，也不会从列表移除。',
    ]);
    await shot(page, 'confirm-delete-group');
    // "取消" holds the focus: an Enter at once cancels.
    await page.keyboard.press('Enter');
    await expect.poll(() => d.count()).toBe(0);
    expect(await calls(page, 'delete_group')).toEqual([]);
    await groupMenu(page, '服务端');
    await menuItem(page, '删除分组').click();
    await inDialog(page, '删除分组').click();
    await expect.poll(async () => (await calls(page, 'delete_group')).map((c) => c.args)).toEqual([{ groupId: backend.id }]);
    await expect.poll(() => d.count()).toBe(0);
    await expect.poll(() => page.locator('.group-name').allTextContents()).toEqual(['dev', '前端']);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('follows the run state in the removal note, and removes the project', async () => {
    const { page, errors, context } = await openPage(s, { projects: [web, api] });
    await projectMenu(page, 'web');
    await menuItem(page, '移除').click();
    const d = dialog(page);
    expect(await d.locator('#confirm-dialog-title').textContent()).toBe('移除项目');
    expect(await d.locator('.dialog-subtitle').getAttribute('title')).toBe('/home/dev/src/web');
    await expect.poll(() => d.locator('.dialog-text').allTextContents()).toEqual([
      '确定从列表中移除「web」？磁盘上的项目目录会保留。',
      '该项目正在运行，移除前会先停止进程。',
    ]);
    await shot(page, 'confirm-remove-project');
    await fake(page, (f, id) => {
      const p = f.project(id);
      p.run = { ...p.run, status: 'unknown' };
    }, web.id);
    await expect.poll(() => d.locator('.dialog-text.muted').textContent()).toBe('当前有一条无法确认归属的运行记录，需要先清除记录才能移除。');
    await fake(page, (f, id) => {
      const p = f.project(id);
      p.run = { ...p.run, status: 'stopped', alive: false, pid: null };
    }, web.id);
    await expect.poll(() => d.locator('.dialog-text').count()).toBe(1);
    await d.locator('.dialog-foot').getByRole('button', { name: '确认移除' }).click();
    await expect.poll(async () => (await calls(page, 'remove_project')).map((c) => c.args)).toEqual([{ projectId: web.id }]);
    await expect.poll(() => d.count()).toBe(0);
    await expect.poll(() => page.locator('.project-name').allTextContents()).toEqual(['api']);
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe('set-version dialog', () => {
  const desk = project(21, 'desk', {
    buildType: 'node',
    launcher: 'npm',
    scripts: ['dev', 'build', 'lint'],
    packageScripts: ['build'],
    scriptCommands: { dev: 'vite', build: 'vite build && electron-builder', lint: 'eslint .' },
  });
  const devConfig = config(desk.id, 'c'.padEnd(32, '5'), '开发', { script: 'dev', isDefault: true });
  const openBuild = async (page: Page) => {
    await page.locator('button.cmd.menu').click();
    await page.locator('#project-actions-menu [role="menuitem"]', { hasText: '打包' }).click();
  };

  it('writes the version before a packaging script, or runs it without one', async () => {
    const { page, errors, context } = await openPage(s, {
      projects: [desk],
      configs: { [desk.id]: [devConfig] },
      packageVersions: { [desk.id]: { version: '1.0.0', files: ['package.json'] } },
      failures: { package_version: ['无法读取 package.json'] },
      delays: { package_version: [0, 400, 300] },
    });
    await expect.poll(() => page.locator('button.cmd.menu').isDisabled()).toBe(false);
    const d = dialog(page);
    const input = d.getByLabel('版本', { exact: true });

    // A failed read shows in the dialog and keeps "执行" off.
    await openBuild(page);
    expect(await d.locator('#version-dialog-title').textContent()).toBe('设置版本');
    expect(await d.locator('.dialog-subtitle').textContent()).toBe('打包（build）');
    await expect.poll(() => d.locator('.dialog-text.error').textContent()).toBe('无法读取 package.json');
    expect(await inDialog(page, '执行').isDisabled()).toBe(true);
    await inDialog(page, '取消').click();

    // Typing before the current version arrives keeps the typed text.
    await openBuild(page);
    expect(await d.locator('.dialog-text').textContent()).toBe('正在读取当前版本。');
    await input.fill('2.0.0');
    await expect.poll(() => d.locator('.dialog-text').textContent()).toBe('会把 package.json 里的版本设成这个值。已经一致的文件不改。');
    expect(await input.inputValue()).toBe('2.0.0');
    await page.keyboard.press('Escape');
    await expect.poll(() => d.count()).toBe(0);

    await openBuild(page);
    await expect.poll(() => input.inputValue()).toBe('1.0.0');
    await shot(page, 'set-version');
    // The version arrived after the field took focus: typing replaces it.
    await page.keyboard.type('2.0.0');
    expect(await input.inputValue()).toBe('2.0.0');
    for (const bad of ['1.0', 'v1.0.1', '1.0.1-01']) {
      await input.fill(bad);
      expect(await inDialog(page, '执行').isDisabled()).toBe(true);
    }
    await input.fill(' 1.0.1 ');
    await input.press('Enter');
    await expect.poll(async () => (await calls(page, 'exec_script')).map((c) => c.args)).toEqual([
      { projectId: desk.id, script: 'build', configId: devConfig.id, version: '1.0.1' },
    ]);
    expect(await d.count()).toBe(0);

    // No manifest carries a version: the input is off and none is sent.
    await fake(page, (f, id) => {
      f.state.scriptRuns[id] = { ...f.state.scriptRuns[id], running: false, finishedAt: 'x', exitCode: 0 };
      f.state.packageVersions[id] = { version: '', files: [] };
    }, desk.id);
    await expect.poll(() => page.locator('button.cmd.menu').isDisabled()).toBe(false);
    await openBuild(page);
    await expect.poll(() => d.locator('.dialog-text').textContent()).toBe('没有可写入的版本字段。');
    expect(await input.isDisabled()).toBe(true);
    await inDialog(page, '执行').click();
    await expect.poll(async () => (await calls(page, 'exec_script')).at(-1)?.args).toEqual({
      projectId: desk.id,
      script: 'build',
      configId: devConfig.id,
      version: null,
    });
    expect((await calls(page, 'package_version')).map((c) => c.args)).toEqual(Array(4).fill({ projectId: desk.id }));
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe('settings dialog', () => {
  const exportLine = 'export PATH="$HOME/.local/bin:$PATH"';
  const outdated: CliInstallStatus = {
    state: 'outdated', appVersion: '0.1.1', installedVersion: '0.1.0', canInstall: true,
    onPath: false, pathChecked: true, pathHint: exportLine, detail: null,
  };
  const app = project(31, 'app');
  const settings = (page: Page) => page.getByRole('button', { name: '设置', exact: true });
  const loginBox = (page: Page) => dialog(page).getByRole('checkbox', { name: '登录后启动 Quorvane' });
  const appHint = (page: Page) => dialog(page).locator('.app-hint');

  it('switches the login item through the shell and installs the command-line tool', async () => {
    const { page, errors, context } = await openPage(s, { projects: [app], cli: outdated });
    await settings(page).click();
    const d = dialog(page);
    expect(await d.locator('#settings-title').textContent()).toBe('设置');
    expect(await d.locator('.dialog-subtitle').textContent()).toBe('登录启动、命令行与版本');
    await expect.poll(() => d.locator('.cli-hint').textContent()).toBe(
      '已安装 v0.1.0，当前应用是 v0.1.1。更新后与这一版配套。当前终端的 PATH 里没有 ~/.local/bin。把下面这一行加入 shell 配置后重新打开终端。',
    );
    expect(await d.locator('.path-hint').textContent()).toBe(exportLine);
    expect(await d.locator('.cli-state').textContent()).toBe('版本落后 v0.1.0');
    const installButton = d.locator('.settings-section').nth(1).getByRole('button');
    expect(await installButton.textContent()).toBe('更新命令行');
    expect(await installButton.getAttribute('class')).toBe('primary');
    expect(await appHint(page).textContent()).toBe('登录系统后自动打开 Quorvane。退出应用时，由它启动的项目会停止。');
    expect(await d.locator('.settings-hint').nth(2).textContent()).toBe(
      '当前版本 v0.1.1。发现新版本后可以下载安装，安装时应用会退出并重新打开。',
    );
    await shot(page, 'settings');

    await installButton.click();
    await expect.poll(() => d.locator('.cli-state').textContent()).toBe('已安装 v0.1.1');
    expect(await installButton.textContent()).toBe('重新安装');
    expect(await installButton.getAttribute('class')).toBeNull();

    await loginBox(page).check();
    await expect.poll(() => loginBox(page).isChecked()).toBe(true);
    await loginBox(page).uncheck();
    await expect.poll(() => loginBox(page).isChecked()).toBe(false);
    const shell = (await calls(page)).filter((c) => c.cmd.startsWith('shell.login_item') || c.cmd.endsWith('_cli') || c.cmd === 'cli_install_status');
    expect(shell.map((c) => [c.cmd, c.args])).toEqual([
      ['shell.login_item.is_enabled', {}],
      ['cli_install_status', {}],
      ['install_cli', {}],
      ['shell.login_item.enable', {}],
      ['shell.login_item.is_enabled', {}],
      ['shell.login_item.disable', {}],
      ['shell.login_item.is_enabled', {}],
    ]);

    // A system that accepts the switch silently but stays off.
    await fake(page, (f) => {
      f.state.loginItemRefuses = true;
    });
    await loginBox(page).click();
    await expect.poll(() => appHint(page).textContent()).toBe('系统没有打开开机自启，请再试一次。');
    expect(await loginBox(page).isChecked()).toBe(false);
    expect(await appHint(page).getAttribute('class')).toContain('error');
    // A failing switch: the box shows what a fresh query says, the hint the failure.
    await fake(page, (f) => {
      f.state.loginItemRefuses = false;
      f.failures['shell.login_item.enable'] = ['无法写入登录启动项'];
    });
    await loginBox(page).click();
    await expect.poll(() => appHint(page).textContent()).toBe('无法写入登录启动项');
    expect(await loginBox(page).isChecked()).toBe(false);
    // The next change clears the message.
    await loginBox(page).check();
    await expect.poll(() => loginBox(page).isChecked()).toBe(true);
    expect(await appHint(page).textContent()).toBe('登录系统后自动打开 Quorvane。退出应用时，由它启动的项目会停止。');
    // The main screen keeps what the dialog learned.
    await page.keyboard.press('Escape');
    await expect.poll(() => d.count()).toBe(0);
    await settings(page).click();
    expect(await loginBox(page).isChecked()).toBe(true);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('shows a failed status read, an unknown version, and leads into the update check', async () => {
    const { page, context } = await openPage(s, {
      projects: [app],
      updater: { state: 'idle', currentVersion: '' },
      failures: { cli_install_status: ['无法读取命令行状态'] },
      delays: { check_for_updates: 300 },
    });
    await settings(page).click();
    const d = dialog(page);
    await expect.poll(() => d.locator('.cli-hint').textContent()).toBe('无法读取命令行状态');
    expect(await d.locator('.cli-state').textContent()).toBe('检查失败');
    const installButton = d.locator('.settings-section').nth(1).getByRole('button');
    expect(await installButton.textContent()).toBe('无法安装');
    expect(await installButton.isDisabled()).toBe(true);
    expect(await d.locator('.settings-hint').nth(2).textContent()).toBe(
      '当前版本 读取中。发现新版本后可以下载安装，安装时应用会退出并重新打开。',
    );
    expect(await d.locator('.settings-row').nth(2).locator('.settings-label').textContent()).toBe('启动后会自动检查更新');

    await fake(page, (f) => {
      f.state.updater = { state: 'not-available', currentVersion: '0.1.1' };
    });
    await inDialogBody(page, '检查更新').click();
    await expect.poll(() => page.locator('#update-title').textContent()).toBe('检查更新');
    expect(await page.locator('#settings-title').count()).toBe(0);
    expect(await dialog(page).locator('.dialog-text').textContent()).toBe('正在检查更新…');
    await expect.poll(() => dialog(page).locator('.dialog-text').textContent()).toBe('当前已是最新版本（v0.1.1）');
    expect((await calls(page, 'check_for_updates')).map((c) => c.args)).toEqual([{}]);
    await context.close();
  });
});

const inDialogBody = (page: Page, name: string) => dialog(page).locator('.dialog-body').getByRole('button', { name, exact: true });

describe('update dialog', () => {
  const app = project(41, 'app');
  const offer = (more: Record<string, unknown> = {}) => ({
    state: 'available', currentVersion: '0.1.1', version: '0.2.0', updatePolicy: 'recommend', forceUpdate: false, ...more,
  }) as UpdaterStatus;
  const downloading = (percent: number, transferred: number, total: number, force = false) => ({
    state: 'downloading', currentVersion: '0.1.1', version: '0.2.0', percent, transferred, total,
    updatePolicy: force ? 'force' : 'recommend', forceUpdate: force,
  });
  const upd = (page: Page) => page.locator('.update-dialog');
  const updButton = (page: Page, name: string) => upd(page).locator('.dialog-foot').getByRole('button', { name, exact: true });
  const footer = (page: Page) => upd(page).locator('.dialog-foot button').allTextContents();
  const emit = (page: Page, status: unknown) => fake(page, (f, st) => f.emit('updater:status', st), status);
  const backdrop = (page: Page) => page.locator('.update-backdrop').click({ position: { x: 5, y: 5 } });

  it('offers, downloads with progress, and installs', async () => {
    const { page, errors, context } = await openPage(
      s,
      {
        projects: [app],
        updater: offer({ releaseNotes: '修复了若干问题\n<b>不是 HTML</b>' }),
        delays: { download_update: 1000 },
      },
      { clock: true },
    );
    await tick(page);
    await expect.poll(() => upd(page).locator('#update-title').textContent()).toBe('发现新版本');
    expect(await upd(page).locator('.dialog-text').textContent()).toBe('发现新版本 v0.2.0（当前 v0.1.1）');
    expect(await upd(page).locator('strong').textContent()).toBe('v0.2.0');
    expect(await upd(page).locator('.release-notes').textContent()).toBe('修复了若干问题\n<b>不是 HTML</b>');
    expect(await upd(page).locator('.release-notes b').count()).toBe(0);
    expect(await upd(page).locator('.dialog-close').textContent()).toBe('×');
    expect(await footer(page)).toEqual(['稍后', '下载更新']);
    expect(await calls(page, 'check_for_updates')).toEqual([]);
    await shot(page, 'update-available');

    await updButton(page, '下载更新').click();
    await tick(page);
    expect((await calls(page, 'download_update')).map((c) => c.args)).toEqual([{}]);
    expect(await updButton(page, '下载更新').isDisabled()).toBe(true);
    await emit(page, downloading(49.5, 1536, 1048576));
    await tick(page);
    expect(await upd(page).locator('.dialog-text').textContent()).toBe('正在下载 v0.2.0…');
    expect(await upd(page).getByRole('progressbar').getAttribute('aria-valuenow')).toBe('50');
    expect(await upd(page).locator('.byte-line').textContent()).toBe('1.5 KB / 1.0 MB');
    expect(await footer(page)).toEqual(['下载中 50%']);
    expect(await upd(page).locator('.dialog-foot button').isDisabled()).toBe(true);
    await shot(page, 'update-downloading');
    // Not closable while downloading, even unforced; Escape is swallowed.
    expect(await upd(page).locator('.dialog-close').count()).toBe(0);
    await page.keyboard.press('Escape');
    await backdrop(page);
    await tick(page);
    expect(await upd(page).count()).toBe(1);
    await emit(page, downloading(100.4, 2048, 0));
    await tick(page);
    expect(await footer(page)).toEqual(['下载中 100%']);
    expect(await upd(page).locator('.byte-line').textContent()).toBe('2.0 KB');
    expect(await page.evaluate(() => localStorage.getItem('quorvane.update.dismissed'))).toBeNull();

    await fake(page, (f, st) => {
      f.state.updater = st;
    }, offer({ state: 'downloaded' }));
    await tick(page, 1000);
    await expect.poll(() => upd(page).locator('.dialog-text').textContent()).toBe('新版本 v0.2.0 已下载完成。安装时本应用会退出并重新打开。');
    expect(await footer(page)).toEqual(['稍后再说', '立即更新']);
    await shot(page, 'update-downloaded');
    await updButton(page, '立即更新').click();
    await tick(page, 1000);
    expect((await calls(page, 'install_update')).map((c) => c.args)).toEqual([{}]);
    // The application quits on its own; until then nothing can be pressed twice.
    expect(await updButton(page, '立即更新').isDisabled()).toBe(true);
    expect(await upd(page).locator('.dialog-text').textContent()).toBe('新版本 v0.2.0 已下载完成。安装时本应用会退出并重新打开。');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('tells an install that failed before this start on the main screen, without a dialog', async () => {
    const { page, errors, context } = await openPage(s, {
      projects: [app],
      updater: { state: 'error', currentVersion: '0.1.1', message: '上次更新未完成，详见 update.log' },
    });
    await expect.poll(() => page.locator('.problem.info').textContent()).toBe('上次更新未完成，详见 update.log');
    expect(await upd(page).count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('keeps the notice of a page loaded again over the start-up check\'s failure told before', async () => {
    const { page, errors, context } = await openPage(s, {
      projects: [app],
      updater: { state: 'error', currentVersion: '0.1.1', message: '网络异常，无法检查更新，请稍后重试' },
      notice: '页面进程意外退出，已重新加载。',
    });
    await expect.poll(() => page.locator('.problem.info').textContent()).toBe('页面进程意外退出，已重新加载。');
    // The updater's answer has come and gone, and the notice stands.
    await expect.poll(() => withFake(page, (f) => f.trace.some((t) => t.cmd === 'updater_status'))).toBe(true);
    await page.waitForTimeout(300);
    expect(await page.locator('.problem.info').textContent()).toBe('页面进程意外退出，已重新加载。');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('shows a refused install, retries, and remembers a dismissed offer', async () => {
    const { page, errors, context } = await openPage(s, {
      projects: [app],
      updater: offer({ state: 'downloaded', currentVersion: ' 0.1.1 ', version: '0.2.0 ' }),
    });
    await expect.poll(() => upd(page).count()).toBe(1);
    await fake(page, (f) => {
      const answers = [{ ok: false }, { ok: false, message: '更新正在进行' }];
      f.handlers.install_update = () => answers.shift();
    });
    await updButton(page, '立即更新').click();
    await expect.poll(() => upd(page).locator('.dialog-text.error').textContent()).toBe('安装失败');
    expect(await footer(page)).toEqual(['关闭', '重试']);
    await shot(page, 'update-error');
    await updButton(page, '重试').click();
    await expect.poll(() => footer(page)).toEqual(['稍后再说', '立即更新']);
    expect((await calls(page, 'check_for_updates')).length).toBe(1);
    await updButton(page, '立即更新').click();
    await expect.poll(() => upd(page).locator('.dialog-text.error').textContent()).toBe('更新正在进行');
    // A failed call (a plain text from the host) shows the action's own text.
    await fake(page, (f) => {
      f.failures.install_update = 'boom';
      f.failures.check_for_updates = ['网络不通'];
    });
    await updButton(page, '重试').click();
    await expect.poll(() => upd(page).locator('.dialog-text.error').textContent()).toBe('检查更新失败');
    await fake(page, (f, st) => {
      f.state.updater = st;
    }, offer({ state: 'downloaded', currentVersion: ' 0.1.1 ', version: '0.2.0 ' }));
    await updButton(page, '重试').click();
    await expect.poll(() => footer(page)).toEqual(['稍后再说', '立即更新']);
    await updButton(page, '立即更新').click();
    await expect.poll(() => upd(page).locator('.dialog-text.error').textContent()).toBe('安装更新失败');
    await fake(page, (f, st) => {
      f.failures = {};
      f.state.updater = st;
    }, offer({ currentVersion: ' 0.1.1 ', version: '0.2.0 ' }));
    await updButton(page, '重试').click();
    await expect.poll(() => footer(page)).toEqual(['稍后', '下载更新']);

    // "稍后" remembers the trimmed pair; the same offer stays closed, a newer one opens.
    await updButton(page, '稍后').click();
    await expect.poll(() => upd(page).count()).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem('quorvane.update.dismissed'))).toBe('0.1.1->0.2.0');
    await emit(page, offer());
    await page.waitForTimeout(100);
    expect(await upd(page).count()).toBe(0);
    await emit(page, offer({ version: '0.3.0' }));
    await expect.poll(() => upd(page).count()).toBe(1);
    await page.keyboard.press('Escape');
    await expect.poll(() => upd(page).count()).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem('quorvane.update.dismissed'))).toBe('0.1.1->0.3.0');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('keeps a forced update open over everything until an unforced verdict', async () => {
    const { page, errors, context } = await openPage(s, { projects: [app] });
    await page.getByRole('button', { name: '设置', exact: true }).click();
    await expect.poll(() => page.locator('#settings-title').count()).toBe(1);
    await emit(page, offer({ updatePolicy: 'force', forceUpdate: true }));
    await expect.poll(() => upd(page).locator('#update-title').textContent()).toBe('需要更新后才能继续使用');
    expect(await upd(page).locator('.dialog-text').allTextContents()).toEqual([
      '当前版本无法继续使用，请下载并安装新版本后再操作。',
      '发现新版本 v0.2.0（当前 v0.1.1）',
    ]);
    expect(await upd(page).locator('.dialog-close').count()).toBe(0);
    expect(await footer(page)).toEqual(['下载更新']);
    await shot(page, 'update-forced');
    // Escape reaches neither this dialog nor the settings below it.
    await page.keyboard.press('Escape');
    await backdrop(page);
    await page.waitForTimeout(100);
    expect(await upd(page).count()).toBe(1);
    expect(await page.locator('#settings-title').count()).toBe(1);

    // A failure after a forced offer stays blocked, with "重试" as the only way on.
    await emit(page, { state: 'error', currentVersion: '0.1.1', message: '网络异常，无法下载更新，请稍后重试' });
    await expect.poll(() => upd(page).locator('.dialog-text.error').textContent()).toBe('网络异常，无法下载更新，请稍后重试');
    expect(await footer(page)).toEqual(['重试']);
    expect(await upd(page).locator('#update-title').textContent()).toBe('需要更新后才能继续使用');
    await page.keyboard.press('Escape');
    await page.waitForTimeout(100);
    expect(await upd(page).count()).toBe(1);
    await emit(page, { state: 'checking', currentVersion: '0.1.1' });
    await expect.poll(() => upd(page).locator('.dialog-text').textContent()).toBe('正在检查更新…');
    expect(await footer(page)).toEqual([]);

    // An unforced verdict unlocks it.
    await emit(page, { state: 'not-available', currentVersion: '0.1.1', message: '当前线上版暂未提供本平台安装包' });
    await expect.poll(() => footer(page)).toEqual(['关闭']);
    expect(await upd(page).locator('.dialog-text').textContent()).toBe('当前线上版暂未提供本平台安装包');
    expect(await upd(page).locator('.dialog-close').count()).toBe(1);
    await page.keyboard.press('Escape');
    await expect.poll(() => upd(page).count()).toBe(0);
    // The settings saw none of those keys.
    expect(await page.locator('#settings-title').count()).toBe(1);
    expect(await calls(page, 'check_for_updates')).toEqual([]);
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe('update dialog from the settings', () => {
  const app = project(51, 'app');
  const offered: UpdaterStatus = { state: 'available', currentVersion: '0.1.1', version: '0.2.0', updatePolicy: 'recommend', forceUpdate: false };

  it('shows a known offer without a check, and checks at once after an error', async () => {
    const { page, errors, context } = await openPage(
      s,
      { projects: [app], updater: offered, delays: { check_for_updates: 200 } },
      { storage: { 'quorvane.update.dismissed': '0.1.1->0.2.0' } },
    );
    const settings = page.getByRole('button', { name: '有新版本', exact: true });
    await expect.poll(() => settings.getAttribute('class')).toContain('has-update');
    await settings.click();
    const row = dialog(page).locator('.settings-row').nth(2);
    expect(await row.locator('.settings-label').textContent()).toBe('有新版本可安装');
    expect(await row.getByRole('button').getAttribute('class')).toBe('primary');
    await row.getByRole('button', { name: '查看更新' }).click();
    await expect.poll(() => page.locator('#update-title').textContent()).toBe('检查更新');
    expect(await page.locator('#settings-title').count()).toBe(0);
    expect(await dialog(page).locator('.dialog-text').first().textContent()).toBe('发现新版本 v0.2.0（当前 v0.1.1）');
    await page.waitForTimeout(250);
    expect(await calls(page, 'check_for_updates')).toEqual([]);
    await button(page, '稍后').click();

    await fake(page, (f) => {
      const st = { state: 'error', currentVersion: '0.1.1', message: '网络异常，无法检查更新，请稍后重试' };
      f.state.updater = { state: 'not-available', currentVersion: '0.1.1' };
      f.emit('updater:status', st);
    });
    await page.getByRole('button', { name: '设置', exact: true }).click();
    await dialog(page).getByRole('button', { name: '检查更新' }).click();
    await expect.poll(() => dialog(page).locator('.dialog-text').textContent()).toBe('正在检查更新…');
    expect(await dialog(page).locator('.dialog-foot').getByRole('button').allTextContents()).toEqual(['关闭']);
    await expect.poll(() => dialog(page).locator('.dialog-text').textContent()).toBe('当前已是最新版本（v0.1.1）');
    expect(await calls(page, 'check_for_updates')).toHaveLength(1);
    expect(errors).toEqual([]);
    await context.close();
  });
  it('drops the answer of its opening check once closed', async () => {
    const { page, errors, context } = await openPage(s, {
      projects: [app],
      updater: { state: 'not-available', currentVersion: '0.1.1' },
      delays: { check_for_updates: 400 },
    });
    await page.getByRole('button', { name: '设置', exact: true }).click();
    await dialog(page).getByRole('button', { name: '检查更新' }).click();
    await expect.poll(() => dialog(page).locator('.dialog-text').textContent()).toBe('正在检查更新…');
    // The check will find an offer, but the user has already closed the dialog.
    await fake(page, (f, st) => {
      f.state.updater = st;
    }, offered);
    await dialog(page).getByRole('button', { name: '关闭' }).first().click();
    await expect.poll(() => dialog(page).count()).toBe(0);
    await page.waitForTimeout(700);
    expect(await calls(page, 'check_for_updates')).toHaveLength(1);
    expect(await dialog(page).count()).toBe(0);
    expect(await page.getByRole('button', { name: '设置', exact: true }).count()).toBe(1);
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe('dialogs in the smallest window and on other platforms', () => {
  const shop = project(61, 'shop', { launcher: 'mvn' });
  const full = config(shop.id, 'c'.padEnd(32, '6'), '全部', {
    isDefault: true,
    readyMode: 'http',
    envVars: Array.from({ length: 8 }, (_, i) => ({ key: 'K' + i, value: '', secret: true, hasSecret: true })),
  });

  it('keeps the editor and the settings inside a 960×640 window, scrolling the body', async () => {
    const { page, context } = await openPage(s, { projects: [shop], configs: { [shop.id]: [full] } }, { width: 960, height: 640 });
    await button(page, '启动配置').click();
    const box = await dialog(page).boundingBox();
    expect(box).not.toBeNull();
    expect(box!.x).toBeGreaterThanOrEqual(24);
    expect(box!.y).toBeGreaterThanOrEqual(24);
    expect(box!.x + box!.width).toBeLessThanOrEqual(960 - 24);
    expect(box!.y + box!.height).toBeLessThanOrEqual(640 - 24);
    const body = await dialog(page).locator('.dialog-body').evaluate((el) => ({ scroll: el.scrollHeight, client: el.clientHeight, wide: el.scrollWidth > el.clientWidth }));
    expect(body.scroll).toBeGreaterThan(body.client);
    expect(body.wide).toBe(false);
    expect(await inDialog(page, '保存配置').isVisible()).toBe(true);
    await shot(page, 'editor-960x640');
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: '设置', exact: true }).click();
    const settingsBox = await dialog(page).boundingBox();
    expect(settingsBox!.width).toBe(480);
    expect(settingsBox!.y + settingsBox!.height).toBeLessThanOrEqual(640 - 24);
    await context.close();
  });

  it.each([
    ['MacIntel', '已保存在钥匙串，留空则不修改', '/Library/Java/JavaVirtualMachines/.../Contents/Home'],
    ['Win32', '已保存在凭据管理器，留空则不修改', 'C:\\Program Files\\Java\\jdk-21'],
  ])('names the secret store and paths of %s', async (platform, placeholder, jdk) => {
    const { page, context } = await openPage(s, { projects: [shop], configs: { [shop.id]: [full] } }, { platform });
    await button(page, '启动配置').click();
    expect(await dialog(page).locator('.env-value').first().getAttribute('placeholder')).toBe(placeholder);
    expect(await dialog(page).getByRole('textbox', { name: 'JDK 路径', exact: true }).getAttribute('placeholder')).toBe(jdk);
    await context.close();
  });
});
