// What the log view keeps without drawing, shared with the main screen's
// operations that move it (a selection, the "自动滚动" check, a script run).

import type { MutableRefObject, RefObject } from 'react';

// The view's scroll memory: the anchor line, the position the page itself
// scrolled to, and the last position seen.
export interface ScrollMemory {
  anchor: { key: string; offset: number } | null;
  expected: number | null;
  last: number | null;
}

export const freshScroll = (): ScrollMemory => ({ anchor: null, expected: null, last: null });

// `following`: the view sticks to its bottom (the "自动滚动" check is
// `follow`, which a reader's scroll turns off and on); its scroll memory;
// the element itself.
export interface ScrollKeeping {
  followingRef: MutableRefObject<boolean>;
  scrollRef: MutableRefObject<ScrollMemory>;
  logViewRef: RefObject<HTMLDivElement | null>;
}
