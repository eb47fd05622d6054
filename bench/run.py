#!/usr/bin/env python3
"""Runs every benchmark in bench/ and prints one table of Kestrix against
the standard tools.

    python3 bench/run.py [BIN_DIR]       every bench/*_bench.*, one table
    python3 bench/run.py peak [--in FILE] [--out FILE] -- PROGRAM ARGS...
                                         peak resident KiB of one run

BIN_DIR holds a link per applet (default build-release/bin, the shipped
static binary; `make bench` builds it first). A benchmark is any file
bench/*_bench.* (.sh runs under sh, .py under python3, anything else must be
executable). It is started with no arguments and this environment:

    KX_BIN_DIR   absolute path of BIN_DIR
    BENCH_TMP    a fresh directory of its own, removed after it ends
    BENCH_PEAK   a command: $BENCH_PEAK [--in F] [--out F] -- PROG ARGS...
                 prints the peak resident size (KiB) of PROG's own image

Each figure is one line of its standard output with exactly five fields
separated by tabs:

    figure<TAB>kestrix_seconds<TAB>standard_seconds<TAB>kestrix_peak_kib<TAB>standard_peak_kib

where the seconds are medians of runs in which the two sides took turns, and
a field that was not measured is "-" ("n/a" in the Kestrix column: the
applet is not available yet). Every other line is commentary, kept in the
log. A benchmark that fails or runs past BENCH_TIMEOUT seconds (default
300) is listed as failed; the others still run.
"""
import ctypes
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
# The standard tools the figures are measured against.
PACKAGES = ["dash", "coreutils", "grep", "tar", "wget", "bsdextrautils", "procps", "net-tools", "bc"]

PTRACE_TRACEME, PTRACE_CONT, PTRACE_SETOPTIONS = 0, 7, 0x4200
PTRACE_O_TRACEEXIT = 0x40
PTRACE_EVENT_EXIT = 6


def _libc():
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
    return libc


