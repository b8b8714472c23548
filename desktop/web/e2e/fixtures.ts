// Small builders of the records the fake host serves.

import type { GroupView, LogLine, ProjectView, RunConfig, RunSnapshot, RunStatus, UpdaterStatus } from '../src/types';
import { newRunConfigDraft } from '../src/dialogs/runConfig';

export function pid(n: number): string {
  return n.toString(16).padStart(32, '0');
}

export function snapshot(projectId: string, status: RunStatus = 'idle', extra: Partial<RunSnapshot> = {}): RunSnapshot {
  const active = status === 'running' || status === 'starting' || status === 'stopping';
  return {
    projectId,
    instanceId: status === 'idle' ? '' : 'inst-' + projectId.slice(-4),
    configId: '',
    status,
    pid: active ? 4242 : null,
    alive: active,
    startedAt: status === 'idle' ? '' : '2026-05-06 07:00:00.000',
    stoppedAt: '',
    exitCode: null,
    errorMessage: '',
    uptimeSeconds: status === 'running' ? 3725 : 0,
    ...extra,
  };
}

export function project(n: number, name: string, extra: Partial<ProjectView> = {}, status: RunStatus = 'idle'): ProjectView {
  const id = pid(n);
  return {
    id,
    name,
    path: `/home/dev/src/${name}`,
    buildType: 'maven',
    springBoot: false,
    launcher: '',
    scripts: [],
    scriptCommands: {},
    packageScripts: [],
    createdAt: '2026-05-01 10:00:00',
    lastUsedAt: '2026-05-06 07:00:00',
    autostart: false,
    run: snapshot(id, status),
    ...extra,
  };
}

export function config(projectId: string, id: string, name: string, extra: Partial<RunConfig> = {}): RunConfig {
  return { ...newRunConfigDraft(projectId), id, name, ...extra };
}

export function group(n: number, name: string, members: ProjectView[]): GroupView {
  return {
    id: 'g'.padEnd(31, '0') + n.toString(16),
    name,
    sortOrder: n,
    createdAt: '2026-05-01 10:00:00',
    members: members.map((p, i) => ({ projectId: p.id, name: p.name, configId: '', configName: '', sortOrder: i })),
  };
}

export function lines(n: number, opts: { from?: number; ts?: string; text?: string; level?: string; stream?: string } = {}): LogLine[] {
  const from = opts.from ?? 1;
  return Array.from({ length: n }, (_, i) => ({
    seq: from + i,
    ts: opts.ts ?? `2026-05-06 07:${String(Math.floor((from + i) / 60) % 60).padStart(2, '0')}:${String((from + i) % 60).padStart(2, '0')}.000`,
    stream: opts.stream ?? 'stdout',
    level: opts.level ?? 'INFO',
    text: `${opts.text ?? 'line'} ${from + i}`,
  }));
}

// Updater statuses of a running 0.1.1, the offers being of 0.2.0.
export const offerStatus = (state: 'available' | 'downloaded', more: Record<string, unknown> = {}) =>
  ({ state, currentVersion: '0.1.1', version: '0.2.0', updatePolicy: 'recommend', forceUpdate: false, ...more }) as UpdaterStatus;
export const downloadingStatus = (force: boolean) =>
  ({
    state: 'downloading',
    currentVersion: '0.1.1',
    version: '0.2.0',
    percent: 10,
    transferred: 1,
    total: 10,
    updatePolicy: force ? 'force' : 'recommend',
    forceUpdate: force,
  }) as UpdaterStatus;
export const statuses = {
  idle: { state: 'idle', currentVersion: '0.1.1' } as UpdaterStatus,
  checking: { state: 'checking', currentVersion: '0.1.1' } as UpdaterStatus,
  latest: { state: 'not-available', currentVersion: '0.1.1' } as UpdaterStatus,
  failed: { state: 'error', currentVersion: '0.1.1', message: '网络异常，无法检查更新，请稍后重试' } as UpdaterStatus,
};
