// A scripted stand-in for the desktop host, installed before the page loads.
// It provides the same two names the real window shell does
// (window.webkit.messageHandlers.quorvane.postMessage, and it calls
// window.__quorvaneEmit for events), so the production bundle runs unchanged.
// Every call is judged by the command manifest first and refused with the
// host's own texts, so a key the desktop does not take fails the flows.
//
// Tests reach it as window.__fake: `calls` records every request {cmd, args,
// t}; `delays` and `failures` shape answers per command; `handlers[cmd] =
// (args, state, fake)` replaces one command; `state` is the model itself.

import type {
  CliInstallStatus,
  GroupActionResult,
  GroupMemberOutcome,
  GroupView,
  LoginAutostartResult,
  LogBatch,
  LogLine,
  PackageVersion,
  ProjectView,
  RunConfig,
  RunSnapshot,
  RunStatus,
  ScriptRun,
  UpdaterStatus,
} from '../src/types';
import { commandOf, refusal, type Manifest } from './manifest';

// The model the answers are made from.
export interface FakeState {
  projects: ProjectView[];
  groups: GroupView[];
  configs: Record<string, RunConfig[]>;
  profiles: Record<string, string[]>;
  logs: Record<string, LogLine[]>;
  scriptRuns: Record<string, ScriptRun>;
  scriptLogs: Record<string, LogLine[]>;
  packageVersions: Record<string, PackageVersion>;
  // null: the control server is not up.
  port: number | null;
  updater: UpdaterStatus;
  loginItem: boolean;
  loginItemRefuses: boolean;
  // Answers of login_autostart_result, in order; the last one repeats.
  loginResults: LoginAutostartResult[];
  // Answers of the open dialog in order; null is a cancelled dialog.
  picks: (string | null)[];
  cli: CliInstallStatus;
  nextId: number;
}

// A command's delay in ms; a list is used in order, its last entry repeating.
export type Delay = number | number[];
// A command's failure text; a list is used in order, a null entry answering.
export type Failure = string | (string | null)[] | null;

export type FakeSeed = Partial<Omit<FakeState, 'nextId'>> & {
  delays?: Record<string, Delay>;
  failures?: Record<string, Failure>;
  // The window's notice, sent before the page's first call is answered, as
  // the window does after it loaded the page again.
  notice?: string;
};

// The arguments once the manifest has passed them: each key of its kind. A
// command has only its own keys.
export interface CallArgs {
  projectId: string;
  groupId: string;
  configId: string | null;
  springProfile: string | null;
  path: string;
  name: string;
  enabled: boolean;
  after: number;
  limit: number;
  grep: string | null;
  level: string | null;
  script: string;
  version: string | null;
  projectIds: string[];
  config: RunConfig;
  url: string;
}

export type Answer = (args: CallArgs, state: FakeState, fake: FakeHost) => unknown;

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
  t: number;
}

export interface AppendOptions {
  script?: boolean;
  ts?: string;
  text?: string;
  level?: string;
  stream?: string;
}

// The fake host as the tests see it.
export interface FakeHost {
  state: FakeState;
  calls: Call[];
  delays: Record<string, Delay>;
  failures: Record<string, Failure>;
  handlers: Record<string, Answer>;
  // When each answer was handed back (performance.now()).
  trace: { cmd: string; t: number }[];
  emit(name: string, payload: unknown): void;
  callsOf(cmd: string): Call[];
  project(id: string): ProjectView | undefined;
  // Appends n lines to a project's run log (or its script log).
  append(projectId: string, n: number, opts?: AppendOptions): void;
}

// The names the host provides in the window, and those the page provides.
export interface HostWindow {
  webkit?: { messageHandlers?: { quorvane?: { postMessage(message: string): Promise<unknown> } } };
  __quorvaneEmit?: (name: string, payload: unknown) => void;
  __fake?: FakeHost;
}

const clone = <T>(v: T): T => (v === undefined ? v : JSON.parse(JSON.stringify(v)));

function pad(n: number, w = 2): string {
  return String(n).padStart(w, '0');
}

