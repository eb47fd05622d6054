#!/usr/bin/env python3
"""Start-up of an applet doing next to nothing, against the standard tools:
`echo`, `test` and `sh -c :`, each run STARTUP_RUNS times (default 1,000)
with the two sides taking turns run by run. Prints the median wall time of
one run and the peak resident size, as figure lines for bench/run.py.

    python3 bench/startup_bench.py [KESTRIX_BIN_DIR]
"""
import os
import shutil
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run  # noqa: E402  (the runner's peak measurement)

RUNS = int(os.environ.get("STARTUP_RUNS", "1000"))


def spawn_wait(argv, devnull):
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=[
        (os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)])
    _, status = os.waitpid(pid, 0)
    return time.perf_counter() - start, os.waitstatus_to_exitcode(status)


def works(argv, want):
    with open(os.devnull, "w") as null:
        return spawn_wait(argv, null.fileno())[1] == want


def pair(label, ours, theirs):
    o, t = [], []
    with open(os.devnull, "w") as null:
        fd = null.fileno()
        for i in range(RUNS):
            # Who goes first changes every run, so neither always follows the other.
            if i % 2:
                t.append(spawn_wait(theirs, fd)[0])
                o.append(spawn_wait(ours, fd)[0])
            else:
                o.append(spawn_wait(ours, fd)[0])
                t.append(spawn_wait(theirs, fd)[0])
    om, tm = statistics.median(o), statistics.median(t)
    ok, tk = run.peak_kib(ours), run.peak_kib(theirs)
    print("%-16s kestrix %8.1f us  standard %8.1f us  ratio %.2f" % (label, om * 1e6, tm * 1e6, om / tm))
    print("%s\t%.6f\t%.6f\t%s\t%s" % (label, om, tm, ok if ok else "-", tk if tk else "-"))


def main():
    bin_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.environ.get("KX_BIN_DIR", "build/bin"))
    coreutils_echo = shutil.which("echo", path="/usr/bin:/bin")
    coreutils_test = shutil.which("test", path="/usr/bin:/bin")
    dash = shutil.which("dash") or "/bin/dash"
    pair("start-up: echo", [bin_dir + "/echo", "x"], [coreutils_echo, "x"])
    pair("start-up: test", [bin_dir + "/test", "-n", "x"], [coreutils_test, "-n", "x"])
    # The shell counts only once it runs a command line of its own.
    if works([bin_dir + "/sh", "-c", "exit 7"], 7):
        pair("start-up: sh -c :", [bin_dir + "/sh", "-c", ":"], [dash, "-c", ":"])
    else:
        print("start-up: sh -c :\tn/a\t-\t-\t-")


if __name__ == "__main__":
    main()
