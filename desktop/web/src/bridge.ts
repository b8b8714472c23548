// The page's one door to the application. Requests go through the WebKit
// script-message handler "quorvane" as JSON text {cmd, args}; the host answers
// with JSON text {"ok":true,"data":…} or {"ok":false,"error":"…"}. Events come
// back through window.__quorvaneEmit(name, payload). Nothing else is used, so
// the same bundle runs in the window and against a test double.

import type {
  CliInstallStatus,
  GroupActionResult,
  GroupView,
  InstallResult,
  LogBatch,
  LoginAutostartResult,
  MavenHomeInfo,
  OpenDialogOptions,
  PackageVersion,
  ProjectView,
  RunConfig,
  RunSnapshot,
  ScriptRun,
  UpdaterStatus,
} from './types';
import { T } from './texts';

type Listener = (payload: unknown) => void;

interface MessageHandler {
  postMessage(message: string): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { quorvane?: MessageHandler } };
    __quorvaneEmit?: (name: string, payload: unknown) => void;
  }
}

// The window's focus change: payload true when the window gained focus.
export const FOCUS_EVENT = 'focus';
export const UPDATER_EVENT = 'updater:status';
// A text from the window for the main screen's message line (the page was
// loaded again after its process ended).
export const NOTICE_EVENT = 'notice';

const listeners = new Map<string, Set<Listener>>();

function emit(name: string, payload: unknown): void {
  const set = listeners.get(name);
  if (!set) return;
  for (const cb of [...set]) {
    try {
      cb(payload);
    } catch (e) {
      // One faulty listener must not keep the event from the others.
      console.error(e);
    }
  }
}

if (typeof window !== 'undefined') window.__quorvaneEmit = emit;

function decodeReply(reply: unknown): unknown {
  let env: unknown = reply;
  if (typeof reply === 'string') {
    try {
      env = JSON.parse(reply);
    } catch {
      throw '数据格式错误: ' + reply.slice(0, 200);
    }
  }
  if (env && typeof env === 'object' && 'ok' in env) {
    const e = env as { ok: unknown; data?: unknown; error?: unknown };
    if (e.ok === true) return e.data === undefined ? null : e.data;
    throw typeof e.error === 'string' ? e.error : T.operationFailed;
  }
  throw T.operationFailed;
}

// Resolves with the command's data, or rejects with the host's plain error
// text. Absent optional values must be null in `args`, never undefined:
// JSON.stringify would drop the key and the host would see it missing.
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const handler = typeof window !== 'undefined' ? window.webkit?.messageHandlers?.quorvane : undefined;
  if (!handler) throw T.noBridge;
  const reply = await handler.postMessage(JSON.stringify({ cmd, args }));
  return decodeReply(reply) as T;
}

export function listen<T = unknown>(name: string, cb: (payload: T) => void): () => void {
  let set = listeners.get(name);
  if (!set) {
    set = new Set();
    listeners.set(name, set);
  }
  const fn = cb as Listener;
  set.add(fn);
  return () => {
    listeners.get(name)?.delete(fn);
  };
}

export function onFocusChanged(cb: (focused: boolean) => void): () => void {
  return listen<unknown>(FOCUS_EVENT, (p) => cb(p === true));
}

const query = (projectId: string) => ({ projectId, after: 0, limit: 800, grep: null, level: null });

