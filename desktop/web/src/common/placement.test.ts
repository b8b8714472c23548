import { describe, expect, it } from 'vitest';
import { placeMenu } from './placement';

describe('menu placement', () => {
  const viewport = { width: 1200, height: 800 };
  const menu = { width: 180, height: 200 };
  it.each([
    ['below the anchor, right edges aligned', { top: 100, bottom: 128, left: 300, right: 328 }, { top: 132, left: 148 }],
    ['above an anchor near the bottom', { top: 752, bottom: 780, left: 300, right: 328 }, { top: 548, left: 148 }],
    ['8 px in at the left edge', { top: 100, bottom: 128, left: 0, right: 28 }, { top: 132, left: 8 }],
    ['never above 8 px', { top: 100, bottom: 128, left: 300, right: 328 }, { top: 8, left: 148 }, 600],
  ] as const)('%s', (_, anchor, want, tall?: number) => {
    expect(placeMenu(anchor, tall ? { width: 180, height: tall } : menu, tall ? { width: 1200, height: 700 } : viewport)).toEqual(want);
  });
});
