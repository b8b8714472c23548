// The run configuration draft and the rules the editor applies to it. The
// draft is always a whole RunConfig: keys the current build type hides keep
// their values and are saved with it.

import type { PlatformMark } from '../common/format';
import type { BuildType, RunConfig } from '../types';
import { editorTexts, platformTextTable } from '../texts';

export function newRunConfigDraft(projectId: string): RunConfig {
  return {
    id: '',
    projectId,
    name: '',
    javaHome: '',
    workingDirectory: '',
    springProfile: '',
    jvmArgs: '',
    programArgs: '',
    buildArgs: '',
    envVars: [],
    isDefault: false,
    readyMode: 'auto',
    readyUrl: '',
    jarPath: '',
    mavenHome: '',
    userSettingsFile: '',
    userSettingsOverride: false,
    localRepository: '',
    localRepositoryOverride: false,
    script: '',
    nodePath: '',
  };
}

// A draft that shares nothing with the listed configuration, so edits never
// touch the list the toolbar draws from.
export function copyRunConfig(config: RunConfig): RunConfig {
  return { ...config, envVars: config.envVars.map((row) => ({ ...row })) };
}

// "新建": a Node project starts on "dev" when it has one, else on its first script.
export function newDraftScript(buildType: BuildType, scripts: readonly string[]): string {
  if (buildType !== 'node') return '';
  if (scripts.includes('dev')) return 'dev';
  return scripts[0] ?? '';
}

export function platformTexts(mark: PlatformMark) {
  return platformTextTable[mark];
}

// The working directory shows the project folder while the draft leaves it blank.
export function shownWorkingDirectory(draft: RunConfig, projectPath: string): string {
  return draft.workingDirectory.trim() !== '' ? draft.workingDirectory : projectPath;
}

// Typing or picking the project folder itself stores "" (the default), so the
// configuration follows the project if it moves.
export function storedWorkingDirectory(value: string, projectPath: string): string {
  return value.trim() === projectPath.trim() ? '' : value;
}

export function nodeScriptChoices(draftScript: string, scripts: readonly string[]): { value: string; label: string }[] {
  const names = draftScript !== '' && !scripts.includes(draftScript) ? [draftScript, ...scripts] : [...scripts];
  return [{ value: '', label: editorTexts.scriptNone }, ...names.map((name) => ({ value: name, label: name }))];
}

export function readinessChoices(buildType: BuildType, readyMode: string): { value: string; label: string }[] {
  const choices: { value: string; label: string }[] = [{ value: 'auto', label: editorTexts.readyAuto }];
  if (buildType !== 'node' || readyMode === 'spring-log') {
    choices.push({ value: 'spring-log', label: editorTexts.readySpringLog });
  }
  choices.push({ value: 'process', label: editorTexts.readyProcess });
  choices.push({ value: 'http', label: editorTexts.readyHttp });
  return choices;
}

// The notes under the Node section; both may show at once.
export function nodeScriptNotes(draftScript: string, scripts: readonly string[]): string[] {
  const notes: string[] = [];
  if (scripts.length === 0) notes.push(editorTexts.noScripts);
  if (draftScript !== '' && !scripts.includes(draftScript)) notes.push(editorTexts.scriptNotListed);
  return notes;
}

// The note shown while an override box is clear but its path is filled in.
export function overrideNote(path: string, override: boolean, note: string): string {
  return !override && path.trim() !== '' ? note : '';
}

// A path the engine resolves from the project folder ("target/app.jar").
function isRelative(path: string): boolean {
  return !/^([/\\~]|[A-Za-z]:[/\\])/.test(path);
}

function joinPath(base: string, rest: string): string {
  const sep = base.includes('\\') && !base.includes('/') ? '\\' : '/';
  const head = base.replace(/[/\\]+$/, '');
  return head === '' ? sep + rest : head + sep + rest.replace(/^\.[/\\]/, '');
}

// Where a picker opens: the typed value (a relative one taken from `base`,
// the project folder, when given), else the field's own starting place.
export function pickerStart(value: string, defaultPath?: string, base?: string): string | undefined {
  const typed = value.trim();
  const from = base?.trim() ?? '';
  if (typed !== '') return from !== '' && isRelative(typed) ? joinPath(from, typed) : typed;
  const fallback = defaultPath?.trim() ?? '';
  return fallback !== '' ? fallback : undefined;
}
