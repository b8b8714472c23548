// What the main screen hands to its panes and dialogs: its drawn state and
// the operations they call back into.

import type { MutableRefObject, RefObject } from 'react';
import type { GroupActionKind, Membership } from './logic/status';
import type { LogMap, MarkMap } from './logic/logs';
import type { PendingProfile } from './logic/script';
import type { GroupView, LogLine, ProjectView, RunConfig, ScriptRun, UpdaterStatus } from './types';
import type { VersionPrompt } from './dialogs/version';
import type { GroupDialogRequest } from './dialogs/confirm';

export type { GroupDialogRequest };

// The log view's scroll memory, kept outside React state: the anchor line,
// the position the page itself scrolled to, and the last position seen.
export interface ScrollMemory {
  anchor: { key: string; offset: number } | null;
  expected: number | null;
  last: number | null;
}

export interface Screen {
  projects: ProjectView[];
  groups: GroupView[];
  selectedId: string;
  selected: ProjectView | null;
  membership: Membership | null;
  configs: RunConfig[];
  configId: string;
  selectedConfig: RunConfig | null;
  profiles: string[];
  pendingProfile: PendingProfile | null;
  logsByProject: LogMap;
  clearedSeq: MarkMap;
  scriptRun: ScriptRun | null;
  scriptLines: LogLine[];
  showAction: boolean;
  actionClearedSeq: MarkMap;
  search: string;
  level: string;
  follow: boolean;
  paused: boolean;
  merged: boolean;
  info: string;
  busy: boolean;
  serverPort: number | null;
  launchAtLogin: boolean;
  updaterStatus: UpdaterStatus;
  sidebarCollapsed: boolean;
  collapsedGroups: Record<string, boolean>;
  projectMenuId: string;
  groupMenuId: string;
  execMenuOpen: boolean;
  editorOpen: boolean;
  editorDraft: RunConfig | null;
  removeTargetId: string;
  deleteGroupId: string;
  groupDialog: GroupDialogRequest | null;
  versionPrompt: VersionPrompt | null;
  settingsOpen: boolean;
  updateOpen: boolean;
  updateReason: 'auto' | 'manual';

  // Kept without drawing.
  followingRef: MutableRefObject<boolean>;
  scrollRef: MutableRefObject<ScrollMemory>;
  logViewRef: RefObject<HTMLDivElement | null>;
  pickingRef: MutableRefObject<number>;
  versionPromptGenRef: MutableRefObject<number>;

  // Operations.
  set: Setters;
  runBusy: (action: () => Promise<unknown>) => Promise<boolean>;
  reloadLists: () => Promise<void>;
  select: (id: string) => void;
  // Whether the project is still the selected one, for answers that arrive late.
  isSelected: (id: string) => boolean;
  selectFromRow: (id: string) => void;
  closeMenus: () => void;
  addProject: () => void;
  setAutostart: (project: ProjectView, enabled: boolean) => void;
  runScript: (script: string, version: string | null) => void;
  askVersion: (script: string) => void;
  openEditor: (projectId: string, config: RunConfig | null) => void;
  openSettings: () => void;
  openUpdate: (reason: 'auto' | 'manual') => void;
  setSidebarCollapsed: (collapsed: boolean) => void;
  toggleGroupCollapsed: (groupId: string) => void;
  groupAction: (groupId: string, kind: GroupActionKind) => void;
  moveMember: (group: GroupView, projectId: string, step: -1 | 1) => void;
  chooseProfile: (value: string) => void;
  setMerged: (merged: boolean) => void;
  setFollowing: (follow: boolean) => void;
  showActionLog: (show: boolean) => void;
  clearDisplay: () => void;
  forgetScroll: () => void;
  report: (e: unknown) => void;
}

export interface Setters {
  setConfigId: (id: string) => void;
  setConfigs: (configs: RunConfig[]) => void;
  setPendingProfile: (p: PendingProfile | null | ((cur: PendingProfile | null) => PendingProfile | null)) => void;
  setSearch: (s: string) => void;
  setLevel: (l: string) => void;
  setPaused: (p: boolean) => void;
  setInfo: (s: string) => void;
  setProjectMenuId: (id: string) => void;
  setGroupMenuId: (id: string) => void;
  setExecMenuOpen: (open: boolean) => void;
  setEditorOpen: (open: boolean) => void;
  setEditorDraft: (d: RunConfig | null | ((cur: RunConfig | null) => RunConfig | null)) => void;
  setRemoveTargetId: (id: string) => void;
  setDeleteGroupId: (id: string) => void;
  setGroupDialog: (r: GroupDialogRequest | null) => void;
  setVersionPrompt: (p: VersionPrompt | null | ((cur: VersionPrompt | null) => VersionPrompt | null)) => void;
  setSettingsOpen: (open: boolean) => void;
  setUpdateOpen: (open: boolean) => void;
  setUpdaterStatus: (s: UpdaterStatus) => void;
  setLaunchAtLogin: (on: boolean) => void;
}
