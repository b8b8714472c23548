#!/usr/bin/python3
"""Benchmark of the desktop window's bridge, run against the real program
under Xvfb through WebKitWebDriver (the window test's harness):

- one named command's round trip (page -> worker -> reply in the page) for
  list_projects with 30 projects: p50, p95;
- the page's 700 ms poll pass (list_projects, list_groups, an 800-line log
  page): the application process's CPU per pass;
- the longest round trip of a trivial command while a group of 10 projects
  stops (the window stays responsive);
- resident memory of the application and every process WebKit started, idle
  with 30 projects; time from launch to the first page with content.

Usage: QV_DESKTOP=<build>/desktop/quorvane-desktop QV_QUORVANE=<build>/cli/quorvane bench/desktop_bridge.py
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop", "tests"))
import window_test as wt  # noqa: E402

HZ = os.sysconf("SC_CLK_TCK")


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def tree(pid):
    kids = {}
    for p in os.listdir("/proc"):
        if p.isdigit():
            try:
                with open("/proc/%s/stat" % p) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                kids.setdefault(ppid, []).append(int(p))
            except OSError:
                pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(kids.get(p, []))
    return out


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


TIMED = """
const [cmd, args, n] = [arguments[0], arguments[1], arguments[2]];
const done = arguments[arguments.length - 1];
const h = window.webkit.messageHandlers.quorvane;
(async () => {
  const times = [];
  for (let i = 0; i < n; i++) {
    const t = performance.now();
    await h.postMessage(JSON.stringify({cmd, args}));
    times.push(performance.now() - t);
  }
  done(times);
})();
"""

POLL = """
const [id, n] = [arguments[0], arguments[1]];
const done = arguments[arguments.length - 1];
const h = window.webkit.messageHandlers.quorvane;
const call = (cmd, args) => h.postMessage(JSON.stringify({cmd, args}));
(async () => {
  for (let i = 0; i < n; i++)
    await Promise.all([call('list_projects', {}), call('list_groups', {}),
                       call('get_logs', {projectId: id, after: 0, limit: 800, grep: null, level: null})]);
  done(true);
})();
"""

WHILE_STOP = """
const gid = arguments[0];
const done = arguments[arguments.length - 1];
const h = window.webkit.messageHandlers.quorvane;
(async () => {
  let stopped = false;
  h.postMessage(JSON.stringify({cmd: 'stop_group', args: {groupId: gid}})).then(() => stopped = true);
  const times = [];
  while (!stopped) {
    const t = performance.now();
    await h.postMessage(JSON.stringify({cmd: 'server_port', args: {}}));
    times.push(performance.now() - t);
  }
  done(times);
})();
"""


def main():
    root = tempfile.mkdtemp(prefix="qv-bench-window-")
    home, data, cache, runtime = (os.path.join(root, n) for n in ("home", "data", "cache", "run"))
    for d in (home, data, cache):
        os.makedirs(d)
    os.makedirs(runtime, mode=0o700)
    xvfb, display = wt.start_xvfb("1920x1080x24")
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "WEBKIT_INSPECTOR"))}
    env.update({"HOME": home, "XDG_DATA_HOME": data, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                "XDG_CACHE_HOME": cache, "XDG_RUNTIME_DIR": runtime, "DISPLAY": display, "GDK_BACKEND": "x11",
                "QUORVANE_AUTOMATION": "1", "QUORVANE_UPDATE_BASE_URL": "https://127.0.0.1:9", "NO_AT_BRIDGE": "1"})
    s = None
    try:
        dirs = [wt.node_project(os.path.join(root, "p"), "svc%02d" % i, "process.exit(0);") for i in range(30)]
        t0 = time.monotonic()
        s = wt.Session(env)
        d = s.drv
        wt.wait_for(lambda: d.execute_script("const r = document.getElementById('root'); return !!r && r.childElementCount > 0"), 30)
        first_page = time.monotonic() - t0
        ids = [s.data("add_project", {"path": p})["id"] for p in dirs]
        wid = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Quorvane$"], env=env,
                             capture_output=True, text=True, timeout=20).stdout.split()
        pid = int(subprocess.run(["xdotool", "getwindowpid", wid[0]], env=env, capture_output=True,
                                 text=True).stdout)

        d.execute_async_script(TIMED, "list_projects", {}, 50)  # warm-up
        rt = sorted(d.execute_async_script(TIMED, "list_projects", {}, 500))
        # The page's clock is coarse (1 ms); the mean of many calls is not.
        print("list_projects round trip, 30 projects: mean %.3f ms, p50 %.0f ms, p95 %.0f ms"
              % (statistics.mean(rt), statistics.median(rt), rt[int(len(rt) * 0.95)]))

        rt = sorted(d.execute_async_script(TIMED, "server_port", {}, 500))
        print("server_port round trip (the bridge alone): mean %.3f ms, p50 %.0f ms, p95 %.0f ms"
              % (statistics.mean(rt), statistics.median(rt), rt[int(len(rt) * 0.95)]))

        s.data("start_project", {"projectId": ids[0]})
        time.sleep(1)
        passes = 200
        c0 = cpu_ticks(pid)
        d.execute_async_script(POLL, ids[0], passes)
        cpu_ms = (cpu_ticks(pid) - c0) * 1000.0 / HZ / passes
        print("poll pass (list_projects, list_groups, 800-line log page): %.3f ms application CPU per pass" % cpu_ms)

        s.data("stop_project", {"projectId": ids[0]})
        time.sleep(2)
        procs = tree(pid)
        total = sum(rss_kib(p) for p in procs)
        print("resident memory idle with 30 projects: %.1f MiB in %d processes (application %.1f MiB)"
              % (total / 1024.0, len(procs), rss_kib(pid) / 1024.0))
        print("launch to first page with content (WebDriver session start included): %.2f s" % first_page)

        g = s.data("create_group", {"name": "ten"})
        for i in ids[:10]:
            s.data("add_group_member", {"groupId": g["id"], "projectId": i, "configId": None})
        s.data("start_group", {"groupId": g["id"]})
        wt.wait_for(lambda: sum(1 for v in s.data("list_projects") if v["run"] and v["run"]["status"] == "running")
                    >= 10, 60, 0.5)
        during = d.execute_async_script(WHILE_STOP, g["id"])
        print("server_port round trip while 10 projects stop: %d calls, max %.3f ms, p50 %.3f ms"
              % (len(during), max(during) if during else 0, statistics.median(during) if during else 0))
    finally:
        # Ends the application (and its children) also when a step failed.
        if s is not None:
            try:
                s.drv.quit()
            except Exception:
                pass
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    main()
