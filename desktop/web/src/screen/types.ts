// What the main screen hands to each pane: the slice of its state the pane
// draws, and the named operations it may call back into.

import type { MutableRefObject, RefObject } from 'react';
import type { LogMap } from '../logs/logs';
import type { Membership } from '../common/status';
import type { PendingProfile } from '../workbench/script';
import type { GroupView, ProjectView, RunConfig, ScriptRun, UpdaterStatus } from '../types';
import type { Ops } from './operations';
import type { DialogsState, LogState } from './state';

// The log view's scroll memory, kept outside React state: the anchor line,
// the position the page itself scrolled to, and the last position seen.
export interface ScrollMemory {
  anchor: { key: string; offset: number } | null;
  expected: number | null;
  last: number | null;
}

// Kept without drawing: whether the view sticks to its bottom, its scroll
// memory and the element itself.
export interface ScrollKeeping {
  followingRef: MutableRefObject<boolean>;
  scrollRef: MutableRefObject<ScrollMemory>;
  logViewRef: RefObject<HTMLDivElement | null>;
}

export interface SidebarSlice {
  projects: ProjectView[];
  groups: GroupView[];
  selectedId: string;
  busy: boolean;
  updaterStatus: UpdaterStatus;
  sidebarCollapsed: boolean;
  collapsedGroups: Record<string, boolean>;
  projectMenuId: string;
  groupMenuId: string;
}

export type SidebarOps = Pick<
  Ops,
  | 'selectFromRow'
  | 'closeMenus'
  | 'toggleProjectMenu'
  | 'toggleGroupMenu'
  | 'addProject'
  | 'setAutostart'
  | 'forgetProject'
  | 'joinGroup'
  | 'leaveGroup'
  | 'moveMember'
  | 'groupAction'
  | 'askNewGroup'
  | 'askRenameGroup'
  | 'askDeleteGroup'
  | 'askRemoveProject'
  | 'openSettings'
  | 'setSidebarCollapsed'
  | 'toggleGroupCollapsed'
  | 'report'
>;

export interface LogSlice extends LogState, ScrollKeeping {
  logsByProject: LogMap;
  projects: ProjectView[];
  selectedId: string;
}

export type LogOps = Pick<
  Ops,
  'setSearch' | 'setLevel' | 'setPaused' | 'setMerged' | 'setFollowing' | 'showActionLog' | 'clearDisplay' | 'report'
>;

export interface WorkbenchSlice {
  selected: ProjectView | null;
  sidebarCollapsed: boolean;
  info: string;
  busy: boolean;
  membership: Membership | null;
  configs: RunConfig[];
  configId: string;
  selectedConfig: RunConfig | null;
  profiles: string[];
  pendingProfile: PendingProfile | null;
  execMenuOpen: boolean;
  scriptRun: ScriptRun | null;
  log: LogSlice;
}

export type WorkbenchOps = LogOps &
  Pick<
    Ops,
    | 'setSidebarCollapsed'
    | 'addProject'
    | 'openEditor'
    | 'startProject'
    | 'stopProject'
    | 'restartProject'
    | 'cancelScript'
    | 'setExecMenu'
    | 'askVersion'
    | 'runScript'
    | 'setAutostart'
    | 'setGroupMemberConfig'
    | 'chooseProfile'
    | 'pickConfig'
  >;

export interface StatusSlice {
  selected: ProjectView | null;
  selectedConfig: RunConfig | null;
  serverPort: number | null;
}

export interface DialogSlice extends DialogsState {
  selected: ProjectView | null;
  projects: ProjectView[];
  groups: GroupView[];
  profiles: string[];
  busy: boolean;
  launchAtLogin: boolean;
  updaterStatus: UpdaterStatus;
  pickingRef: MutableRefObject<number>;
}

export type DialogOps = Pick<
  Ops,
  | 'changeDraft'
  | 'closeEditor'
  | 'saveDraft'
  | 'duplicateDraft'
  | 'deleteDraft'
  | 'newDraft'
  | 'closeGroupDialog'
  | 'confirmGroupName'
  | 'closeDeleteGroup'
  | 'confirmDeleteGroup'
  | 'closeRemove'
  | 'confirmRemove'
  | 'closeVersionPrompt'
  | 'typeVersion'
  | 'confirmVersion'
  | 'closeSettings'
  | 'setLaunchAtLogin'
  | 'checkUpdateFromSettings'
  | 'setUpdaterStatus'
  | 'closeUpdate'
>;
