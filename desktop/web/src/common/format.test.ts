import { describe, expect, it } from 'vitest';
import { errorText, formatUptime, platformMark, projectColor, projectHash, timeColumn } from './format';

describe('platformMark', () => {
  it.each([
    ['Win32', 'windows'],
    ['MacIntel', 'mac'],
    ['Linux x86_64', 'linux'],
    ['', 'linux'],
    [undefined, 'linux'],
    ['macintel', 'mac'],
    ['WINDOWS', 'windows'],
  ])('%s -> %s', (p, mark) => expect(platformMark(p)).toBe(mark));
});

describe('errorText', () => {
  it.each<[unknown, string]>([
    ['boom', 'boom'],
    [new Error('x'), 'x'],
    [{}, '操作失败'],
    [undefined, '操作失败'],
    [null, '操作失败'],
  ])('%o', (e, text) => expect(errorText(e)).toBe(text));
});

describe('formatUptime', () => {
  it.each([
    [3725, '1小时2分'],
    [125, '2分5秒'],
    [59, '59秒'],
    [3600, '1小时0分'],
    [0, '0秒'],
  ])('%d', (s, text) => expect(formatUptime(s)).toBe(text));
});

describe('time column and project colours', () => {
  it('takes the clock time out of the stamp', () => {
    expect(timeColumn('2024-05-06 07:08:09.123')).toBe('07:08:09');
  });
  it('hashes as an unsigned 32-bit number', () => {
    expect(projectHash('a')).toBe(97);
    expect(projectColor('a')).toBe('#c586c0');
    const long = '0123456789abcdef0123456789abcdef';
    expect(projectHash(long)).toBe(2511650128);
    expect(projectColor(long)).toBe('#ce9178');
  });
});
