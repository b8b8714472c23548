// Keys of the web view's local storage, and the reader of the one that
// holds JSON.

export const STORAGE = {
  selected: 'quorvane.selected',
  sidebar: 'quorvane.sidebar',
  groupsCollapsed: 'quorvane.groups.collapsed',
  updateDismissed: 'quorvane.update.dismissed',
} as const;

// Missing, unreadable or not an object: an empty map. Only `true` hides a
// group; any other value counts as expanded.
export function readCollapsedGroups(text: string | null): Record<string, boolean> {
  if (!text) return {};
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return {};
  }
  if (!v || typeof v !== 'object' || Array.isArray(v)) return {};
  const out: Record<string, boolean> = {};
  for (const [k, b] of Object.entries(v)) if (typeof b === 'boolean') out[k] = b;
  return out;
}

// A refused or full storage only loses a preference.

export function readStorage(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStorage(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // A full or refused storage only loses a preference.
  }
}
