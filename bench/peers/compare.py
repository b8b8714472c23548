#!/usr/bin/env python3
"""Quorvane side by side with pm2 and supervisord on this machine, in one run.

Each manager is a private instance (its own home, configuration, socket and
log folder) given the same children: a folder whose package.json "dev" script
runs the child, started as `npm run dev` by all three. Every wait is bounded,
every process is ended by its pid, and one table of medians and ratios is
printed at the end. Run through bench/peers/run.sh, which installs and builds
what this needs.
"""

import argparse
import ctypes
import json
import os
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import uuid

N_LINES = 2_000_000
STOP_TIMEOUT_S = 5
CLK_TCK = os.sysconf("SC_CLK_TCK")
MARK = "QV_PEERS_RUN"


class BenchError(Exception):
    pass


def now():
    return time.monotonic()


def wait_until(pred, timeout, what, step=0.005):
    end = now() + timeout
    while True:
        value = pred()
        if value:
            return value
        if now() > end:
            raise BenchError(f"gave up after {timeout} s waiting for {what}")
        time.sleep(step)


# ---- /proc -----------------------------------------------------------------

def _stat_fields(pid):
    with open(f"/proc/{pid}/stat", "rb") as f:
        data = f.read()
    return data[data.rindex(b")") + 2:].split()


def cpu_seconds(pid):
    f = _stat_fields(pid)
    return (int(f[11]) + int(f[12])) / CLK_TCK  # utime + stime of the process, all threads


def start_ticks(pid):
    return int(_stat_fields(pid)[19])


