// The main screen's drawn state in three reducers, each changed only by the
// named actions below: the lists and the selection, the log view, and the
// dialogs with the menus.

import { clearActionMark, clearRunMarks, dropMarks, mergeLogs, sameLines, type LogMap, type MarkMap } from '../logs/logs';
import { sameScriptRun } from '../logs/banner';
import type { LogViewChoices } from '../logs/LogPanel';
import { chooseConfigId, type PendingProfile } from '../workbench/script';
import { groupDialogContent, type GroupDialogRequest } from '../dialogs/confirm';
import { withPackageVersion, type VersionPrompt } from '../dialogs/version';
import type { GroupView, LogLine, PackageVersion, ProjectView, RunConfig, ScriptRun, UpdaterStatus } from '../types';

// Lists and selection.

export interface ListsState {
  projects: ProjectView[];
  groups: GroupView[];
  selectedId: string;
  configs: RunConfig[];
  configId: string;
  profiles: string[];
  pendingProfile: PendingProfile | null;
}

export const initialLists = (selectedId: string): ListsState => ({
  projects: [],
  groups: [],
  selectedId,
  configs: [],
  configId: '',
  profiles: [],
  pendingProfile: null,
});

export type ListsAction =
  | { type: 'listsRead'; projects: ProjectView[]; groups: GroupView[] }
  | { type: 'selected'; id: string }
  // A new list for the selection: the chosen configuration kept if listed,
  // else the default one, else the first.
  | { type: 'configsRead'; configs: RunConfig[] }
  // A new list after a change made here; the choice stays as it is.
  | { type: 'configsReplaced'; configs: RunConfig[] }
  | { type: 'configChosen'; id: string }
  // The toolbar's configuration picker: a pending profile belongs to the last.
  | { type: 'configPicked'; id: string }
  | { type: 'profilesRead'; profiles: string[] }
  | { type: 'profilePending'; choice: PendingProfile | null }
  | { type: 'profileSettled'; choice: PendingProfile };

export function listsReducer(s: ListsState, a: ListsAction): ListsState {
  switch (a.type) {
    case 'listsRead':
      return { ...s, projects: a.projects, groups: a.groups };
    case 'selected':
      return s.selectedId === a.id ? s : { ...s, selectedId: a.id };
    case 'configsRead':
      return { ...s, configs: a.configs, configId: chooseConfigId(a.configs, s.configId) };
    case 'configsReplaced':
      return { ...s, configs: a.configs };
    case 'configChosen':
      return { ...s, configId: a.id };
    case 'configPicked':
      return { ...s, configId: a.id, pendingProfile: null };
    case 'profilesRead':
      return { ...s, profiles: a.profiles };
    case 'profilePending':
      return { ...s, pendingProfile: a.choice };
    case 'profileSettled':
      return s.pendingProfile === a.choice ? { ...s, pendingProfile: null } : s;
  }
}

// The log view.

export type LogState = LogViewChoices;

export const initialLog: LogState = {
  clearedSeq: {},
  scriptRun: null,
  scriptLines: [],
  showAction: false,
  actionClearedSeq: {},
  search: '',
  level: 'ALL',
  follow: true,
  paused: false,
  merged: false,
};

export type LogAction =
  | { type: 'searchChanged'; search: string }
  | { type: 'levelChanged'; level: string }
  | { type: 'followChanged'; on: boolean }
  | { type: 'pausedChanged'; on: boolean }
  | { type: 'mergedChanged'; on: boolean }
  // The banner's button, or a script started here: the other log, followed.
  | { type: 'actionLogShown'; show: boolean }
  // A project was selected; outside the merged view its marks are forgotten.
  | { type: 'selectionReset'; merged: boolean }
  | { type: 'runsRenewed'; ids: string[] }
  | { type: 'scriptRunRead'; run: ScriptRun; actionReset: string | null; showAction: boolean }
  | { type: 'scriptRunGone' }
  | { type: 'scriptLinesRead'; lines: LogLine[] }
  | { type: 'runLogCleared'; ids: string[]; logs: LogMap }
  | { type: 'actionLogCleared'; projectId: string };

