// What an updater status offers, read by the sidebar, the main screen and
// the update dialog alike: whether an update is offered or forced, the key of
// a remembered dismissal, and the notice shown at start.

import type { UpdaterStatus } from '../types';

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

// What the main screen's message line says about the status read at start.
// Before any check the status is idle, unless an install failed before this
// start: the updater then reports it once, as an error.
export function startupUpdateNotice(status: UpdaterStatus): string | null {
  if (status.state !== 'error') return null;
  return fields(status).message?.trim() || null;
}
