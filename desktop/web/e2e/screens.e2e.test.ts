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