export function logReducer(s: LogState, a: LogAction): LogState {
  switch (a.type) {
    case 'searchChanged':
      return { ...s, search: a.search };
    case 'levelChanged':
      return { ...s, level: a.level };
    case 'followChanged':
      return { ...s, follow: a.on };
    case 'pausedChanged':
      return { ...s, paused: a.on };
    case 'mergedChanged':
      return { ...s, merged: a.on, showAction: a.on ? false : s.showAction };
    case 'actionLogShown':
      return { ...s, showAction: a.show, follow: true };
    case 'selectionReset': {
      const kept = a.merged ? s : { ...s, follow: true, clearedSeq: {} };
      return { ...kept, showAction: false, scriptRun: null, scriptLines: [] };
    }
    case 'runsRenewed': {
      const clearedSeq = dropMarks(s.clearedSeq, a.ids);
      return clearedSeq === s.clearedSeq ? s : { ...s, clearedSeq };
    }
    case 'scriptRunRead': {
      const id = a.actionReset;
      const actionClearedSeq = id !== null && s.actionClearedSeq[id] ? { ...s.actionClearedSeq, [id]: 0 } : s.actionClearedSeq;
      const scriptRun = sameScriptRun(s.scriptRun, a.run) ? s.scriptRun : a.run;
      const showAction = a.showAction || s.showAction;
      if (actionClearedSeq === s.actionClearedSeq && scriptRun === s.scriptRun && showAction === s.showAction) return s;
      return { ...s, actionClearedSeq, scriptRun, showAction };
    }
    case 'scriptRunGone':
      return s.scriptRun === null && s.scriptLines.length === 0 ? s : { ...s, scriptRun: null, scriptLines: [] };
    case 'scriptLinesRead':
      return sameLines(s.scriptLines, a.lines) ? s : { ...s, scriptLines: a.lines };
    case 'runLogCleared':
      return { ...s, clearedSeq: clearRunMarks(s.clearedSeq, a.ids, a.logs) };
    case 'actionLogCleared':
      return { ...s, actionClearedSeq: clearActionMark(s.actionClearedSeq, a.projectId, s.scriptLines) };
  }
}

// The latest lines of each project's run log, apart from the rest of the log
// view: every pass merges into them in a transition, which an urgent change
// of the view must not have to work out again.

export type LinesAction = { type: 'logsRead'; listed: string[]; fetched: ReadonlyMap<string, LogLine[]> };

export function linesReducer(s: LogMap, a: LinesAction): LogMap {
  return mergeLogs(s, a.listed, a.fetched);
}

// Dialogs and menus.

export interface DialogsState {
  projectMenuId: string;
  groupMenuId: string;
  execMenuOpen: boolean;
  editorOpen: boolean;
  editorDraft: RunConfig | null;
  // The editor's own save or copy is under way: its answer replaces the draft.
  editorLocked: boolean;
  removeTargetId: string;
  deleteGroupId: string;
  groupDialog: GroupDialogRequest | null;
  // The name typed in the group dialog, sent as typed.
  groupName: string;
  versionPrompt: VersionPrompt | null;
  settingsOpen: boolean;
  updateOpen: boolean;
  updateReason: 'auto' | 'manual';
}

export const initialDialogs: DialogsState = {
  projectMenuId: '',
  groupMenuId: '',
  execMenuOpen: false,
  editorOpen: false,
  editorDraft: null,
  editorLocked: false,
  removeTargetId: '',
  deleteGroupId: '',
  groupDialog: null,
  groupName: '',
  versionPrompt: null,
  settingsOpen: false,
  updateOpen: false,
  updateReason: 'manual',
};

export type DialogsAction =
  | { type: 'menusClosed' }
  // At most one of the two "more" menus is open.
  | { type: 'projectMenuToggled'; id: string }
  | { type: 'groupMenuToggled'; id: string }
  | { type: 'execMenuSet'; open: boolean }
  | { type: 'editorOpened'; draft: RunConfig }
  | { type: 'editorClosed' }
  | { type: 'draftChanged'; draft: RunConfig }
  | { type: 'editorLocked'; on: boolean }
  // A profile choice written into the draft of that configuration; with
  // `onlyWhile`, only while the draft still holds that value.
  | { type: 'draftProfileSet'; configId: string; value: string; onlyWhile?: string }
  | { type: 'removeAsked'; projectId: string }
  | { type: 'deleteGroupAsked'; groupId: string }
  // Opens the group dialog with its initial name, or closes it.
  | { type: 'groupDialogSet'; request: GroupDialogRequest | null }
  | { type: 'groupNameTyped'; name: string }
  | { type: 'versionPromptSet'; prompt: VersionPrompt | null }
  | { type: 'versionRead'; projectId: string; script: string; answer: PackageVersion }
  | { type: 'versionFailed'; projectId: string; script: string; error: string }
  | { type: 'versionTyped'; version: string }
  | { type: 'settingsSet'; open: boolean }
  | { type: 'updateOpened'; reason: 'auto' | 'manual' }
  | { type: 'updateClosed' };

function promptOf(p: VersionPrompt | null, projectId: string, script: string): p is VersionPrompt {
  return p !== null && p.projectId === projectId && p.script === script;
}

