import { describe, expect, it } from 'vitest';
import { canStopOrRestart, groupActionText, groupSummary, isStartable, isStoppable, movedOrder } from './status';
import type { GroupActionResult, GroupMemberOutcome, RunStatus } from '../types';
import { group, pid, project, snapshot } from '../../e2e/fixtures';

describe('group summary', () => {
  it.each<[RunStatus[], string]>([
    [[], '空'],
    [['unknown', 'running'], '未知'],
    [['startFailed', 'running'], '失败'],
    [['stopped', 'idle'], '未运行'],
    [['running', 'running'], '运行中'],
    [['stopping', 'stopped'], '停止中'],
    [['stopping', 'running'], '停止中'],
    [['stopping', 'starting'], '启动中'],
    [['starting', 'stopped'], '启动中'],
    [['starting', 'running'], '启动中'],
    [['running', 'running', 'stopped'], '2/3'],
    [['unknown', 'startFailed'], '未知'],
  ])('%j -> %s', (statuses, text) => expect(groupSummary(statuses)).toBe(text));
});

describe('group action text for group G', () => {
  const result = (members: [string, GroupMemberOutcome, string][]): GroupActionResult => ({
    groupId: 'g',
    name: 'G',
    results: members.map(([name, outcome, message]) => ({ projectId: name, name, outcome, message })),
  });
  it.each<['start' | 'stop' | 'restart', [string, GroupMemberOutcome, string][], string]>([
    ['start', [], '「G」里还没有项目。'],
    ['start', [['A', 'failed', 'm1'], ['C', 'started', ''], ['B', 'failed', 'm2']], 'A：m1；B：m2'],
    ['stop', [['A', 'skipped', ''], ['B', 'skipped', '']], '「G」里的项目都没在运行。'],
    ['start', [['A', 'skipped', '']], '「G」里的项目已在运行。'],
    ['restart', [['A', 'skipped', '']], '「G」里的项目已在运行。'],
    ['start', [['A', 'started', ''], ['B', 'skipped', '']], '已启动「G」。'],
    ['stop', [['A', 'stopped', '']], '已停止「G」。'],
    ['restart', [['A', 'restarted', '']], '已重启「G」。'],
  ])('%s %j -> %s', (kind, members, text) => expect(groupActionText(kind, result(members))).toBe(text));
});

describe('start and stop rules', () => {
  // [status, alive, sidebar startable, sidebar stoppable, workbench stop/restart]
  it.each<[RunStatus, boolean, boolean, boolean, boolean]>([
    ['idle', false, true, false, false],
    ['stopped', false, true, false, false],
    ['starting', true, false, true, true],
    ['running', true, false, true, true],
    ['stopping', true, false, true, false],
    ['startFailed', true, false, true, true],
    ['startFailed', false, true, false, false],
    ['unknown', true, false, false, false],
  ])('%s alive=%s', (status, alive, start, stop, wbStop) => {
    const run = snapshot(pid(1), status, { alive });
    expect([isStartable(run), isStoppable(run), canStopOrRestart(run)]).toEqual([start, stop, wbStop]);
  });
});

describe('moving a member', () => {
  const [p1, p2, p3] = [project(1, 'p1'), project(2, 'p2'), project(3, 'p3')];
  const g = group(1, 'G', [p1, p2, p3]);
  it.each<[string, -1 | 1, string[] | null]>([
    [p2.id, -1, [p2.id, p1.id, p3.id]],
    [p2.id, 1, [p1.id, p3.id, p2.id]],
    [p1.id, -1, null],
    [p3.id, 1, null],
    [pid(9), 1, null],
  ])('%s by %d', (id, step, order) => expect(movedOrder(g, id, step)).toEqual(order));
});
