// The update dialog's own rules: when it is locked, its title and the
// progress and failure texts. What a status offers is in common/update.ts.

import type { UpdaterStatus } from '../types';
import { updateTexts } from '../texts';
import { isUpdateForced } from '../common/update';

// The lock follows every status, also while the dialog is closed: a forced
// offer sets it, and only an unforced verdict of the updater clears it, so an
// error or a new check after a forced offer keeps the dialog blocked.
export function nextLocked(locked: boolean, status: UpdaterStatus): boolean {
  if (isUpdateForced(status)) return true;
  if (status.state === 'available' || status.state === 'downloaded' || status.state === 'not-available') return false;
  return locked;
}

export function downloadPercent(percent: number | undefined): number {
  const p = typeof percent === 'number' && Number.isFinite(percent) ? percent : 0;
  // Math.round sends halves upward, as the label wants.
  return Math.min(100, Math.max(0, Math.round(p)));
}

const units = ['B', 'KB', 'MB', 'GB'];

export function formatBytes(count: number | undefined): string {
  if (typeof count !== 'number' || !Number.isFinite(count) || count <= 0) return '0 B';
  let value = count;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return (unit === 0 ? value.toFixed(0) : value.toFixed(1)) + ' ' + units[unit];
}

export function byteLine(transferred: number | undefined, total: number | undefined): string {
  return typeof total === 'number' && total > 0
    ? formatBytes(transferred) + ' / ' + formatBytes(total)
    : formatBytes(transferred);
}

// The text of a failed dialog command: an Error's own message, else the
// action's fallback. The bridge rejects with plain strings, so those show the
// fallback here, unlike the main screen's message line.
export function failureMessage(failure: unknown, fallback: string): string {
  return failure instanceof Error && failure.message ? failure.message : fallback;
}

export function updateTitle(blocked: boolean, reason: 'auto' | 'manual'): string {
  if (blocked) return updateTexts.titleBlocked;
  return reason === 'auto' ? updateTexts.titleAuto : updateTexts.titleManual;
}
