// A scripted stand-in for the desktop host, injected before the page loads.
// It installs the same two names the real window shell provides
// (window.webkit.messageHandlers.quorvane.postMessage, and it calls
// window.__quorvaneEmit for events), so the production bundle runs unchanged.
//
// Seed it with window.__fakeSeed (set by an earlier init script). Tests reach
// it as window.__fake: `calls` records every request {cmd, args, t}; `delays`
// and `failures` shape answers per command; `handlers[cmd] = (args, state)`
// replaces one command; `state` is the model itself.
(() => {
  const seed = window.__fakeSeed || {};
  const clone = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
  const state = {
    projects: clone(seed.projects) || [],
    groups: clone(seed.groups) || [],
    configs: clone(seed.configs) || {},
    profiles: clone(seed.profiles) || {},
    logs: clone(seed.logs) || {},
    scriptRuns: clone(seed.scriptRuns) || {},
    scriptLogs: clone(seed.scriptLogs) || {},
    packageVersions: clone(seed.packageVersions) || {},
    port: seed.port === undefined ? 5123 : seed.port,
    updater: clone(seed.updater) || { state: 'idle', currentVersion: '0.1.1' },
    loginItem: !!seed.loginItem,
    loginItemRefuses: !!seed.loginItemRefuses,
    // Answers of login_autostart_result, in order; the last one repeats.
    loginResults: clone(seed.loginResults) || [{ pending: false, errors: [] }],
    picks: clone(seed.picks) || [],
    cli: clone(seed.cli) || {
      state: 'not-installed', appVersion: '0.1.1', installedVersion: null, canInstall: true,
      onPath: false, pathChecked: true, pathHint: null, detail: null,
    },
    nextId: 1,
  };
  const fake = {
    state,
    calls: [],
    delays: clone(seed.delays) || {},
    failures: clone(seed.failures) || {},
    handlers: {},
    // When each answer was handed back (performance.now()).
    trace: [],
    emit(name, payload) {
      if (typeof window.__quorvaneEmit === 'function') window.__quorvaneEmit(name, clone(payload));
    },
    callsOf(cmd) {
      return this.calls.filter((c) => c.cmd === cmd);
    },
    project(id) {
      return state.projects.find((p) => p.id === id);
    },
    // Appends n lines to a project's run log (or its script log).
    append(projectId, n, opts) {
      const o = opts || {};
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
  window.__fake = fake;

  function pad(n, w) {
    return String(n).padStart(w || 2, '0');
  }
  function stamp() {
    const d = new Date();
    return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(
      d.getMinutes(),
    )}:${pad(d.getSeconds())}.${pad(d.getMilliseconds(), 3)}`;
  }
  function hexId() {
    return (state.nextId++).toString(16).padStart(32, 'a');
  }
  function need(id) {
    const p = fake.project(id);
    if (!p) throw '未找到项目';
    return p;
  }
  function group(id) {
    const g = state.groups.find((x) => x.id === id);
    if (!g) throw '未找到分组';
    return g;
  }
  function snapshot(p, status, extra) {
    return Object.assign(
      {
        projectId: p.id, instanceId: '', configId: '', status: 'idle', pid: null, alive: false,
        startedAt: '', stoppedAt: '', exitCode: null, errorMessage: '', uptimeSeconds: 0,
      },
      extra || {},
      status ? { status } : {},
    );
  }
  function startRun(p, args) {
    state.logs[p.id] = [];
    p.run = snapshot(p, 'running', {
      instanceId: hexId(), configId: args.configId || '', pid: 4000 + state.nextId, alive: true,
      startedAt: stamp(), uptimeSeconds: 0,
    });
    fake.append(p.id, 3, { text: 'started' });
    return p.run;
  }
  function stopRun(p) {
    p.run = Object.assign({}, p.run, { status: 'stopped', pid: null, alive: false, stoppedAt: stamp(), exitCode: 0 });
    return p.run;
  }
  function isActive(p) {
    return ['starting', 'running', 'stopping'].includes(p.run.status);
  }
  function groupResult(g, fn) {
    return {
      groupId: g.id,
      name: g.name,
      results: g.members.map((m) => {
        const p = fake.project(m.projectId);
        const outcome = p ? fn(p) : 'skipped';
        return { projectId: m.projectId, name: m.name, outcome, message: '' };
      }),
    };
  }

  const commands = {
    list_projects: () => state.projects,
    list_groups: () => state.groups,
    add_project: (a) => {
      const name = a.path.split('/').filter(Boolean).pop() || a.path;
      const p = {
        id: hexId(), name, path: a.path, buildType: 'maven', springBoot: false, launcher: '', scripts: [],
        scriptCommands: {}, packageScripts: [], createdAt: stamp(), lastUsedAt: stamp(), autostart: false, run: null,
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
    forget_project: (a) => {
      const p = need(a.projectId);
      p.run = snapshot(p);
      return p.run;
    },
    set_project_autostart: (a) => {
      const p = need(a.projectId);
      p.autostart = a.enabled;
      return p;
    },
    reveal_project: (a) => (need(a.projectId), null),
    reveal_log: (a) => (need(a.projectId), null),
    start_project: (a) => startRun(need(a.projectId), a),
    restart_project: (a) => startRun(need(a.projectId), a),
    stop_project: (a) => stopRun(need(a.projectId)),
    get_logs: (a) => {
      need(a.projectId);
      const lines = (state.logs[a.projectId] || []).slice(-a.limit);
      return { lines, reset: false, lastSeq: lines.length ? lines[lines.length - 1].seq : 0 };
    },
    script_run: (a) => (need(a.projectId), state.scriptRuns[a.projectId] || null),
    script_logs: (a) => {
      const lines = (state.scriptLogs[a.projectId] || []).slice(-a.limit);
      return { lines, reset: false, lastSeq: lines.length ? lines[lines.length - 1].seq : 0 };
    },
    exec_script: (a) => {
      need(a.projectId);
      state.scriptLogs[a.projectId] = [];
      const run = {
        projectId: a.projectId, script: a.script, running: true, cancelling: false, startedAt: stamp(),
        finishedAt: '', exitCode: null, errorMessage: '',
      };
      state.scriptRuns[a.projectId] = run;
      return run;
    },
    cancel_script: (a) => {
      const run = state.scriptRuns[a.projectId];
      if (!run) throw '没有正在执行的脚本';
      run.cancelling = true;
      return run;
    },
    package_version: (a) => state.packageVersions[a.projectId] || { version: '1.0.0', files: ['package.json'] },
    list_configs: (a) => (need(a.projectId), state.configs[a.projectId] || []),
    list_spring_profiles: (a) => (need(a.projectId), state.profiles[a.projectId] || []),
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
          const copy = Object.assign(clone(c), { id: hexId(), name: c.name + ' 副本', isDefault: false });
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
    inspect_maven_home: () => ({ version: '3.9.6', error: '' }),
    create_group: (a) => {
      const name = a.name.trim();
      if (!name) throw '分组名称不能为空';
      const g = { id: hexId(), name, sortOrder: state.groups.length, createdAt: stamp(), members: [] };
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
    set_group_member_config: (a) => {
      const g = group(a.groupId);
      const m = g.members.find((x) => x.projectId === a.projectId);
      if (!m) throw '项目不在分组里';
      m.configId = a.configId || '';
      return g;
    },
    reorder_group_members: (a) => {
      const g = group(a.groupId);
      g.members = a.projectIds.map((id, i) => Object.assign(g.members.find((m) => m.projectId === id), { sortOrder: i }));
      return g;
    },
    start_group: (a) => groupResult(group(a.groupId), (p) => (isActive(p) ? 'skipped' : (startRun(p, {}), 'started'))),
    stop_group: (a) => groupResult(group(a.groupId), (p) => (isActive(p) ? (stopRun(p), 'stopped') : 'skipped')),
    restart_group: (a) => groupResult(group(a.groupId), (p) => (startRun(p, {}), 'restarted')),
    server_port: () => {
      if (state.port === null) throw '控制服务未就绪';
      return state.port;
    },
    login_autostart_result: () => (state.loginResults.length > 1 ? state.loginResults.shift() : state.loginResults[0]),
    open_site: () => null,
    cli_install_status: () => state.cli,
    install_cli: () => {
      state.cli = Object.assign({}, state.cli, { state: 'installed', installedVersion: state.cli.appVersion });
      return state.cli;
    },
    updater_status: () => {
      fake.emit('updater:status', state.updater);
      return state.updater;
    },
    check_for_updates: () => state.updater,
    download_update: () => state.updater,
    install_update: () => ({ ok: true }),
    request_focused_update_check: () => null,
    begin_window_drag: () => null,
    'shell.autostart.is_enabled': () => state.loginItem,
    'shell.autostart.enable': () => {
      if (!state.loginItemRefuses) state.loginItem = true;
      return null;
    },
    'shell.autostart.disable': () => {
      state.loginItem = false;
      return null;
    },
    'shell.dialog.open': () => (state.picks.length ? state.picks.shift() : null),
  };

  function answer(cmd, args) {
    const fail = fake.failures[cmd];
    if (fail !== undefined && fail !== null) {
      if (Array.isArray(fail)) {
        const next = fail.shift();
        if (next !== null && next !== undefined) throw next;
      } else {
        throw fail;
      }
    }
    const fn = fake.handlers[cmd] || commands[cmd];
    if (!fn) throw `Command ${cmd} not found`;
    return fn(args, state, fake);
  }

  function reply(cmd, args) {
    try {
      const data = answer(cmd, args);
      return JSON.stringify({ ok: true, data: data === undefined ? null : data });
    } catch (e) {
      return JSON.stringify({ ok: false, error: typeof e === 'string' ? e : String((e && e.message) || e) });
    }
  }

  function postMessage(text) {
    const msg = JSON.parse(text);
    const args = msg.args;
    fake.calls.push({ cmd: msg.cmd, args: clone(args), t: Date.now() });
    const d = fake.delays[msg.cmd];
    const ms = typeof d === 'number' ? d : Array.isArray(d) ? (d.length > 1 ? d.shift() : d[0]) : 0;
    // The answer is worked out when it is sent, as a real host would.
    const send = (resolve) => {
      const text = reply(msg.cmd, args);
      fake.trace.push({ cmd: msg.cmd, t: performance.now() });
      resolve(text);
    };
    return new Promise((resolve) => {
      if (ms > 0) setTimeout(() => send(resolve), ms);
      else Promise.resolve().then(() => send(resolve));
    });
  }

  window.webkit = { messageHandlers: { quorvane: { postMessage } } };
})();
