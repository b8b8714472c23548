#!/usr/bin/python3
"""The real quorvane-desktop under Xvfb, driven through WebKitWebDriver.

Each run gets its own X display, home, data, config, cache and runtime
folders, a fake xdg-open, and a loopback release host that refuses, so
nothing outside the test's tree is touched and no other host is contacted.

Covers: the window appears with its page after set-up; the bridge answers
named commands (and refuses unknown ones, and foreign pages); a Node project
started and stopped through the commands; a stop that takes seconds does not
hold other commands; server.json while running and the CLI against it; the
navigation lock; on quit the discovery file goes before the project's child
is stopped, and nothing is left running; --autostart starts the marked
projects; a data folder that cannot be made ends start-up with the setup
failure and no window. A screenshot of the window is kept for a look.

Exit 77 (skipped) when selenium is not installed.
"""

import json
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time

try:
    from selenium import webdriver
except ImportError:
    print("python3-selenium is not installed", file=sys.stderr)
    sys.exit(77)

DESKTOP = os.environ["QV_DESKTOP"]
QUORVANE = os.environ["QV_QUORVANE"]
WEBDRIVER = os.environ.get("QV_WEBDRIVER", "/usr/bin/WebKitWebDriver")
SHOT = os.environ.get("QV_SCREENSHOT")

failures = []


def check(cond, what):
    if cond:
        print("ok   " + what)
    else:
        print("FAIL " + what)
        failures.append(what)
    return cond


def wait_for(pred, timeout, step=0.1):
    end = time.monotonic() + timeout
    while True:
        v = pred()
        if v or time.monotonic() > end:
            return v
        time.sleep(step)


def start_xvfb(size):
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", size, "-nolisten", "tcp"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    num = b""
    while not num.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            break
        num += chunk
    os.close(r)
    return xvfb, ":" + num.decode().strip()