def peak_kib(argv, stdin=None, stdout=None, env=None):
    """VmHWM of the program's own image, read at its exit event. The
    rusage figure would also count the forked launcher before exec."""
    libc = _libc()
    pid = os.fork()
    if pid == 0:
        try:
            fd = os.open(stdin or "/dev/null", os.O_RDONLY)
            os.dup2(fd, 0)
            fd = os.open(stdout or "/dev/null", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            os.dup2(fd, 1)
            fd = os.open("/dev/null", os.O_WRONLY)
            os.dup2(fd, 2)
            libc.ptrace(PTRACE_TRACEME, 0, None, None)
            os.execve(argv[0], argv, env if env is not None else os.environ)
        finally:
            os._exit(127)
    _, status = os.waitpid(pid, 0)  # stopped at exec
    if not os.WIFSTOPPED(status):
        return None
    libc.ptrace(PTRACE_SETOPTIONS, pid, None, ctypes.c_void_p(PTRACE_O_TRACEEXIT))
    libc.ptrace(PTRACE_CONT, pid, None, None)
    peak = None
    while True:
        _, status = os.waitpid(pid, 0)
        if os.WIFEXITED(status) or os.WIFSIGNALED(status):
            return peak
        if status >> 16 == PTRACE_EVENT_EXIT:
            with open("/proc/%d/status" % pid) as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        peak = int(line.split()[1])
        sig = os.WSTOPSIG(status)
        libc.ptrace(PTRACE_CONT, pid, None, ctypes.c_void_p(0 if sig == signal.SIGTRAP else sig))


def peak_command(args):
    stdin = stdout = None
    while args and args[0] != "--":
        if args[0] == "--in" and len(args) > 1:
            stdin, args = args[1], args[2:]
        elif args[0] == "--out" and len(args) > 1:
            stdout, args = args[1], args[2:]
        else:
            raise SystemExit("usage: run.py peak [--in FILE] [--out FILE] -- PROGRAM ARGS...")
    argv = args[1:]
    if not argv:
        raise SystemExit("usage: run.py peak [--in FILE] [--out FILE] -- PROGRAM ARGS...")
    if "/" not in argv[0]:
        argv[0] = shutil.which(argv[0]) or argv[0]
    kib = peak_kib(argv, stdin, stdout)
    print("-" if kib is None else kib)


def parse_figure(line):
    """A figure line, or None for commentary."""
    fields = line.rstrip("\n").split("\t")
    if len(fields) != 5 or not fields[0]:
        return None

    def number(text):
        try:
            return float(text)
        except ValueError:
            return None

    return {
        "figure": fields[0],
        "kx_s": number(fields[1]),
        "std_s": number(fields[2]),
        "kx_kib": number(fields[3]),
        "std_kib": number(fields[4]),
        "missing": fields[1].strip() == "n/a",
    }


def interpreter(path):
    if path.endswith(".sh"):
        return ["sh", path]
    if path.endswith(".py"):
        return [sys.executable, path]
    return [path]


def run_bench(path, bin_dir, log):
    name = os.path.basename(path)
    timeout = float(os.environ.get("BENCH_TIMEOUT", "300"))
    tmp = tempfile.mkdtemp(prefix="kx-bench-%s-" % name.split(".")[0])
    env = dict(os.environ, KX_BIN_DIR=bin_dir, BENCH_TMP=tmp, TMPDIR=tmp,
               BENCH_PEAK="%s %s peak" % (sys.executable, os.path.abspath(__file__)))
    figures = []
    start = time.monotonic()
    sys.stderr.write("bench: %s ...\n" % name)
    sys.stderr.flush()
    try:
        # A session of its own, so that a time-out ends the whole benchmark.
        proc = subprocess.Popen(interpreter(path), cwd=ROOT, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, start_new_session=True)
        try:
            out, _ = proc.communicate(timeout=timeout)
            status = "ok" if proc.returncode == 0 else "failed (status %d)" % proc.returncode
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            out, _ = proc.communicate()
            status = "timed out after %d s" % timeout
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    log.write("=== %s (%s, %.0f s)\n%s" % (name, status, time.monotonic() - start, out))
    for line in out.splitlines():
        fig = parse_figure(line)
        if fig:
            figures.append(fig)
    sys.stderr.write("bench: %s %s in %.0f s, %d figures\n" % (name, status, time.monotonic() - start, len(figures)))
    return status, figures


def fmt_seconds(v):
    if v is None:
        return "-"
    if v < 0.01:
        return "%.1f us" % (v * 1e6) if v < 0.001 else "%.2f ms" % (v * 1e3)
    return "%.3f s" % v


def fmt_ratio(a, b):
    if a is None or b is None or b <= 0:
        return "-"
    return "%.2f" % (a / b)


def fmt_kib(v):
    return "-" if v is None else "%d" % v


def print_table(rows, failures):
    head = ("figure", "kestrix", "standard", "ratio", "kx peak KiB", "std peak KiB", "mem ratio")
    lines = []
    for f in rows:
        if f["missing"]:
            lines.append((f["figure"], "n/a", fmt_seconds(f["std_s"]), "-", "n/a", fmt_kib(f["std_kib"]), "-"))
            continue
        lines.append((f["figure"], fmt_seconds(f["kx_s"]), fmt_seconds(f["std_s"]), fmt_ratio(f["kx_s"], f["std_s"]),
                      fmt_kib(f["kx_kib"]), fmt_kib(f["std_kib"]), fmt_ratio(f["kx_kib"], f["std_kib"])))
    width = max([len(head[0])] + [len(l[0]) for l in lines])
    form = "%-" + str(width) + "s  %11s  %11s  %6s  %11s  %12s  %9s"
    print(form % head)
    for l in lines:
        print(form % l)
    for name, status in failures:
        print("%s: %s" % (name, status))
    print("ratio = kestrix / standard (medians; below 1 is faster or smaller)")


def main():
    args = sys.argv[1:]
    if args and args[0] == "peak":
        peak_command(args[1:])
        return
    if os.geteuid() == 0:
        subprocess.run(["sh", os.path.join(ROOT, "scripts", "need-packages.sh")] + PACKAGES, check=True)
    bin_dir = os.path.abspath(args[0] if args else os.path.join(ROOT, "build-release", "bin"))
    if not os.path.exists(os.path.join(bin_dir, "cat")):
        raise SystemExit("no applet links in %s: build first (make release)" % bin_dir)
    only = os.environ.get("BENCH_ONLY", "")
    benches = sorted(glob.glob(os.path.join(HERE, "*_bench.*")))
    if only:
        benches = [b for b in benches if any(os.path.basename(b).startswith(o) for o in only.split(","))]
    log_path = os.path.join(os.path.dirname(bin_dir), "bench.log")
    rows, failures = [], []
    with open(log_path, "w") as log:
        for path in benches:
            status, figures = run_bench(path, bin_dir, log)
            rows.extend(figures)
            if status != "ok":
                failures.append((os.path.basename(path), status))
    print_table(rows, failures)
    print("commentary of every benchmark: %s" % log_path)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
