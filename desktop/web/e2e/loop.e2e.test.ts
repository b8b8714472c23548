// Start-up, the selection step and the refresh loop, under a paused clock.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { config, lines, project } from './fixtures';
import { calls, CLOCK_START, openPage, startSession, withFake, type Session } from './harness';

let s: Session;
beforeAll(async () => {
  s = await startSession();
});
afterAll(async () => {
  await s?.close();
});

const A = project(1, 'alpha', {}, 'running');
const B = project(2, 'beta', {}, 'running');
const seed = () => ({
  projects: [A, B],
  configs: { [A.id]: [config(A.id, 'ca', '默认', { isDefault: true })] },
  logs: { [A.id]: lines(3), [B.id]: lines(2, { text: 'beta' }) },
});
const times = async (page: import('playwright-core').Page, cmd: string) =>
  (await calls(page, cmd)).map((c) => c.t - CLOCK_START);
// Lets answers (microtasks) and React's rendering settle without moving the clock.
const settle = (page: import('playwright-core').Page) => page.clock.runFor(0).then(() => page.waitForTimeout(50));

describe('start-up selection', () => {
  it('replaces a stored selection that is no longer listed by the first project', async () => {
    const { page, context } = await openPage(s, seed(), { clock: true, storage: { 'quorvane.selected': 'f'.repeat(32) } });
    await page.locator('.project-row.active').waitFor();
    expect(await page.locator('.project-row.active .project-name').textContent()).toBe('alpha');
    expect(await page.evaluate(() => localStorage.getItem('quorvane.selected'))).toBe(A.id);
    await context.close();
  });

  it('keeps the stored id when there is nothing to select', async () => {
    const { page, context } = await openPage(s, { projects: [] }, { clock: true, storage: { 'quorvane.selected': 'x' } });
    await page.locator('.blank').waitFor();
    await settle(page);
    expect(await page.locator('.project-row.active').count()).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem('quorvane.selected'))).toBe('x');
    await context.close();
  });

  it('does not leave a stale selection failure on screen once the selection has moved', async () => {
    // The stored project is gone: its list_configs fails at once, before the
    // lists (which the host answers late) move the selection on.
    const { page, context } = await openPage(
      s,
      { ...seed(), delays: { list_projects: 100 } },
      { clock: true, storage: { 'quorvane.selected': 'f'.repeat(32) } },
    );
    await settle(page);
    expect(await page.locator('.blank .problem.info').textContent()).toBe('未找到项目');
    await page.clock.runFor(100);
    await page.locator('.project-row.active').waitFor();
    await settle(page);
    expect(await page.locator('.problem.info').count()).toBe(0);
    await context.close();
  });
});

describe('answers in any order', () => {
  it('drops the configurations of a project that is no longer selected', async () => {
    const cfgB = config(B.id, 'cb', '乙配置', { isDefault: true });
    // The first list_configs (for alpha) answers 500 ms late, after beta's.
    const { page, context } = await openPage(
      s,
      { ...seed(), configs: { ...seed().configs, [B.id]: [cfgB] }, delays: { list_configs: [500, 0] } },
      { clock: true, storage: { 'quorvane.selected': A.id } },
    );
    await page.locator('.project-row.active').waitFor();
    await page.locator('.project-row', { hasText: 'beta' }).locator('.project').click();
    await settle(page);
    await page.clock.runFor(500);
    await settle(page);
    expect((await calls(page, 'list_configs')).map((c) => c.args.projectId)).toEqual([A.id, B.id]);
    expect(await page.locator('.launch-picks .config-pick select option').allTextContents()).toEqual(['乙配置（默认）']);
    expect(await page.locator('.statusbar').textContent()).toContain('乙配置');
    await context.close();
  });
});

