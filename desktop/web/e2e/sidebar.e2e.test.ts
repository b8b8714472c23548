// The sidebar, its menus, and window dragging from the page's bars.

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { group, lines, project } from './fixtures';
import { calls, openPage, startSession, withFake, type Session } from './harness';

let s: Session;
beforeAll(async () => {
  s = await startSession();
});
afterAll(async () => {
  await s?.close();
});

const p1 = project(1, 'p1', {}, 'running');
const p2 = project(2, 'p2', {}, 'running');
const p3 = project(3, 'p3', {}, 'stopped');
const loose = project(4, 'loose');
const seed = () => ({
  projects: [p1, p2, p3, loose],
  groups: [group(1, 'G1', [p1, p2, p3]), group(2, 'G2', [])],
  logs: { [p1.id]: lines(5) },
});
const open = (extra: object = {}, storage: Record<string, string> = { 'quorvane.selected': p1.id }) =>
  openPage(s, { ...seed(), ...extra }, { storage });
const row = (page: Page, name: string) => page.locator('.project-row', { has: page.locator('.project-name', { hasText: new RegExp(`^${name}$`) }) });
const menuItems = (page: Page) => page.locator('#project-actions-menu').locator('button, .menu-sep').evaluateAll((els) =>
  els.map((e) => (e.classList.contains('menu-sep') ? '—' : (e.querySelector('.menu-label')?.textContent ?? e.textContent))),
);
const dragCalls = async (page: Page) => (await calls(page, 'begin_window_drag')).length;

describe('sidebar lists', () => {
  it('draws groups with summaries, then the ungrouped projects under their label', async () => {
    const { page, context } = await open();
    await page.locator('.group-block').first().waitFor();
    expect(await page.locator('.group-meta').allTextContents()).toEqual(['2/3', '空']);
    expect(await page.locator('.group-toggle').first().getAttribute('title')).toBe('G1，2/3');
    expect(await page.locator('.group-label').textContent()).toBe('未分组');
    expect(await page.locator('.project-row .project-name').allTextContents()).toEqual(['p1', 'p2', 'p3', 'loose']);
    expect(await page.locator('.project-row.nested').count()).toBe(3);
    // One member stopped, two running: both group buttons work; G2 is empty.
    const [g1, g2] = [page.locator('.group-block').nth(0), page.locator('.group-block').nth(1)];
    expect(await g1.getByRole('button', { name: '启动分组' }).isEnabled()).toBe(true);
    expect(await g1.getByRole('button', { name: '停止分组' }).isEnabled()).toBe(true);
    expect(await g2.getByRole('button', { name: '启动分组' }).isEnabled()).toBe(false);
    await g2.getByRole('button', { name: '分组操作' }).click();
    expect(await page.locator('#project-actions-menu').getByRole('menuitem', { name: '重启' }).isDisabled()).toBe(true);
    await context.close();
  });

  it.each([
    [{ projects: [], groups: [] }, '还没有项目。添加一个本地 Java 或 Node 目录。'],
    [{ projects: [], groups: [group(1, 'G', [])] }, '分组里还没有项目。先添加一个本地目录，再从项目菜单加入分组。'],
  ])('shows the empty text %#', async (seedOver, text) => {
    const { page, context } = await open(seedOver);
    expect(await page.locator('.empty').textContent()).toBe(text);
    await context.close();
  });

  it('keeps collapsed groups across a reload and ignores unreadable storage', async () => {
    const g1 = seed().groups[0];
    const { page, context } = await open();
    await page.locator('.group-toggle').first().click();
    expect(await page.evaluate(() => localStorage.getItem('quorvane.groups.collapsed'))).toBe(JSON.stringify({ [g1.id]: true }));
    expect(await page.locator('.project-row.nested').count()).toBe(0);
    await page.reload();
    await page.locator('.group-block').first().waitFor();
    expect(await page.locator('.group-toggle').first().getAttribute('aria-expanded')).toBe('false');
    expect(await page.locator('.project-row.nested').count()).toBe(0);
    for (const bad of ['[1]', 'x', JSON.stringify({ nope: true })]) {
      await page.evaluate((v) => localStorage.setItem('quorvane.groups.collapsed', v), bad);
      await page.reload();
      await page.locator('.group-block').first().waitFor();
      expect(await page.locator('.project-row.nested').count()).toBe(3);
    }
    await context.close();
  });

  it('collapses the sidebar and reveals it again, remembering the choice', async () => {
    const { page, context } = await open();
    await page.getByRole('button', { name: '折叠侧栏' }).click();
    expect(await page.locator('.main-screen').getAttribute('class')).toContain('sidebar-collapsed');
    expect(await page.evaluate(() => localStorage.getItem('quorvane.sidebar'))).toBe('collapsed');
    await page.reload();
    await page.getByRole('button', { name: '展开侧栏' }).click();
    expect(await page.locator('.main-screen').getAttribute('class')).not.toContain('sidebar-collapsed');
    expect(await page.evaluate(() => localStorage.getItem('quorvane.sidebar'))).toBe('open');
    await context.close();
  });
});

