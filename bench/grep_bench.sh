#!/bin/sh
# Times this system's grep against the host's GNU grep on generated 200 MB
# log-like text files and prints the ratio of wall times for each command,
# and a figure line for bench/run.py (median seconds, and peak KiB when
# BENCH_PEAK is set).
# Usage: bench/grep_bench.sh [path/to/kestrix-grep] [runs]
# The data files live in a temporary directory under /tmp, removed at exit.
set -eu
# Byte-wise matching for both, as this system does.
export LC_ALL=C
KX=${1:-${KX_BIN_DIR:-build/bin}/grep}
RUNS=${2:-5}
GNU=$(command -v grep)
DIR=$(mktemp -d /tmp/grep_bench.XXXXXX)
trap 'rm -rf "$DIR"' EXIT INT TERM
DATA=$DIR/data.txt

# make_data RARE: a sample of log lines repeated to 200 MB. RARE is the share
# of lines with a special word; "word" (alone or inside another word) and
# words starting with "err" come from those, "error N" from a tenth of them.
# With RARE 1 every line has several words starting with "err": the worst
# case for a literal that filters lines.
make_data() {
    awk -v rare="$1" 'BEGIN {
        srand(7);
        nv = split("alpha beta gamma delta kernel module interface route socket packet " \
            "timeout device mount buffer signal process memory handler thread value state " \
            "link queue driver reset start stop ready watch table entry cache", vocab, " ");
        ns = split("word swordfish wordy errand erroneous terror errors", special, " ");
        for (i = 0; i < 22000; i++) {
            line = sprintf("2026-12-21 %02d:%02d:%02d host kestrix[%d]:", i % 24, i % 60, (i * 7) % 60, 100 + i % 900);
            n = 4 + int(rand() * 8);
            for (j = 0; j < n; j++) {
                if (rare == 1 && j % 3 == 0) line = line " " special[4 + int(rand() * 4)];
                else line = line " " vocab[1 + int(rand() * nv)];
            }
            r = rand();
            if (r < rare / 6) line = line " word " int(rand() * 1000);
            else if (r < rare / 3) line = line " error " int(rand() * 10) " in stage";
            else if (r < rare) line = line " " special[1 + int(rand() * ns)];
            print line;
        }
    }' > "$DIR/sample.txt"
    size=$(stat -c %s "$DIR/sample.txt")
    count=$(( (200 * 1024 * 1024 + size - 1) / size ))
    i=0
    while [ $i -lt $count ]; do cat "$DIR/sample.txt"; i=$((i + 1)); done > "$DATA"
    rm -f "$DIR/sample.txt"
    cat "$DATA" > /dev/null  # warm the page cache for both
}

# Wall time in seconds of one run; output goes to a file (GNU grep stops at
# the first match when its output is /dev/null).
timed() {
    s=$(date +%s.%N)
    "$@" > "$DIR/out" || [ $? -eq 1 ]
    e=$(date +%s.%N)
    echo "$e - $s" | bc
}
median() { tr ' ' '\n' | grep . | sort -n | sed -n "$(( (RUNS + 1) / 2 ))p"; }

# compare LABEL ARGS...: one line of the table; the two take turns, run by
# run, and the medians are compared. Outputs are compared first: a pair
# that disagrees is reported and not timed.
compare() {
    label=$1
    shift
    "$GNU" "$@" "$DATA" > "$DIR/gnu.out" || true
    "$KX" "$@" "$DATA" > "$DIR/kx.out" || true
    if ! cmp -s "$DIR/gnu.out" "$DIR/kx.out"; then
        printf '%-8s %-22s outputs differ: not timed\n' "$label" "grep $*"
        printf 'grep %s, %s (outputs differ)\t-\t-\t-\t-\n' "$*" "$label"
        differ=1
        return
    fi
    gs= ks=
    for _ in $(seq "$RUNS"); do
        gs="$gs $(timed "$GNU" "$@" "$DATA")"
        ks="$ks $(timed "$KX" "$@" "$DATA")"
    done
    g=$(echo "$gs" | median) k=$(echo "$ks" | median)
    same=yes
    printf '%-8s %-22s %9.3f %9.3f %7.2f %s\n' "$label" "grep $*" "$g" "$k" "$(echo "scale=3; $k / $g" | bc)" "$same"
    gp=- kp=-
    if [ -n "${BENCH_PEAK:-}" ]; then
        gp=$($BENCH_PEAK --out "$DIR/out" -- "$GNU" "$@" "$DATA")
        kp=$($BENCH_PEAK --out "$DIR/out" -- "$KX" "$@" "$DATA")
    fi
    printf 'grep %s, %s\t%s\t%s\t%s\t%s\n' "$*" "$label" "$k" "$g" "$kp" "$gp"
}

# make_every_line: log lines repeated to 200 MB, each holding "word" once
# (the literal that filters lines then passes none over).
make_every_line() {
    awk 'BEGIN {
        srand(3);
        nv = split("alpha beta gamma delta kernel module interface route socket packet", v, " ");
        for (i = 0; i < 22000; i++) {
            line = sprintf("2026-12-21 %02d:%02d:%02d host kestrix[%d]:", i % 24, i % 60, (i * 7) % 60, 100 + i % 900);
            n = 4 + int(rand() * 8);
            for (j = 0; j < n; j++) line = line " " (j == int(n / 2) ? "word" : v[1 + int(rand() * nv)]);
            print line;
        }
    }' > "$DIR/sample.txt"
    size=$(stat -c %s "$DIR/sample.txt")
    count=$(( (200 * 1024 * 1024 + size - 1) / size ))
    i=0
    while [ $i -lt $count ]; do cat "$DIR/sample.txt"; i=$((i + 1)); done > "$DATA"
    rm -f "$DIR/sample.txt"
    cat "$DATA" > /dev/null
}

# make_long_line: one line of 4 MB with a match in every third place.
make_long_line() {
    awk 'BEGIN { s = "ab "; while (length(s) < 4 * 1024 * 1024) s = s s; print s }' > "$DATA"
}

differ=0

printf '%-8s %-22s %9s %9s %7s %s\n' data command gnu kestrix ratio same-output
make_data 0.06
compare log -F word
compare log -c word
compare log 'err.r [0-9]'
compare log -n 'err.r [0-9]'
compare log -v -c word
compare log -i word
make_data 1
compare dense 'err.r [0-9]'
compare dense -c 'err.r [0-9]'
compare dense -c word
make_every_line
compare every word
compare every -c word
compare every -n word
make_long_line
compare longline -o 'ab*'
compare longline -o -n b
exit $differ
