import { describe, expect, it } from 'vitest';
import type { UpdaterStatus } from '../types';
import { startupUpdateNotice, updateDismissKey } from './update';
import { downloadingStatus as downloading, offerStatus as offer, statuses } from '../../e2e/fixtures';

const { idle, checking, latest, failed } = statuses;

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
