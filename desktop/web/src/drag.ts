import { cmd } from './bridge';

const INTERACTIVE =
  "button, a, input, textarea, select, label, summary, [contenteditable]:not([contenteditable='false'])," +
  " [role='button'], [role='link'], [role='menuitem'], [role='tab'], [role='checkbox'], [role='radio']," +
  " [role='switch'], [role='option']";

// Presses on the page's own bars move the window, except on controls. It runs
// in the capture phase at the document, so it sees the press before any
// element; a press it takes never reaches React.
export function installDragHandler(doc: Document): void {
  doc.addEventListener(
    'mousedown',
    (e) => {
      if (e.button !== 0 || e.detail !== 1) return;
      const target = e.target;
      if (!(target instanceof Element)) return;
      if (target.closest(INTERACTIVE)) return;
      if (!target.closest('[data-drag-region]')) return;
      e.preventDefault();
      e.stopPropagation();
      cmd.beginWindowDrag().catch(() => {});
    },
    true,
  );
}
