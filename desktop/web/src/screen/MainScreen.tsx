// The page's root: the main screen's state (reducers in state.ts), its
// start-up work, the selection step, the refresh loop (useRefresh.ts) and
// the automatic opening of the update dialog; the operations the panes call
// are in operations.ts.

import { useEffect, useMemo, useReducer, useRef } from 'react';
import { cmd, listen, NOTICE_EVENT, onFocusChanged, UPDATER_EVENT } from '../bridge';
import { Sidebar } from '../sidebar/Sidebar';
import { StatusBar } from '../workbench/StatusBar';
import { Workbench } from '../workbench/Workbench';
import { dismissedKey, isUpdateForced, isUpdateOffered, startupUpdateNotice, updateDismissKey } from '../common/update';
import { errorText } from '../common/format';
import { membershipOf } from '../common/status';
import { readCollapsedGroups, readStorage, STORAGE, writeStorage } from '../common/storage';
import { T } from '../texts';
import type { UpdaterStatus } from '../types';
import { DialogHost } from './DialogHost';
import { useOperations, type ScreenNow } from './operations';
import { initialLoop, withActionLog } from './refresh';
import { appReducer, dialogsReducer, initialApp, initialDialogs, initialLists, initialLog, linesReducer, listsReducer, logReducer } from './state';
import { freshScroll } from '../logs/scroll';
import { useRefresh } from './useRefresh';

