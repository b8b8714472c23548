// The entries of a project or group menu, drawn as the popover menu's items.

import type { MenuEntry } from './menus';

export function MenuEntries({ entries, onChoose }: { entries: MenuEntry[]; onChoose: (entry: MenuEntry) => void }) {
  return (
    <>
      {entries.map((e, i) =>
        e.sep ? (
          <div key={i} className="menu-sep" role="separator" />
        ) : (
          <button
            key={i}
            type="button"
            role={e.checked === undefined ? 'menuitem' : 'menuitemcheckbox'}
            aria-checked={e.checked === undefined ? undefined : e.checked}
            className={e.danger ? 'danger' : undefined}
            disabled={e.disabled}
            onClick={() => onChoose(e)}
          >
            <span className="menu-label">{e.label}</span>
            {e.mark !== undefined && <span className={'menu-mark' + (e.checked ? ' on' : '')}>{e.mark}</span>}
          </button>
        ),
      )}
    </>
  );
}
