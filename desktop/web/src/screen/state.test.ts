import { describe, expect, it } from 'vitest';
import { config, lines } from '../../e2e/fixtures';
import { openVersionPrompt } from '../dialogs/version';
import type { ScriptRun } from '../types';
import {
  appReducer,
  dialogsReducer,
  initialApp,
  initialDialogs,
  initialLists,
  initialLog,
  linesReducer,
  listsReducer,
  logReducer,
  type DialogsAction,
  type DialogsState,
  type ListsAction,
  type LogAction,
  type LogState,
} from './state';

const a = config('p', 'ca', 'A');
const b = config('p', 'cb', 'B', { isDefault: true });
const c = config('p', 'cc', 'C');

describe('lists and selection', () => {
  const choice = { projectId: 'p', configId: 'ca', value: 'dev' };
  it.each<[string, ListsAction[], Partial<ReturnType<typeof initialLists>>]>([
    ['a new list keeps the chosen configuration', [{ type: 'configChosen', id: 'cc' }, { type: 'configsRead', configs: [a, b, c] }], { configId: 'cc' }],
    ['else takes the default one', [{ type: 'configChosen', id: 'gone' }, { type: 'configsRead', configs: [a, b] }], { configId: 'cb' }],
    ['else the first', [{ type: 'configsRead', configs: [a, c] }], { configId: 'ca' }],
    ['an empty list chooses none', [{ type: 'configChosen', id: 'ca' }, { type: 'configsRead', configs: [] }], { configId: '' }],
    ['a list after a change here keeps the choice as it is', [{ type: 'configChosen', id: 'gone' }, { type: 'configsReplaced', configs: [a] }], { configId: 'gone' }],
    ['the toolbar picker drops a pending profile', [{ type: 'profilePending', choice }, { type: 'configPicked', id: 'cb' }], { configId: 'cb', pendingProfile: null }],
    ['a settled choice clears only itself', [{ type: 'profilePending', choice }, { type: 'profileSettled', choice: { ...choice } }], { pendingProfile: choice }],
    ['and clears itself', [{ type: 'profilePending', choice }, { type: 'profileSettled', choice }], { pendingProfile: null }],
  ])('%s', (_, actions, want) => {
    expect(actions.reduce(listsReducer, initialLists(''))).toMatchObject(want);
  });
});

describe('log view', () => {
  const run: ScriptRun = {
    projectId: 'p', script: 'build', running: true, cancelling: false, startedAt: 's', finishedAt: '', exitCode: null, errorMessage: '',
  };
  const seen: LogState = { ...initialLog, clearedSeq: { p: 4, q: 2 }, actionClearedSeq: { p: 7 }, follow: false, showAction: true, scriptRun: run, scriptLines: lines(3) };
  it.each<[string, LogAction[], Partial<LogState>]>([
    ['a selection forgets the marks outside the merged view', [{ type: 'selectionReset', merged: false }], { clearedSeq: {}, follow: true, showAction: false, scriptRun: null, scriptLines: [] }],
    ['and keeps them inside it', [{ type: 'selectionReset', merged: true }], { clearedSeq: { p: 4, q: 2 }, follow: false, showAction: false, scriptRun: null }],
    ['a renewed run drops its mark only', [{ type: 'runsRenewed', ids: ['q', 'r'] }], { clearedSeq: { p: 4 } }],
    ['a new script run resets its action mark', [{ type: 'scriptRunRead', run: { ...run, startedAt: 't' }, actionReset: 'p', showAction: false }], { actionClearedSeq: { p: 0 } }],
    ['the merged view hides the action log', [{ type: 'mergedChanged', on: true }], { merged: true, showAction: false }],
    ['turning it off leaves the panel as it is', [{ type: 'mergedChanged', on: false }], { merged: false, showAction: true }],
    ['showing a log follows it', [{ type: 'actionLogShown', show: false }], { showAction: false, follow: true }],
    ['clearing the run log marks each project\'s last line', [{ type: 'runLogCleared', ids: ['p', 'z'], logs: { p: lines(5, { from: 10 }) } }], { clearedSeq: { p: 14, q: 2, z: 0 } }],
    ['clearing the action log marks its last line', [{ type: 'actionLogCleared', projectId: 'p' }], { actionClearedSeq: { p: 3 } }],
  ])('%s', (_, actions, want) => {
    expect(actions.reduce(logReducer, seen)).toMatchObject(want);
  });

  // Unchanged answers keep the state object, so nothing is drawn again.
  it.each<[string, LogAction]>([
    ['the same script run', { type: 'scriptRunRead', run: { ...run }, actionReset: null, showAction: false }],
    ['the same script lines', { type: 'scriptLinesRead', lines: lines(3) }],
    ['no marks to drop', { type: 'runsRenewed', ids: ['x'] }],
  ])('keeps its state for %s', (_, action) => {
    expect(logReducer(seen, action)).toBe(seen);
  });
  it('keeps its state without a script run, and the lines unless they changed', () => {
    expect(logReducer(initialLog, { type: 'scriptRunGone' })).toBe(initialLog);
    const kept = { p: lines(3) };
    expect(linesReducer(kept, { type: 'logsRead', listed: ['p'], fetched: new Map([['p', lines(3)]]) })).toBe(kept);
    expect(linesReducer(kept, { type: 'logsRead', listed: ['p'], fetched: new Map([['p', lines(4)]]) }).p).toHaveLength(4);
  });
});