function stamp(): string {
  const d = new Date();
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(
    d.getMinutes(),
  )}:${pad(d.getSeconds())}.${pad(d.getMilliseconds(), 3)}`;
}

function snapshot(p: ProjectView, status?: RunStatus, extra: Partial<RunSnapshot> = {}): RunSnapshot {
  return {
    projectId: p.id, instanceId: '', configId: '', status: 'idle', pid: null, alive: false,
    startedAt: '', stoppedAt: '', exitCode: null, errorMessage: '', uptimeSeconds: 0,
    ...extra,
    ...(status ? { status } : {}),
  };
}

function batch(all: LogLine[] | undefined, limit: number): LogBatch {
  const lines = (all || []).slice(-limit);
  return { lines, reset: false, lastSeq: lines.length ? lines[lines.length - 1].seq : 0 };
}

// One answer per command of the manifest, made from the fake's state.
export function answers(fake: FakeHost): Record<string, Answer> {
  const state = fake.state;
  const hexId = () => (state.nextId++).toString(16).padStart(32, 'a');
  const need = (id: string) => {
    const p = fake.project(id);
    if (!p) throw '未找到项目';
    return p;
  };
  const group = (id: string) => {
    const g = state.groups.find((x) => x.id === id);
    if (!g) throw '未找到分组';
    return g;
  };
  const startRun = (p: ProjectView, configId: string | null) => {
    state.logs[p.id] = [];
    p.run = snapshot(p, 'running', {
      instanceId: hexId(), configId: configId || '', pid: 4000 + state.nextId, alive: true,
      startedAt: stamp(), uptimeSeconds: 0,
    });
    fake.append(p.id, 3, { text: 'started' });
    return p.run;
  };
  const stopRun = (p: ProjectView) => {
    p.run = { ...snapshot(p), ...p.run, status: 'stopped', pid: null, alive: false, stoppedAt: stamp(), exitCode: 0 };
    return p.run;
  };
  const isActive = (p: ProjectView) => ['starting', 'running', 'stopping'].includes(p.run?.status ?? 'idle');
  const groupResult = (g: GroupView, fn: (p: ProjectView) => GroupMemberOutcome): GroupActionResult => ({
    groupId: g.id,
    name: g.name,
    results: g.members.map((m) => {
      const p = fake.project(m.projectId);
      return { projectId: m.projectId, name: m.name, outcome: p ? fn(p) : 'skipped', message: '' };
    }),
  });

  return {
    list_projects: () => state.projects,
    add_project: (a) => {
      const name = a.path.split('/').filter(Boolean).pop() || a.path;
      const p: ProjectView = {
        id: hexId(), name, path: a.path, buildType: 'maven', springBoot: false, launcher: '', scripts: [],
        scriptCommands: {}, packageScripts: [], createdAt: stamp(), lastUsedAt: stamp(), autostart: false,
      };
      p.run = snapshot(p);
      state.projects.unshift(p);
      return p;
    },
    remove_project: (a) => {
      need(a.projectId);
      state.projects = state.projects.filter((p) => p.id !== a.projectId);
      return null;
    },
    touch_project: (a) => (need(a.projectId), null),
    set_project_autostart: (a) => {
      const p = need(a.projectId);
      p.autostart = a.enabled;
      return p;
    },
    reveal_project: (a) => (need(a.projectId), null),
    reveal_log: (a) => (need(a.projectId), null),
    package_version: (a) => state.packageVersions[a.projectId] || { version: '1.0.0', files: ['package.json'] },
    list_spring_profiles: (a) => (need(a.projectId), state.profiles[a.projectId] || []),
    list_configs: (a) => (need(a.projectId), state.configs[a.projectId] || []),
    save_config: (a) => {
      const c = clone(a.config);
      if (!c.name.trim()) throw '配置名称不能为空';
      const list = state.configs[c.projectId] || (state.configs[c.projectId] = []);
      if (!c.id) {
        c.id = hexId();
        list.push(c);
      } else {
        const i = list.findIndex((x) => x.id === c.id);
        if (i < 0) throw '未找到配置';
        list[i] = c;
      }
      return c;
    },
    duplicate_config: (a) => {
      for (const list of Object.values(state.configs)) {
        const c = list.find((x) => x.id === a.configId);
        if (c) {
          const copy = { ...clone(c), id: hexId(), name: c.name + ' 副本', isDefault: false };
          list.push(copy);
          return copy;
        }
      }
      throw '未找到配置';
    },
    delete_config: (a) => {
      for (const k of Object.keys(state.configs)) state.configs[k] = state.configs[k].filter((c) => c.id !== a.configId);
      return null;
    },
    start_project: (a) => startRun(need(a.projectId), a.configId),
    restart_project: (a) => startRun(need(a.projectId), a.configId),
    stop_project: (a) => stopRun(need(a.projectId)),
    forget_project: (a) => {
      const p = need(a.projectId);
      p.run = snapshot(p);
      return p.run;
    },
    get_logs: (a) => (need(a.projectId), batch(state.logs[a.projectId], a.limit)),
    exec_script: (a) => {
      need(a.projectId);
      state.scriptLogs[a.projectId] = [];
      const run: ScriptRun = {
        projectId: a.projectId, script: a.script, running: true, cancelling: false, startedAt: stamp(),
        finishedAt: '', exitCode: null, errorMessage: '',
      };
      state.scriptRuns[a.projectId] = run;
      return run;
    },
    script_run: (a) => (need(a.projectId), state.scriptRuns[a.projectId] || null),
    script_logs: (a) => batch(state.scriptLogs[a.projectId], a.limit),
    cancel_script: (a) => {
      const run = state.scriptRuns[a.projectId];
      if (!run) throw '没有正在执行的脚本';
      run.cancelling = true;
      return run;
    },
    list_groups: () => state.groups,
    create_group: (a) => {
      const name = a.name.trim();
      if (!name) throw '分组名称不能为空';
      const g: GroupView = { id: hexId(), name, sortOrder: state.groups.length, createdAt: stamp(), members: [] };
      state.groups.push(g);
      return g;
    },
    rename_group: (a) => {
      const g = group(a.groupId);
      g.name = a.name.trim();
      return g;
    },
    delete_group: (a) => {
      group(a.groupId);
      state.groups = state.groups.filter((g) => g.id !== a.groupId);
      return null;
    },
    add_group_member: (a) => {
      const g = group(a.groupId);
      const p = need(a.projectId);
      for (const other of state.groups) other.members = other.members.filter((m) => m.projectId !== a.projectId);
      g.members.push({ projectId: p.id, name: p.name, configId: '', configName: '', sortOrder: g.members.length });
      return g;
    },
    remove_group_member: (a) => {
      const g = group(a.groupId);
      g.members = g.members.filter((m) => m.projectId !== a.projectId);
      return g;
    },
    reorder_group_members: (a) => {
      const g = group(a.groupId);
      g.members = a.projectIds.map((id, i) => ({ ...g.members.find((m) => m.projectId === id)!, sortOrder: i }));
      return g;
    },
    set_group_member_config: (a) => {
      const g = group(a.groupId);
      const m = g.members.find((x) => x.projectId === a.projectId);
      if (!m) throw '项目不在分组里';
      m.configId = a.configId || '';
      return g;
    },
    start_group: (a) => groupResult(group(a.groupId), (p) => (isActive(p) ? 'skipped' : (startRun(p, null), 'started'))),
    stop_group: (a) => groupResult(group(a.groupId), (p) => (isActive(p) ? (stopRun(p), 'stopped') : 'skipped')),
    restart_group: (a) => groupResult(group(a.groupId), (p) => (startRun(p, null), 'restarted')),
    server_port: () => {
      if (state.port === null) throw '控制服务未就绪';
      return state.port;
    },
    login_autostart_result: () => (state.loginResults.length > 1 ? state.loginResults.shift() : state.loginResults[0]),
    open_site: () => null,
    inspect_maven_home: () => ({ version: '3.9.6', error: '' }),
    cli_install_status: () => state.cli,
    install_cli: () => {
      state.cli = { ...state.cli, state: 'installed', installedVersion: state.cli.appVersion };
      return state.cli;
    },
    begin_window_drag: () => null,
    updater_status: () => {
      fake.emit('updater:status', state.updater);
      return state.updater;
    },
    check_for_updates: () => state.updater,
    request_focused_update_check: () => null,
    download_update: () => state.updater,
    install_update: () => ({ ok: true }),
    'shell.dialog.open': () => (state.picks.length ? state.picks.shift() : null),
    'shell.login_item.is_enabled': () => state.loginItem,
    'shell.login_item.enable': () => {
      if (!state.loginItemRefuses) state.loginItem = true;
      return null;
    },
    'shell.login_item.disable': () => {
      state.loginItem = false;
      return null;
    },
  };
}

export function installFakeHost(win: HostWindow, seed: FakeSeed, manifest: Manifest): FakeHost {
  const s = clone(seed);
  const state: FakeState = {
    projects: s.projects || [],
    groups: s.groups || [],
    configs: s.configs || {},
    profiles: s.profiles || {},
    logs: s.logs || {},
    scriptRuns: s.scriptRuns || {},
    scriptLogs: s.scriptLogs || {},
    packageVersions: s.packageVersions || {},
    port: s.port === undefined ? 5123 : s.port,
    updater: s.updater || { state: 'idle', currentVersion: '0.1.1' },
    loginItem: !!s.loginItem,
    loginItemRefuses: !!s.loginItemRefuses,
    loginResults: s.loginResults || [{ pending: false, errors: [] }],
    picks: s.picks || [],
    cli: s.cli || {
      state: 'not-installed', appVersion: '0.1.1', installedVersion: null, canInstall: true,
      onPath: false, pathChecked: true, pathHint: null, detail: null,
    },
    nextId: 1,
  };
  const fake: FakeHost = {
    state,
    calls: [],
    delays: s.delays || {},
    failures: s.failures || {},
    handlers: {},
    trace: [],
    emit(name, payload) {
      if (typeof win.__quorvaneEmit === 'function') win.__quorvaneEmit(name, clone(payload));
    },
    callsOf(cmd) {
      return this.calls.filter((c) => c.cmd === cmd);
    },
    project(id) {
      return state.projects.find((p) => p.id === id);
    },
    append(projectId, n, o = {}) {
      const store = o.script ? state.scriptLogs : state.logs;
      const list = store[projectId] || (store[projectId] = []);
      for (let i = 0; i < n; i++) {
        const seq = list.length ? list[list.length - 1].seq + 1 : 1;
        list.push({
          seq,
          ts: o.ts || stamp(),
          stream: o.stream || 'stdout',
          level: o.level || 'INFO',
          text: (o.text || 'line') + ' ' + seq,
        });
      }
      if (list.length > 800) list.splice(0, list.length - 800);
    },
  };
  const table = answers(fake);

  function answer(cmd: string, args: unknown): unknown {
    const refused = refusal(manifest, cmd, args);
    if (refused !== null) throw refused;
    const fail = fake.failures[cmd];
    if (fail !== undefined && fail !== null) {
      if (Array.isArray(fail)) {
        const next = fail.shift();
        if (next !== null && next !== undefined) throw next;
      } else {
        throw fail;
      }
    }
    const fn = fake.handlers[cmd] || table[cmd];
    if (!fn) throw `the scripted host has no answer for ${cmd}`;
    // Absent optional keys read as null, as the host reads them.
    const full: Record<string, unknown> = { ...(args as object) };
    for (const k of commandOf(manifest, cmd)!.keys) if (full[k.key] === undefined) full[k.key] = null;
    return fn(full as unknown as CallArgs, state, fake);
  }

  function reply(cmd: string, args: unknown): string {
    try {
      const data = answer(cmd, args);
      return JSON.stringify({ ok: true, data: data === undefined ? null : data });
    } catch (e) {
      const text = typeof e === 'string' ? e : String((e as Error | null)?.message || e);
      return JSON.stringify({ ok: false, error: text });
    }
  }

  function postMessage(text: string): Promise<unknown> {
    const msg = JSON.parse(text) as { cmd: string; args: unknown };
    const args = msg.args;
    fake.calls.push({ cmd: msg.cmd, args: clone(args) as Record<string, unknown>, t: Date.now() });
    if (s.notice && fake.calls.length === 1) fake.emit('notice', s.notice);
    const d = fake.delays[msg.cmd];
    const ms = typeof d === 'number' ? d : Array.isArray(d) ? (d.length > 1 ? d.shift()! : d[0]) : 0;
    // The answer is worked out when it is sent, as a real host would.
    const send = (resolve: (v: unknown) => void) => {
      const out = reply(msg.cmd, args);
      fake.trace.push({ cmd: msg.cmd, t: performance.now() });
      resolve(out);
    };
    return new Promise((resolve) => {
      if (ms > 0) setTimeout(() => send(resolve), ms);
      else Promise.resolve().then(() => send(resolve));
    });
  }

  win.__fake = fake;
  win.webkit = { messageHandlers: { quorvane: { postMessage } } };
  return fake;
}
