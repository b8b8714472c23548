// Run-state rules of the sidebar and the workbench, and the texts that sum
// up a group or a group action.

import { T } from '../texts';
import type { GroupActionResult, GroupView, ProjectView, RunSnapshot, RunStatus } from '../types';

export function isStartable(run: RunSnapshot): boolean {
  return run.status === 'idle' || run.status === 'stopped' || (run.status === 'startFailed' && !run.alive);
}

export function isStoppable(run: RunSnapshot): boolean {
  return (
    run.status === 'starting' ||
    run.status === 'running' ||
    run.status === 'stopping' ||
    (run.status === 'startFailed' && run.alive)
  );
}

// The workbench's stop and restart: not while the run is already stopping.
export function canStopOrRestart(run: RunSnapshot): boolean {
  return run.status === 'starting' || run.status === 'running' || (run.status === 'startFailed' && run.alive);
}

// A member whose project is no longer listed counts as idle.
export function memberStatuses(group: GroupView, projects: readonly ProjectView[]): RunStatus[] {
  return group.members.map((m) => projects.find((p) => p.id === m.projectId)?.run?.status ?? 'idle');
}

const ACTIVE: RunStatus[] = ['running', 'starting', 'stopping'];

export function groupSummary(statuses: readonly RunStatus[]): string {
  if (statuses.length === 0) return T.summaryEmpty;
  if (statuses.includes('unknown')) return T.summaryUnknown;
  if (statuses.includes('startFailed')) return T.summaryFailed;
  const active = statuses.filter((s) => ACTIVE.includes(s)).length;
  if (active === 0) return T.summaryIdle;
  if (statuses.every((s) => s === 'running')) return T.summaryRunning;
  if (statuses.includes('starting')) return T.summaryStarting;
  if (statuses.includes('stopping')) return T.summaryStopping;
  return `${active}/${statuses.length}`;
}

export type GroupActionKind = 'start' | 'stop' | 'restart';

export function groupActionText(kind: GroupActionKind, result: GroupActionResult): string {
  const name = result.name;
  if (result.results.length === 0) return T.groupNoMembers(name);
  const failed = result.results.filter((r) => r.outcome === 'failed');
  if (failed.length > 0) return failed.map((r) => T.failedMember(r.name, r.message)).join(T.listSeparator);
  const acted = result.results.some((r) => r.outcome === 'started' || r.outcome === 'stopped' || r.outcome === 'restarted');
  if (!acted) return kind === 'stop' ? T.groupNothingRunning(name) : T.groupAllRunning(name);
  const verb = kind === 'start' ? T.verbStart : kind === 'stop' ? T.verbStop : T.verbRestart;
  return T.groupDone(verb, name);
}

export interface Membership {
  group: GroupView;
  index: number;
}

// The first group, in list order, that has the project among its members.
export function membershipOf(groups: readonly GroupView[], projectId: string): Membership | null {
  for (const group of groups) {
    const index = group.members.findIndex((m) => m.projectId === projectId);
    if (index >= 0) return { group, index };
  }
  return null;
}

// The whole new member order after moving one project by `step`, or null
// when it is no member or would leave the list.
export function movedOrder(group: GroupView, projectId: string, step: -1 | 1): string[] | null {
  const ids = group.members.map((m) => m.projectId);
  const at = ids.indexOf(projectId);
  const to = at + step;
  if (at < 0 || to < 0 || to >= ids.length) return null;
  ids.splice(at, 1);
  ids.splice(to, 0, projectId);
  return ids;
}
