// Layout at the window's smallest size, and screenshots of the main screen
// (written to $QV_SCREENSHOT_DIR when set, for a person to look at).

import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { demoSeed } from './demo';
import { openPage, startSession, type Session } from './harness';

let s: Session;
beforeAll(async () => {
  s = await startSession();
});
afterAll(async () => {
  await s?.close();
});

const shots = process.env.QV_SCREENSHOT_DIR;

describe('main screen layout', () => {
  it.each([
    [1200, 800],
    [960, 640],
  ])('at %dx%d nothing overflows the window', async (width, height) => {
    const seed = demoSeed();
    const { page, context, errors } = await openPage(s, seed, {
      width,
      height,
      storage: { 'quorvane.selected': seed.projects[0].id },
    });
    await page.locator('.log-line').first().waitFor();
    const overflow = await page.evaluate(() => {
      const out: string[] = [];
      const w = window.innerWidth;
      for (const sel of ['.toolbar', '.titlebar', '.panel-header', '.statusbar', '.sidebar', '.log-view']) {
        const el = document.querySelector(sel) as HTMLElement | null;
        if (!el) continue;
        const r = el.getBoundingClientRect();
        if (r.right > w + 0.5 || el.scrollWidth > el.clientWidth + 1) out.push(sel);
      }
      return { out, doc: document.documentElement.scrollWidth <= w };
    });
    expect(overflow).toEqual({ out: [], doc: true });
    if (shots) {
      fs.mkdirSync(shots, { recursive: true });
      await page.screenshot({ path: path.join(shots, `main-${width}x${height}.png`) });
    }
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe('long names at 960x640', () => {
  const groupName = '跨部门联合交付的订单履约与结算对账核心链路服务分组名称超长示例ABCDEFGHIJKLMNOP'.slice(0, 50);
  const configName = '预发布环境联调配置（订单履约、结算对账、库存同步与消息推送全部打开，连接共享数据库与远程缓存集群）'.padEnd(50, '环').slice(0, 50);

  it.each([
    ['order-service', 20],
    ['order-service', 50],
    ['order-service-with-a-rather-long-name-for-its-folder', 50],
  ])('keeps the heading %s readable beside a %d-character group name', async (name, length) => {
    const seed = demoSeed();
    const p = seed.projects[1];
    p.name = name;
    p.path = '/home/dev/src/' + name + '/' + 'deeply/nested/folder/'.repeat(4);
    seed.groups[0].name = groupName.padEnd(length, 'x').slice(0, length);
    seed.configs[p.id] = [{ ...seed.configs[p.id][0], name: configName }];
    seed.port = 60321;
    const { page, context, errors } = await openPage(s, seed, { width: 960, height: 640, storage: { 'quorvane.selected': p.id } });
    await page.locator('.sb-config').waitFor();
    const m = await page.evaluate(() => {
      const box = (sel: string) => document.querySelector(sel)!.getBoundingClientRect();
      const heading = box('.title-name h2');
      const chip = box('.title-name .kind.group');
      const button = box('.titlebar > button');
      const items = [...document.querySelectorAll<HTMLElement>('.statusbar .sb-item, .statusbar .sb-brand')].map((el) => ({
        text: el.textContent,
        cut: el.scrollWidth > el.clientWidth + 0.5,
        ellipsis: getComputedStyle(el).textOverflow === 'ellipsis',
      }));
      return { heading: heading.width, chipEnd: chip.right, buttonStart: button.left, headingEnd: heading.right, chipStart: chip.left, items };
    });
    expect(m.heading).toBeGreaterThanOrEqual(80);
    expect(m.headingEnd).toBeLessThanOrEqual(m.chipStart);
    expect(m.chipEnd).toBeLessThanOrEqual(m.buttonStart);
    // Only the configuration's name gives way, and it says so with "…".
    expect(m.items.filter((i) => i.cut)).toEqual([{ text: configName, cut: true, ellipsis: true }]);
    expect(m.items.map((i) => i.text)).toContain('127.0.0.1:60321');
    if (shots) {
      fs.mkdirSync(shots, { recursive: true });
      await page.screenshot({ path: path.join(shots, `long-names-${name.length}-${length}.png`) });
    }
    expect(errors).toEqual([]);
    await context.close();
  });

  it('draws the pause button pressed while paused, and the selected row keeps its colour under the pointer', async () => {
    const seed = demoSeed();
    const { page, context } = await openPage(s, seed, { width: 960, height: 640, storage: { 'quorvane.selected': seed.projects[0].id } });
    await page.locator('.log-line').first().waitFor();
    const pause = page.getByRole('button', { name: '暂停显示', exact: true });
    const bg = (sel: string) => page.locator(sel).evaluate((el) => getComputedStyle(el).backgroundColor);
    await page.mouse.move(900, 600);
    const idle = await pause.evaluate((el) => getComputedStyle(el).backgroundColor);
    await pause.click();
    await page.mouse.move(900, 600);
    const resume = page.getByRole('button', { name: '继续显示', exact: true });
    expect(await resume.getAttribute('aria-pressed')).toBe('true');
    const pressed = await resume.evaluate((el) => getComputedStyle(el).backgroundColor);
    expect(pressed).not.toBe(idle);
    await resume.hover();
    expect(await resume.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe(pressed);

    const active = '.project-row.active .project';
    const still = await bg(active);
    await page.locator(active).hover();
    expect(await bg(active)).toBe(still);
    await page.locator('.project-row:not(.active) .project').first().hover();
    expect(await bg('.project-row:not(.active):hover .project')).not.toBe(still);
    await context.close();
  });
});

describe.skipIf(!shots)('screenshots for a person to look at', () => {
  const shot = (page: import('playwright-core').Page, name: string) => page.screenshot({ path: path.join(shots!, name + '.png') });

  it('merged logs, a project menu, a Node action, the blank screen and a collapsed sidebar', async () => {
    fs.mkdirSync(shots!, { recursive: true });
    const seed = demoSeed();
    const [gateway, , web] = seed.projects;
    const { page, context } = await openPage(s, seed, { storage: { 'quorvane.selected': gateway.id } });
    await page.locator('.log-line').first().waitFor();
    await page.getByLabel('合并日志').check();
    await page.locator('.log-view.merged .log-project').first().waitFor();
    await shot(page, 'merged');

    await page.getByLabel('合并日志').uncheck();
    const row = page.locator('.project-row', { hasText: 'order-service' });
    await row.hover();
    await row.getByRole('button', { name: '更多' }).click();
    await page.locator('#project-actions-menu').waitFor();
    await shot(page, 'project-menu');
    await page.keyboard.press('Escape');

    await page.locator('.project-row', { hasText: 'admin-web' }).locator('.project').click();
    await page.locator('.toolbar .cmd.menu').click();
    await page.locator('.exec-menu').waitFor();
    await shot(page, 'exec-menu');
    await page.getByRole('menuitem', { name: /^检查/ }).click();
    await page.evaluate((id) => {
      const f = (window as any).__fake;
      f.append(id, 12, { script: true, text: 'eslint: checking src/' });
      f.append(id, 2, { script: true, level: 'WARN', text: 'src/App.tsx: unused variable' });
    }, web.id);
    await page.locator('.action-banner.running').waitFor();
    await page.locator('.log-line .log-text', { hasText: 'unused' }).first().waitFor();
    await shot(page, 'node-action');

    await page.locator('.project-row', { hasText: 'legacy-reports' }).locator('.project').click();
    await page.locator('.problem.error').waitFor();
    await page.getByRole('button', { name: '折叠侧栏' }).click();
    await page.waitForTimeout(400);
    await shot(page, 'collapsed-failed');
    await context.close();

    const empty = await openPage(s, { projects: [] });
    await empty.page.locator('.blank').waitFor();
    await shot(empty.page, 'blank');
    await empty.context.close();
  });
});
