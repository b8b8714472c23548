// Where a floating menu goes against its anchor.

export interface Rect {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

const MARGIN = 8;
const GAP = 4;

// Under the anchor, right edges aligned; above it when it would end too
// close to the window's bottom; never closer than 8 px to the top or left.
export function placeMenu(
  anchor: Rect,
  menu: { width: number; height: number },
  viewport: { width: number; height: number },
): { top: number; left: number } {
  let top = anchor.bottom + GAP;
  if (top + menu.height > viewport.height - MARGIN) top = Math.max(MARGIN, anchor.top - GAP - menu.height);
  const left = Math.max(MARGIN, anchor.right - menu.width);
  return { top, left };
}