describe('project and group menus', () => {
  it('offers the entries of a middle member and moves it up with the whole new order', async () => {
    const { page, context } = await open();
    await row(page, 'p2').hover();
    await row(page, 'p2').getByRole('button', { name: '更多' }).click();
    expect(await menuItems(page)).toEqual(['开机自启', '—', '新建分组并加入', '加入「G2」', '移出分组', '上移', '下移', '—', '移除']);
    expect(await page.locator('#project-actions-menu .menu-mark').textContent()).toBe('关');
    expect(await row(page, 'p2').getByRole('button', { name: '更多' }).getAttribute('aria-controls')).toBe('project-actions-menu');
    await page.getByRole('menuitem', { name: '上移' }).click();
    await page.locator('#project-actions-menu').waitFor({ state: 'detached' });
    const g1 = seed().groups[0];
    expect((await calls(page, 'reorder_group_members')).map((c) => c.args)).toEqual([
      { groupId: g1.id, projectIds: [p2.id, p1.id, p3.id] },
    ]);
    expect(await page.locator('.project-row.nested .project-name').allTextContents()).toEqual(['p2', 'p1', 'p3']);
    await context.close();
  });

  it('joins another group and reports a group action', async () => {
    const { page, context } = await open();
    await row(page, 'loose').hover();
    await row(page, 'loose').getByRole('button', { name: '更多' }).click();
    await page.getByRole('menuitem', { name: '加入「G1」' }).click();
    const g1 = seed().groups[0];
    await page.locator('.project-row.nested', { hasText: 'loose' }).waitFor();
    expect((await calls(page, 'add_group_member')).map((c) => c.args)).toEqual([{ groupId: g1.id, projectId: loose.id, configId: null }]);
    await page.locator('.group-block').first().getByRole('button', { name: '停止分组' }).click();
    await page.locator('.problem.info', { hasText: '已停止「G1」。' }).waitFor();
    expect((await calls(page, 'stop_group')).map((c) => c.args)).toEqual([{ groupId: g1.id }]);
    await context.close();
  });

  it('switches autostart from the menu with the text for the login item', async () => {
    const { page, context } = await open({ loginItem: false });
    await row(page, 'p1').hover();
    await row(page, 'p1').getByRole('button', { name: '更多' }).click();
    await page.getByRole('menuitemcheckbox', { name: /开机自启/ }).click();
    await page.locator('.problem.info').waitFor();
    expect(await page.locator('.problem.info').textContent()).toBe(
      '已开启「p1」的开机自启。请在设置中打开「登录后启动 Quorvane」，下次登录才会自动运行。',
    );
    expect((await calls(page, 'set_project_autostart')).map((c) => c.args)).toEqual([{ projectId: p1.id, enabled: true }]);
    await context.close();
  });

  it('closes on Escape, on an outside press, and places itself above a button near the bottom', async () => {
    const { page, context } = await open({}, { 'quorvane.selected': p1.id });
    await page.setViewportSize({ width: 1000, height: 330 });
    const more = row(page, 'loose').getByRole('button', { name: '更多' });
    await row(page, 'loose').hover();
    await more.click();
    const menu = page.locator('#project-actions-menu');
    await menu.waitFor();
    const [m, a] = [await menu.boundingBox(), await more.boundingBox()];
    expect(m!.y + m!.height).toBeLessThanOrEqual(a!.y - 4 + 0.5);
    expect(m!.y).toBeGreaterThanOrEqual(8);
    expect(Math.abs(m!.x + m!.width - (a!.x + a!.width))).toBeLessThan(1);
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    await page.setViewportSize({ width: 1200, height: 800 });
    await row(page, 'p1').hover();
    await row(page, 'p1').getByRole('button', { name: '更多' }).click();
    await menu.waitFor();
    await page.locator('.log-line').first().click();
    await menu.waitFor({ state: 'detached' });
    await context.close();
  });
});

