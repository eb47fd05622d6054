#!/usr/bin/env python3
"""Times this system's cut against coreutils' cut on a generated 200 MB CSV
file, to a file and to /dev/null, and on two hard cases: one line of 100 MB
and a list of 10,000 overlapping ranges on a line of 5 million fields.

Before anything is timed both are run once and their outputs compared; a
pair that disagrees is reported and not timed. Prints a figure line per
command for bench/run.py (median seconds of runs in which the two take
turns, and peak KiB when BENCH_PEAK is set).

    python3 bench/cut_bench.py [KESTRIX_BIN_DIR] [RUNS]
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def make_csv(path, size):
    """Lines of 4 to 12 comma-separated words and numbers, to size bytes."""
    rng = random.Random(5)
    words = ["alpha", "beta", "gamma", "delta", "word", "kernel", "12345", "x", "route", "socket"]
    lines = [",".join(rng.choice(words) + str(rng.randint(0, 999)) for _ in range(rng.randint(4, 12)))
             for _ in range(20000)]
    sample = ("\n".join(lines) + "\n").encode()
    with open(path, "wb") as f:
        for _ in range(size // len(sample) + 1):
            f.write(sample)


def run(argv, stdin, out):
    with open(stdin, "rb") as i, open(out, "wb") as o:
        start = time.perf_counter()
        code = subprocess.call(argv, stdin=i, stdout=o)
        wall = time.perf_counter() - start
    if code != 0:
        raise SystemExit("%s failed with status %d" % (" ".join(argv), code))
    return wall


def same_output(ours, theirs, data, tmp):
    a, b = os.path.join(tmp, "ours.out"), os.path.join(tmp, "theirs.out")
    run(ours, data, a)
    run(theirs, data, b)
    with open(a, "rb") as x, open(b, "rb") as y:
        while True:
            p, q = x.read(1 << 20), y.read(1 << 20)
            if p != q:
                return False
            if not p:
                return True


def peak(argv, data, out):
    cmd = os.environ.get("BENCH_PEAK")
    if not cmd:
        return "-"
    res = subprocess.run(cmd.split() + ["--in", data, "--out", out, "--"] + argv, capture_output=True, text=True)
    return res.stdout.strip() or "-"


def compare(label, args, data, tmp, kx, gnu, runs, outputs):
    ours, theirs = [kx] + args, [gnu] + args
    if not same_output(ours, theirs, data, tmp):
        print("%-40s outputs differ: not timed" % label)
        print("cut %s (outputs differ)\t-\t-\t-\t-" % label)
        return False
    for where in outputs:
        out = os.path.join(tmp, "out") if where == "file" else "/dev/null"
        ks, gs = [], []
        for _ in range(runs):
            gs.append(run(theirs, data, out))
            ks.append(run(ours, data, out))
        k, g = statistics.median(ks), statistics.median(gs)
        kp, gp = peak(ours, data, out), peak(theirs, data, out)
        name = "%s > %s" % (label, where)
        print("%-40s %9.3f %9.3f %7.2f %8s %8s" % (name, g, k, k / g, gp, kp))
        print("cut %s\t%.6f\t%.6f\t%s\t%s" % (name, k, g, kp, gp))
    return True


def main():
    bin_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                              os.environ.get("KX_BIN_DIR", os.path.join(HERE, "..", "build", "bin")))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    kx, gnu = os.path.join(bin_dir, "cut"), shutil.which("cut")
    if not os.path.exists(kx) or not gnu:
        raise SystemExit("needs %s and coreutils' cut" % kx)
    os.environ["LC_ALL"] = "C"  # byte-wise for both, as this system is
    tmp = tempfile.mkdtemp(prefix="cut_bench.")
    ok = True
    try:
        csv = os.path.join(tmp, "data.csv")
        make_csv(csv, 200 * 1024 * 1024)
        print("%-40s %9s %9s %7s %8s %8s" % ("command (200 MB CSV)", "gnu s", "kestrix s", "ratio", "gnu KiB", "kx KiB"))
        for args in (["-f", "2", "-d", ","], ["-f", "1,3-5", "-d", ","], ["-b", "1-20"], ["-c", "5-"],
                     ["-s", "-f", "3-", "-d", ","]):
            ok &= compare(" ".join(args), args, csv, tmp, kx, gnu, runs, ("file", "/dev/null"))
        os.remove(csv)
        # One line of 100 MB: memory must not follow the line.
        line = os.path.join(tmp, "line.txt")
        with open(line, "wb") as f:
            f.write(b"abcdefgh," * 12000000 + b"\n")
        for args in (["-f", "2", "-d", ","], ["-f", "1,3-", "-d", ","], ["-b", "5-"]):
            ok &= compare(" ".join(args) + " (one 100 MB line)", args, line, tmp, kx, gnu, runs, ("file",))
        os.remove(line)
        # A list of 10,000 copies of the whole line on 5 million fields.
        wide = os.path.join(tmp, "wide.txt")
        with open(wide, "wb") as f:
            f.write(b",".join([b"x"] * 5000000) + b"\n")
        args = ["-d", ",", "-f", ",".join(["1-2147483647"] * 10000)]
        ok &= compare("-f 10,000 x 1-2147483647 (5M fields)", args, wide, tmp, kx, gnu, runs, ("file",))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