describe('dialogs and menus', () => {
  const prompt = openVersionPrompt('p', 'build');
  const answer = { version: '1.4.0', files: ['package.json'] };
  it.each<[string, DialogsAction[], Partial<DialogsState>]>([
    ['one "more" menu at a time', [{ type: 'groupMenuToggled', id: 'g' }, { type: 'projectMenuToggled', id: 'p' }], { projectMenuId: 'p', groupMenuId: '' }],
    ['a second press closes it', [{ type: 'projectMenuToggled', id: 'p' }, { type: 'projectMenuToggled', id: 'p' }], { projectMenuId: '' }],
    ['closing the menus closes the group menu', [{ type: 'groupMenuToggled', id: 'g' }, { type: 'menusClosed' }], { groupMenuId: '', projectMenuId: '' }],
    ['and the project menu', [{ type: 'projectMenuToggled', id: 'p' }, { type: 'menusClosed' }], { groupMenuId: '', projectMenuId: '' }],
    [
      'the group dialog opens with the group\'s name and takes what is typed',
      [{ type: 'groupDialogSet', request: { mode: 'rename', id: 'g', name: 'G' } }, { type: 'groupNameTyped', name: ' G2' }],
      { groupName: ' G2' },
    ],
    [
      'and opens empty for a new group',
      [{ type: 'groupDialogSet', request: { mode: 'rename', id: 'g', name: 'G' } }, { type: 'groupDialogSet', request: { mode: 'create', projectId: '' } }],
      { groupName: '' },
    ],
    ['the editor closes the menus', [{ type: 'groupMenuToggled', id: 'g' }, { type: 'editorOpened', draft: a }], { groupMenuId: '', editorOpen: true, editorDraft: a }],
    [
      'the update dialog closes every menu',
      [{ type: 'projectMenuToggled', id: 'p' }, { type: 'execMenuSet', open: true }, { type: 'updateOpened', reason: 'auto' }],
      { projectMenuId: '', execMenuOpen: false, updateOpen: true, updateReason: 'auto' },
    ],
    ['a profile reaches the draft of its configuration', [{ type: 'editorOpened', draft: a }, { type: 'draftProfileSet', configId: 'ca', value: 'prod' }], { editorDraft: { ...a, springProfile: 'prod' } }],
    ['but not another one', [{ type: 'editorOpened', draft: a }, { type: 'draftProfileSet', configId: 'cb', value: 'prod' }], { editorDraft: a }],
    [
      'a failed choice gives the draft back only while it holds the choice',
      [{ type: 'editorOpened', draft: { ...a, springProfile: 'mine' } }, { type: 'draftProfileSet', configId: 'ca', value: '', onlyWhile: 'prod' }],
      { editorDraft: { ...a, springProfile: 'mine' } },
    ],
    ['a version read fills the open prompt', [{ type: 'versionPromptSet', prompt }, { type: 'versionRead', projectId: 'p', script: 'build', answer }], { versionPrompt: { ...prompt, version: '1.4.0', files: ['package.json'], loading: false } }],
    ['but not another script\'s', [{ type: 'versionPromptSet', prompt }, { type: 'versionRead', projectId: 'p', script: 'lint', answer }], { versionPrompt: prompt }],
    [
      'typed text wins over the read version',
      [{ type: 'versionPromptSet', prompt }, { type: 'versionTyped', version: '2.0.0' }, { type: 'versionRead', projectId: 'p', script: 'build', answer }],
      { versionPrompt: { ...prompt, version: '2.0.0', touched: true, files: ['package.json'], loading: false } },
    ],
    ['a failed read says so in the prompt', [{ type: 'versionPromptSet', prompt }, { type: 'versionFailed', projectId: 'p', script: 'build', error: 'x' }], { versionPrompt: { ...prompt, loading: false, error: 'x' } }],
  ])('%s', (_, actions, want) => {
    expect(actions.reduce(dialogsReducer, initialDialogs)).toMatchObject(want);
  });
});

describe('the rest', () => {
  it('counts overlapping actions and withdraws only its own message', () => {
    let s = initialApp(false, {});
    s = appReducer(s, { type: 'busyBegan' });
    s = appReducer(s, { type: 'busyBegan' });
    s = appReducer(s, { type: 'busyEnded' });
    expect(s.busyCount).toBe(1);
    s = appReducer(s, { type: 'infoSet', info: 'later' });
    expect(appReducer(s, { type: 'infoWithdrawn', info: 'earlier' }).info).toBe('later');
    expect(appReducer(s, { type: 'infoWithdrawn', info: 'later' }).info).toBe('');
  });
});
