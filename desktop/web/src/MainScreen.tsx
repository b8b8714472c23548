// The page's root: every piece of state of the main screen, the start-up
// work, the 700 ms refresh loop, the busy rule, and the operations that the
// sidebar, the workbench and the dialogs call.

import { startTransition, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { autostart, cmd, dialogOpen, listen, onFocusChanged, UPDATER_EVENT } from './bridge';
import { DialogHost } from './DialogHost';
import { Sidebar } from './components/Sidebar';
import { StatusBar } from './components/StatusBar';
import { Workbench } from './components/Workbench';
import { copyRunConfig } from './dialogs/runConfig';
import { dismissedKey, isUpdateForced, isUpdateOffered, updateDismissKey } from './dialogs/update';
import { openVersionPrompt, withPackageVersion, type VersionPrompt } from './dialogs/version';
import { newRunConfigDraft } from './dialogs/runConfig';
import { errorText } from './logic/format';
import { carryLines, clearActionMark, clearRunMarks, dropMarks, logMode, mergeLogs, newRunIds, sameLines, type LogMap, type MarkMap } from './logic/logs';
import { chooseConfigId, sameScriptRun, type PendingProfile } from './logic/script';
import { groupActionText, membershipOf, movedOrder, type GroupActionKind } from './logic/status';
import { readCollapsedGroups, STORAGE } from './logic/storage';
import { topAnchor } from './components/anchor';
import type { Screen, GroupDialogRequest, ScrollMemory } from './screen';
import { T } from './texts';
import type { GroupView, LogLine, ProjectView, RunConfig, ScriptRun, UpdaterStatus } from './types';

export const REFRESH_MS = 700;
export const LOGIN_POLL_MS = 300;
export const LOGIN_POLL_LIMIT_MS = 60_000;

function readStorage(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeStorage(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // A full or refused storage only loses a preference.
  }
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export default function MainScreen() {
  const [projects, setProjects] = useState<ProjectView[]>([]);
  const [groups, setGroups] = useState<GroupView[]>([]);
  const [selectedId, setSelectedId] = useState<string>(() => readStorage(STORAGE.selected) ?? '');
  const [configs, setConfigs] = useState<RunConfig[]>([]);
  const [configId, setConfigId] = useState('');
  const [profiles, setProfiles] = useState<string[]>([]);
  const [pendingProfile, setPendingProfile] = useState<PendingProfile | null>(null);
  const [logsByProject, setLogsByProject] = useState<LogMap>({});
  // The kept lines as of the last render, for the refresh loop's reads.
  const logsRef = useRef(logsByProject);
  logsRef.current = logsByProject;
  const [clearedSeq, setClearedSeq] = useState<MarkMap>({});
  const [scriptRun, setScriptRun] = useState<ScriptRun | null>(null);
  const [scriptLines, setScriptLines] = useState<LogLine[]>([]);
  const [showAction, setShowAction] = useState(false);
  const [actionClearedSeq, setActionClearedSeq] = useState<MarkMap>({});
  const [search, setSearch] = useState('');
  const [level, setLevel] = useState('ALL');
  const [follow, setFollow] = useState(true);
  const [paused, setPausedState] = useState(false);
  const [merged, setMergedState] = useState(false);
  const [info, setInfo] = useState('');
  // Actions under way: two may overlap, and the controls stay disabled
  // until the last of them has ended.
  const [busyCount, setBusyCount] = useState(0);
  const busy = busyCount > 0;
  const [serverPort, setServerPort] = useState<number | null>(null);
  const [launchAtLogin, setLaunchAtLogin] = useState(false);
  const [updaterStatus, setUpdaterStatus] = useState<UpdaterStatus>({ state: 'idle', currentVersion: '' });
  const [sidebarCollapsed, setSidebarCollapsedState] = useState(() => readStorage(STORAGE.sidebar) === 'collapsed');
  const [collapsedGroups, setCollapsedGroups] = useState<Record<string, boolean>>(() =>
    readCollapsedGroups(readStorage(STORAGE.groupsCollapsed)),
  );
  const [projectMenuId, setProjectMenuId] = useState('');
  const [groupMenuId, setGroupMenuId] = useState('');
  const [execMenuOpen, setExecMenuOpen] = useState(false);
  const [editorOpen, setEditorOpen] = useState(false);
  const [editorDraft, setEditorDraft] = useState<RunConfig | null>(null);
  const [removeTargetId, setRemoveTargetId] = useState('');
  const [deleteGroupId, setDeleteGroupId] = useState('');
  const [groupDialog, setGroupDialog] = useState<GroupDialogRequest | null>(null);
  const [versionPrompt, setVersionPrompt] = useState<VersionPrompt | null>(null);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [updateOpen, setUpdateOpen] = useState(false);
  const [updateReason, setUpdateReason] = useState<'auto' | 'manual'>('manual');

  // Kept without drawing. Answers that arrive late compare against these,
  // never against values captured when the request went out.
  const selectedRef = useRef(selectedId);
  const pausedRef = useRef(false);
  const mergedRef = useRef(false);
  const followingRef = useRef(true);
  const actionAllowedRef = useRef(true);
  const actionSwitchedRef = useRef(false);
  const scriptStartedAtRef = useRef(new Map<string, string>());
  const versionPromptGenRef = useRef(0);
  const lastOfferKeyRef = useRef('');
  const scrollRef = useRef<ScrollMemory>({ anchor: null, expected: null, last: null });
  const logViewRef = useRef<HTMLDivElement | null>(null);
  const pickingRef = useRef(0);
  const instanceRef = useRef(new Map<string, string>());
  // The text a failed read of the selection step put into `info`, so that it
  // can go when the selection turns out to be stale.
  const selectionFailureRef = useRef<{ id: string; text: string } | null>(null);

  const forgetScroll = useCallback(() => {
    scrollRef.current = { anchor: null, expected: null, last: null };
  }, []);
  const forgetAnchor = useCallback(() => {
    scrollRef.current.anchor = null;
  }, []);

  const isSelected = useCallback((id: string) => selectedRef.current === id, []);

  const select = useCallback((id: string) => {
    selectedRef.current = id;
    setSelectedId(id);
  }, []);

  const closeMenus = useCallback(() => {
    setProjectMenuId('');
    setGroupMenuId('');
  }, []);

  const reloadLists = useCallback(async () => {
    const [ps, gs] = await Promise.all([cmd.listProjects(), cmd.listGroups()]);
    setProjects(ps);
    setGroups(gs);
    const cur = selectedRef.current;
    const next = ps.some((p) => p.id === cur) ? cur : (ps[0]?.id ?? '');
    if (next !== cur) {
      const failed = selectionFailureRef.current;
      if (failed && failed.id === cur) setInfo((text) => (text === failed.text ? '' : text));
      select(next);
    }
  }, [select]);

  const runBusy = useCallback(
    async (action: () => Promise<unknown>): Promise<boolean> => {
      setBusyCount((n) => n + 1);
      setInfo('');
      try {
        await action();
        await reloadLists();
        return true;
      } catch (e) {
        setInfo(errorText(e));
        return false;
      } finally {
        setBusyCount((n) => n - 1);
      }
    },
    [reloadLists],
  );

  const report = useCallback((e: unknown) => setInfo(errorText(e)), []);

  // Start-up: lists, port, login item, subscriptions, login-autostart poll.
  useEffect(() => {
    let alive = true;
    reloadLists().catch((e) => alive && setInfo(errorText(e)));
    cmd.serverPort().then(
      (port) => alive && setServerPort(typeof port === 'number' ? port : null),
      () => {},
    );
    autostart.isEnabled().then(
      (on) => alive && setLaunchAtLogin(on),
      () => {},
    );

    const undo: (() => void)[] = [];
    (async () => {
      try {
        const offStatus = listen<UpdaterStatus>(UPDATER_EVENT, (s) => setUpdaterStatus(s));
        if (!alive) return offStatus();
        undo.push(offStatus);
        const offFocus = onFocusChanged((focused) => {
          if (focused) cmd.requestFocusedUpdateCheck().catch(() => {});
        });
        if (!alive) return offFocus();
        undo.push(offFocus);
        const status = await cmd.updaterStatus();
        if (alive) setUpdaterStatus(status);
      } catch {
        // The updater's status is a nicety; the screen works without it.
      }
    })();

    (async () => {
      const start = Date.now();
      while (alive && Date.now() - start < LOGIN_POLL_LIMIT_MS) {
        let r;
        try {
          r = await cmd.loginAutostartResult();
        } catch {
          return;
        }
        if (!alive) return;
        if (!r.pending) {
          if (r.errors.length > 0) setInfo(r.errors.join(T.listSeparator));
          return;
        }
        await sleep(LOGIN_POLL_MS);
      }
    })();

    writeStorage(STORAGE.sidebar, readStorage(STORAGE.sidebar) === 'collapsed' ? 'collapsed' : 'open');
    return () => {
      alive = false;
      undo.forEach((f) => f());
    };
  }, [reloadLists]);

  // Selection step.
  useEffect(() => {
    if (!selectedId) return;
    const id = selectedId;
    writeStorage(STORAGE.selected, id);
    setProfiles([]);
    const failed = (e: unknown) => {
      if (selectedRef.current !== id) return;
      const text = errorText(e);
      selectionFailureRef.current = { id, text };
      setInfo(text);
    };
    cmd.listConfigs(id).then((list) => {
      if (selectedRef.current !== id) return;
      setConfigs(list);
      setConfigId((cur) => chooseConfigId(list, cur));
    }, failed);
    cmd.listSpringProfiles(id).then((list) => {
      if (selectedRef.current === id) setProfiles(list);
    }, failed);
    if (!mergedRef.current) {
      followingRef.current = true;
      setFollow(true);
      forgetScroll();
      setClearedSeq({});
    }
    actionAllowedRef.current = true;
    actionSwitchedRef.current = false;
    setShowAction(false);
    setScriptRun(null);
    setScriptLines([]);
    setExecMenuOpen(false);
    versionPromptGenRef.current++;
    setVersionPrompt(null);
  }, [selectedId, forgetScroll]);

  // Refresh loop: one pass at once (the pause rule lifted), then one every
  // 700 ms whether or not the last has finished. Passes overlap; each takes
  // a number when its lists arrive and gives up once a newer one has.
  useEffect(() => {
    let stopped = false;
    let counter = 0;
    const pass = async (first: boolean) => {
      let error: string | null = null;
      const note = (e: unknown) => {
        if (error === null) error = errorText(e);
      };
      let ps: ProjectView[];
      let gs: GroupView[];
      try {
        [ps, gs] = await Promise.all([cmd.listProjects(), cmd.listGroups()]);
      } catch (e) {
        if (!stopped) setInfo(errorText(e));
        return;
      }
      if (stopped) return;
      setProjects(ps);
      setGroups(gs);
      const n = ++counter;
      const stale = () => stopped || n !== counter;

      const renewed = newRunIds(instanceRef.current, ps);
      if (renewed.length > 0) setClearedSeq((m) => dropMarks(m, renewed));

      const selected = ps.find((p) => p.id === selectedId) ?? null;
      const isNode = selected?.buildType === 'node';
      let run: ScriptRun | null = null;
      let runRead = false;
      if (selected && isNode) {
        try {
          run = await cmd.scriptRun(selected.id);
          runRead = true;
        } catch (e) {
          note(e);
        }
      }
      if (stale()) return;

      if (run && selected) {
        const pid = selected.id;
        const before = scriptStartedAtRef.current.get(pid);
        if (before !== undefined && before !== run.startedAt) {
          setActionClearedSeq((m) => (m[pid] ? { ...m, [pid]: 0 } : m));
          if (run.running) {
            actionAllowedRef.current = true;
            actionSwitchedRef.current = true;
            forgetAnchor();
            setShowAction(true);
          }
        }
        scriptStartedAtRef.current.set(pid, run.startedAt);
        const got = run;
        setScriptRun((cur) => (sameScriptRun(cur, got) ? cur : got));
        if (run.running && actionAllowedRef.current && !actionSwitchedRef.current) {
          actionSwitchedRef.current = true;
          forgetAnchor();
          setShowAction(true);
        }
      } else if (runRead || !isNode) {
        setScriptRun(null);
        setScriptLines((cur) => (cur.length ? [] : cur));
      }

      if (pausedRef.current && !first) {
        if (error !== null) setInfo(error);
        return;
      }

      const targets = mergedRef.current ? ps : selected ? [selected] : [];
      const fetched = new Map<string, LogLine[]>();
      const reads: Promise<unknown>[] = targets.map((p) =>
        cmd.getLogs(p.id).then(
          // Each answer takes over the kept objects of the lines it repeats
          // at once, so the repeated lines it brought die young: the
          // collector then copies a pass's new lines only, not every line of
          // every answer still waiting for the others.
          (b) => void fetched.set(p.id, carryLines(logsRef.current[p.id], b.lines)),
          (e) => note(e),
        ),
      );
      if (selected && isNode && run) {
        const pid = selected.id;
        reads.push(
          cmd.scriptLogs(pid).then(
            (b) => {
              if (!stale()) setScriptLines((cur) => (sameLines(cur, b.lines) ? cur : b.lines));
            },
            (e) => note(e),
          ),
        );
      }
      await Promise.all(reads);
      if (stale()) return;
      if (error !== null) setInfo(error);
      const listed = ps.map((p) => p.id);
      // A user-timing mark: profilers (and the page's speed check) see where
      // a pass's logs have arrived and the rendering starts. Only the last
      // one is kept, or the timeline would grow for as long as the window lives.
      performance.clearMarks('quorvane:logs');
      performance.mark('quorvane:logs');
      // A transition: React renders the new lines in slices between frames,
      // so a pass over many projects never blocks the window for long.
      startTransition(() => setLogsByProject((prev) => mergeLogs(prev, listed, fetched)));
    };
    pass(true);
    const timer = setInterval(() => pass(false), REFRESH_MS);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
  }, [selectedId, merged, forgetAnchor]);

  const openUpdate = useCallback(
    (reason: 'auto' | 'manual') => {
      // Menus sit under every dialog; close them so Escape reaches the dialog.
      closeMenus();
      setExecMenuOpen(false);
      setUpdateReason(reason);
      setUpdateOpen(true);
    },
    [closeMenus],
  );

  // Automatic opening of the update dialog.
  useEffect(() => {
    if (!isUpdateOffered(updaterStatus)) return;
    if (isUpdateForced(updaterStatus)) {
      if (!updateOpen) openUpdate('auto');
      return;
    }
    const key = updateDismissKey(updaterStatus);
    if (!key || readStorage(dismissedKey) === key) return;
    if (key !== lastOfferKeyRef.current) {
      lastOfferKeyRef.current = key;
      openUpdate('auto');
    }
  }, [updaterStatus, updateOpen, openUpdate]);

  const selected = useMemo(() => projects.find((p) => p.id === selectedId) ?? null, [projects, selectedId]);
  // The list may still be the last project's while nothing is selected.
  const selectedConfig = useMemo(
    () => (selected ? (configs.find((c) => c.id === configId && c.projectId === selected.id) ?? null) : null),
    [configs, configId, selected],
  );
  const membership = useMemo(() => (selected ? membershipOf(groups, selected.id) : null), [groups, selected]);

  const selectFromRow = useCallback(
    (id: string) => {
      if (id !== selectedRef.current) setEditorOpen(false);
      select(id);
    },
    [select],
  );

  const addProject = useCallback(async () => {
    let path: string | null;
    try {
      path = await dialogOpen({ directory: true, multiple: false, title: T.pickProjectDir });
    } catch (e) {
      setInfo(errorText(e));
      return;
    }
    if (!path) return;
    const chosen = path;
    await runBusy(async () => {
      const p = await cmd.addProject(chosen);
      select(p.id);
    });
  }, [runBusy, select]);

  const setAutostart = useCallback(
    (project: ProjectView, enabled: boolean) => {
      runBusy(async () => {
        await cmd.setProjectAutostart(project.id, enabled);
        setInfo(
          !enabled ? T.autostartOff(project.name) : launchAtLogin ? T.autostartOn(project.name) : T.autostartOnNeedsLogin(project.name),
        );
      });
    },
    [runBusy, launchAtLogin],
  );

  const runScript = useCallback(
    (script: string, version: string | null) => {
      const id = selectedRef.current;
      if (!id) return;
      actionAllowedRef.current = true;
      actionSwitchedRef.current = true;
      forgetAnchor();
      setShowAction(true);
      setFollow(true);
      followingRef.current = true;
      runBusy(() => cmd.execScript(id, script, configId || null, version ?? null));
    },
    [runBusy, configId, forgetAnchor],
  );

  const askVersion = useCallback((script: string) => {
    const id = selectedRef.current;
    if (!id) return;
    const gen = ++versionPromptGenRef.current;
    setVersionPrompt(openVersionPrompt(id, script));
    const current = (p: VersionPrompt | null) =>
      versionPromptGenRef.current === gen && p !== null && p.projectId === id && p.script === script;
    cmd.packageVersion(id).then(
      (answer) => setVersionPrompt((p) => (current(p) ? withPackageVersion(p!, answer) : p)),
      (e) => setVersionPrompt((p) => (current(p) ? { ...p!, loading: false, error: errorText(e) } : p)),
    );
  }, []);

  const openEditor = useCallback(
    (projectId: string, config: RunConfig | null) => {
      closeMenus();
      setEditorDraft(config ? copyRunConfig(config) : newRunConfigDraft(projectId));
      setEditorOpen(true);
    },
    [closeMenus],
  );

  const openSettings = useCallback(() => {
    closeMenus();
    setInfo('');
    setSettingsOpen(true);
  }, [closeMenus]);

  const setSidebarCollapsed = useCallback(
    (collapsed: boolean) => {
      setSidebarCollapsedState(collapsed);
      writeStorage(STORAGE.sidebar, collapsed ? 'collapsed' : 'open');
      closeMenus();
    },
    [closeMenus],
  );

  const toggleGroupCollapsed = useCallback((groupId: string) => {
    setCollapsedGroups((cur) => {
      const next = { ...cur, [groupId]: !cur[groupId] };
      writeStorage(STORAGE.groupsCollapsed, JSON.stringify(next));
      return next;
    });
  }, []);

  const groupAction = useCallback(
    (groupId: string, kind: GroupActionKind) => {
      closeMenus();
      runBusy(async () => {
        const call = kind === 'start' ? cmd.startGroup : kind === 'stop' ? cmd.stopGroup : cmd.restartGroup;
        const result = await call(groupId);
        setInfo(groupActionText(kind, result));
      });
    },
    [closeMenus, runBusy],
  );

  const moveMember = useCallback(
    (group: GroupView, projectId: string, step: -1 | 1) => {
      const order = movedOrder(group, projectId, step);
      if (!order) return;
      runBusy(() => cmd.reorderGroupMembers(group.id, order));
    },
    [runBusy],
  );

  // A Spring profile picked in the toolbar is written into the configuration
  // at once; it does not go through runBusy and reloads no lists.
  const chooseProfile = useCallback(
    async (value: string) => {
      const project = selected;
      const config = selectedConfig;
      if (!project || !config) return;
      const shown =
        pendingProfile && pendingProfile.projectId === project.id && pendingProfile.configId === config.id
          ? pendingProfile.value
          : config.springProfile;
      if (value === shown) return;
      const choice: PendingProfile = { projectId: project.id, configId: config.id, value };
      const former = config.springProfile;
      setPendingProfile(choice);
      setEditorDraft((d) => (d && d.id === config.id ? { ...d, springProfile: value } : d));
      setBusyCount((n) => n + 1);
      setInfo('');
      try {
        const saved = await cmd.saveConfig({ ...config, springProfile: value });
        if (selectedRef.current === project.id) {
          const list = await cmd.listConfigs(project.id);
          if (selectedRef.current === project.id) setConfigs(list);
          setEditorDraft((d) => (d && d.id === saved.id ? { ...d, springProfile: saved.springProfile } : d));
        }
        setPendingProfile((p) => (p === choice ? null : p));
      } catch (e) {
        setInfo(errorText(e));
        setPendingProfile((p) => (p === choice ? null : p));
        setEditorDraft((d) => (d && d.id === config.id && d.springProfile === value ? { ...d, springProfile: former } : d));
      } finally {
        setBusyCount((n) => n - 1);
      }
    },
    [selected, selectedConfig, pendingProfile],
  );

  const setMerged = useCallback(
    (on: boolean) => {
      mergedRef.current = on;
      forgetAnchor();
      if (on) {
        actionAllowedRef.current = false;
        actionSwitchedRef.current = false;
        setShowAction(false);
      }
      setMergedState(on);
    },
    [forgetAnchor],
  );

  const setPaused = useCallback((p: boolean) => {
    pausedRef.current = p;
    setPausedState(p);
  }, []);

  const setFollowing = useCallback((on: boolean) => {
    followingRef.current = on;
    const view = logViewRef.current;
    scrollRef.current.anchor = on || !view ? null : topAnchor(view);
    setFollow(on);
  }, []);

  const showActionLog = useCallback(
    (show: boolean) => {
      setShowAction(show);
      actionAllowedRef.current = show;
      actionSwitchedRef.current = show;
      forgetAnchor();
      followingRef.current = true;
      setFollow(true);
    },
    [forgetAnchor],
  );

  const mode = logMode(showAction, selected?.buildType === 'node', merged, projects.length);
  const clearDisplay = useCallback(() => {
    if (mode === 'action') {
      if (selected) setActionClearedSeq((m) => clearActionMark(m, selected.id, scriptLines));
      return;
    }
    const ids = mode === 'merged' ? projects.map((p) => p.id) : selected ? [selected.id] : [];
    setClearedSeq((m) => clearRunMarks(m, ids, logsByProject));
  }, [mode, selected, projects, scriptLines, logsByProject]);

  const screen: Screen = {
    projects,
    groups,
    selectedId,
    selected,
    membership,
    configs,
    configId,
    selectedConfig,
    profiles,
    pendingProfile,
    logsByProject,
    clearedSeq,
    scriptRun,
    scriptLines,
    showAction,
    actionClearedSeq,
    search,
    level,
    follow,
    paused,
    merged,
    info,
    busy,
    serverPort,
    launchAtLogin,
    updaterStatus,
    sidebarCollapsed,
    collapsedGroups,
    projectMenuId,
    groupMenuId,
    execMenuOpen,
    editorOpen,
    editorDraft,
    removeTargetId,
    deleteGroupId,
    groupDialog,
    versionPrompt,
    settingsOpen,
    updateOpen,
    updateReason,
    followingRef,
    scrollRef,
    logViewRef,
    pickingRef,
    versionPromptGenRef,
    set: {
      setConfigId,
      setConfigs,
      setPendingProfile,
      setSearch,
      setLevel,
      setPaused,
      setInfo,
      setProjectMenuId,
      setGroupMenuId,
      setExecMenuOpen,
      setEditorOpen,
      setEditorDraft,
      setRemoveTargetId,
      setDeleteGroupId,
      setGroupDialog,
      setVersionPrompt,
      setSettingsOpen,
      setUpdateOpen,
      setUpdaterStatus,
      setLaunchAtLogin,
    },
    runBusy,
    reloadLists,
    select,
    isSelected,
    selectFromRow,
    closeMenus,
    addProject,
    setAutostart,
    runScript,
    askVersion,
    openEditor,
    openSettings,
    openUpdate,
    setSidebarCollapsed,
    toggleGroupCollapsed,
    groupAction,
    moveMember,
    chooseProfile,
    setMerged,
    setFollowing,
    showActionLog,
    clearDisplay,
    forgetScroll,
    report,
  };

  return (
    <div className={'main-screen' + (sidebarCollapsed ? ' sidebar-collapsed' : '')}>
      <Sidebar s={screen} />
      <Workbench s={screen} />
      <StatusBar s={screen} />
      <DialogHost s={screen} />
    </div>
  );
}
