// The dialogs driven through the built page in Chromium against the fake
// host: the commands and arguments they send, what they show, and when they
// refuse to close. Screenshots of each dialog go to QV_SHOTS when it is set.

import fs from 'node:fs';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { config, group, project } from './fixtures';
import { calls, openPage, startSession, type Session } from './harness';
import type { RunConfig } from '../src/types';

let s: Session;
beforeAll(async () => {
  s = await startSession();
});
afterAll(async () => {
  await s?.close();
});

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
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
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
});