export const LOGIN_POLL_MS = 300;
export const LOGIN_POLL_LIMIT_MS = 60_000;

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export default function MainScreen() {
  const [lists, listsTo] = useReducer(listsReducer, null, () => initialLists(readStorage(STORAGE.selected) ?? ''));
  const [log, logTo] = useReducer(logReducer, initialLog);
  const [logsByProject, linesTo] = useReducer(linesReducer, {});
  const [dialogs, dialogsTo] = useReducer(dialogsReducer, initialDialogs);
  const [app, appTo] = useReducer(appReducer, null, () =>
    initialApp(readStorage(STORAGE.sidebar) === 'collapsed', readCollapsedGroups(readStorage(STORAGE.groupsCollapsed))),
  );

  // Kept without drawing. Answers that arrive late compare against these,
  // never against values captured when the request went out.
  const selectedRef = useRef(lists.selectedId);
  const loop = useRef(initialLoop);
  const followingRef = useRef(true);
  const versionPromptGenRef = useRef(0);
  const lastOfferKeyRef = useRef('');
  const scrollRef = useRef(freshScroll());
  const logViewRef = useRef<HTMLDivElement | null>(null);
  const pickingRef = useRef(0);
  const selectionFailureRef = useRef<{ id: string; text: string } | null>(null);
  // As of the last render, for the refresh loop's reads: the kept lines,
  // and whether the display is paused and the view merged.
  const logsRef = useRef(logsByProject);
  logsRef.current = logsByProject;
  const pausedRef = useRef(log.paused);
  pausedRef.current = log.paused;
  const mergedRef = useRef(log.merged);
  mergedRef.current = log.merged;

  const { projects, groups, selectedId, configs, configId } = lists;
  const selected = useMemo(() => projects.find((p) => p.id === selectedId) ?? null, [projects, selectedId]);
  // The list may still be the last project's while nothing is selected.
  const selectedConfig = useMemo(
    () => (selected ? (configs.find((c) => c.id === configId && c.projectId === selected.id) ?? null) : null),
    [configs, configId, selected],
  );
  const membership = useMemo(() => (selected ? membershipOf(groups, selected.id) : null), [groups, selected]);
  const now = useRef<ScreenNow>(null!);
  now.current = { lists, log, logsByProject, dialogs, app, selected, selectedConfig };

  const ops = useOperations({
    now,
    lists: listsTo,
    log: logTo,
    dialogs: dialogsTo,
    app: appTo,
    selectedRef,
    loop,
    followingRef,
    scrollRef,
    logViewRef,
    versionPromptGenRef,
    selectionFailureRef,
  });
  const info = (text: string) => appTo({ type: 'infoSet', info: text });

  // Start-up: lists, port, login item, subscriptions, login-autostart poll.
  useEffect(() => {
    let alive = true;
    // Before the first call: the window answers it with its notice. A page
    // loaded again tells that rather than an update check's failure, which
    // belongs to the application's start.
    let noticed = false;
    const offNotice = listen<unknown>(NOTICE_EVENT, (text) => {
      if (typeof text !== 'string' || !text) return;
      noticed = true;
      info(text);
    });
    ops.reloadLists().catch((e) => alive && info(errorText(e)));
    cmd.serverPort().then(
      (port) => alive && appTo({ type: 'portRead', port: typeof port === 'number' ? port : null }),
      () => {},
    );
    cmd.loginItemIsEnabled().then(
      (on) => alive && appTo({ type: 'loginItemRead', on }),
      () => {},
    );

    const undo: (() => void)[] = [];
    const status = (s: UpdaterStatus) => appTo({ type: 'updaterStatusRead', status: s });
    (async () => {
      try {
        const offStatus = listen<UpdaterStatus>(UPDATER_EVENT, status);
        if (!alive) return offStatus();
        undo.push(offStatus);
        const offFocus = onFocusChanged((focused) => {
          if (focused) cmd.requestFocusedUpdateCheck().catch(() => {});
        });
        if (!alive) return offFocus();
        undo.push(offFocus);
        const first = await cmd.updaterStatus();
        if (!alive) return;
        status(first);
        const notice = startupUpdateNotice(first);
        if (notice && !noticed) appTo({ type: 'infoSet', info: notice });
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
          if (r.errors.length > 0) info(r.errors.join(T.listSeparator));
          return;
        }
        await sleep(LOGIN_POLL_MS);
      }
    })();

    writeStorage(STORAGE.sidebar, readStorage(STORAGE.sidebar) === 'collapsed' ? 'collapsed' : 'open');
    return () => {
      alive = false;
      offNotice();
      undo.forEach((f) => f());
    };
  }, [ops]);

  // Selection step.
  useEffect(() => {
    if (!selectedId) return;
    const id = selectedId;
    writeStorage(STORAGE.selected, id);
    listsTo({ type: 'profilesRead', profiles: [] });
    const failed = (e: unknown) => {
      if (selectedRef.current !== id) return;
      const text = errorText(e);
      selectionFailureRef.current = { id, text };
      info(text);
    };
    cmd.listConfigs(id).then((list) => {
      if (selectedRef.current === id) listsTo({ type: 'configsRead', configs: list });
    }, failed);
    cmd.listSpringProfiles(id).then((list) => {
      if (selectedRef.current === id) listsTo({ type: 'profilesRead', profiles: list });
    }, failed);
    if (!mergedRef.current) {
      followingRef.current = true;
      ops.forgetScroll();
    }
    logTo({ type: 'selectionReset', merged: mergedRef.current });
    loop.current = withActionLog(loop.current, true, false);
    dialogsTo({ type: 'execMenuSet', open: false });
    versionPromptGenRef.current++;
    dialogsTo({ type: 'versionPromptSet', prompt: null });
  }, [selectedId, ops]);

  useRefresh({
    selectedId,
    merged: log.merged,
    loop,
    pausedRef,
    mergedRef,
    logsRef,
    lists: listsTo,
    log: logTo,
    lines: linesTo,
    forgetAnchor: () => {
      scrollRef.current.anchor = null;
    },
    report: info,
  });

  // Automatic opening of the update dialog.
  const { updaterStatus } = app;
  const { updateOpen } = dialogs;
  useEffect(() => {
    if (!isUpdateOffered(updaterStatus)) return;
    if (isUpdateForced(updaterStatus)) {
      if (!updateOpen) ops.openUpdate('auto');
      return;
    }
    const key = updateDismissKey(updaterStatus);
    if (!key || readStorage(dismissedKey) === key) return;
    if (key !== lastOfferKeyRef.current) {
      lastOfferKeyRef.current = key;
      ops.openUpdate('auto');
    }
  }, [updaterStatus, updateOpen, ops]);

  const busy = app.busyCount > 0;
  const { sidebarCollapsed } = app;
  const scroll = { followingRef, scrollRef, logViewRef };
  return (
    <div className={'main-screen' + (sidebarCollapsed ? ' sidebar-collapsed' : '')}>
      <Sidebar
        s={{ projects, groups, selectedId, busy, updaterStatus, sidebarCollapsed, collapsedGroups: app.collapsedGroups, ...menus(dialogs) }}
        ops={ops}
      />
      <Workbench
        s={{
          selected,
          sidebarCollapsed,
          info: app.info,
          busy,
          membership,
          configs,
          configId,
          selectedConfig,
          profiles: lists.profiles,
          pendingProfile: lists.pendingProfile,
          execMenuOpen: dialogs.execMenuOpen,
          scriptRun: log.scriptRun,
          log: { ...log, ...scroll, logsByProject, projects, selectedId },
        }}
        ops={ops}
      />
      <StatusBar s={{ selected, selectedConfig, serverPort: app.serverPort }} report={ops.report} />
      <DialogHost
        s={{
          ...dialogs,
          selected,
          projects,
          groups,
          profiles: lists.profiles,
          busy,
          launchAtLogin: app.launchAtLogin,
          updaterStatus,
          pickingRef,
        }}
        ops={ops}
      />
    </div>
  );
}

const menus = (d: { projectMenuId: string; groupMenuId: string }) => ({ projectMenuId: d.projectMenuId, groupMenuId: d.groupMenuId });
