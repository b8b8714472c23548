import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openPage, startSession, type Session } from './harness';

let s: Session;
beforeAll(async () => {
  s = await startSession();
});
afterAll(async () => {
  await s?.close();
});

describe('page frame', () => {
  it('loads under the CSP, marks the platform and sets the title', async () => {
    const { page, errors, context } = await openPage(s, { projects: [] });
    await page.waitForSelector('#root > *', { state: 'attached' });
    expect(await page.title()).toBe('Quorvane');
    expect(await page.evaluate(() => document.documentElement.dataset.os)).toBe('linux');
    expect(errors).toEqual([]);
    await context.close();
  });
});
