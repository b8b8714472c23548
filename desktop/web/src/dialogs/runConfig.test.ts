import { describe, expect, it } from 'vitest';
import type { BuildType, RunConfig } from '../types';
import {
  copyRunConfig,
  newDraftScript,
  newRunConfigDraft,
  nodeScriptChoices,
  nodeScriptNotes,
  overrideNote,
  pickerStart,
  platformTexts,
  readinessChoices,
  shownWorkingDirectory,
  storedWorkingDirectory,
} from './runConfig';
import { editorTexts } from '../texts';

describe('newRunConfigDraft', () => {
  it('holds all 21 keys in the record order, blank but for the readiness mode', () => {
    const d = newRunConfigDraft('p1');
    expect(Object.keys(d)).toEqual([
      'id', 'projectId', 'name', 'javaHome', 'workingDirectory', 'springProfile', 'jvmArgs', 'programArgs',
      'buildArgs', 'envVars', 'isDefault', 'readyMode', 'readyUrl', 'jarPath', 'mavenHome', 'userSettingsFile',
      'userSettingsOverride', 'localRepository', 'localRepositoryOverride', 'script', 'nodePath',
    ]);
    expect(d).toMatchObject({ id: '', projectId: 'p1', readyMode: 'auto', isDefault: false, envVars: [] });
  });

  it('copies rows, so editing the draft leaves the listed configuration alone', () => {
    const listed: RunConfig = { ...newRunConfigDraft('p1'), envVars: [{ key: 'A', value: '', secret: true, hasSecret: true }] };
    const draft = copyRunConfig(listed);
    draft.envVars[0].key = 'B';
    expect(listed.envVars[0].key).toBe('A');
  });
});

describe('"新建" script of a Node project', () => {
  it.each<[BuildType, string[], string]>([
    ['node', ['build', 'dev'], 'dev'],
    ['node', ['build', 'x'], 'build'],
    ['node', [], ''],
    ['maven', ['dev'], ''],
  ])('%s %j → %j', (kind, scripts, script) => {
    expect(newDraftScript(kind, scripts)).toBe(script);
  });
});

describe('platform texts', () => {
  it.each([
    ['linux', '系统密钥环', '/usr/lib/jvm/java-21-openjdk', '/usr/local/apache-maven-3.9.9', '/usr/bin/node'],
    ['mac', '钥匙串', '/Library/Java/JavaVirtualMachines/.../Contents/Home', '/usr/local/apache-maven-3.9.9', '/usr/local/bin/node'],
    ['windows', '凭据管理器', 'C:\\Program Files\\Java\\jdk-21', 'C:\\apache-maven-3.9.9', 'C:\\Program Files\\nodejs\\node.exe'],
  ] as const)('%s', (mark, store, jdk, maven, node) => {
    expect(platformTexts(mark)).toEqual({
      secretStoreLabel: store,
      jdkPathPlaceholder: jdk,
      mavenHomePlaceholder: maven,
      nodePathPlaceholder: node,
    });
  });

  it('names the store in the secret placeholder and note', () => {
    const store = platformTexts('linux').secretStoreLabel;
    expect(editorTexts.envSecretPlaceholder(store)).toBe('已保存在系统密钥环，留空则不修改');
    expect(editorTexts.envSecretNote(store)).toBe('秘密值写入系统密钥环，不会进入数据库和日志。');
    expect(platformTexts('windows').jdkPathPlaceholder.split('\\')).toHaveLength(4);
  });
});