// One wrapper per named command, each building its exact argument object.
export const cmd = {
  listProjects: () => invoke<ProjectView[]>('list_projects', {}),
  listGroups: () => invoke<GroupView[]>('list_groups', {}),
  addProject: (path: string) => invoke<ProjectView>('add_project', { path }),
  removeProject: (projectId: string) => invoke<null>('remove_project', { projectId }),
  forgetProject: (projectId: string) => invoke<RunSnapshot>('forget_project', { projectId }),
  setProjectAutostart: (projectId: string, enabled: boolean) =>
    invoke<ProjectView>('set_project_autostart', { projectId, enabled }),
  revealProject: (projectId: string) => invoke<null>('reveal_project', { projectId }),
  revealLog: (projectId: string) => invoke<null>('reveal_log', { projectId }),
  startProject: (projectId: string, configId: string, springProfile: string | null) =>
    invoke<RunSnapshot>('start_project', { projectId, configId, springProfile }),
  restartProject: (projectId: string, configId: string, springProfile: string | null) =>
    invoke<RunSnapshot>('restart_project', { projectId, configId, springProfile }),
  stopProject: (projectId: string) => invoke<RunSnapshot>('stop_project', { projectId }),
  getLogs: (projectId: string) => invoke<LogBatch>('get_logs', query(projectId)),
  scriptRun: (projectId: string) => invoke<ScriptRun | null>('script_run', { projectId }),
  scriptLogs: (projectId: string) => invoke<LogBatch>('script_logs', query(projectId)),
  execScript: (projectId: string, script: string, configId: string | null, version: string | null) =>
    invoke<ScriptRun>('exec_script', { projectId, script, configId, version }),
  cancelScript: (projectId: string) => invoke<ScriptRun>('cancel_script', { projectId }),
  packageVersion: (projectId: string) => invoke<PackageVersion>('package_version', { projectId }),
  listConfigs: (projectId: string) => invoke<RunConfig[]>('list_configs', { projectId }),
  listSpringProfiles: (projectId: string) => invoke<string[]>('list_spring_profiles', { projectId }),
  saveConfig: (config: RunConfig) => invoke<RunConfig>('save_config', { config }),
  duplicateConfig: (configId: string) => invoke<RunConfig>('duplicate_config', { configId }),
  deleteConfig: (configId: string) => invoke<null>('delete_config', { configId }),
  inspectMavenHome: (path: string) => invoke<MavenHomeInfo>('inspect_maven_home', { path }),
  createGroup: (name: string) => invoke<GroupView>('create_group', { name }),
  renameGroup: (groupId: string, name: string) => invoke<GroupView>('rename_group', { groupId, name }),
  deleteGroup: (groupId: string) => invoke<null>('delete_group', { groupId }),
  addGroupMember: (groupId: string, projectId: string) =>
    invoke<GroupView>('add_group_member', { groupId, projectId, configId: null }),
  removeGroupMember: (groupId: string, projectId: string) =>
    invoke<GroupView>('remove_group_member', { groupId, projectId }),
  setGroupMemberConfig: (groupId: string, projectId: string, configId: string | null) =>
    invoke<GroupView>('set_group_member_config', { groupId, projectId, configId }),
  reorderGroupMembers: (groupId: string, projectIds: string[]) =>
    invoke<GroupView>('reorder_group_members', { groupId, projectIds }),
  startGroup: (groupId: string) => invoke<GroupActionResult>('start_group', { groupId }),
  stopGroup: (groupId: string) => invoke<GroupActionResult>('stop_group', { groupId }),
  restartGroup: (groupId: string) => invoke<GroupActionResult>('restart_group', { groupId }),
  serverPort: () => invoke<number>('server_port', {}),
  loginAutostartResult: () => invoke<LoginAutostartResult>('login_autostart_result', {}),
  openSite: (url: string) => invoke<null>('open_site', { url }),
  cliInstallStatus: () => invoke<CliInstallStatus>('cli_install_status', {}),
  installCli: () => invoke<CliInstallStatus>('install_cli', {}),
  updaterStatus: () => invoke<UpdaterStatus>('updater_status', {}),
  checkForUpdates: () => invoke<UpdaterStatus>('check_for_updates', {}),
  downloadUpdate: () => invoke<UpdaterStatus>('download_update', {}),
  installUpdate: () => invoke<InstallResult>('install_update', {}),
  requestFocusedUpdateCheck: () => invoke<null>('request_focused_update_check', {}),
  beginWindowDrag: () => invoke<null>('begin_window_drag', {}),
  // The window's own services. The native open dialog answers the chosen
  // path, or null when cancelled.
  dialogOpen: (opts: OpenDialogOptions) =>
    invoke<string | null>('shell.dialog.open', { ...opts }).then((p) => (typeof p === 'string' ? p : null)),
  // The application's own login item (not a project's autostart).
  loginItemIsEnabled: () => invoke<boolean>('shell.login_item.is_enabled', {}).then((v) => v === true),
  loginItemEnable: () => invoke<null>('shell.login_item.enable', {}).then(() => undefined),
  loginItemDisable: () => invoke<null>('shell.login_item.disable', {}).then(() => undefined),
};
