// The floating menu of project rows, group heads and the script button. It
// draws into <body>, so no pane clips it, and places itself against its anchor.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import { placeMenu } from './placement';

export interface PopoverMenuProps {
  anchorRef: RefObject<HTMLElement | null>;
  layoutKey: string;
  className?: string;
  onClose: () => void;
  children: ReactNode;
}

export function PopoverMenu({ anchorRef, layoutKey, className, onClose, children }: PopoverMenuProps) {
  const menuRef = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const [pos, setPos] = useState<{ top: number; left: number } | null>(null);
  const anchor = anchorRef.current;

  const place = useCallback(() => {
    const a = anchorRef.current;
    const m = menuRef.current;
    if (!a || !m) return;
    setPos(placeMenu(a.getBoundingClientRect(), { width: m.offsetWidth, height: m.offsetHeight }, {
      width: window.innerWidth,
      height: window.innerHeight,
    }));
  }, [anchorRef]);

  useLayoutEffect(place, [place, layoutKey, anchor]);

  useEffect(() => {
    // Capture listeners on window: the window-drag handler stops presses on
    // the bars at the document, so a bubbling listener would never see them.
    const down = (e: MouseEvent) => {
      const t = e.target as Node | null;
      if (t && (menuRef.current?.contains(t) || anchorRef.current?.contains(t))) return;
      closeRef.current();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopImmediatePropagation();
      closeRef.current();
    };
    const scroll = (e: Event) => {
      const t = e.target;
      const a = anchorRef.current;
      if (a && t instanceof Node && t.contains(a)) closeRef.current();
    };
    window.addEventListener('mousedown', down, true);
    window.addEventListener('keydown', key, true);
    window.addEventListener('resize', place);
    document.addEventListener('scroll', scroll, true);
    return () => {
      window.removeEventListener('mousedown', down, true);
      window.removeEventListener('keydown', key, true);
      window.removeEventListener('resize', place);
      document.removeEventListener('scroll', scroll, true);
    };
  }, [anchorRef, place]);

  return createPortal(
    <div
      id="project-actions-menu"
      role="menu"
      ref={menuRef}
      className={'project-menu' + (className ? ' ' + className : '')}
      style={{ top: pos?.top ?? 0, left: pos?.left ?? 0, visibility: pos ? 'visible' : 'hidden' }}
      onMouseDown={(e) => e.stopPropagation()}
    >
      {children}
    </div>,
    document.body,
  );
}
