#!/usr/bin/env python3
"""Speed goals of the desktop program, measured on a fresh simulated machine
under an X server of its own:

- launch to a painted window: from starting the program to its shown window
  having drawn the loaded page (as the shell reports it), over several runs;
- idle CPU: the program started hidden with a hot key set (so it polls every
  15 ms) and nothing to do, over 60 s, for the program and its web processes;
  then the same without a hot key, which shows what the 15 ms poll itself costs.

Usage: scripts/desktop_bench.py [BUILD_DIR] [--idle-seconds N] [--launches N]
"""
import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time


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


class Run:
    def __init__(self, program, display, args):
        self.work = tempfile.mkdtemp(prefix="aurvik-bench-")
        run_dir = os.path.join(self.work, "run")
        os.makedirs(run_dir, mode=0o700)
        self.probe = os.path.join(self.work, "probe.sock")
        env = dict(os.environ)
        env.update({
            "DISPLAY": display,
            "AURVIK_MACHINE": os.path.join(self.work, "machine"),
            "AURVIK_SHELL_PROBE": self.probe,
            "XDG_RUNTIME_DIR": run_dir,
            "HOME": os.path.join(self.work, "home"),
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
        })
        self.started = time.monotonic()
        self.proc = subprocess.Popen([program] + args, env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)

    def wait_for(self, ready, limit):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                sys.exit("the program ended early with %d" % self.proc.returncode)
            answer = ready()
            if answer:
                return answer
            time.sleep(0.005)
        sys.exit("timed out")

    def stop(self):
        ask(self.probe, {"op": "tray-menu", "id": "quit"})
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.work, ignore_errors=True)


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


def cpu_ticks(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime + stime
    except OSError:
        return 0


def idle_cpu(program, display, hotkey, seconds):
    run = Run(program, display, ["--hidden"])
    run.wait_for(lambda: (ask(run.probe, {"op": "tray"}) or {}).get("exists"), 30)
    settle(run.probe)  # the page sends its own preferences when it starts
    answer = ask(run.probe, {"op": "invoke", "cmd": "set_app_prefs",
                             "args": {"autostart": False, "tray": True, "hotkey": hotkey,
                                      "lang": "en"}})
    if not answer or "ok" not in answer:
        sys.exit("set_app_prefs failed: %r" % (answer,))
    time.sleep(5)  # let the page finish loading and settle
    pids = descendants(run.proc.pid)
    tick = os.sysconf("SC_CLK_TCK")
    before = {p: cpu_ticks(p) for p in pids}
    t0 = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - t0
    used = {p: cpu_ticks(p) - before[p] for p in pids}
    run.stop()
    total = sum(used.values()) / tick / elapsed * 100
    own = used[run.proc.pid] / tick / elapsed * 100
    return total, own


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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir", nargs="?", default="build")
    parser.add_argument("--idle-seconds", type=float, default=60)
    parser.add_argument("--launches", type=int, default=5)
    opts = parser.parse_args()
    program = os.path.abspath(os.path.join(opts.build_dir, "bin", "aurvik"))
    if not os.access(program, os.X_OK):
        sys.exit("no program at " + program)
    xvfb, display = start_xvfb()
    try:
        times = []
        for _ in range(opts.launches):
            run = Run(program, display, [])
            run.wait_for(lambda: (ask(run.probe, {"op": "window"}) or {}).get("painted"), 30)
            times.append(time.monotonic() - run.started)
            run.stop()
        print("launch to painted window: median %.0f ms, best %.0f ms, worst %.0f ms (%d runs; goal < 1000 ms)"
              % (statistics.median(times) * 1000, min(times) * 1000, max(times) * 1000, len(times)))

        for hotkey in ["Ctrl + Alt + S", ""]:
            total, own = idle_cpu(program, display, hotkey, opts.idle_seconds)
            what = ("hot key polled every 15 ms" if hotkey
                    else "no hot key (polled every 250 ms), for comparison")
            goal = "; goal < 0.3 %" if hotkey else ""
            print("idle CPU over %.0f s, hidden, %s: %.2f %% of one core "
                  "(program %.2f %%, its web processes %.2f %%%s)"
                  % (opts.idle_seconds, what, total, own, total - own, goal))
        base = bare_loop_cost()
        if base is not None:
            print("for comparison, a bare C loop sleeping 15 ms at a time on this machine: "
                  "%.2f %% of one core" % base)
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    main()
