// The log panel: filters, the merged view, copying, clearing across runs,
// and following or holding the place while lines arrive.

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { lines, project } from './fixtures';
import { openPage, startSession, withFake, type Session } from './harness';

let s: Session;
beforeAll(async () => {
  s = await startSession();
});
afterAll(async () => {
  await s?.close();
});

// Waits until the panel shows exactly `want` (the loop reads every 700 ms).
const shows = (page: Page, want: string[]) =>
  page.waitForFunction(
    (w) => JSON.stringify([...document.querySelectorAll('.log-line .log-text')].map((e) => e.textContent)) === JSON.stringify(w),
    want,
    { timeout: 5000 },
  );

describe('filters and the merged view', () => {
  const b = project(1, 'beta', {}, 'running');
  const a = project(2, 'alpha', {}, 'running');
  const ts = '2024-05-06 07:08:09.123';
  const seed = {
    projects: [b, a],
    logs: {
      [b.id]: [
        { seq: 1, ts, stream: 'stdout', level: 'INFO', text: 'text' },
        { seq: 2, ts: '2024-05-06 07:08:10.000', stream: 'stdout', level: 'TRACE', text: 'trace b' },
      ],
      [a.id]: [
        { seq: 1, ts, stream: 'stdout', level: 'INFO', text: 'text' },
        { seq: 2, ts: '2024-05-06 07:08:11.000', stream: 'stderr', level: 'WARN', text: 'warn a' },
        { seq: 3, ts: '2024-05-06 07:08:12.000', stream: 'system', level: 'UNKNOWN', text: 'system a' },
      ],
    },
  };

  it('orders equal stamps by project name, copies with names, and searches names too', async () => {
    const { page, context } = await openPage(s, seed, { storage: { 'quorvane.selected': b.id } });
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await shows(page, ['text', 'trace b']);
    expect(await page.locator('.log-time').first().textContent()).toBe('07:08:09');
    expect(await page.locator('.log-time').first().getAttribute('title')).toBe(ts);
    await page.getByLabel('合并日志').check();
    await shows(page, ['text', 'text', 'trace b', 'warn a', 'system a']);
    expect(await page.locator('.panel-tab').textContent()).toBe('合并日志');
    expect(await page.locator('.log-project').allTextContents()).toEqual(['alpha', 'beta', 'beta', 'alpha', 'alpha']);
    expect(await page.locator('.log-line.current').count()).toBe(2);

    await page.getByLabel('搜索日志').fill('  ALPHA ');
    await shows(page, ['text', 'warn a', 'system a']);
    await page.getByRole('button', { name: '复制' }).click();
    await page.waitForTimeout(100);
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(
      '2024-05-06 07:08:09.123 [alpha] text\n2024-05-06 07:08:11.000 [alpha] warn a\n2024-05-06 07:08:12.000 [alpha] system a',
    );

    await page.getByLabel('搜索日志').fill('');
    await page.getByLabel('日志级别').selectOption('WARN');
    await shows(page, ['warn a']);
    await page.getByLabel('日志级别').selectOption('ALL');
    await page.getByLabel('合并日志').uncheck();
    await shows(page, ['text', 'trace b']);
    await page.getByRole('button', { name: '复制' }).click();
    await page.waitForTimeout(100);
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(
      '2024-05-06 07:08:09.123 text\n2024-05-06 07:08:10.000 trace b',
    );
    await context.close();
  });
});

describe('clearing the display', () => {
  it('hides the cleared lines, shows later ones, and shows a new run from its first line', async () => {
    const p = project(1, 'svc', {}, 'running');
    const { page, context } = await openPage(s, { projects: [p], logs: { [p.id]: lines(5) } }, { storage: { 'quorvane.selected': p.id } });
    await shows(page, ['line 1', 'line 2', 'line 3', 'line 4', 'line 5']);
    await page.getByRole('button', { name: '清空显示' }).click();
    await page.locator('.log-empty', { hasText: '暂无日志' }).waitFor();
    await withFake(page, (f, id) => f.append(id, 1, { text: 'later' }), p.id);
    await shows(page, ['later 6']);
    // A restart: a new instance whose lines count from 1 again.
    await page.getByRole('button', { name: '重启', exact: true }).click();
    await withFake(page, (f, id) => f.append(id, 3, { text: 'new' }), p.id);
    await shows(page, ['started 1', 'started 2', 'started 3', 'new 4', 'new 5', 'new 6']);
    await context.close();
  });

  it('replaces a run\'s lines by a new run with as many lines', async () => {
    const p = project(1, 'svc', {}, 'running');
    const { page, context } = await openPage(
      s,
      { projects: [p], logs: { [p.id]: lines(3, { ts: '2026-05-06 07:00:00.000', text: 'old' }) } },
      { storage: { 'quorvane.selected': p.id } },
    );
    await shows(page, ['old 1', 'old 2', 'old 3']);
    await withFake(page, (f, id) => {
      f.state.logs[id] = [];
      f.append(id, 3, { ts: '2026-05-06 07:05:00.000', text: 'fresh' });
    }, p.id);
    await shows(page, ['fresh 1', 'fresh 2', 'fresh 3']);
    await context.close();
  });
});

