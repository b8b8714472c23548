// Every operation of the main screen, listed in one place: the commands that
// change state (each through the busy rule), and the named changes the panes
// and dialogs ask for. The operations read the state as of the last render
// and answers that arrive late compare against the selection as of now.

import { useMemo, type Dispatch, type MutableRefObject, type RefObject } from 'react';
import { cmd } from '../bridge';
import { copyRunConfig, newDraftScript, newRunConfigDraft } from '../dialogs/runConfig';
import { isUpdateForced } from '../common/update';
import { openVersionPrompt, versionToSend } from '../dialogs/version';
import { errorText } from '../common/format';
import { logMode, type LogMap } from '../logs/logs';
import { chooseConfigId, type PendingProfile } from '../workbench/script';
import { groupActionText, movedOrder, type GroupActionKind } from '../common/status';
import { STORAGE, writeStorage } from '../common/storage';
import { topAnchor } from '../logs/anchor';
import { editorTexts, T } from '../texts';
import type { GroupView, ProjectView, RunConfig, UpdaterStatus } from '../types';
import { withActionLog, type LoopState } from './refresh';
import type { AppAction, AppState, DialogsAction, DialogsState, ListsAction, ListsState, LogAction, LogState } from './state';
import { freshScroll, type ScrollMemory } from '../logs/scroll';

export interface ScreenNow {
  lists: ListsState;
  log: LogState;
  logsByProject: LogMap;
  dialogs: DialogsState;
  app: AppState;
  selected: ProjectView | null;
  selectedConfig: RunConfig | null;
}

export interface Wiring {
  now: MutableRefObject<ScreenNow>;
  lists: Dispatch<ListsAction>;
  log: Dispatch<LogAction>;
  dialogs: Dispatch<DialogsAction>;
  app: Dispatch<AppAction>;
  selectedRef: MutableRefObject<string>;
  loop: MutableRefObject<LoopState>;
  followingRef: MutableRefObject<boolean>;
  scrollRef: MutableRefObject<ScrollMemory>;
  logViewRef: RefObject<HTMLDivElement | null>;
  versionPromptGenRef: MutableRefObject<number>;
  // The text a failed read of the selection step put into `info`, so that it
  // can go when the selection turns out to be stale.
  selectionFailureRef: MutableRefObject<{ id: string; text: string } | null>;
}

export type Ops = ReturnType<typeof makeOperations>;

export function useOperations(w: Wiring): Ops {
  // Built once: every operation reads what it needs when it runs.
  return useMemo(() => makeOperations(w), []); // eslint-disable-line react-hooks/exhaustive-deps
}