describe('working directory', () => {
  const project = '/p/app';
  it.each([
    ['the project folder', '/p/app', ''],
    ['the project folder with blanks', ' /p/app ', ''],
    ['another folder', '/p/app/sub', '/p/app/sub'],
    ['another folder keeps its blanks', ' /q ', ' /q '],
    ['an empty field', '', ''],
  ])('typing %s', (_, typed, stored) => {
    expect(storedWorkingDirectory(typed, project)).toBe(stored);
  });
  it('shows the project folder while the draft leaves it blank', () => {
    const draft = newRunConfigDraft('p1');
    expect(shownWorkingDirectory(draft, project)).toBe('/p/app');
    expect(shownWorkingDirectory({ ...draft, workingDirectory: '  ' }, project)).toBe('/p/app');
    expect(shownWorkingDirectory({ ...draft, workingDirectory: '/w' }, project)).toBe('/w');
  });
});

describe('Node scripts', () => {
  it.each([
    ['listed script', 'dev', ['build', 'dev'], ['', 'build', 'dev'], []],
    ['unlisted script first', 'serve', ['build', 'dev'], ['', 'serve', 'build', 'dev'], ['当前脚本不在 package.json 的 scripts 中。']],
    ['no scripts at all', '', [], [''], ['package.json 里没有可运行的脚本。']],
    [
      'both notes',
      'serve',
      [],
      ['', 'serve'],
      ['package.json 里没有可运行的脚本。', '当前脚本不在 package.json 的 scripts 中。'],
    ],
  ])('%s', (_, script, scripts, values, notes) => {
    const choices = nodeScriptChoices(script, scripts);
    expect(choices.map((c) => c.value)).toEqual(values);
    expect(choices[0].label).toBe('选择脚本');
    expect(nodeScriptNotes(script, scripts)).toEqual(notes);
  });
});

describe('readiness choices', () => {
  it.each<[BuildType, string, string[]]>([
    ['maven', 'auto', ['自动', 'Spring 启动日志', '进程仍在运行', '本机健康检查']],
    ['jar', 'http', ['自动', 'Spring 启动日志', '进程仍在运行', '本机健康检查']],
    ['node', 'auto', ['自动', '进程仍在运行', '本机健康检查']],
    ['node', 'spring-log', ['自动', 'Spring 启动日志', '进程仍在运行', '本机健康检查']],
  ])('%s holding %s', (kind, mode, labels) => {
    expect(readinessChoices(kind, mode).map((c) => c.label)).toEqual(labels);
  });
});

describe('small rules', () => {
  it.each([
    ['filled, box clear', '/m/settings.xml', false, '未勾选覆盖，启动时不会使用该文件'],
    ['blank, box clear', '  ', false, ''],
    ['filled, box ticked', '/m/settings.xml', true, ''],
  ])('override note: %s', (_, path, override, note) => {
    expect(overrideNote(path, override, editorTexts.userSettingsUnused)).toBe(note);
  });

  it.each<[string, string | undefined, string | undefined]>([
    [' /typed/app.jar ', '/p', '/typed/app.jar'],
    ['', ' /p ', '/p'],
    ['  ', '  ', undefined],
    ['', undefined, undefined],
  ])('picker starts at %j (else %j)', (value, fallback, start) => {
    expect(pickerStart(value, fallback)).toBe(start);
  });

  // A relative path as typed is the engine's, from the project folder.
  it.each<[string, string, string | undefined]>([
    ['target/app.jar', '/home/dev/api', '/home/dev/api/target/app.jar'],
    [' ./app.jar ', '/home/dev/api/', '/home/dev/api/app.jar'],
    ['../shared/app.jar', '/home/dev/api', '/home/dev/api/../shared/app.jar'],
    ['/opt/app.jar', '/home/dev/api', '/opt/app.jar'],
    ['~/app.jar', '/home/dev/api', '~/app.jar'],
    ['target\\app.jar', 'C:\\src\\api', 'C:\\src\\api\\target\\app.jar'],
    ['D:\\app.jar', 'C:\\src\\api', 'D:\\app.jar'],
    ['', '/home/dev/api', '/home/dev/api'],
  ])('picker from %j in %j starts at %j', (value, projectPath, start) => {
    expect(pickerStart(value, projectPath, projectPath)).toBe(start);
  });
});
