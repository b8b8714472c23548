// What the confirmation and group-name dialogs show. The confirmations hold
// ids only and are worked out again from the current lists on every refresh,
// so the removal note follows the project's run state while the dialog is open.

import type { GroupView, ProjectView, RunSnapshot } from '../types';
import { confirmTexts, groupTexts } from '../texts';

export function removeProjectNote(run: RunSnapshot | null | undefined): string {
  if (!run) return '';
  const active = run.status === 'starting' || run.status === 'running' || run.status === 'stopping';
  if (active || (run.status === 'startFailed' && run.alive)) return confirmTexts.noteRunning;
  if (run.status === 'unknown') return confirmTexts.noteUnknown;
  return '';
}

export interface ConfirmContent {
  title: string;
  subtitle: string;
  body: string;
  note: string;
  confirmLabel: string;
}

// null once the group is gone: the dialog is then no longer shown.
export function deleteGroupContent(groups: readonly GroupView[], groupId: string): ConfirmContent | null {
  const g = groups.find((x) => x.id === groupId);
  if (!g) return null;
  return {
    title: confirmTexts.deleteGroupTitle,
    subtitle: g.name,
    body: confirmTexts.deleteGroupBody(g.name),
    note: '',
    confirmLabel: confirmTexts.deleteGroupButton,
  };
}

export function removeProjectContent(projects: readonly ProjectView[], projectId: string): ConfirmContent | null {
  const p = projects.find((x) => x.id === projectId);
  if (!p) return null;
  return {
    title: confirmTexts.removeProjectTitle,
    subtitle: p.path,
    body: confirmTexts.removeProjectBody(p.name),
    note: removeProjectNote(p.run),
    confirmLabel: confirmTexts.removeProjectButton,
  };
}

// The engine trims the name and enforces its limits; the field stops here.
export const groupNameMaxLength = 80;

export type GroupDialogRequest = { mode: 'create'; projectId: string } | { mode: 'rename'; id: string; name: string };

export function groupDialogContent(req: GroupDialogRequest): { title: string; initial: string; confirmLabel: string } {
  return req.mode === 'create'
    ? { title: groupTexts.createTitle, initial: '', confirmLabel: groupTexts.createButton }
    : { title: groupTexts.renameTitle, initial: req.name, confirmLabel: groupTexts.renameButton };
}