describe('refresh loop', () => {
  it('runs one pass at once, then one every 700 ms, with exact log queries', async () => {
    const { page, context } = await openPage(s, seed(), { clock: true, storage: { 'quorvane.selected': A.id } });
    await page.locator('.log-line').first().waitFor();
    expect(await times(page, 'list_projects')).toEqual([0, 0]);
    await page.clock.runFor(700);
    await settle(page);
    expect(await times(page, 'list_projects')).toEqual([0, 0, 700]);
    await page.clock.runFor(700);
    await settle(page);
    expect(await times(page, 'list_projects')).toEqual([0, 0, 700, 1400]);
    const logs = await calls(page, 'get_logs');
    expect(logs.map((c) => c.args)).toEqual(
      logs.map(() => ({ projectId: A.id, after: 0, limit: 800, grep: null, level: null })),
    );
    expect(logs).toHaveLength(3);
    await context.close();
  });

  it('restarts with an immediate pass when the selection or the merged view changes', async () => {
    const { page, context } = await openPage(s, seed(), { clock: true, storage: { 'quorvane.selected': A.id } });
    await page.locator('.log-line').first().waitFor();
    await page.clock.runFor(300);
    await page.locator('.project-row', { hasText: 'beta' }).locator('.project').click();
    await settle(page);
    expect(await times(page, 'list_projects')).toEqual([0, 0, 300]);
    expect((await calls(page, 'get_logs')).at(-1)!.args.projectId).toBe(B.id);
    // The old interval is gone: the next pass comes 700 ms after the restart.
    await page.clock.runFor(500);
    await settle(page);
    expect(await times(page, 'list_projects')).toEqual([0, 0, 300]);
    await page.clock.runFor(200);
    await settle(page);
    expect(await times(page, 'list_projects')).toEqual([0, 0, 300, 1000]);

    await page.getByLabel('合并日志').check();
    await settle(page);
    expect(await times(page, 'list_projects')).toEqual([0, 0, 300, 1000, 1000]);
    const merged = (await calls(page, 'get_logs')).slice(-2).map((c) => c.args.projectId).sort();
    expect(merged).toEqual([A.id, B.id].sort());
    await context.close();
  });

  it('stops reading logs while paused, but reads a newly selected project once', async () => {
    const { page, context } = await openPage(s, seed(), { clock: true, storage: { 'quorvane.selected': A.id } });
    await page.locator('.log-line').first().waitFor();
    await page.getByRole('button', { name: '暂停显示' }).click();
    expect(await page.locator('.paused-flag').textContent()).toBe('已暂停');
    const before = (await calls(page, 'get_logs')).length;
    await withFake(page, (f, id) => f.append(id, 5), A.id);
    await page.clock.runFor(2100);
    await settle(page);
    expect((await calls(page, 'get_logs')).length).toBe(before);
    expect(await times(page, 'list_projects')).toEqual([0, 0, 700, 1400, 2100]);
    expect(await page.locator('.log-line').count()).toBe(3);

    await page.locator('.project-row', { hasText: 'beta' }).locator('.project').click();
    await page.clock.runFor(1400);
    await settle(page);
    const forB = (await calls(page, 'get_logs')).filter((c) => c.args.projectId === B.id);
    expect(forB).toHaveLength(1);
    expect(await page.locator('.log-line .log-text').allTextContents()).toEqual(['beta 1', 'beta 2']);
    await context.close();
  });

  it('keeps logs flowing when every pass takes the host 650 ms', async () => {
    const { page, context } = await openPage(
      s,
      { ...seed(), delays: { list_projects: 400, list_groups: 400, get_logs: 250 } },
      { clock: true, storage: { 'quorvane.selected': A.id } },
    );
    await page.clock.runFor(700);
    await settle(page);
    for (let i = 0; i < 4; i++) {
      await withFake(page, (f, id) => f.append(id, 2, { text: 'fresh' }), A.id);
      await page.clock.runFor(700);
      await settle(page);
    }
    await page.clock.runFor(700);
    await settle(page);
    const texts = await page.locator('.log-line .log-text').allTextContents();
    expect(texts.at(-1)).toBe('fresh 11');
    await context.close();
  });
});

describe('login-autostart poll', () => {
  it('shows the errors once the start has ended, joined with a full-width semicolon', async () => {
    const pending = { pending: true, errors: [] };
    const { page, context } = await openPage(
      s,
      { ...seed(), loginResults: [pending, pending, pending, { pending: false, errors: ['a', 'b'] }] },
      { clock: true, storage: { 'quorvane.selected': A.id } },
    );
    await page.locator('.titlebar').waitFor();
    for (let i = 0; i < 3; i++) {
      await page.clock.runFor(300);
      await settle(page);
    }
    expect(await times(page, 'login_autostart_result')).toEqual([0, 300, 600, 900]);
    expect(await page.locator('.problem.info').textContent()).toBe('a；b');
    await context.close();
  });

  it('gives up silently after 60 s of pending answers', async () => {
    const { page, context } = await openPage(
      s,
      { ...seed(), loginResults: [{ pending: true, errors: [] }] },
      { clock: true, storage: { 'quorvane.selected': A.id } },
    );
    await page.locator('.titlebar').waitFor();
    await page.clock.runFor(61_000);
    await settle(page);
    const t = await times(page, 'login_autostart_result');
    expect(t.at(-1)!).toBeLessThan(60_000);
    await page.clock.runFor(5_000);
    await settle(page);
    expect(await times(page, 'login_autostart_result')).toHaveLength(t.length);
    expect(await page.locator('.problem.info').count()).toBe(0);
    await context.close();
  });
});