def write(path, text, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


def node_project(root, name, on_term):
    d = os.path.join(root, name)
    write(os.path.join(d, "package.json"),
          json.dumps({"name": name, "version": "1.0.0", "scripts": {"start": "node server.js", "dev": "node server.js"}}))
    write(os.path.join(d, "server.js"),
          "const fs = require('fs');\n"
          "console.log('" + name + " ready');\n"
          "process.on('SIGTERM', () => {" + on_term + "});\n"
          "setInterval(() => {}, 1000);\n")
    return d


def pid_alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


# One page call through the bridge, as the page's own module makes it; the
# answer is the host's envelope.
INVOKE = """
const done = arguments[arguments.length - 1];
window.webkit.messageHandlers.quorvane.postMessage(JSON.stringify({cmd: arguments[0], args: arguments[1]}))
  .then((r) => done(JSON.parse(r)), (e) => done({ok: false, error: 'rejected: ' + String(e)}));
"""


class Session:
    def __init__(self, env, args=()):
        opts = webdriver.WebKitGTKOptions()
        opts.binary_location = DESKTOP
        for a in args:
            opts.add_argument(a)
        opts.set_capability("browserName", "Quorvane")
        saved = dict(os.environ)
        os.environ.clear()
        os.environ.update(env)
        try:
            self.drv = webdriver.WebKitGTK(executable_path=WEBDRIVER, options=opts,
                                           service_log_path=os.path.join(env["HOME"], "webdriver.log"))
        finally:
            os.environ.clear()
            os.environ.update(saved)
        self.drv.set_script_timeout(30)

    def invoke(self, cmd, args=None):
        return self.drv.execute_async_script(INVOKE, cmd, args or {})

    def data(self, cmd, args=None):
        r = self.invoke(cmd, args)
        if not r.get("ok"):
            raise AssertionError("%s failed: %r" % (cmd, r))
        return r["data"]


def main():
    root = tempfile.mkdtemp(prefix="qv-window-")
    home, data, cache, runtime, fakebin = (os.path.join(root, n) for n in ("home", "data", "cache", "run", "bin"))
    for d in (home, data, cache, fakebin):
        os.makedirs(d)
    os.makedirs(runtime, mode=0o700)
    write(os.path.join(fakebin, "xdg-open"), "#!/bin/sh\necho \"$@\" >> \"%s/xdg-open.log\"\n" % root, 0o755)
    appdir = os.path.join(data, "app.quorvane.desktop")
    server_json = os.path.join(appdir, "server.json")

    xvfb, display = start_xvfb("1920x1080x24")
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(16)
    silent_port = silent.getsockname()[1]
    held = []
    threading.Thread(target=lambda: [held.append(silent.accept()) for _ in iter(int, 1)], daemon=True).start()
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "WEBKIT_INSPECTOR"))}
    env.update({
        "HOME": home, "XDG_DATA_HOME": data, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_CACHE_HOME": cache, "XDG_RUNTIME_DIR": runtime, "DISPLAY": display, "GDK_BACKEND": "x11",
        "PATH": fakebin + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
        "QUORVANE_AUTOMATION": "1",
        # A loopback host that never answers: no other host is contacted,
        # and an update check stays under way.
        "QUORVANE_UPDATE_BASE_URL": "https://127.0.0.1:%d" % silent_port,
        "QUORVANE_SITE_URL": "https://example.test",
        "NO_AT_BRIDGE": "1",
    })
    projects = os.path.join(root, "projects")
    # A picked folder, a cancelled dialog (empty entry), then the folder again.
    env["QUORVANE_TEST_PICKS"] = os.path.join(projects, "web") + "\n\n" + os.path.join(projects, "web")
    marker = os.path.join(root, "term-saw-server-json")
    web = node_project(projects, "web",
                       "fs.writeFileSync(%r, fs.existsSync(%r) ? 'present' : 'gone'); process.exit(0);"
                       % (marker, server_json))
    stubborn = node_project(projects, "stubborn", "console.log('ignoring TERM');")

    try:
        # ---- first run: the window, the bridge, a project, quit ----
        s = Session(env)
        drv = s.drv
        check(wait_for(lambda: drv.title == "Quorvane", 20), "the page is shown with its title")
        check(drv.current_url == "quorvane://localhost/index.html", "the page comes from the app's scheme")
        info = wait_for(lambda: os.path.exists(server_json) and open(server_json).read(), 10)
        check(bool(info) and re.fullmatch(r'\{"port":[0-9]{1,5},"token":"[0-9a-f]{64}"\}', info),
              "server.json holds port and token, without a line feed")
        check(stat.S_IMODE(os.stat(server_json).st_mode) == 0o600, "server.json is private")

        wid = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Quorvane$"],
                             env=env, capture_output=True, text=True, timeout=20).stdout.split()
        check(len(wid) >= 1, "the window is mapped")
        geo = subprocess.run(["xdotool", "getwindowgeometry", wid[0]], env=env, capture_output=True,
                             text=True).stdout if wid else ""
        check("Geometry: 1422x800" in geo, "first size follows the screen: " + geo.replace("\n", " "))
        app_pid = int(subprocess.run(["xdotool", "getwindowpid", wid[0]], env=env, capture_output=True,
                                     text=True).stdout.strip() or 0) if wid else 0

        fetched = drv.execute_async_script(
            "const done = arguments[0];"
            "Promise.all(['/index.html', '/nothing.js', '/'].map((p) => fetch(p).then("
            "(r) => [r.status, r.headers.get('content-security-policy')], (e) => [String(e), null])))"
            ".then(done);")
        check(fetched[0] == [200, "default-src 'self'; style-src 'self' 'unsafe-inline'"],
              "the page is served with its content security policy: %r" % fetched[0])
        check(fetched[1][0] == 404 and fetched[2][0] == 404, "unknown paths are not found, never the page: %r"
              % fetched[1:])
        check(s.data("list_projects") == [], "list_projects answers an empty list")
        r = s.invoke("no_such_command")
        check(r == {"ok": False, "error": "Command no_such_command not found"}, "unknown command refused: %r" % r)
        r = s.invoke("stop_project", {"projectId": "0" * 32})
        check(r == {"ok": False, "error": "未找到项目"}, "engine failure answers its display text: %r" % r)
        r = s.invoke("get_logs", {"projectId": "x", "after": 0})
        check(r.get("error") == "invalid args `limit` for command `get_logs`: command get_logs missing required key limit",
              "argument failure: %r" % r)
        check(s.data("server_port") == json.loads(info)["port"], "server_port is the discovery file's port")
        check(s.data("updater_status").get("currentVersion") == "0.1.1", "updater_status answers")
        check(s.invoke("open_site", {"url": " https://example.test// "}) == {"ok": True, "data": None},
              "open_site opens the configured site")

        p = s.data("add_project", {"path": web})
        pid_ = p["id"]
        q = s.data("add_project", {"path": stubborn})
        check(s.data("set_project_autostart", {"projectId": pid_, "enabled": True})["autostart"] is True,
              "autostart flag set")
        snap = s.data("start_project", {"projectId": pid_, "configId": None, "springProfile": None})
        check(snap.get("status") in ("starting", "running"), "start_project: %r" % snap.get("status"))
        s.data("start_project", {"projectId": q["id"]})
        running = wait_for(lambda: all(v["run"] and v["run"]["status"] == "running" for v in s.data("list_projects")),
                           30, 0.3)
        check(running, "both projects run")
        child = s.data("list_projects")[0]["run"]["pid"] if running else 0
        children = [v["run"]["pid"] for v in s.data("list_projects") if v["run"]]

        out = subprocess.run([QUORVANE, "project", "list", "--json"], env=env, capture_output=True, text=True,
                             timeout=30)
        check(out.returncode == 0 and "web" in out.stdout, "the CLI lists the project through the control server")

        # An update check against a release host that accepts and never
        # answers is held for seconds; meanwhile other commands still answer.
        drv.execute_script(
            "window.__check = 'pending'; window.webkit.messageHandlers.quorvane.postMessage("
            "JSON.stringify({cmd:'check_for_updates',args:{}})).then(() => window.__check = 'done');")
        time.sleep(0.3)
        listed = s.data("list_projects")
        check(len(listed) == 2 and drv.execute_script("return window.__check") == "pending",
              "list_projects answers while a long command runs")
        s.data("stop_project", {"projectId": q["id"]})

        # The dialog answers from the test's pick queue, then "cancelled".
        check(s.data("shell.dialog.open", {"directory": True, "multiple": False, "title": "x"}) == web,
              "the open dialog answers the picked folder")
        check(s.data("shell.dialog.open", {"directory": True, "multiple": False, "title": "x"}) is None,
              "an empty pick answers cancelled")
        check(s.data("shell.dialog.open", {"directory": True, "multiple": False, "title": "x"}) == web,
              "the queue goes on after a cancelled pick")
        check(s.data("shell.dialog.open", {"directory": True, "multiple": False, "title": "x"}) is None,
              "an empty pick queue answers cancelled")
        # The login item: an XDG autostart entry.
        entry = os.path.join(home, ".config", "autostart", "Quorvane.desktop")
        check(s.data("shell.autostart.is_enabled") is False, "login item off at first")
        s.data("shell.autostart.enable")
        check(s.data("shell.autostart.is_enabled") is True and "--autostart" in open(entry).read(),
              "login item on: the entry starts the program with --autostart")
        s.data("shell.autostart.disable")
        check(not os.path.exists(entry) and s.data("shell.autostart.is_enabled") is False, "login item off again")

        # Focus changes reach the page as events.
        drv.execute_script(
            "window.__events = []; const orig = window.__quorvaneEmit;"
            "window.__quorvaneEmit = (n, p) => { window.__events.push([n, p]); if (orig) orig(n, p); };")
        # The window has the focus once shown: move it to the root window
        # and back (without a window manager only the test moves it).
        root_win = subprocess.run(["xdotool", "search", "--maxdepth", "0", "--name", ""], env=env,
                                  capture_output=True, text=True, timeout=10).stdout.split()
        if wid and root_win:
            subprocess.run(["xdotool", "windowfocus", root_win[0]], env=env, timeout=10)
            time.sleep(0.3)
            subprocess.run(["xdotool", "windowfocus", "--sync", wid[0]], env=env, timeout=10)
        check(wait_for(lambda: [e for e in drv.execute_script("return window.__events") if e[0] == "focus"]
                       == [["focus", False], ["focus", True]], 10),
              "the page receives the focus event: %r" % drv.execute_script("return window.__events"))

        # The page's own top bar drags the window: a press on it calls
        # begin_window_drag, and the window follows the pointer.
        drv.execute_script(
            "document.addEventListener('mousedown', () => window.webkit.messageHandlers.quorvane.postMessage("
            "JSON.stringify({cmd: 'begin_window_drag', args: {}})));")
        xdo = lambda *a: subprocess.run(["xdotool"] + [str(x) for x in a], env=env, timeout=10)
        xdo("mousemove", 600, 160)
        xdo("mousedown", 1)
        time.sleep(0.5)
        xdo("mousemove", 700, 220)
        time.sleep(0.2)
        xdo("mousemove", 760, 300)
        time.sleep(0.2)
        xdo("mouseup", 1)
        time.sleep(0.5)
        moved = subprocess.run(["xdotool", "getwindowgeometry", wid[0]], env=env, capture_output=True,
                               text=True).stdout if wid else ""
        check("Position: 409,280" in moved, "the window moved with the pointer: " + moved.replace("\n", " "))

        drv.execute_script("location.href = 'https://example.com/'")
        time.sleep(1)
        check(drv.current_url.startswith("quorvane://localhost/"), "navigation to another site is refused")

        if SHOT:
            time.sleep(1)
            drv.get_screenshot_as_file(SHOT)
            print("screenshot: " + SHOT)

        drv.quit()
        check(wait_for(lambda: not pid_alive(app_pid), 40), "the application exits after quit")
        check(not os.path.exists(server_json), "server.json removed at exit")
        check(wait_for(lambda: os.path.exists(marker), 5) and open(marker).read() == "gone",
              "server.json was gone before the project's child got SIGTERM")
        check(not any(pid_alive(c) for c in children), "no project child left running")

        # ---- second run: --autostart ----
        s = Session(env, ["--autostart"])
        res = wait_for(lambda: (lambda r: r if r.get("ok") and not r["data"]["pending"] else None)(
            s.invoke("login_autostart_result")), 30, 0.2)
        check(res and res["data"] == {"pending": False, "errors": []}, "login autostart result: %r" % (res,))
        views = {v["id"]: v for v in s.data("list_projects")}
        check(views[pid_]["run"] and views[pid_]["run"]["status"] in ("starting", "running"),
              "the autostart project was started")
        check(not views[q["id"]]["run"] or views[q["id"]]["run"]["status"] not in ("starting", "running"),
              "the other project was not")
        s.drv.quit()
        wait_for(lambda: not os.path.exists(server_json), 40)

        # ---- an upgrading user's former data folder, and SIGTERM ----
        # The former folder must be moved into place before WebKit makes its
        # own folder inside the new one.
        up = dict(env)
        up_data = os.path.join(root, "upgrade")
        write(os.path.join(up_data, "app.tavilex.desktop", "keep.txt"), "former")
        up["XDG_DATA_HOME"] = up_data
        del up["QUORVANE_AUTOMATION"]
        up_json = os.path.join(up_data, "app.quorvane.desktop", "server.json")
        proc = subprocess.Popen([DESKTOP], env=up, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        check(wait_for(lambda: os.path.exists(up_json), 20), "a directly started application serves")
        check(os.path.exists(os.path.join(up_data, "app.quorvane.desktop", "keep.txt")) and
              not os.path.exists(os.path.join(up_data, "app.tavilex.desktop")),
              "the former data folder was moved into place")
        check(os.path.isdir(os.path.join(up_data, "app.quorvane.desktop", "webview")),
              "the page's storage lives inside the data folder")
        proc.send_signal(signal.SIGTERM)
        try:
            code = proc.wait(timeout=40)
        except subprocess.TimeoutExpired:
            proc.kill()
            code = None
        check(code == 0, "SIGTERM ends the application through its exit handling: %r" % code)
        check(not os.path.exists(up_json), "server.json removed after SIGTERM")

        # ---- a small screen: the first window fits it ----
        small_x, small_display = start_xvfb("1024x768x24")
        try:
            small = dict(up, DISPLAY=small_display)
            proc = subprocess.Popen([DESKTOP], env=small, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            sw = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Quorvane$"], env=small,
                                capture_output=True, text=True, timeout=30).stdout.split()
            geo = subprocess.run(["xdotool", "getwindowgeometry", sw[0]], env=small, capture_output=True,
                                 text=True).stdout if sw else ""
            check("Position: 0,0" in geo and "Geometry: 1024x768" in geo,
                  "on a 1024x768 screen the window is no taller than the screen: " + geo.replace("\n", " "))
            proc.send_signal(signal.SIGTERM)
            proc.wait(timeout=40)
        finally:
            small_x.terminate()
            small_x.wait()

        # ---- a data folder that cannot be made ----
        bad = dict(env)
        bad_file = os.path.join(root, "not-a-folder")
        write(bad_file, "x")
        bad["XDG_DATA_HOME"] = bad_file
        del bad["QUORVANE_AUTOMATION"]
        r = subprocess.run([DESKTOP], env=bad, capture_output=True, text=True, timeout=60)
        check(r.returncode != 0, "start-up fails with an unusable data folder")
        check("Failed to setup app: error encountered during setup hook: Not a directory (os error 20)" in r.stderr,
              "setup failure text: " + r.stderr.strip())
    finally:
        xvfb.terminate()
        xvfb.wait()
        if not failures:
            shutil.rmtree(root, ignore_errors=True)
        else:
            print("kept " + root)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
