#!/usr/bin/env python3
"""Speed and memory goals of the desktop program, measured on a fresh simulated
machine under an X server of its own, each beside a bare GTK window with one
WebKitGTK view (build/bin/bare_webview) started in the same run:

- launch to a painted window: from starting the program to its shown window
  having drawn the loaded page (as the shell reports it); the bare window
  showing the same built page (ui/dist) and about:blank, the runs interleaved;
  the ratio program / bare window with the page (goal: at most 1.1);
- idle: the program started hidden with a hot key set (its key-state poll
  running) and nothing to do, over 60 s: CPU and wake-ups of the program and
  of its web processes (goal: at most 0.3 % of one core for all together);
  then without a hot key, and the bare window hidden with the page;
- memory: the resident memory of the program and of the bare window showing
  the same page, both driven through WebKitWebDriver as the desktop tests
  drive the program, after start-up and after 10 minutes of an equalizer
  handle moving once a second, web processes reported apart (goal: the
  program's own share, the difference, at most 25 MB, and no growth; the program's
  web processes growing at most 50 MB over the run).

Figures that do not depend on the machine's load are printed beside the CPU
shares: wake-ups (context switches) a second and each thread's CPU time
(--threads lists the busiest threads).

Usage: scripts/desktop_bench.py [BUILD_DIR] [--launches N] [--idle-seconds N]
       [--memory-minutes N] [--only launch,idle,memory] [--threads]
"""
import argparse
import http.client
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
SCENARIO = os.path.join(SOURCE, "tests", "fixtures", "scenarios", "healthy_with_engine.json")


def start_xvfb():
    r, w = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
        pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    deadline = time.monotonic() + 15
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        chunk = os.read(r, 16)
        if not chunk:
            break
        number += chunk
    os.close(r)
    if not number.strip():
        xvfb.kill()
        sys.exit("Xvfb did not start")
    return xvfb, ":" + number.decode().strip()


def probe(path, request, timeout=10):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(timeout)
        s.connect(path)
        s.sendall((json.dumps(request) + "\n").encode())
        data = b""
        while not data.endswith(b"\n"):
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    return json.loads(data)


def ask(path, request):
    try:
        return probe(path, request)
    except (OSError, ValueError):
        return None


def wait_until(ready, limit, what, alive=lambda: True):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if not alive():
            sys.exit("%s: the process ended early" % what)
        answer = ready()
        if answer:
            return answer
        time.sleep(0.005)
    sys.exit("timed out waiting for " + what)


