// The update dialog's pure rules: what an updater status offers, when the
// dialog is locked, the remembered dismissal and the progress texts.

import type { UpdaterStatus } from '../types';
import { updateTexts } from '../texts';

export const dismissedKey = 'quorvane.update.dismissed';

// Every field the dialog reads; the union's members each carry a subset.
export interface StatusFields {
  state: UpdaterStatus['state'];
  currentVersion: string;
  version?: string;
  releaseNotes?: string;
  forceUpdate?: boolean;
  percent?: number;
  transferred?: number;
  total?: number;
  message?: string;
}

export function fields(status: UpdaterStatus): StatusFields {
  return status as StatusFields;
}

export function isUpdateOffered(status: UpdaterStatus): boolean {
  return status.state === 'available' || status.state === 'downloading' || status.state === 'downloaded';
}

export function isUpdateForced(status: UpdaterStatus): boolean {
  return isUpdateOffered(status) && fields(status).forceUpdate === true;
}

// "current->offered", or null when nothing is offered or a version is blank.
export function updateDismissKey(status: UpdaterStatus): string | null {
  if (!isUpdateOffered(status)) return null;
  const current = (fields(status).currentVersion ?? '').trim();
  const offered = (fields(status).version ?? '').trim();
  return current && offered ? current + '->' + offered : null;
}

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

// What the main screen's message line says about the status read at start.
// Before any check the status is idle, unless an install failed before this
// start: the updater then reports it once, as an error.
export function startupUpdateNotice(status: UpdaterStatus): string | null {
  if (status.state !== 'error') return null;
  return fields(status).message?.trim() || null;
}
