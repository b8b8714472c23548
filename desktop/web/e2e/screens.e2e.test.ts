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