function makeOperations(w: Wiring) {
  const info = (text: string) => w.app({ type: 'infoSet', info: text });
  const report = (e: unknown) => info(errorText(e));
  const isSelected = (id: string) => w.selectedRef.current === id;
  const forgetAnchor = () => {
    w.scrollRef.current.anchor = null;
  };
  const forgetScroll = () => {
    w.scrollRef.current = freshScroll();
  };
  const select = (id: string) => {
    w.selectedRef.current = id;
    w.lists({ type: 'selected', id });
  };
  const closeMenus = () => w.dialogs({ type: 'menusClosed' });

  const reloadLists = async () => {
    const [ps, gs] = await Promise.all([cmd.listProjects(), cmd.listGroups()]);
    w.lists({ type: 'listsRead', projects: ps, groups: gs });
    const cur = w.selectedRef.current;
    const next = ps.some((p) => p.id === cur) ? cur : (ps[0]?.id ?? '');
    if (next !== cur) {
      const failed = w.selectionFailureRef.current;
      if (failed && failed.id === cur) w.app({ type: 'infoWithdrawn', info: failed.text });
      select(next);
    }
  };

  // The busy rule: busy while the action runs, the message line cleared
  // first, the lists reloaded after a success, a failure's text shown. The
  // editor's save and copy also hold its fields until then, since their
  // answer replaces the draft; other actions leave the fields as they are.
  const runBusy = async (action: () => Promise<unknown>, holdsEditor = false): Promise<boolean> => {
    w.app({ type: 'busyBegan' });
    if (holdsEditor) w.dialogs({ type: 'editorLocked', on: true });
    info('');
    try {
      await action();
      await reloadLists();
      return true;
    } catch (e) {
      report(e);
      return false;
    } finally {
      w.app({ type: 'busyEnded' });
      if (holdsEditor) w.dialogs({ type: 'editorLocked', on: false });
    }
  };

  const openUpdate = (reason: 'auto' | 'manual') => w.dialogs({ type: 'updateOpened', reason });

  const runScript = (script: string, version: string | null) => {
    const id = w.selectedRef.current;
    if (!id) return;
    w.loop.current = withActionLog(w.loop.current, true, true);
    forgetAnchor();
    w.log({ type: 'actionLogShown', show: true });
    w.followingRef.current = true;
    const configId = w.now.current.lists.configId;
    runBusy(() => cmd.execScript(id, script, configId || null, version ?? null));
  };

  // The project the editor and the confirmations act for.
  const project = () => w.now.current.selected;
  return {
    report,
    isSelected,
    forgetScroll,
    reloadLists,
    select,
    closeMenus,
    openUpdate,
    runScript,

    // Sidebar.
    selectFromRow: (id: string) => {
      if (id !== w.selectedRef.current) w.dialogs({ type: 'editorClosed' });
      select(id);
    },
    toggleProjectMenu: (id: string) => w.dialogs({ type: 'projectMenuToggled', id }),
    toggleGroupMenu: (id: string) => w.dialogs({ type: 'groupMenuToggled', id }),
    addProject: async () => {
      let path: string | null;
      try {
        path = await cmd.dialogOpen({ directory: true, multiple: false, title: T.pickProjectDir });
      } catch (e) {
        report(e);
        return;
      }
      if (!path) return;
      const chosen = path;
      await runBusy(async () => {
        const p = await cmd.addProject(chosen);
        select(p.id);
      });
    },
    setAutostart: (p: ProjectView, enabled: boolean) => {
      const login = w.now.current.app.launchAtLogin;
      runBusy(async () => {
        await cmd.setProjectAutostart(p.id, enabled);
        info(!enabled ? T.autostartOff(p.name) : login ? T.autostartOn(p.name) : T.autostartOnNeedsLogin(p.name));
      });
    },
    forgetProject: (id: string) => runBusy(() => cmd.forgetProject(id)),
    joinGroup: (groupId: string, projectId: string) => runBusy(() => cmd.addGroupMember(groupId, projectId)),
    leaveGroup: (groupId: string, projectId: string) => runBusy(() => cmd.removeGroupMember(groupId, projectId)),
    moveMember: (group: GroupView, projectId: string, step: -1 | 1) => {
      const order = movedOrder(group, projectId, step);
      if (order) runBusy(() => cmd.reorderGroupMembers(group.id, order));
    },
    groupAction: (groupId: string, kind: GroupActionKind) => {
      closeMenus();
      runBusy(async () => {
        const call = kind === 'start' ? cmd.startGroup : kind === 'stop' ? cmd.stopGroup : cmd.restartGroup;
        info(groupActionText(kind, await call(groupId)));
      });
    },
    askNewGroup: (projectId: string) => {
      closeMenus();
      w.dialogs({ type: 'groupDialogSet', request: { mode: 'create', projectId } });
    },
    askRenameGroup: (group: GroupView) => w.dialogs({ type: 'groupDialogSet', request: { mode: 'rename', id: group.id, name: group.name } }),
    askDeleteGroup: (groupId: string) => w.dialogs({ type: 'deleteGroupAsked', groupId }),
    askRemoveProject: (projectId: string) => w.dialogs({ type: 'removeAsked', projectId }),
    openSettings: () => {
      closeMenus();
      info('');
      w.dialogs({ type: 'settingsSet', open: true });
    },
    setSidebarCollapsed: (collapsed: boolean) => {
      w.app({ type: 'sidebarCollapsed', collapsed });
      writeStorage(STORAGE.sidebar, collapsed ? 'collapsed' : 'open');
      closeMenus();
    },
    toggleGroupCollapsed: (groupId: string) => {
      const cur = w.now.current.app.collapsedGroups;
      const next = { ...cur, [groupId]: !cur[groupId] };
      writeStorage(STORAGE.groupsCollapsed, JSON.stringify(next));
      w.app({ type: 'groupsCollapsed', groups: next });
    },

    // Workbench.
    startProject: (projectId: string, configId: string, profile: string | null) =>
      runBusy(() => cmd.startProject(projectId, configId, profile)),
    stopProject: (projectId: string) => runBusy(() => cmd.stopProject(projectId)),
    restartProject: (projectId: string, configId: string, profile: string | null) =>
      runBusy(() => cmd.restartProject(projectId, configId, profile)),
    cancelScript: (projectId: string) => runBusy(() => cmd.cancelScript(projectId)),
    setGroupMemberConfig: (groupId: string, projectId: string, configId: string | null) =>
      runBusy(() => cmd.setGroupMemberConfig(groupId, projectId, configId)),
    setExecMenu: (open: boolean) => w.dialogs({ type: 'execMenuSet', open }),
    pickConfig: (id: string) => w.lists({ type: 'configPicked', id }),
    openEditor: (projectId: string, config: RunConfig | null) =>
      w.dialogs({ type: 'editorOpened', draft: config ? copyRunConfig(config) : newRunConfigDraft(projectId) }),
    askVersion: (script: string) => {
      const id = w.selectedRef.current;
      if (!id) return;
      const gen = ++w.versionPromptGenRef.current;
      w.dialogs({ type: 'versionPromptSet', prompt: openVersionPrompt(id, script) });
      const current = () => w.versionPromptGenRef.current === gen;
      cmd.packageVersion(id).then(
        (answer) => current() && w.dialogs({ type: 'versionRead', projectId: id, script, answer }),
        (e) => current() && w.dialogs({ type: 'versionFailed', projectId: id, script, error: errorText(e) }),
      );
    },
    // A Spring profile picked in the toolbar is written into the configuration
    // at once; it does not go through runBusy and reloads no lists.
    chooseProfile: async (value: string) => {
      const { selected: p, selectedConfig: config, lists } = w.now.current;
      if (!p || !config) return;
      const pending = lists.pendingProfile;
      const shown =
        pending && pending.projectId === p.id && pending.configId === config.id ? pending.value : config.springProfile;
      if (value === shown) return;
      const choice: PendingProfile = { projectId: p.id, configId: config.id, value };
      const former = config.springProfile;
      w.lists({ type: 'profilePending', choice });
      w.dialogs({ type: 'draftProfileSet', configId: config.id, value });
      w.app({ type: 'busyBegan' });
      info('');
      try {
        const saved = await cmd.saveConfig({ ...config, springProfile: value });
        if (isSelected(p.id)) {
          const list = await cmd.listConfigs(p.id);
          if (isSelected(p.id)) w.lists({ type: 'configsReplaced', configs: list });
          w.dialogs({ type: 'draftProfileSet', configId: saved.id, value: saved.springProfile });
        }
        w.lists({ type: 'profileSettled', choice });
      } catch (e) {
        report(e);
        w.lists({ type: 'profileSettled', choice });
        w.dialogs({ type: 'draftProfileSet', configId: config.id, value: former, onlyWhile: value });
      } finally {
        w.app({ type: 'busyEnded' });
      }
    },

    // Log panel.
    setSearch: (search: string) => w.log({ type: 'searchChanged', search }),
    setLevel: (level: string) => w.log({ type: 'levelChanged', level }),
    setPaused: (on: boolean) => w.log({ type: 'pausedChanged', on }),
    setMerged: (on: boolean) => {
      forgetAnchor();
      if (on) w.loop.current = withActionLog(w.loop.current, false, false);
      w.log({ type: 'mergedChanged', on });
    },
    setFollow: (on: boolean) => {
      w.followingRef.current = on;
      const view = w.logViewRef.current;
      w.scrollRef.current.anchor = on || !view ? null : topAnchor(view);
      w.log({ type: 'followChanged', on });
    },
    showActionLog: (show: boolean) => {
      w.loop.current = withActionLog(w.loop.current, show, show);
      forgetAnchor();
      w.followingRef.current = true;
      w.log({ type: 'actionLogShown', show });
    },
    clearDisplay: () => {
      const { selected, lists, log, logsByProject } = w.now.current;
      const mode = logMode(log.showAction, selected?.buildType === 'node', log.merged, lists.projects.length);
      if (mode === 'action') {
        if (selected) w.log({ type: 'actionLogCleared', projectId: selected.id });
        return;
      }
      const ids = mode === 'merged' ? lists.projects.map((p) => p.id) : selected ? [selected.id] : [];
      w.log({ type: 'runLogCleared', ids, logs: logsByProject });
    },

    // Run configuration editor.
    changeDraft: (draft: RunConfig) => w.dialogs({ type: 'draftChanged', draft }),
    closeEditor: () => w.dialogs({ type: 'editorClosed' }),
    newDraft: () => {
      const p = project();
      if (!p) return;
      const draft = newRunConfigDraft(p.id);
      if (p.buildType === 'node') draft.script = newDraftScript(p.buildType, p.scripts);
      w.dialogs({ type: 'draftChanged', draft });
    },
    saveDraft: () => {
      const p = project();
      const draft = w.now.current.dialogs.editorDraft;
      if (!p || !draft) return;
      runBusy(async () => {
        const saved = await cmd.saveConfig(draft);
        // Answers for a project no longer selected change nothing here.
        if (!isSelected(p.id)) return;
        // Adopted at once: a failed reload must not leave a new
        // configuration's draft without its id, or the next save adds a
        // second one.
        w.dialogs({ type: 'draftChanged', draft: saved });
        w.lists({ type: 'profilePending', choice: null });
        const list = await cmd.listConfigs(p.id);
        if (!isSelected(p.id)) return;
        w.lists({ type: 'configsReplaced', configs: list });
        w.lists({ type: 'configChosen', id: saved.id });
        info(editorTexts.saved);
      }, true);
    },
    duplicateDraft: () => {
      const p = project();
      const id = w.now.current.dialogs.editorDraft?.id;
      if (!p || !id) return;
      runBusy(async () => {
        const copy = await cmd.duplicateConfig(id);
        const list = await cmd.listConfigs(p.id);
        if (!isSelected(p.id)) return;
        w.lists({ type: 'configsReplaced', configs: list });
        w.dialogs({ type: 'draftChanged', draft: copy });
        w.lists({ type: 'configChosen', id: copy.id });
      }, true);
    },
    deleteDraft: () => {
      const p = project();
      const id = w.now.current.dialogs.editorDraft?.id;
      if (!p || !id) return;
      runBusy(async () => {
        await cmd.deleteConfig(id);
        const list = await cmd.listConfigs(p.id);
        if (!isSelected(p.id)) return;
        w.lists({ type: 'configsReplaced', configs: list });
        w.dialogs({ type: 'editorClosed' });
        w.lists({ type: 'configChosen', id: chooseConfigId(list, '') });
      });
    },

    // Group name dialog and the confirmations; closing waits while busy.
    closeGroupDialog: () => {
      if (w.now.current.app.busyCount === 0) w.dialogs({ type: 'groupDialogSet', request: null });
    },
    typeGroupName: (name: string) => w.dialogs({ type: 'groupNameTyped', name }),
    confirmGroupName: () => {
      const { groupDialog: req, groupName: name } = w.now.current.dialogs;
      if (!req) return;
      const done = () => w.dialogs({ type: 'groupDialogSet', request: null });
      if (req.mode === 'rename') {
        runBusy(async () => {
          await cmd.renameGroup(req.id, name);
          done();
        });
        return;
      }
      runBusy(async () => {
        const g = await cmd.createGroup(name);
        done();
        if (req.projectId) await cmd.addGroupMember(g.id, req.projectId);
      });
    },
    closeDeleteGroup: () => {
      if (w.now.current.app.busyCount === 0) w.dialogs({ type: 'deleteGroupAsked', groupId: '' });
    },
    confirmDeleteGroup: () => {
      const id = w.now.current.dialogs.deleteGroupId;
      runBusy(async () => {
        await cmd.deleteGroup(id);
        w.dialogs({ type: 'deleteGroupAsked', groupId: '' });
      });
    },
    closeRemove: () => {
      if (w.now.current.app.busyCount === 0) w.dialogs({ type: 'removeAsked', projectId: '' });
    },
    confirmRemove: () => {
      const id = w.now.current.dialogs.removeTargetId;
      runBusy(async () => {
        await cmd.removeProject(id);
        w.dialogs({ type: 'removeAsked', projectId: '' });
        w.dialogs({ type: 'editorClosed' });
      });
    },

    // Set-version dialog.
    closeVersionPrompt: () => {
      if (w.now.current.app.busyCount === 0) w.dialogs({ type: 'versionPromptSet', prompt: null });
    },
    typeVersion: (version: string) => w.dialogs({ type: 'versionTyped', version }),
    confirmVersion: () => {
      const p = w.now.current.dialogs.versionPrompt;
      if (!p) return;
      const version = versionToSend(p);
      w.dialogs({ type: 'versionPromptSet', prompt: null });
      runScript(p.script, version);
    },

    // Settings and update dialogs.
    closeSettings: () => w.dialogs({ type: 'settingsSet', open: false }),
    setLaunchAtLogin: (on: boolean) => w.app({ type: 'loginItemRead', on }),
    checkUpdateFromSettings: () => {
      w.dialogs({ type: 'settingsSet', open: false });
      openUpdate('manual');
    },
    setUpdaterStatus: (status: UpdaterStatus) => w.app({ type: 'updaterStatusRead', status }),
    closeUpdate: () => {
      if (!isUpdateForced(w.now.current.app.updaterStatus)) w.dialogs({ type: 'updateClosed' });
    },
  };
}
