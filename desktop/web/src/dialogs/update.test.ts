import { describe, expect, it } from 'vitest';
import type { UpdaterStatus } from '../types';
import {
  byteLine,
  downloadPercent,
  failureMessage,
  formatBytes,
  nextLocked,
  startupUpdateNotice,
  updateDismissKey,
  updateTitle,
} from './update';

const offer = (state: 'available' | 'downloaded', more: Record<string, unknown> = {}) =>
  ({ state, currentVersion: '0.1.1', version: '0.2.0', updatePolicy: 'recommend', forceUpdate: false, ...more }) as UpdaterStatus;
const downloading = (force: boolean) =>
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
const idle = { state: 'idle', currentVersion: '0.1.1' } as UpdaterStatus;
const checking = { state: 'checking', currentVersion: '0.1.1' } as UpdaterStatus;
const latest = { state: 'not-available', currentVersion: '0.1.1' } as UpdaterStatus;
const failed = { state: 'error', currentVersion: '0.1.1', message: '网络异常，无法检查更新，请稍后重试' } as UpdaterStatus;

describe('formatBytes', () => {
  it.each<[number | undefined, string]>([
    [0, '0 B'],
    [-5, '0 B'],
    [NaN, '0 B'],
    [Infinity, '0 B'],
    [undefined, '0 B'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048576, '1.0 MB'],
    [5.5 * 1024 ** 3, '5.5 GB'],
    [2 * 1024 ** 4, '2048.0 GB'],
  ])('%s → %s', (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });

  it('shows the total only when it is known', () => {
    expect(byteLine(1536, 1048576)).toBe('1.5 KB / 1.0 MB');
    expect(byteLine(1536, 0)).toBe('1.5 KB');
  });
});

describe('downloadPercent', () => {
  it.each<[number | undefined, number]>([
    [100.4, 100],
    [-3, 0],
    [49.5, 50],
    [49.4, 49],
    [0.5, 1],
    [250, 100],
    [NaN, 0],
    [undefined, 0],
  ])('%s → %s', (p, shown) => {
    expect(downloadPercent(p)).toBe(shown);
  });
});

describe('updateDismissKey', () => {
  it.each<[string, UpdaterStatus, string | null]>([
    ['an offer', offer('available'), '0.1.1->0.2.0'],
    ['blanks around both versions', offer('downloaded', { currentVersion: ' 0.1.1 ', version: '\t0.2.0 ' }), '0.1.1->0.2.0'],
    ['a download in progress', downloading(false), '0.1.1->0.2.0'],
    ['a blank offered version', offer('available', { version: '  ' }), null],
    ['a blank running version', offer('available', { currentVersion: '' }), null],
    ['nothing offered', latest, null],
    ['an error', failed, null],
  ])('%s', (_, s, key) => {
    expect(updateDismissKey(s)).toBe(key);
  });
});

describe('locking', () => {
  it.each<[string, boolean, UpdaterStatus, boolean]>([
    ['a forced offer locks', false, offer('available', { forceUpdate: true }), true],
    ['a forced download locks', false, downloading(true), true],
    ['an unforced offer unlocks', true, offer('available'), false],
    ['an unforced download result unlocks', true, offer('downloaded'), false],
    ['the latest version unlocks', true, latest, false],
    ['an error keeps the lock', true, failed, true],
    ['a new check keeps the lock', true, checking, true],
    ['an unforced download keeps the lock', true, downloading(false), true],
    ['idle keeps it open', false, idle, false],
    ['an error leaves it open', false, failed, false],
  ])('%s', (_, locked, s, next) => {
    expect(nextLocked(locked, s)).toBe(next);
  });
});

describe('texts of a failure and the title', () => {
  it('takes an error object message, else the action fallback', () => {
    expect(failureMessage(new Error('boom'), '检查更新失败')).toBe('boom');
    expect(failureMessage('plain text from the host', '检查更新失败')).toBe('检查更新失败');
    expect(failureMessage(undefined, '下载更新失败')).toBe('下载更新失败');
  });
  it.each<[boolean, 'auto' | 'manual', string]>([
    [true, 'auto', '需要更新后才能继续使用'],
    [true, 'manual', '需要更新后才能继续使用'],
    [false, 'auto', '发现新版本'],
    [false, 'manual', '检查更新'],
  ])('blocked %s, reason %s', (blocked, reason, title) => {
    expect(updateTitle(blocked, reason)).toBe(title);
  });
});

describe('startupUpdateNotice', () => {
  const unfinished = { state: 'error', currentVersion: '0.1.1', message: '上次更新未完成，详见 update.log' } as UpdaterStatus;
  it.each<[string, UpdaterStatus, string | null]>([
    ['a failed earlier install', unfinished, '上次更新未完成，详见 update.log'],
    ['an error without a message', { state: 'error', currentVersion: '0.1.1', message: ' ' } as UpdaterStatus, null],
    ['idle', idle, null],
    ['an offer', offer('available'), null],
    ['checking', checking, null],
  ])('%s', (_name, status, want) => {
    expect(startupUpdateNotice(status)).toBe(want);
  });
});
