import { describe, expect, it } from 'vitest';
import type { GroupView, ProjectView, RunSnapshot, RunStatus } from '../types';
import { deleteGroupContent, groupDialogContent, removeProjectContent, removeProjectNote } from './confirm';

const running = '该项目正在运行，移除前会先停止进程。';
const unknown = '当前有一条无法确认归属的运行记录，需要先清除记录才能移除。';

function run(status: RunStatus, alive = false): RunSnapshot {
  return {
    projectId: 'p', instanceId: '', configId: '', status, pid: null, alive, startedAt: '', stoppedAt: '',
    exitCode: null, errorMessage: '', uptimeSeconds: 0,
  };
}

describe('removeProjectNote', () => {
  it.each<[RunStatus, boolean, string]>([
    ['starting', true, running],
    ['running', true, running],
    ['stopping', false, running],
    ['startFailed', true, running],
    ['startFailed', false, ''],
    ['unknown', true, unknown],
    ['stopped', false, ''],
    ['idle', false, ''],
  ])('%s (alive %s)', (status, alive, note) => {
    expect(removeProjectNote(run(status, alive))).toBe(note);
  });
});

describe('confirmation contents', () => {
  const project = { id: 'p', name: 'shop', path: '/w/shop', run: run('running', true) } as ProjectView;
  const group = { id: 'g', name: '后端', members: [] } as unknown as GroupView;

  it('removes a project by its name, with its path as subtitle and a live note', () => {
    expect(removeProjectContent([project], 'p')).toEqual({
      title: '移除项目',
      subtitle: '/w/shop',
      body: '确定从列表中移除「shop」？磁盘上的项目目录会保留。',
      note: running,
      confirmLabel: '确认移除',
    });
    expect(removeProjectContent([{ ...project, run: run('stopped') }], 'p')?.note).toBe('');
    expect(removeProjectContent([], 'p')).toBeNull();
  });

  it('deletes a group by its name', () => {
    expect(deleteGroupContent([group], 'g')).toEqual({
      title: '删除分组',
      subtitle: '后端',
      body: '确定删除分组「后端」？组内项目会回到未分组，不会停止，也不会从列表移除。',
      note: '',
      confirmLabel: '删除分组',
    });
    expect(deleteGroupContent([group], 'x')).toBeNull();
  });

  it('names the group dialog by its request', () => {
    expect(groupDialogContent({ mode: 'create', projectId: '' })).toEqual({ title: '新建分组', initial: '', confirmLabel: '创建' });
    expect(groupDialogContent({ mode: 'rename', id: 'g', name: '后端' })).toEqual({
      title: '重命名分组',
      initial: '后端',
      confirmLabel: '保存',
    });
  });
});
