// How long the page takes to show one pass of the refresh loop: 30 projects
// with 800 lines each in the merged view, and one project's 800 lines. Three
// figures per pass: "render", from the page's "quorvane:logs" mark (all
// answers decoded) to the log view's DOM having changed (render, commit and
// the scroll work before paint); "pass", from the host's last log answer,
// which adds decoding the JSON text of every answer; and "longest block",
// the longest time the page's thread was busy in one go while rendering,
// which is what drops frames. They are printed, not asserted: the goal (one
// frame, 16 ms) is watched by a person, since a shared machine's timing is
// no test verdict. With QV_PERF_PROFILE set to a file name, the merged
// view's passes are also recorded as a CPU profile there (open it in
// Chromium's developer tools); build with --minify false to read the names.

import fs from 'node:fs';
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

const projects = Array.from({ length: 30 }, (_, i) => project(i + 1, `svc-${String(i + 1).padStart(2, '0')}`, {}, 'running'));
const seed = {
  projects,
  logs: Object.fromEntries(
    projects.map((p, i) => [
      p.id,
      lines(800).map((l) => ({ ...l, ts: `2026-05-06 07:${String(Math.floor(l.seq / 60) % 60).padStart(2, '0')}:${String(l.seq % 60).padStart(2, '0')}.${String(i).padStart(3, '0')}`, text: `request ${l.seq} served in ${l.seq % 97} ms by ${p.name}` })),
    ]),
  ),
};

async function measure(page: import('playwright-core').Page, passes: number, ids: string[]): Promise<[number, number, number][]> {
  await page.evaluate(() => {
    const w = window as any;
    w.__perf = [];
    // The longest stretch the page's thread was busy: a message loop notes
    // the gaps between its turns. A gap over 16 ms is a dropped frame.
    w.__gaps = [];
    const ch = new MessageChannel();
    let last = performance.now();
    ch.port1.onmessage = () => {
      const now = performance.now();
      w.__gaps.push([last, now]);
      if (w.__gaps.length > 20000) w.__gaps.splice(0, 10000);
      last = now;
      ch.port2.postMessage(0);
    };
    ch.port2.postMessage(0);
    const view = document.querySelector('.log-view')!;
    new MutationObserver(() => {
      const now = performance.now();
      const last = [...w.__fake.trace].reverse().find((t: { cmd: string }) => t.cmd === 'get_logs');
      const mark = performance.getEntriesByName('quorvane:logs').at(-1);
      if (last && mark && !w.__perfSeen?.has(last)) {
        (w.__perfSeen ??= new Set()).add(last);
        const from = mark.startTime;
        // Wait for the turn after this commit so its own gap is counted too.
        setTimeout(() => {
          // Stretches that began after the mark: the one holding the mark
          // also holds the fake host making its answers, which the window's
          // host does on its own threads.
          const gaps = w.__gaps.filter(([a]: number[]) => a >= from && a <= now + 1).map(([a, b]: number[]) => b - a);
          w.__perf.push([now - from, now - last.t, Math.max(0, ...gaps)]);
        }, 20);
      }
    }).observe(view, { childList: true, subtree: true, characterData: true });
  });
  for (let i = 0; i < passes; i++) {
    await withFake(page, (f, list) => list.forEach((id: string) => f.append(id, 5, { text: 'fresh' })), ids);
    await page.waitForFunction((n) => (window as any).__perf.length > n, i, { timeout: 5000 });
  }
  return page.evaluate(() => (window as any).__perf as [number, number, number][]);
}

const stats = (xs: number[]) => {
  const v = [...xs].sort((a, b) => a - b);
  return `median ${v[Math.floor(v.length / 2)].toFixed(1)} ms, max ${v[v.length - 1].toFixed(1)} ms`;
};
const summary = (xs: [number, number, number][]) =>
  `render ${stats(xs.map((x) => x[0]))}; pass ${stats(xs.map((x) => x[1]))}; longest block ${stats(xs.map((x) => x[2]))} (${xs.length} passes)`;

describe('render time of one refresh pass', () => {
  it('merged view, 30 projects x 800 lines', async () => {
    const { page, context } = await openPage(s, seed, { storage: { 'quorvane.selected': projects[0].id } });
    await page.locator('.log-line').first().waitFor();
    await page.getByLabel('合并日志').check();
    await page.locator('.log-view.merged').waitFor();
    await page.waitForTimeout(1000);
    const profile = process.env.QV_PERF_PROFILE;
    const cdp = profile ? await context.newCDPSession(page) : null;
    if (cdp) {
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
      await cdp.send('Profiler.start');
    }
    const times = await measure(page, 10, projects.map((p) => p.id));
    if (cdp && profile) fs.writeFileSync(profile, JSON.stringify((await cdp.send('Profiler.stop')).profile));
    expect(await page.locator('.log-line').count()).toBe(800);
    console.log(`[perf] merged 30x800: ${summary(times)}`);
    await context.close();
  });

  it('one project, 800 lines', async () => {
    const { page, context } = await openPage(s, seed, { storage: { 'quorvane.selected': projects[0].id } });
    await page.locator('[data-log-key$=":800"]').waitFor();
    await page.waitForTimeout(500);
    const times = await measure(page, 10, [projects[0].id]);
    expect(await page.locator('.log-line').count()).toBe(800);
    console.log(`[perf] single 800: ${summary(times)}`);
    await context.close();
  });
});