describe('following and holding the place', () => {
  const p = project(1, 'svc', {}, 'running');
  const state = (page: Page) =>
    page.evaluate(() => {
      const v = document.querySelector('.log-view') as HTMLElement;
      const top = v.getBoundingClientRect().top;
      const first = [...v.querySelectorAll<HTMLElement>('[data-log-key]')].find((e) => e.getBoundingClientRect().bottom > top + 1);
      return {
        distance: v.scrollHeight - v.scrollTop - v.clientHeight,
        scrollTop: v.scrollTop,
        topKey: first?.dataset.logKey ?? '',
        topOffset: first ? first.getBoundingClientRect().top - top : 0,
        follow: (document.querySelector('.panel-actions label.check:last-of-type input') as HTMLInputElement).checked,
        count: v.querySelectorAll('[data-log-key]').length,
      };
    });
  const followBox = (page: Page) => page.getByLabel('自动滚动');

  it('sticks to the bottom, lets go on a wheel up, holds the top line, and follows again at the bottom', async () => {
    const { page, context } = await openPage(s, { projects: [p], logs: { [p.id]: lines(200) } }, { storage: { 'quorvane.selected': p.id } });
    await page.locator('.log-line').first().waitFor();
    await page.waitForFunction(() => {
      const v = document.querySelector('.log-view') as HTMLElement;
      return v.scrollHeight - v.scrollTop - v.clientHeight <= 1;
    });
    await withFake(page, (f, id) => f.append(id, 20), p.id);
    await page.locator('[data-log-key$=":220"]').waitFor();
    expect((await state(page)).distance).toBeLessThanOrEqual(1);

    const view = (await page.locator('.log-view').boundingBox())!;
    await page.mouse.move(view.x + view.width / 2, view.y + view.height / 2);
    await page.mouse.wheel(0, -600);
    await page.waitForFunction(() => !(document.querySelectorAll('.panel-actions input[type=checkbox]')[0] as HTMLInputElement).checked);
    expect(await followBox(page).isChecked()).toBe(false);
    const held = await state(page);
    expect(held.distance).toBeGreaterThan(8);

    await withFake(page, (f, id) => f.append(id, 30), p.id);
    await page.locator('[data-log-key$=":250"]').waitFor();
    await page.waitForTimeout(100);
    const after = await state(page);
    expect(after.topKey).toBe(held.topKey);
    expect(Math.abs(after.topOffset - held.topOffset)).toBeLessThanOrEqual(1);

    await page.mouse.wheel(0, 100_000);
    await expect.poll(() => followBox(page).isChecked()).toBe(true);
    await withFake(page, (f, id) => f.append(id, 10), p.id);
    await page.locator('[data-log-key$=":260"]').waitFor();
    await page.waitForTimeout(100);
    expect((await state(page)).distance).toBeLessThanOrEqual(1);
    await context.close();
  });

  it('holds the top line far up a full view of wrapping lines while old lines drop off the top', async () => {
    // 800 lines, some wrapping, most of them above the reader and out of
    // sight; 150 new lines push as many off the top.
    const long = 'x'.repeat(400);
    const full = lines(800).map((l) => (l.seq % 7 === 0 ? { ...l, text: `${l.text} ${long}` } : l));
    const { page, context } = await openPage(s, { projects: [p], logs: { [p.id]: full } }, { storage: { 'quorvane.selected': p.id } });
    await page.locator('[data-log-key$=":800"]').waitFor();
    const view = (await page.locator('.log-view').boundingBox())!;
    await page.mouse.move(view.x + view.width / 2, view.y + view.height / 2);
    for (let i = 0; i < 5; i++) await page.mouse.wheel(0, -1500);
    await expect.poll(() => followBox(page).isChecked()).toBe(false);
    // Wheel scrolling glides; take the place once it has come to rest.
    let held = await state(page);
    for (let i = 0; i < 20; i++) {
      await page.waitForTimeout(300);
      const now = await state(page);
      if (now.scrollTop === held.scrollTop) break;
      held = now;
    }
    expect(Number(held.topKey.split(':')[1])).toBeGreaterThan(300);

    await withFake(page, (f, id) => f.append(id, 150), p.id);
    await page.locator('[data-log-key$=":950"]').waitFor();
    await page.waitForTimeout(200);
    const after = await state(page);
    expect([after.count, after.topKey]).toEqual([800, held.topKey]);
    expect(Math.abs(after.topOffset - held.topOffset)).toBeLessThanOrEqual(1);
    await context.close();
  });

  it('neither takes new lines nor scrolls while paused', async () => {
    const { page, context } = await openPage(s, { projects: [p], logs: { [p.id]: lines(200) } }, { storage: { 'quorvane.selected': p.id } });
    await page.locator('[data-log-key$=":200"]').waitFor();
    await page.getByRole('button', { name: '暂停显示' }).click();
    expect(await page.getByRole('button', { name: '继续显示' }).getAttribute('aria-pressed')).toBe('true');
    const before = await state(page);
    await withFake(page, (f, id) => f.append(id, 40), p.id);
    await page.waitForTimeout(1600);
    const during = await state(page);
    expect([during.count, during.scrollTop]).toEqual([before.count, before.scrollTop]);
    await page.getByRole('button', { name: '继续显示' }).click();
    await page.locator('[data-log-key$=":240"]').waitFor();
    await page.waitForTimeout(100);
    expect((await state(page)).distance).toBeLessThanOrEqual(1);
    await context.close();
  });
});
