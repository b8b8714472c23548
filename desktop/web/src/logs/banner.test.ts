import { describe, expect, it } from 'vitest';
import { bannerKind, cancelText, sameScriptRun, scriptRunText } from './banner';
import type { ScriptRun } from '../types';

const run = (over: Partial<ScriptRun> = {}): ScriptRun => ({
  projectId: 'p',
  script: 'build',
  running: false,
  cancelling: false,
  startedAt: 's',
  finishedAt: 'f',
  exitCode: null,
  errorMessage: '',
  ...over,
});

describe('script run text and banner', () => {
  it.each<[Partial<ScriptRun>, string, string]>([
    [{ running: true, cancelling: true }, '正在取消 打包（build）', 'running'],
    [{ running: true }, '正在执行 打包（build）', 'running'],
    [{ errorMessage: '已取消', exitCode: 143 }, '打包（build） 已取消', 'failed'],
    [{ exitCode: 0 }, '打包（build） 已结束，退出码 0', 'ok'],
    [{ exitCode: 2 }, '打包（build） 已结束，退出码 2', 'failed'],
    [{ errorMessage: 'boom' }, '打包（build） boom', 'failed'],
    [{}, '打包（build） 已结束', 'failed'],
  ])('%j', (over, text, kind) => {
    expect(scriptRunText(run(over))).toBe(text);
    expect(bannerKind(run(over))).toBe(kind);
  });

  it.each([
    ['typecheck', false, '取消类型检查'],
    ['deploy-production', false, '取消'],
    ['build', true, '取消中'],
  ])('cancel text of %s', (script, cancelling, text) => expect(cancelText(run({ script, cancelling, running: true }))).toBe(text));

  it('compares runs field by field', () => {
    expect(sameScriptRun(run(), run())).toBe(true);
    expect(sameScriptRun(run(), run({ exitCode: 0 }))).toBe(false);
    expect(sameScriptRun(run(), null)).toBe(false);
    expect(sameScriptRun(null, null)).toBe(true);
  });
});
