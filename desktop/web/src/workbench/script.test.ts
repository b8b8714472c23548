import { describe, expect, it } from 'vitest';
import { scriptLabel, scriptTitle } from '../common/format';
import {
  chooseConfigId,
  execLayoutKey,
  execTitle,
  offeredScripts,
  profileOptions,
  profileToSend,
  shownProfile,
} from './script';
import { config, project } from '../../e2e/fixtures';

describe('script labels', () => {
  it.each([
    ['build', '打包', '打包（build）'],
    ['lint', '检查', '检查（lint）'],
    ['test', '测试', '测试（test）'],
    ['typecheck', '类型检查', '类型检查（typecheck）'],
    ['dev', 'dev', 'dev'],
    // Names every plain object answers to are still just script names.
    ['toString', 'toString', 'toString'],
    ['constructor', 'constructor', 'constructor'],
    ['hasOwnProperty', 'hasOwnProperty', 'hasOwnProperty'],
    ['__proto__', '__proto__', '__proto__'],
  ])('%s', (script, label, title) => {
    expect(scriptLabel(script)).toBe(label);
    expect(scriptTitle(script)).toBe(title);
  });
});

describe('launch choices', () => {
  const nodeP = project(1, 'web', { buildType: 'node', scripts: ['dev', '', 'build', 'lint'] });
  const javaP = project(2, 'svc');
  const c = config(javaP.id, 'c1', '本地', { springProfile: 'dev' });

  it('offers a Node project\'s scripts less the configuration\'s own', () => {
    expect(offeredScripts(nodeP, config(nodeP.id, 'n', 'n', { script: 'dev' }))).toEqual(['build', 'lint']);
    expect(offeredScripts(nodeP, null)).toEqual(['dev', 'build', 'lint']);
    expect(offeredScripts(javaP, null)).toEqual([]);
    expect(execTitle([])).toBe('没有其他可执行的脚本');
    expect(execTitle(['build', 'lint', 'e2e'])).toBe('打包、检查、e2e');
  });

  it.each<[string[], { projectId: string; configId: string; value: string } | null, string, string | null]>([
    [['dev', 'test'], null, 'dev', null],
    [['dev', 'test'], { projectId: javaP.id, configId: 'c1', value: 'test' }, 'test', 'test'],
    [['dev', 'test'], { projectId: javaP.id, configId: 'other', value: 'test' }, 'dev', null],
    [['dev'], { projectId: javaP.id, configId: 'c1', value: 'test' }, 'test', null],
  ])('profiles %j with pending %j: shown %s, sent %s', (profiles, pending, shown, sent) => {
    expect(shownProfile(javaP, c, pending)).toBe(shown);
    expect(profileToSend(javaP, c, profiles, pending)).toBe(sent);
  });

  it('appends a shown profile that is not listed', () => {
    expect(profileOptions(['dev'], 'qa')).toEqual(['dev', 'qa']);
    expect(profileOptions(['dev'], ' ')).toEqual(['dev']);
    expect(profileOptions(['dev'], 'dev')).toEqual(['dev']);
  });

  it('keeps the chosen configuration, else the default, else the first', () => {
    const list = [config('p', 'a', 'A'), config('p', 'b', 'B', { isDefault: true })];
    expect(chooseConfigId(list, 'a')).toBe('a');
    expect(chooseConfigId(list, 'gone')).toBe('b');
    expect(chooseConfigId([config('p', 'a', 'A')], '')).toBe('a');
    expect(chooseConfigId([], 'a')).toBe('');
  });
});

describe('script commands are looked up as own keys', () => {
  it.each([
    [['toString', 'dev'], { dev: 'vite' }, 'toString\n\ndev\nvite'],
    [['constructor'], {}, 'constructor\n'],
    [['valueOf'], { valueOf: 'node v.js' }, 'valueOf\nnode v.js'],
  ])('%j', (offered, commands, key) => {
    const p = project(1, 'web', { buildType: 'node', scripts: offered, scriptCommands: commands });
    expect(execLayoutKey(p, offered)).toBe(key);
    expect(execTitle(offered)).toBe(offered.join('、'));
  });
});
