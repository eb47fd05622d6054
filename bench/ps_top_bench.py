#!/usr/bin/env python3
"""Compares our ps and top -b -n1 with procps's on a process table with
2,000 extra sleeping processes.

The sleepers live in a PID namespace of their own (the script runs itself
again as process 1 of one), so they are started and ended here and nothing
else on the machine is touched. Needs root, unshare (util-linux) and the
procps package (installed with apt-get when missing).

    python3 bench/ps_top_bench.py [KESTRIX_BIN_DIR]

KESTRIX_BIN_DIR defaults to build/bin; give build-release/bin to measure
the shipped static binary. Prints the median wall time and the peak
resident size of each command, and our figures as ratios of procps's.
"""
import ctypes
import os
import signal
import shutil
import statistics
import subprocess
import sys
import time

SLEEPERS = 2000
RUNS = 15


def ensure_procps():
    if os.path.exists("/usr/bin/ps") and os.path.exists("/usr/bin/top"):
        return
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "update", "-qq"], check=True, env=env)
    subprocess.run(["apt-get", "install", "-y", "-qq", "procps"], check=True, env=env)


libc = ctypes.CDLL(None, use_errno=True)
libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
PTRACE_TRACEME, PTRACE_CONT, PTRACE_SETOPTIONS = 0, 7, 0x4200
PTRACE_O_TRACEEXIT = 0x40


def run_env():
    return dict(os.environ, COLUMNS="79", LINES="24", TERM="dumb")


def quiet_exec(argv, trace):
    fd = os.open("/dev/null", os.O_WRONLY)
    os.dup2(fd, 1)
    os.dup2(fd, 2)
    if trace:
        libc.ptrace(PTRACE_TRACEME, 0, None, None)
    os.execve(argv[0], argv, run_env())


def peak_rss(argv):
    """VmHWM of the program's own image, read as it exits: the peak of the
    launcher before exec does not count, unlike the rusage figure."""
    pid = os.fork()
    if pid == 0:
        quiet_exec(argv, True)
    os.waitpid(pid, 0)  # stopped at exec
    libc.ptrace(PTRACE_SETOPTIONS, pid, None, ctypes.c_void_p(PTRACE_O_TRACEEXIT))
    libc.ptrace(PTRACE_CONT, pid, None, None)
    peak = 0
    while True:
        _, status = os.waitpid(pid, 0)
        if os.WIFEXITED(status) or os.WIFSIGNALED(status):
            return peak
        if status >> 16 == 6:  # PTRACE_EVENT_EXIT: the image is still there
            with open("/proc/%d/status" % pid) as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        peak = int(line.split()[1])
        sig = os.WSTOPSIG(status)
        libc.ptrace(PTRACE_CONT, pid, None, ctypes.c_void_p(0 if sig == signal.SIGTRAP else sig))


def one_run(argv):
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        quiet_exec(argv, False)
    _, status = os.waitpid(pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit("%s failed" % " ".join(argv))
    return wall


def measure(ours, theirs):
    """Median wall seconds over RUNS runs, the two taking turns run by run,
    and the largest peak RSS (KiB) of each."""
    walls = ([], [])
    peaks = ([], [])
    for _ in range(RUNS):
        for i, argv in enumerate((ours, theirs)):
            walls[i].append(one_run(argv))
            peaks[i].append(peak_rss(argv))
    return statistics.median(walls[0]), max(peaks[0]), statistics.median(walls[1]), max(peaks[1])


def inside(bin_dir):
    sleepers = [subprocess.Popen(["sleep", "100000"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                for _ in range(SLEEPERS)]
    # Wait until every child runs sleep itself, not the forked interpreter.
    for p in sleepers:
        while os.readlink("/proc/%d/exe" % p.pid).find("sleep") < 0:
            time.sleep(0.001)
    count = sum(1 for d in os.listdir("/proc") if d.isdigit())
    print("processes in the namespace: %d" % count)
    pairs = [
        ("ps (all processes)", [bin_dir + "/ps"], ["/usr/bin/ps", "ax"]),
        ("ps (same columns)", [bin_dir + "/ps"], ["/usr/bin/ps", "-eo", "pid,user,vsz,stat,args"]),
        ("top -b -n1", [bin_dir + "/top", "-b", "-n1"], ["/usr/bin/top", "-b", "-n1"]),
        # A second screen at once: what each refresh costs on top of the first.
        ("top -b -n2 -d0", [bin_dir + "/top", "-b", "-n2", "-d0"], ["/usr/bin/top", "-b", "-n2", "-d0"]),
    ]
    print("%-20s %12s %12s %10s %10s %8s %8s" % ("command", "ours s", "procps s", "ours KiB", "procps KiB",
                                                "time x", "mem x"))
    for name, ours, theirs in pairs:
        ow, om, tw, tm = measure(ours, theirs)
        print("%-20s %12.4f %12.4f %10d %10d %8.3f %8.3f" % (name, ow, tw, om, tm, ow / tw, om / tm))
        # The same as a figure line for bench/run.py.
        print("%s, %d processes\t%.6f\t%.6f\t%d\t%d" % (name, count, ow, tw, om, tm))
    for p in sleepers:
        p.kill()
    for p in sleepers:
        p.wait()


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--inside":
        inside(sys.argv[2])
        return
    if os.geteuid() != 0:
        raise SystemExit("needs root (PID namespace, sleepers)")
    ensure_procps()
    here = os.path.dirname(os.path.abspath(__file__))
    bin_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                              os.environ.get("KX_BIN_DIR", os.path.join(here, "..", "build", "bin")))
    if not os.path.exists(os.path.join(bin_dir, "ps")):
        raise SystemExit("no ps in %s: build first (make)" % bin_dir)
    unshare = shutil.which("unshare") or "/usr/bin/unshare"
    subprocess.run([unshare, "--pid", "--fork", "--kill-child", "--mount-proc", sys.executable,
                    os.path.abspath(__file__), "--inside", bin_dir], check=True)


if __name__ == "__main__":
    main()