export function dialogsReducer(s: DialogsState, a: DialogsAction): DialogsState {
  switch (a.type) {
    case 'menusClosed':
      return s.projectMenuId === '' && s.groupMenuId === '' ? s : { ...s, projectMenuId: '', groupMenuId: '' };
    case 'projectMenuToggled':
      return { ...s, groupMenuId: '', projectMenuId: s.projectMenuId === a.id ? '' : a.id };
    case 'groupMenuToggled':
      return { ...s, projectMenuId: '', groupMenuId: s.groupMenuId === a.id ? '' : a.id };
    case 'execMenuSet':
      return { ...s, execMenuOpen: a.open };
    case 'editorOpened':
      return { ...s, projectMenuId: '', groupMenuId: '', editorDraft: a.draft, editorOpen: true };
    case 'editorClosed':
      return { ...s, editorOpen: false };
    case 'draftChanged':
      return { ...s, editorDraft: a.draft };
    case 'editorLocked':
      return { ...s, editorLocked: a.on };
    case 'draftProfileSet': {
      const d = s.editorDraft;
      if (!d || d.id !== a.configId || (a.onlyWhile !== undefined && d.springProfile !== a.onlyWhile)) return s;
      return { ...s, editorDraft: { ...d, springProfile: a.value } };
    }
    case 'removeAsked':
      return { ...s, removeTargetId: a.projectId };
    case 'deleteGroupAsked':
      return { ...s, deleteGroupId: a.groupId };
    case 'groupDialogSet':
      return { ...s, groupDialog: a.request, groupName: a.request ? groupDialogContent(a.request).initial : '' };
    case 'groupNameTyped':
      return s.groupDialog ? { ...s, groupName: a.name } : s;
    case 'versionPromptSet':
      return { ...s, versionPrompt: a.prompt };
    case 'versionRead':
      return promptOf(s.versionPrompt, a.projectId, a.script) ? { ...s, versionPrompt: withPackageVersion(s.versionPrompt, a.answer) } : s;
    case 'versionFailed':
      return promptOf(s.versionPrompt, a.projectId, a.script)
        ? { ...s, versionPrompt: { ...s.versionPrompt, loading: false, error: a.error } }
        : s;
    case 'versionTyped':
      return s.versionPrompt ? { ...s, versionPrompt: { ...s.versionPrompt, version: a.version, touched: true } } : s;
    case 'settingsSet':
      return { ...s, settingsOpen: a.open };
    case 'updateOpened':
      return { ...s, projectMenuId: '', groupMenuId: '', execMenuOpen: false, updateReason: a.reason, updateOpen: true };
    case 'updateClosed':
      return { ...s, updateOpen: false };
  }
}

// The rest: the message line, the busy count, what the host told at start,
// and the sidebar's own layout.

export interface AppState {
  info: string;
  // Actions under way: two may overlap, and the controls stay disabled
  // until the last of them has ended.
  busyCount: number;
  serverPort: number | null;
  launchAtLogin: boolean;
  updaterStatus: UpdaterStatus;
  sidebarCollapsed: boolean;
  collapsedGroups: Record<string, boolean>;
}

export const initialApp = (sidebarCollapsed: boolean, collapsedGroups: Record<string, boolean>): AppState => ({
  info: '',
  busyCount: 0,
  serverPort: null,
  launchAtLogin: false,
  updaterStatus: { state: 'idle', currentVersion: '' },
  sidebarCollapsed,
  collapsedGroups,
});

export type AppAction =
  | { type: 'infoSet'; info: string }
  // Clears the message only while it still is this text.
  | { type: 'infoWithdrawn'; info: string }
  | { type: 'busyBegan' }
  | { type: 'busyEnded' }
  | { type: 'portRead'; port: number | null }
  | { type: 'loginItemRead'; on: boolean }
  | { type: 'updaterStatusRead'; status: UpdaterStatus }
  | { type: 'sidebarCollapsed'; collapsed: boolean }
  | { type: 'groupsCollapsed'; groups: Record<string, boolean> };

export function appReducer(s: AppState, a: AppAction): AppState {
  switch (a.type) {
    case 'infoSet':
      return { ...s, info: a.info };
    case 'infoWithdrawn':
      return s.info === a.info ? { ...s, info: '' } : s;
    case 'busyBegan':
      return { ...s, busyCount: s.busyCount + 1 };
    case 'busyEnded':
      return { ...s, busyCount: s.busyCount - 1 };
    case 'portRead':
      return { ...s, serverPort: a.port };
    case 'loginItemRead':
      return { ...s, launchAtLogin: a.on };
    case 'updaterStatusRead':
      return { ...s, updaterStatus: a.status };
    case 'sidebarCollapsed':
      return { ...s, sidebarCollapsed: a.collapsed };
    case 'groupsCollapsed':
      return { ...s, collapsedGroups: a.groups };
  }
}