class Work:
    """A folder of its own per started window: a fresh machine, home and run folder."""

    def __init__(self, display, build_dir, scenario=None):
        self.dir = tempfile.mkdtemp(prefix="aurvik-bench-")
        run_dir = os.path.join(self.dir, "run")
        os.makedirs(run_dir, mode=0o700)
        self.probe = os.path.join(self.dir, "probe.sock")
        machine = os.path.join(self.dir, "machine")
        if scenario:
            subprocess.check_call([os.path.join(build_dir, "bin", "aurvik-machine"), "create",
                                   "--scenario", scenario, machine], stdout=subprocess.DEVNULL)
        self.env = dict(os.environ)
        self.env.update({
            "DISPLAY": display,
            "AURVIK_MACHINE": machine,
            "AURVIK_SHELL_PROBE": self.probe,
            "XDG_RUNTIME_DIR": run_dir,
            "HOME": os.path.join(self.dir, "home"),
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
        })

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class Program:
    """The desktop program, started directly."""

    def __init__(self, program, display, build_dir, args):
        self.work = Work(display, build_dir)
        self.probe = self.work.probe
        self.started = time.monotonic()
        self.proc = subprocess.Popen([program] + args, env=self.work.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.pid = self.proc.pid

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        ask(self.probe, {"op": "tray-menu", "id": "quit"})
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.work.remove()


class Bare:
    """The bare window, started directly; it says "loaded" and "painted"."""

    def __init__(self, exe, display, build_dir, args):
        self.work = Work(display, build_dir)
        self.started = time.monotonic()
        self.proc = subprocess.Popen([exe] + args, env=self.work.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        self.pid = self.proc.pid

    def wait_for(self, word, limit=30):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            line = self.proc.stdout.readline()
            if not line:
                sys.exit("the bare window ended early")
            if line.decode().strip() == word:
                return time.monotonic()
        sys.exit("timed out waiting for the bare window to be " + word)

    def stop(self):
        self.proc.kill()
        self.proc.wait()
        self.work.remove()


def settle(path, quiet=1.0, limit=15.0):
    """Waits until the page has sent no command for `quiet` seconds."""
    last, since, deadline = None, time.monotonic(), time.monotonic() + limit
    while time.monotonic() < deadline:
        n = (ask(path, {"op": "window"}) or {}).get("page_commands")
        if n != last:
            last, since = n, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return
        time.sleep(0.05)


# ---- what the processes use -----------------------------------------------------

def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def exe_name(pid):
    try:
        return os.path.basename(os.readlink("/proc/%d/exe" % pid))
    except OSError:
        return "?"


def thread_stats(pid):
    """{tid: (name, cpu ticks, context switches)} of every thread of the process."""
    out = {}
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return out
    for t in tids:
        try:
            with open("/proc/%d/task/%s/stat" % (pid, t)) as f:
                text = f.read()
            with open("/proc/%d/task/%s/status" % (pid, t)) as f:
                status = f.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text.rsplit(")", 1)[1].split()
        switches = 0
        for line in status.splitlines():
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                switches += int(line.split()[1])
        out[int(t)] = (name, int(fields[11]) + int(fields[12]), switches)
    return out


def rss_kb(pid, field="VmRSS:"):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def sample(pids):
    return {p: thread_stats(p) for p in pids}


def usage(before, after, seconds):
    """Per process: (CPU % of one core, wake-ups a second, busiest threads)."""
    tick = os.sysconf("SC_CLK_TCK")
    out = {}
    for p, threads in after.items():
        old = before.get(p, {})
        cpu = wakes = 0
        rows = []
        for tid, (name, ticks, switches) in threads.items():
            _, t0, s0 = old.get(tid, (name, 0, 0))
            cpu += ticks - t0
            wakes += switches - s0
            rows.append((switches - s0, ticks - t0, tid, name))
        rows.sort(reverse=True)
        out[p] = (cpu / tick / seconds * 100, wakes / seconds, rows)
    return out


# ---- launch -----------------------------------------------------------------

def cpu_ms(pid):
    """CPU time so far of the process itself and of its children, in ms."""
    tick = os.sysconf("SC_CLK_TCK")
    own = kids = 0
    for p in descendants(pid):
        ticks = sum(t[1] for t in thread_stats(p).values())
        if p == pid:
            own = ticks
        else:
            kids += ticks
    return own * 1000.0 / tick, kids * 1000.0 / tick


def launch_times(program, bare, display, build_dir, page, runs):
    times = {"program": [], "page": [], "blank": []}
    cpu = {k: [] for k in times}
    for _ in range(runs):
        run = Program(program, display, build_dir, [])
        wait_until(lambda: (ask(run.probe, {"op": "window"}) or {}).get("painted"), 30,
                   "the program's painted window", run.alive)
        times["program"].append(time.monotonic() - run.started)
        cpu["program"].append(cpu_ms(run.pid))
        run.stop()
        for kind, args in (("page", ["--page", page]), ("blank", ["--blank"])):
            b = Bare(bare, display, build_dir, args)
            times[kind].append(b.wait_for("painted") - b.started)
            cpu[kind].append(cpu_ms(b.pid))
            b.stop()
    return times, cpu


def describe_cpu(values):
    return "CPU until then %.0f ms itself, %.0f ms its web processes (medians)" % (
        statistics.median(v[0] for v in values), statistics.median(v[1] for v in values))


def describe(values):
    return "median %.0f ms, best %.0f ms, worst %.0f ms" % (
        statistics.median(values) * 1000, min(values) * 1000, max(values) * 1000)


# ---- idle -------------------------------------------------------------------

def children_ticks(pid):
    """CPU ticks of the process's children that have ended and been waited for."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[13]) + int(fields[14])
    except OSError:
        return 0


class Idle:
    """One window of idle time: the process itself, its web processes and the
    helpers it started and waited for (diagnostics child, curl), apart."""

    def __init__(self, pid, seconds):
        pids = descendants(pid)
        self.names = {p: exe_name(p) for p in pids}
        before, children = sample(pids), children_ticks(pid)
        t0 = time.monotonic()
        time.sleep(seconds)
        self.seconds = time.monotonic() - t0
        self.used = usage(before, sample(pids), self.seconds)
        tick = os.sysconf("SC_CLK_TCK")
        self.helpers = (children_ticks(pid) - children) / tick / self.seconds * 100
        self.pid, self.pids = pid, pids
        own = self.used.get(pid, (0, 0, []))
        web = [self.used[p] for p in pids if p != pid and p in self.used]
        self.own, self.own_wakes = own[0], own[1]
        self.web, self.web_wakes = sum(u[0] for u in web), sum(u[1] for u in web)
        self.total = self.own + self.web + self.helpers

    def line(self, label, goal=""):
        return ("  %-44s %5.2f %% of one core%s; itself %.2f %% (%.1f wake-ups/s), its web "
                "processes %.2f %% (%.1f wake-ups/s), helpers it ran %.2f %%"
                % (label + ":", self.total, goal, self.own, self.own_wakes, self.web,
                   self.web_wakes, self.helpers))

    def busiest(self, label, limit=8):
        print("  busiest threads, %s:" % label)
        rows = []
        for p in self.pids:
            for wakes, ticks, tid, name in self.used.get(p, (0, 0, []))[2]:
                if wakes or ticks:
                    rows.append((wakes, ticks, self.names.get(p, "?"), name))
        rows.sort(reverse=True)
        tick = os.sysconf("SC_CLK_TCK")
        for wakes, ticks, exe, name in rows[:limit]:
            print("    %-20s %-16s %7.1f wake-ups/s %7.0f ms CPU"
                  % (exe, name, wakes / self.seconds, ticks * 1000.0 / tick))


def idle_program(program, display, build_dir, hotkey, seconds):
    """The first minute after start-up (the page going to sleep, the first
    diagnostics pass and beacon) and the minute after it."""
    run = Program(program, display, build_dir, ["--hidden"])
    wait_until(lambda: (ask(run.probe, {"op": "tray"}) or {}).get("exists"), 30,
               "the program's tray icon", run.alive)
    settle(run.probe)  # the page sends its own preferences when it starts
    answer = ask(run.probe, {"op": "invoke", "cmd": "set_app_prefs",
                             "args": {"autostart": False, "tray": True, "hotkey": hotkey,
                                      "lang": "en"}})
    if not answer or "ok" not in answer:
        sys.exit("set_app_prefs failed: %r" % (answer,))
    time.sleep(5)  # let the page finish loading and go to sleep
    first = Idle(run.pid, seconds)
    then = Idle(run.pid, seconds)
    run.stop()
    return first, then


def idle_bare(bare, display, build_dir, args, seconds):
    b = Bare(bare, display, build_dir, args + ["--hidden"])
    b.wait_for("loaded")
    time.sleep(8)  # as long after its load as the program is measured
    result = Idle(b.pid, seconds)
    b.stop()
    return result


BARE_LOOP = r"""
#include <stdio.h>
#include <time.h>
int main(void) {
  struct timespec start, now, nap = {0, 15000000}, cpu;
  clock_gettime(CLOCK_MONOTONIC, &start);
  do {
    nanosleep(&nap, NULL);
    clock_gettime(CLOCK_MONOTONIC, &now);
  } while (now.tv_sec - start.tv_sec < 10);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  double used = cpu.tv_sec + cpu.tv_nsec / 1e9;
  double wall = (now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
  printf("%f\n", used / wall * 100);
  return 0;
}
"""


def bare_loop_cost():
    """What a thread that only sleeps 15 ms at a time costs on this machine."""
    cc = shutil.which("cc")
    if not cc:
        return None
    folder = tempfile.mkdtemp(prefix="aurvik-bench-loop-")
    try:
        with open(os.path.join(folder, "loop.c"), "w") as f:
            f.write(BARE_LOOP)
        exe = os.path.join(folder, "loop")
        if subprocess.call([cc, "-O2", "-o", exe, os.path.join(folder, "loop.c")]) != 0:
            return None
        return float(subprocess.check_output([exe]).decode().strip())
    finally:
        shutil.rmtree(folder, ignore_errors=True)


# ---- memory -----------------------------------------------------------------

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    """A WebKitWebDriver session on a binary it starts with --automation."""

    def __init__(self, env, binary, args):
        self.port = free_port()
        self.proc = subprocess.Popen(["WebKitWebDriver", "--port=%d" % self.port], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: self.request("GET", "/status", timeout=1) is not None, 15,
                   "WebKitWebDriver")
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": binary, "args": ["--automation"] + args}}}}
        answer = self.request("POST", "/session", caps, timeout=60)
        if not answer or "sessionId" not in answer.get("value", {}):
            sys.exit("no WebDriver session: %r" % (answer,))
        self.session = answer["value"]["sessionId"]
        wait_until(lambda: self.run("return document.readyState === 'complete';") is True, 30,
                   "the page's load")
        kids = [p for p in descendants(self.proc.pid) if p != self.proc.pid]
        self.pid = next(p for p in kids if exe_name(p) == os.path.basename(binary))

    def request(self, method, path, body=None, timeout=30):
        try:
            c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
            c.request(method, path, json.dumps(body) if body is not None else None,
                      {"Content-Type": "application/json"})
            answer = json.loads(c.getresponse().read())
            c.close()
            return answer
        except (OSError, ValueError, http.client.HTTPException):
            return None

    def run(self, script):
        answer = self.request("POST", "/session/%s/execute/sync" % self.session,
                              {"script": script, "args": []})
        value = answer.get("value") if answer else None
        # A script that failed (a page reloading, a driver too slow to answer) answers
        # with an error object: it counts as no answer, so callers poll again.
        if isinstance(value, dict) and "error" in value:
            return None
        return value

    def perform(self, actions):
        path = "/session/%s/actions" % self.session
        self.request("POST", path, {"actions": actions})
        self.request("DELETE", path)

    def stop(self):
        self.request("DELETE", "/session/" + self.session, timeout=20)
        self.proc.kill()
        self.proc.wait()


HANDLE = """
const n = document.querySelector('.node[data-band="5"]');
if (document.querySelector('.boot') || !n || n.disabled) return null;
const s = document.querySelector('.onb-skip');
if (s) { s.click(); return null; }
const r = n.getBoundingClientRect();
const x = Math.round(r.left + r.width / 2), y = Math.round(r.top + r.height / 2);
const hit = document.elementFromPoint(x, y);
if (!hit || hit.closest('.node') !== n) return null;
return {x, y};
"""


def drag(driver, at, dy):
    driver.perform([{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                     "actions": [
                         {"type": "pointerMove", "x": at["x"], "y": at["y"], "origin": "viewport"},
                         {"type": "pointerDown", "button": 0},
                         {"type": "pointerMove", "x": at["x"], "y": at["y"] + dy,
                          "origin": "viewport", "duration": 100},
                         {"type": "pointerUp", "button": 0}]}])


def memory_of(pid):
    """(the process's own resident memory, its web processes', the process's own
    anonymous memory, its heap without the library pages it has touched), in MB."""
    kids = [p for p in descendants(pid) if p != pid]
    return (rss_kb(pid) / 1024.0, sum(rss_kb(p) for p in kids) / 1024.0,
            rss_kb(pid, "RssAnon:") / 1024.0)


def memory(program, bare, display, build_dir, page, minutes):
    prog_work = Work(display, build_dir, SCENARIO)
    bare_work = Work(display, build_dir)
    prog = Driver(prog_work.env, program, [])
    wait_until(lambda: (ask(prog_work.probe, {"op": "tray"}) or {}).get("exists"), 30,
               "the program's tray icon")
    # Switched on from the tray, as a player would, so that the handles answer.
    ask(prog_work.probe, {"op": "tray-menu", "id": "toggle"})
    plain = Driver(bare_work.env, bare, ["--page", page])
    drivers = {"program": prog, "bare": plain}
    for d in drivers.values():
        wait_until(lambda: d.run(HANDLE), 60, "an equalizer handle")
    time.sleep(5)
    start = {k: memory_of(d.pid) for k, d in drivers.items()}
    samples = {k: [start[k]] for k in drivers}
    end_at = time.monotonic() + minutes * 60
    moves, next_sample = 0, time.monotonic() + 60
    while time.monotonic() < end_at:
        tick = time.monotonic()
        for d in drivers.values():
            at = d.run(HANDLE)
            if at:
                drag(d, at, 24 if moves % 2 == 0 else -24)
        moves += 1
        if time.monotonic() >= next_sample:
            for k, d in drivers.items():
                samples[k].append(memory_of(d.pid))
            next_sample += 60
        time.sleep(max(0.0, 1.0 - (time.monotonic() - tick)))
    time.sleep(3)
    end = {k: memory_of(d.pid) for k, d in drivers.items()}
    for k, d in drivers.items():
        samples[k].append(end[k])
        d.stop()
    prog_work.remove()
    bare_work.remove()
    return start, end, samples, moves


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir", nargs="?", default="build")
    parser.add_argument("--idle-seconds", type=float, default=60)
    parser.add_argument("--launches", type=int, default=5)
    parser.add_argument("--memory-minutes", type=float, default=10)
    parser.add_argument("--only", default="launch,idle,memory")
    parser.add_argument("--threads", action="store_true", help="list the busiest threads")
    opts = parser.parse_args()
    build_dir = os.path.abspath(opts.build_dir)
    program = os.path.join(build_dir, "bin", "aurvik")
    bare = os.path.join(build_dir, "bin", "bare_webview")
    page = os.path.join(SOURCE, "ui", "dist")
    for exe in (program, bare):
        if not os.access(exe, os.X_OK):
            sys.exit("no program at " + exe)
    if not os.path.isfile(os.path.join(page, "index.html")):
        sys.exit("no built page in " + page)
    parts = set(opts.only.split(","))
    print("load average at the start: %.1f %.1f %.1f on %d cores"
          % (*os.getloadavg(), os.cpu_count()))
    xvfb, display = start_xvfb()
    try:
        if "launch" in parts:
            t, cpu = launch_times(program, bare, display, build_dir, page, opts.launches)
            ratio = statistics.median(t["program"]) / statistics.median(t["page"])
            print("launch to painted window (%d runs each, interleaved):" % opts.launches)
            for k, label in (("program", "program"), ("page", "bare window, the same page"),
                             ("blank", "bare window, about:blank")):
                print("  %-28s %s;\n  %-28s %s" % (label + ":", describe(t[k]), "",
                                                   describe_cpu(cpu[k])))
            print("  ratio program / bare window with the page: %.2f (goal <= 1.1)" % ratio)

        if "idle" in parts:
            print("idle, hidden, over %.0f s each:" % opts.idle_seconds)
            shown = []
            for hotkey in ["Ctrl + Alt + S", ""]:
                first, then = idle_program(program, display, build_dir, hotkey,
                                           opts.idle_seconds)
                what = "with a hot key set" if hotkey else "without a hot key"
                goal = " (goal <= 0.3 %)" if hotkey else ""
                print(first.line("program %s, first minute" % what, goal))
                print(then.line("program %s, the minute after" % what, goal))
                shown += [("program %s, first minute" % what, first),
                          ("program %s, the minute after" % what, then)]
            for args, what in ((["--page", page], "the same page"), (["--blank"], "about:blank")):
                idle = idle_bare(bare, display, build_dir, args, opts.idle_seconds)
                print(idle.line("bare window, %s" % what))
                shown.append(("bare window, %s" % what, idle))
            if opts.threads:
                for label, idle in shown:
                    idle.busiest(label)
            base = bare_loop_cost()
            if base is not None:
                print("  for comparison, a bare C loop sleeping 15 ms at a time on this machine: "
                      "%.2f %% of one core" % base)

        if "memory" in parts:
            start, end, samples, moves = memory(program, bare, display, build_dir, page,
                                                opts.memory_minutes)
            print("resident memory, MB (the process itself / its web processes), driven by "
                  "WebKitWebDriver:")
            for k, label in (("program", "program"), ("bare", "bare window, the same page")):
                own = [s[0] for s in samples[k]]
                print("  %-28s after start-up %6.1f / %6.1f; after %g min of a handle moving "
                      "once a second (%d moves) %6.1f / %6.1f; highest %6.1f"
                      % (label, start[k][0], start[k][1], opts.memory_minutes, moves,
                         end[k][0], end[k][1], max(own)))
            print("  the program's own share (program - bare window): %.1f MB after start-up, "
                  "%.1f MB at the end (goal <= 25 MB); its growth over the run %.1f MB"
                  % (start["program"][0] - start["bare"][0], end["program"][0] - end["bare"][0],
                     end["program"][0] - start["program"][0]))
            print("  the web processes' growth over the run: the program's %.1f MB (goal <= 50 MB), "
                  "the bare window's %.1f MB"
                  % (end["program"][1] - start["program"][1], end["bare"][1] - start["bare"][1]))
            # A heap that settles after its first minutes is not a leak; one that keeps
            # climbing minute after minute is: the samples and the growth after the first
            # minute tell the two apart.
            # The web processes' memory is WebKit's: it rises with the page's work and
            # falls when WebKit lets go of what it had freed, so each minute is shown.
            for k, label in (("program", "program"), ("bare", "bare window")):
                for i, what in ((0, "resident"), (2, "anonymous"), (1, "web")):
                    own = [s[i] for s in samples[k]]
                    print("  %-12s %-9s each minute: %s; growth after the first minute %.1f MB"
                          % (label, what, " ".join("%.1f" % v for v in own),
                             own[-1] - own[1] if len(own) > 2 else 0.0))
    finally:
        xvfb.terminate()
        xvfb.wait()
    print("load average at the end: %.1f %.1f %.1f" % os.getloadavg())


if __name__ == "__main__":
    main()
