import { describe, expect, it } from 'vitest';
import type { CliInstallState, CliInstallStatus } from '../types';
import { cliDetailText, cliInstallAction, cliPathHintText, cliStateLabel } from './cli';

const exportLine = 'export PATH="$HOME/.local/bin:$PATH"';

function status(state: string, more: Partial<CliInstallStatus> = {}): CliInstallStatus {
  return {
    state: state as CliInstallState,
    appVersion: '0.1.1',
    installedVersion: null,
    canInstall: true,
    onPath: true,
    pathChecked: true,
    pathHint: null,
    detail: null,
    ...more,
  };
}

describe('cliStateLabel', () => {
  it.each<[string, CliInstallStatus | null, string, string]>([
    ['no status yet', null, '', '检查中'],
    ['no status after a failure', null, '读取失败', '检查失败'],
    ['missing source', status('missing-source'), '', '未包含命令行'],
    ['not installed', status('not-installed'), '', '未安装'],
    ['conflict', status('conflict'), '', '位置被占用'],
    ['outdated with a version', status('outdated', { installedVersion: '0.1.0' }), '', '版本落后 v0.1.0'],
    ['outdated without one', status('outdated'), '', '版本落后'],
    ['mismatch with a version', status('mismatch', { installedVersion: '0.2.0' }), '', '版本不一致 v0.2.0'],
    ['mismatch without one', status('mismatch'), '', '版本不一致'],
    ['installed with a version', status('installed', { installedVersion: '0.1.1' }), '', '已安装 v0.1.1'],
    ['installed without one', status('installed'), '', '已安装'],
    ['a state from a newer host', status('linked-elsewhere'), '', '未知状态'],
    // An install failure keeps the last status deciding the label.
    ['a status with an error', status('not-installed'), '无法安装命令行：x', '未安装'],
  ])('%s', (_, s, error, label) => {
    expect(cliStateLabel(s, error)).toBe(label);
  });
});

describe('cliInstallAction', () => {
  it.each<[string, CliInstallStatus | null, boolean, string, [string, boolean, boolean]]>([
    ['installing wins over everything', status('outdated'), true, '', ['正在安装…', false, false]],
    ['outdated, installable', status('outdated'), false, '', ['更新命令行', true, true]],
    ['mismatch, installable', status('mismatch'), false, '', ['更新命令行', true, true]],
    ['installed, installable', status('installed', { installedVersion: '0.1.1' }), false, '', ['重新安装', false, true]],
    ['not installed, installable', status('not-installed'), false, '', ['安装到终端', true, true]],
    ['conflict, installable', status('conflict'), false, '', ['安装到终端', true, true]],
    ['outdated, not installable', status('outdated', { canInstall: false }), false, '', ['更新命令行', false, false]],
    ['mismatch, not installable', status('mismatch', { canInstall: false }), false, '', ['更新命令行', false, false]],
    ['installed, not installable', status('installed', { canInstall: false }), false, '', ['重新安装', false, false]],
    ['missing source', status('missing-source', { canInstall: false }), false, '', ['无法安装', false, false]],
    ['no status after a failure', null, false, '读取失败', ['无法安装', false, false]],
    ['no status yet', null, false, '', ['检查中', false, false]],
  ])('%s', (_, s, installing, error, [label, primary, enabled]) => {
    expect(cliInstallAction(s, installing, error)).toEqual({ label, primary, enabled });
  });
});

describe('cliPathHintText', () => {
  it.each<[string, CliInstallStatus | null, string]>([
    ['no status', null, ''],
    ['on the PATH', status('installed', { onPath: true, pathHint: exportLine }), ''],
    ['no hint', status('installed', { onPath: false, pathHint: null }), ''],
    ['an empty hint', status('installed', { onPath: false, pathHint: '' }), ''],
    [
      'a shell line, PATH read',
      status('installed', { onPath: false, pathHint: exportLine }),
      '当前终端的 PATH 里没有 ~/.local/bin。把下面这一行加入 shell 配置后重新打开终端。',
    ],
    [
      'a folder, PATH read',
      status('installed', { onPath: false, pathHint: 'C:\\Users\\u\\.local\\bin' }),
      '把下面的目录加入用户 PATH 后重新打开终端。',
    ],
    [
      'a shell line, PATH unknown',
      status('installed', { onPath: false, pathChecked: false, pathHint: exportLine }),
      '未能确认终端 PATH。若 quorvane 找不到，把下面这一行加入 shell 配置后重新打开终端。',
    ],
    [
      'a folder, PATH unknown',
      status('installed', { onPath: false, pathChecked: false, pathHint: '/x/bin' }),
      '未能确认终端 PATH。若 quorvane 找不到，把下面的目录加入用户 PATH 后重新打开终端。',
    ],
  ])('%s', (_, s, text) => {
    expect(cliPathHintText(s)).toBe(text);
  });
});

describe('cliDetailText', () => {
  const offPath = { onPath: false, pathChecked: true, pathHint: exportLine };
  it.each<[string, CliInstallStatus | null, string, string]>([
    ['the error first', status('installed', { detail: '安装位置已有其他文件，没有覆盖。' }), '无法安装命令行：x', '无法安装命令行：x'],
    ['while checking', null, '', '正在检查命令行…'],
    ['the installer detail', status('conflict', { detail: '安装位置已有其他文件，没有覆盖。' }), '', '安装位置已有其他文件，没有覆盖。'],
    ['not installed', status('not-installed'), '', '安装后可在终端使用 quorvane。它通过本机接口操作已经打开的 Quorvane。'],
    [
      'outdated and off the PATH',
      status('outdated', { installedVersion: '0.1.0', ...offPath }),
      '',
      '已安装 v0.1.0，当前应用是 v0.1.1。更新后与这一版配套。当前终端的 PATH 里没有 ~/.local/bin。把下面这一行加入 shell 配置后重新打开终端。',
    ],
    ['outdated without a version', status('outdated'), '', '已安装 v，当前应用是 v0.1.1。更新后与这一版配套。'],
    ['mismatch on the PATH', status('mismatch', { installedVersion: '0.2.0' }), '', '已安装 v0.2.0，当前应用是 v0.1.1。'],
    [
      'mismatch, PATH unknown',
      status('mismatch', { installedVersion: '0.2.0', ...offPath, pathChecked: false }),
      '',
      '已安装 v0.2.0，当前应用是 v0.1.1。未能确认终端 PATH。若 quorvane 找不到，把下面这一行加入 shell 配置后重新打开终端。',
    ],
    ['installed on the PATH', status('installed', { installedVersion: '0.1.1' }), '', '已安装。新开一个终端后可使用 quorvane，桌面应用需要保持打开。'],
    [
      'installed off the PATH',
      status('installed', { installedVersion: '0.1.1', ...offPath }),
      '',
      '已安装。当前终端的 PATH 里没有 ~/.local/bin。把下面这一行加入 shell 配置后重新打开终端。',
    ],
  ])('%s', (_, s, error, text) => {
    expect(cliDetailText(s, error)).toBe(text);
  });
});