def status_kb(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def alive(pid):
    try:
        return _stat_fields(pid)[0] != b"Z"
    except (FileNotFoundError, ProcessLookupError):
        return False


def children_map():
    kids = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            ppid = int(_stat_fields(name)[1])
        except (OSError, IndexError, ValueError):
            continue
        kids.setdefault(ppid, []).append(int(name))
    return kids


def descendants(roots):
    kids = children_map()
    out, todo = [], list(roots)
    while todo:
        for c in kids.get(todo.pop(), []):
            out.append(c)
            todo.append(c)
    return out


class Reaper:
    """Every process this run starts carries MARK=<token> in its environment;
    sweep() ends each of them by pid (checking its start time, so a reused
    pid is never hit)."""

    def __init__(self):
        self.token = uuid.uuid4().hex

    def marked(self):
        found = []
        needle = f"{MARK}={self.token}".encode()
        for name in os.listdir("/proc"):
            if not name.isdigit() or int(name) == os.getpid():
                continue
            try:
                with open(f"/proc/{name}/environ", "rb") as f:
                    env = f.read()
                if needle in env.split(b"\0"):
                    found.append((int(name), start_ticks(name)))
            except OSError:
                continue
        return found

    def sweep(self, grace=2.0):
        procs = self.marked()
        for sig in (signal.SIGTERM, signal.SIGKILL):
            for pid, ticks in procs:
                try:
                    if start_ticks(pid) == ticks:
                        os.kill(pid, sig)
                except (OSError, IndexError):
                    pass
            end = now() + grace
            while now() < end and any(alive(p) for p, _ in procs):
                time.sleep(0.02)
            procs = [(p, t) for p, t in procs if alive(p)]
            if not procs:
                return 0
        return len(procs)


# ---- inotify: counts rotations of Quorvane's run log -------------------------

class RotationCounter:
    IN_MOVED_TO = 0x80
    # Watched too, only so that two renames never queue as identical
    # neighbours, which the kernel would merge into one event.
    IN_OTHERS = 0x40 | 0x100 | 0x200  # moved from, create, delete

    def __init__(self, folder):
        self.libc = ctypes.CDLL("libc.so.6", use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        mask = self.IN_MOVED_TO | self.IN_OTHERS
        if self.fd < 0 or self.libc.inotify_add_watch(self.fd, folder.encode(), mask) < 0:
            raise BenchError("inotify unavailable")
        self.count = 0

    def drain(self):
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return self.count
            pos = 0
            while pos + 16 <= len(data):
                _, mask, _, size = struct.unpack_from("iIII", data, pos)
                name = data[pos + 16:pos + 16 + size].rstrip(b"\0")
                if mask & self.IN_MOVED_TO and name.endswith(b".log.1"):
                    self.count += 1
                pos += 16 + size

    def close(self):
        os.close(self.fd)


# ---- the managers ----------------------------------------------------------

class Manager:
    name = ""

    def __init__(self, ctx, home):
        self.ctx = ctx
        self.home = home
        os.makedirs(home, exist_ok=True)
        self.env = dict(os.environ)
        self.env.update({
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "npm_config_update_notifier": "false",
            "npm_config_fund": "false",
            MARK: ctx.reaper.token,
        })

    def run(self, argv, timeout=60, check=True):
        r = subprocess.run(self.ctx.pin + argv, env=self.env, capture_output=True, text=True, timeout=timeout)
        if check and r.returncode != 0:
            raise BenchError(f"{self.name}: {' '.join(argv)} → {r.returncode}: {r.stderr.strip()[:400]}")
        return r

    def cpu(self):
        return sum(cpu_seconds(p) for p in self.pids())

    def rss_kb(self):
        return sum(status_kb(p, "VmRSS") for p in self.pids())

    def hwm_kb(self):
        return sum(status_kb(p, "VmHWM") for p in self.pids())

    def children(self):
        return descendants(self.pids())


class Quorvane(Manager):
    name = "Quorvane"

    def setup(self, projects):
        args = []
        for _, folder in projects:
            args += ["--add", folder]
        args += ["--group", "all"]
        self.proc = subprocess.Popen(self.ctx.pin + [self.ctx.tools["host"]] + args, env=self.env,
                                     stdout=subprocess.PIPE, stderr=open(os.path.join(self.home, "host.err"), "w"))
        ready, _, _ = select.select([self.proc.stdout], [], [], 30)
        line = self.proc.stdout.readline().decode() if ready else ""
        if not line.startswith("quorvane-test-host listening"):
            raise BenchError("the Quorvane test host did not start: " + line)
        self.ids = {p["name"]: p["id"] for p in self.cli_json(["project", "list", "--json"])}

    def pids(self):
        return [self.proc.pid]

    def cli(self, args, timeout=120):
        return self.run([self.ctx.tools["quorvane"]] + args, timeout=timeout)

    def cli_json(self, args):
        return json.loads(self.cli(args).stdout)["data"]

    def start(self, name):
        self.cli(["start", "--project", name])

    def start_all(self):
        self.cli(["group", "start", "--group", "all"], timeout=300)

    def stop_all(self):
        self.cli(["group", "stop", "--group", "all"], timeout=600)

    def all_running(self, names):
        runs = {p["name"]: p["run"] for p in self.cli_json(["project", "list", "--json"])}
        return all(runs[n]["status"] == "running" for n in names)

    def is_done(self, name):
        return self.cli_json(["status", "--project", name, "--json"])["status"] != "running"

    def log_folder(self, name):
        return os.path.join(self.home, "data", "app.quorvane.desktop", "logs", self.ids[name])

    def log_file(self, name):
        folder = self.log_folder(name)
        logs = [f for f in os.listdir(folder) if f.endswith(".log")] if os.path.isdir(folder) else []
        return os.path.join(folder, logs[0]) if logs else None

    def status_commands(self, some):
        q = self.ctx.tools["quorvane"]
        return {"list": f"{q} project list --json", "status": f"{q} status --project {some}"}

    def teardown(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)


class Supervisord(Manager):
    name = "supervisord"

    def setup(self, projects):
        h = self.home
        self.conf = os.path.join(h, "supervisord.conf")
        self.logs = os.path.join(h, "logs")
        os.makedirs(self.logs, exist_ok=True)
        env = f'npm_config_update_notifier="false",HOME="{h}",{MARK}="{self.ctx.reaper.token}"'
        text = [
            "[unix_http_server]", f"file={h}/supervisor.sock",
            "[supervisord]", f"logfile={h}/supervisord.log", f"pidfile={h}/supervisord.pid",
            f"childlogdir={self.logs}", "nodaemon=true", "loglevel=warn",
            "[rpcinterface:supervisor]",
            "supervisor.rpcinterface_factory = supervisor.rpcinterface:make_main_rpcinterface",
            "[supervisorctl]", f"serverurl=unix://{h}/supervisor.sock",
        ]
        for name, folder in projects:
            text += [
                f"[program:{name}]", f"command={self.ctx.tools['npm']} run dev", f"directory={folder}",
                "autostart=false", "autorestart=false", "startsecs=0", "startretries=0",
                "stopsignal=TERM", f"stopwaitsecs={STOP_TIMEOUT_S}", "stopasgroup=true", "killasgroup=true",
                f"stdout_logfile={self.logs}/{name}.out", "stdout_logfile_maxbytes=0", "stdout_logfile_backups=0",
                f"stderr_logfile={self.logs}/{name}.err", "stderr_logfile_maxbytes=0", "stderr_logfile_backups=0",
                f"environment={env}",
            ]
        with open(self.conf, "w") as f:
            f.write("\n".join(text) + "\n")
        self.proc = subprocess.Popen(self.ctx.pin + [self.ctx.tools["supervisord"], "-c", self.conf], env=self.env,
                                     stdout=subprocess.DEVNULL, stderr=open(os.path.join(h, "sv.err"), "w"))
        wait_until(lambda: self.ctl(["pid"], check=False).returncode == 0, 30, "supervisord's socket", 0.02)

    def ctl(self, args, timeout=600, check=True):
        return self.run([self.ctx.tools["supervisorctl"], "-c", self.conf] + args, timeout=timeout, check=check)

    def pids(self):
        return [self.proc.pid]

    def start(self, name):
        self.ctl(["start", name])

    def start_all(self):
        self.ctl(["start", "all"])

    def stop_all(self):
        self.ctl(["stop", "all"])

    def states(self):
        out = self.ctl(["status"], check=False).stdout  # exit 3 while some are not running
        return {ln.split()[0]: ln.split()[1] for ln in out.splitlines() if ln.strip()}

    def all_running(self, names):
        s = self.states()
        return all(s.get(n) == "RUNNING" for n in names)

    def is_done(self, name):
        return self.states().get(name) not in ("RUNNING", "STARTING")

    def log_file(self, name):
        return os.path.join(self.logs, f"{name}.out")

    def status_commands(self, some):
        return {"status": f"{self.ctx.tools['supervisorctl']} -c {self.conf} status"}

    def teardown(self):
        if self.proc.poll() is None:
            self.ctl(["shutdown"], timeout=30, check=False)
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)


class Pm2(Manager):
    name = "pm2"

    def setup(self, projects):
        h = self.home
        self.env["PM2_HOME"] = os.path.join(h, "pm2")
        self.env["PM2_KILL_SIGNAL"] = "SIGTERM"  # its default is SIGINT
        self.logs = os.path.join(h, "logs")
        os.makedirs(self.logs, exist_ok=True)
        apps = [{
            "name": name, "script": self.ctx.tools["npm"], "args": ["run", "dev"], "cwd": folder,
            "interpreter": "none", "autorestart": False, "kill_timeout": STOP_TIMEOUT_S * 1000,
            "out_file": f"{self.logs}/{name}.out", "error_file": f"{self.logs}/{name}.err",
            "env": {"npm_config_update_notifier": "false"},
        } for name, folder in projects]
        self.eco = os.path.join(h, "ecosystem.json")
        with open(self.eco, "w") as f:
            json.dump({"apps": apps}, f)
        self.pm2(["ping"])  # brings the daemon up before anything is measured
        pidfile = os.path.join(self.env["PM2_HOME"], "pm2.pid")
        self.daemon = int(wait_until(lambda: os.path.exists(pidfile) and open(pidfile).read().strip(), 30, "pm2.pid"))

    def pm2(self, args, timeout=600, check=True):
        return self.run([self.ctx.tools["pm2"]] + args, timeout=timeout, check=check)

    def pids(self):
        return [self.daemon]

    def start(self, name):
        self.pm2(["start", self.eco, "--only", name])

    def start_all(self):
        self.pm2(["start", self.eco])

    def stop_all(self):
        self.pm2(["stop", "all"])

    def states(self):
        return {p["name"]: p["pm2_env"]["status"] for p in json.loads(self.pm2(["jlist"]).stdout)}

    def all_running(self, names):
        s = self.states()
        return all(s.get(n) == "online" for n in names)

    def is_done(self, name):
        return self.states().get(name) != "online"

    def log_file(self, name):
        return os.path.join(self.logs, f"{name}.out")

    def status_commands(self, some):
        return {"status": f"{self.ctx.tools['pm2']} jlist"}

    def teardown(self):
        self.pm2(["kill"], timeout=60, check=False)
        wait_until(lambda: not alive(self.daemon), 15, "the pm2 daemon to end", 0.05)


MANAGERS = [Pm2, Supervisord, Quorvane]


# ---- scenarios -------------------------------------------------------------

class Context:
    def __init__(self, args):
        self.args = args
        self.tools = json.loads(args.tools)
        self.pin = ["taskset", "-c", args.cpus] if args.cpus else []
        self.reaper = Reaper()
        self.root = tempfile.mkdtemp(prefix="qv-peers-")
        self.serial = 0

    def folder(self, name, script):
        self.serial += 1
        d = os.path.join(self.root, f"src-{self.serial}", name)
        os.makedirs(d)
        with open(os.path.join(d, "package.json"), "w") as f:
            json.dump({"name": name, "version": "1.0.0", "scripts": {"dev": script}}, f)
        return d

    def manager(self, cls, projects):
        self.serial += 1
        m = cls(self, os.path.join(self.root, f"{cls.name}-{self.serial}"))
        try:
            m.setup(projects)
        except BaseException:
            self.end(m)
            raise
        return m

    def end(self, m):
        try:
            if hasattr(m, "proc") or hasattr(m, "daemon"):
                m.teardown()
        except (BenchError, subprocess.TimeoutExpired, OSError) as e:
            print(f"  note: {m.name} did not shut down cleanly: {e}", file=sys.stderr)
        left = self.reaper.sweep()
        if left:
            print(f"  note: {left} processes outlived SIGKILL", file=sys.stderr)


def tail_has_last(path):
    if not path:
        return False
    try:
        with open(path, "rb") as f:
            size = f.seek(0, os.SEEK_END)
            f.seek(max(0, size - 8192))
            if b"LAST 0" in f.read():
                return True
        # A rotation right after the last line leaves it in the older file.
        if size < 8192 and os.path.exists(path + ".1"):
            with open(path + ".1", "rb") as f:
                f.seek(max(0, f.seek(0, os.SEEK_END) - 8192))
                return b"LAST 0" in f.read()
    except FileNotFoundError:
        pass
    return False


def wait_for_last_line(m, limit=300):
    """The time the last line reached the manager's log; if it never does
    (a manager that loses lines), the time the log last grew once the writer
    has ended and the log has been still for 3 s. Bounded by `limit`."""
    end = now() + limit
    last_size, grew_at, next_status = -1, now(), 0.0
    while now() < end:
        path = m.log_file("w")
        if tail_has_last(path):
            return now()
        try:
            size = os.path.getsize(path) if path else 0
        except OSError:  # rotated away between the look and the stat
            size = last_size
        if size != last_size:
            last_size, grew_at = size, now()
        elif now() - grew_at > 3 and now() >= next_status:
            next_status = now() + 0.5
            if m.is_done("w"):
                return grew_at
        time.sleep(0.001)
    raise BenchError(f"gave up after {limit} s waiting for the log to be complete")


def count_writer_lines(path):
    # The last 5 bytes of a read go with the next one: a 6-byte marker cut by
    # the read's end is counted once, with the rest of it.
    n, tail = 0, b""
    with open(path, "rb") as f:
        while chunk := f.read(1 << 24):
            buf = tail + chunk
            n += buf.count(b"INFO 0") + buf.count(b"LAST 0")
            tail = buf[-5:]
    return n


def quorvane_header_lines(ctx):
    """Lines a Node run logs before its first output line (npm's banner)."""
    folder = ctx.folder("w", f"exec {ctx.tools['writer']} 1 block {ctx.root}/calibrate.stamp")
    m = ctx.manager(Quorvane, [("w", folder)])
    try:
        m.start("w")
        wait_until(lambda: tail_has_last(m.log_file("w")), 30, "the calibration line")
        lines = m.cli_json(["logs", "--project", "w", "--tail", "100", "--json"])["lines"]
        return next(ln["seq"] for ln in lines if ln["text"].startswith("LAST ")) - 1
    finally:
        ctx.end(m)


def capture_once(ctx, cls, mode, header):
    stamp = os.path.join(ctx.root, f"stamp-{ctx.serial}")
    folder = ctx.folder("w", f"exec {ctx.tools['writer']} {N_LINES} {mode} {stamp}")
    m = ctx.manager(cls, [("w", folder)])
    try:
        rotations = None
        if cls is Quorvane:
            os.makedirs(m.log_folder("w"), exist_ok=True)
            rotations = RotationCounter(m.log_folder("w"))
        time.sleep(0.3)
        cpu0 = m.cpu()
        m.start("w")
        t0 = int(wait_until(lambda: os.path.exists(stamp) and open(stamp).read().strip(), 60, "the writer")) / 1e9
        t1 = wait_for_last_line(m)
        wait_until(lambda: m.is_done("w"), 60, "the writer's end", 0.05)
        cpu = m.cpu() - cpu0
        peak = m.hwm_kb()
        if cls is Quorvane:
            batch = m.cli_json(["logs", "--project", "w", "--tail", "100", "--json"])
            last_seq = next((ln["seq"] for ln in batch["lines"] if ln["text"].startswith("LAST ")), None)
            if last_seq is None:  # the last line never arrived: count what did
                last_seq = batch["lastSeq"] - sum(1 for ln in batch["lines"] if ln["stream"] == "system")
            captured = last_seq - header - rotations.drain()
            rotations.close()
        else:
            captured = count_writer_lines(m.log_file("w"))
        return {"rate": N_LINES / (t1 - t0), "lost": N_LINES - captured, "cpu": cpu, "peak_mb": peak / 1024}
    finally:
        ctx.end(m)


def hyperfine(ctx, env, commands, runs):
    out = os.path.join(ctx.root, f"hf-{ctx.serial}.json")
    ctx.serial += 1
    argv = ctx.pin + ["hyperfine", "-N", "--style", "none", "--warmup", "3", "--runs", str(runs),
                      "--export-json", out] + list(commands)
    r = subprocess.run(argv, env=env, timeout=1200, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        raise BenchError("hyperfine failed: " + r.stderr.strip()[-400:])
    with open(out) as f:
        return [r["median"] for r in json.load(f)["results"]]


def idle_fleet(ctx, cls, k, ignore_term):
    script = "trap '' TERM; exec sleep 86400" if ignore_term else "exec sleep 86400"
    projects = [(f"p-{i}", ctx.folder(f"p-{i}", script)) for i in range(k)]
    m = ctx.manager(cls, projects)
    names = [n for n, _ in projects]
    t = now()
    m.start_all()
    wait_until(lambda: m.all_running(names), 300, f"{k} processes running", 0.02)
    return m, names, now() - t


def settle(m, limit=120):
    """Waits (bounded) until the manager and its children have gone quiet:
    fifty `npm` start-ups on two cores take seconds, and a measurement taken
    meanwhile would time the start-ups."""
    def busy():
        total = 0.0
        for p in m.pids() + m.children():
            try:
                total += cpu_seconds(p)
            except (OSError, IndexError):
                pass
        return total
    end = now() + limit
    last = busy()
    while now() < end:
        time.sleep(0.5)
        cur = busy()
        if cur - last < 0.01:  # under 2 % of one core over half a second
            return
        last = cur


def stop_fleet(m):
    kids = m.children()
    t = now()
    m.stop_all()
    wait_until(lambda: not any(alive(p) for p in kids), 600, "every child to end", 0.005)
    return now() - t


def median(xs):
    return statistics.median(xs) if xs else float("nan")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tools", required=True, help="JSON map of the programs to use")
    ap.add_argument("--cpus", default="6-7")
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--ignoring-reps", type=int, default=1)
    ap.add_argument("--skip", default="", help="comma-separated: capture,fleet,startup")
    ap.add_argument("--only", default="", help="comma-separated managers to run (pm2,supervisord,Quorvane)")
    args = ap.parse_args()
    if args.only:
        MANAGERS[:] = [m for m in MANAGERS if m.name in args.only.split(",")]
    skip = set(filter(None, args.skip.split(",")))
    ctx = Context(args)
    res = {}  # (row, manager) -> list of values

    def add(row, who, value):
        res.setdefault((row, who), []).append(value)

    load0 = os.getloadavg()
    started = now()
    try:
        if "startup" not in skip:
            t = ctx.tools
            floors = hyperfine(ctx, dict(os.environ), [t["floor_empty"], t["floor_print"], t["floor_curl"],
                                                       f"{t['quorvane']} --version"], 300)
            for row, v in zip(["start: empty C++ program", "start: C++ program printing a line",
                               "start: program initialising libcurl", "start: quorvane --version"], floors):
                add(row, "Quorvane", v)

        if "capture" not in skip:
            header = quorvane_header_lines(ctx)
            for mode in ("block", "line"):
                for _ in range(args.reps):
                    for cls in MANAGERS:
                        r = capture_once(ctx, cls, mode, header)
                        print(f"  capture {mode:5} {cls.name:11} {r['rate'] / 1e6:5.2f} M lines/s lost {r['lost']}"
                              f" cpu {r['cpu']:.2f} s peak {r['peak_mb']:.1f} MB", file=sys.stderr)
                        for key in ("rate", "lost", "cpu", "peak_mb"):
                            add(f"capture {mode}: {key}", cls.name, r[key])

        if "fleet" not in skip:
            for rep in range(args.reps):
                for cls in MANAGERS:
                    m, names, started_in = idle_fleet(ctx, cls, 10, False)
                    try:
                        add("start 10 until all run", cls.name, started_in)
                        settle(m)
                        add("rss 10 idle", cls.name, m.rss_kb() / 1024)
                        if rep == 0:
                            cmds = m.status_commands(names[3])
                            runs = 100 if cls is Quorvane else 15
                            for key, v in zip(cmds, hyperfine(ctx, m.env, cmds.values(), runs)):
                                add(f"status 10: {key}", cls.name, v)
                        add("stop 10 cooperative", cls.name, stop_fleet(m))
                    finally:
                        ctx.end(m)
                    print(f"  fleet of 10 {cls.name:11} done", file=sys.stderr)
            for k in (30, 50):
                for cls in MANAGERS:
                    m, names, _ = idle_fleet(ctx, cls, k, False)
                    try:
                        settle(m)
                        add(f"rss {k} idle", cls.name, m.rss_kb() / 1024)
                        if k == 50:
                            cmds = m.status_commands(names[42])
                            runs = 100 if cls is Quorvane else 15
                            for key, v in zip(cmds, hyperfine(ctx, m.env, cmds.values(), runs)):
                                add(f"status 50: {key}", cls.name, v)
                    finally:
                        ctx.end(m)
                    print(f"  fleet of {k} {cls.name:11} done", file=sys.stderr)
            for _ in range(args.ignoring_reps):
                for cls in MANAGERS:
                    m, _, _ = idle_fleet(ctx, cls, 10, True)
                    try:
                        settle(m)
                        add("stop 10 ignoring SIGTERM", cls.name, stop_fleet(m))
                    finally:
                        ctx.end(m)
                    print(f"  stop of 10 ignoring {cls.name:11} done", file=sys.stderr)
    finally:
        left = ctx.reaper.sweep()
        shutil.rmtree(ctx.root, ignore_errors=True)
        if left:
            print(f"warning: {left} processes could not be ended", file=sys.stderr)

    report(res, args, load0, os.getloadavg(), now() - started, ctx)


def report(res, args, load0, load1, seconds, ctx):
    def med(row, who):
        return median(res.get((row, who), []))

    def ver(argv):
        try:
            r = subprocess.run(argv, capture_output=True, text=True, timeout=30)
            return (r.stdout or r.stderr).strip().splitlines()[-1]
        except (OSError, subprocess.TimeoutExpired, IndexError):
            return "?"

    t = ctx.tools
    print()
    print(f"Machine: {os.cpu_count()} CPUs, pinned to {args.cpus or 'none'}; load average "
          f"{load0[0]:.2f} at the start, {load1[0]:.2f} at the end; {seconds / 60:.1f} min; "
          f"medians of {args.reps} runs ({args.ignoring_reps} for the SIGTERM-ignoring stop).")
    # Any pm2 command starts a daemon in ~/.pm2: its version comes from its package file.
    pm2_package = os.path.join(os.path.dirname(os.path.realpath(t["pm2"])), "..", "package.json")
    try:
        with open(pm2_package) as f:
            pm2_version = json.load(f)["version"]
    except (OSError, ValueError, KeyError):
        pm2_version = "?"
    print(f"pm2 {pm2_version}, supervisord {ver([t['supervisord'], '--version'])}, "
          f"{ver([t['quorvane'], '--version'])}, node {ver(['node', '--version'])}; children: `npm run dev`; "
          f"stop time-out {STOP_TIMEOUT_S} s for all.")
    print("Ratios: how many times better Quorvane is than the peer (>1: Quorvane better).")
    print()

    def fmt(v, unit):
        if v != v:
            return "—"
        if unit == "Mls":
            return f"{v / 1e6:.2f} M"
        if unit == "ms":
            return f"{v * 1000:.1f} ms"
        if unit == "s":
            return f"{v:.2f} s"
        if unit == "MB":
            return f"{v:.1f} MB"
        return f"{v:.0f}"

    rows = [
        ("log capture, large writes: lines/s", "capture block: rate", "Mls", True, "≥ 6 M"),
        ("  lines lost", "capture block: lost", "n", None, "0"),
        ("  manager CPU-seconds per 2 M lines", "capture block: cpu", "s", False, "≤ 0.25 s"),
        ("  manager peak memory", "capture block: peak_mb", "MB", False, "≤ 12 MB"),
        ("log capture, one write per line: lines/s", "capture line: rate", "Mls", True, ""),
        ("  lines lost", "capture line: lost", "n", None, "0"),
        ("  manager CPU-seconds per 2 M lines", "capture line: cpu", "s", False, ""),
        ("  manager peak memory", "capture line: peak_mb", "MB", False, ""),
        ("status command, 10 processes", "status 10: status", "ms", False, ""),
        ("status command, 50 processes", "status 50: status", "ms", False, "≤ 5 ms"),
        ("resident memory, 10 idle processes", "rss 10 idle", "MB", False, ""),
        ("resident memory, 30 idle processes", "rss 30 idle", "MB", False, "≤ 10 MB"),
        ("stop 10 cooperative processes", "stop 10 cooperative", "s", False, "≤ 0.2 s"),
        ("stop 10 processes ignoring SIGTERM", "stop 10 ignoring SIGTERM", "s", False, ""),
        ("start 10 Node projects until all run", "start 10 until all run", "s", False, "≤ 1.2 s"),
    ]
    head = f"| {'':42} | {'pm2':>10} | {'supervisord':>11} | {'Quorvane':>10} | {'target':>9} | {'× pm2':>6} | {'× sv':>6} |"
    print(head)
    print("|" + "|".join("-" * (len(c)) for c in head.split("|")[1:-1]) + "|")
    for label, key, unit, higher_better, target in rows:
        q = med(key, "Quorvane")
        peers = [med(key, "pm2"), med(key, "supervisord")]
        if key.startswith("status"):
            q = med(key.replace(": status", ": list"), "Quorvane")
        ratios = []
        for p in peers:
            if higher_better is None or p != p or q != q or q == 0 or p == 0:
                ratios.append("")
            else:
                ratios.append(f"{(q / p if higher_better else p / q):.1f}")
        print(f"| {label:42} | {fmt(peers[0], unit):>10} | {fmt(peers[1], unit):>11} | {fmt(q, unit):>10} "
              f"| {target:>9} | {ratios[0]:>6} | {ratios[1]:>6} |")
    print()
    print("Quorvane's status command is `quorvane project list --json`; `quorvane status --project X`: "
          f"{fmt(med('status 10: status', 'Quorvane'), 'ms')} with 10, "
          f"{fmt(med('status 50: status', 'Quorvane'), 'ms')} with 50. pm2: `pm2 jlist`; "
          "supervisord: `supervisorctl status`.")
    floors = ["start: empty C++ program", "start: C++ program printing a line",
              "start: program initialising libcurl", "start: quorvane --version"]
    if any((f, "Quorvane") in res for f in floors):
        print("Start-up (hyperfine, medians of 300): " +
              "; ".join(f"{f[7:]} {fmt(med(f, 'Quorvane'), 'ms')}" for f in floors) + ".")
    print("Machine-readable: " + json.dumps({f"{k[0]} / {k[1]}": median(v) for k, v in res.items()}))


if __name__ == "__main__":
    main()
