// The entries of the project and group menus.

import { T } from '../texts';
import type { GroupView, ProjectView } from '../types';
import type { Membership } from '../common/status';

export type MenuAction =
  | { kind: 'forget' }
  | { kind: 'autostart'; enabled: boolean }
  | { kind: 'newGroupAndJoin' }
  | { kind: 'join'; groupId: string }
  | { kind: 'leave'; groupId: string }
  | { kind: 'move'; groupId: string; step: -1 | 1 }
  | { kind: 'remove' }
  | { kind: 'restartGroup' }
  | { kind: 'renameGroup' }
  | { kind: 'deleteGroup' };

export type MenuEntry =
  | { sep: true }
  | { sep?: false; label: string; action: MenuAction; mark?: string; checked?: boolean; danger?: boolean; disabled?: boolean };

const SEP: MenuEntry = { sep: true };

export function projectMenu(project: ProjectView, groups: readonly GroupView[], membership: Membership | null): MenuEntry[] {
  const out: MenuEntry[] = [];
  if (project.run?.status === 'unknown') out.push({ label: T.forget, action: { kind: 'forget' } }, SEP);
  out.push({
    label: T.autostartEntry,
    action: { kind: 'autostart', enabled: !project.autostart },
    mark: project.autostart ? T.markOn : T.markOff,
    checked: project.autostart,
  });
  out.push(SEP);
  out.push({ label: T.newGroupAndJoin, action: { kind: 'newGroupAndJoin' } });
  for (const g of groups) {
    if (membership && g.id === membership.group.id) continue;
    out.push({ label: T.joinGroup(g.name), action: { kind: 'join', groupId: g.id } });
  }
  if (membership) {
    const gid = membership.group.id;
    out.push({ label: T.leaveGroup, action: { kind: 'leave', groupId: gid } });
    if (membership.index > 0) out.push({ label: T.moveUp, action: { kind: 'move', groupId: gid, step: -1 } });
    if (membership.index < membership.group.members.length - 1)
      out.push({ label: T.moveDown, action: { kind: 'move', groupId: gid, step: 1 } });
  }
  out.push(SEP);
  out.push({ label: T.remove, action: { kind: 'remove' }, danger: true });
  return out;
}

export function groupMenu(group: GroupView, busy: boolean): MenuEntry[] {
  return [
    { label: T.restart, action: { kind: 'restartGroup' }, disabled: busy || group.members.length === 0 },
    { label: T.rename, action: { kind: 'renameGroup' } },
    SEP,
    { label: T.deleteGroup, action: { kind: 'deleteGroup' }, danger: true },
  ];
}