describe('window dragging from the page', () => {
  it('drags from the bars but never from controls, second presses or other buttons', async () => {
    const { page, context } = await open();
    await page.locator('.log-line').first().waitFor();
    const heading = page.locator('.titlebar h2');
    const box = (await heading.boundingBox())!;
    const [x, y] = [box.x + 5, box.y + box.height / 2];

    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.up();
    expect(await dragCalls(page)).toBe(1);
    expect((await calls(page, 'begin_window_drag'))[0].args).toEqual({});

    // A double-click sends one call: the second press has detail 2.
    await page.waitForTimeout(600);
    await page.mouse.dblclick(x, y);
    expect(await dragCalls(page)).toBe(2);

    await page.mouse.click(x, y, { button: 'right' });
    await page.locator('.log-line').first().click();
    expect(await dragCalls(page)).toBe(2);

    await page.getByRole('button', { name: '启动配置' }).click();
    expect(await dragCalls(page)).toBe(2);
    await page.locator('.dialog').waitFor();
    await context.close();
  });

  it('closes an open menu and still drags on a press on the title', async () => {
    const { page, context } = await open();
    await row(page, 'p1').hover();
    await row(page, 'p1').getByRole('button', { name: '更多' }).click();
    await page.locator('#project-actions-menu').waitFor();
    await page.locator('.titlebar h2').click();
    await page.locator('#project-actions-menu').waitFor({ state: 'detached' });
    expect(await dragCalls(page)).toBe(1);
    await context.close();
  });

  it.each([
    ['Linux x86_64', 'linux', '12px'],
    ['MacIntel', 'mac', '78px'],
    ['Win32', 'windows', '12px'],
  ])('marks %s as %s with a traffic pad of %s', async (platform, mark, pad) => {
    const { page, context } = await openPage(s, seed(), { platform });
    await page.locator('.sidebar').waitFor();
    expect(await page.evaluate(() => document.documentElement.dataset.os)).toBe(mark);
    expect(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--traffic-pad').trim())).toBe(pad);
    await context.close();
  });
});

describe('bridge failures', () => {
  it('shows a failed command as its plain text and a failed product link too', async () => {
    const { page, context } = await open({ failures: { open_site: '无法打开这个地址' } });
    await page.getByRole('button', { name: 'Quorvane', exact: true }).click();
    await page.locator('.problem.info', { hasText: '无法打开这个地址' }).waitFor();
    const site = await calls(page, 'open_site');
    expect(site).toHaveLength(1);
    expect(Object.keys(site[0].args)).toEqual(['url']);
    await withFake(page, (f) => (f.failures.stop_project = '停止失败：进程不响应'));
    await page.getByRole('button', { name: '停止', exact: true }).click();
    await page.locator('.problem.info', { hasText: '停止失败：进程不响应' }).waitFor();
    await context.close();
  });
});
