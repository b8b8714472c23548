import { describe, expect, it } from 'vitest';
import type { UpdaterStatus } from '../types';
import { byteLine, downloadPercent, failureMessage, formatBytes, nextLocked, updateTitle } from './update';
import { downloadingStatus as downloading, offerStatus as offer, statuses } from '../../e2e/fixtures';

const { idle, checking, latest, failed } = statuses;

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
