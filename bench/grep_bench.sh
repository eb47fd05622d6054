#!/bin/sh
# Times this system's grep against the host's GNU grep on a generated 200 MB
# log-like text file and prints the ratio of wall times for each command.
# Usage: bench/grep_bench.sh [path/to/kestrix-grep] [runs]
set -eu
# Byte-wise matching for both, as this system does.
export LC_ALL=C
KX=${1:-build/bin/grep}
RUNS=${2:-5}
GNU=$(command -v grep)
DIR=$(mktemp -d /tmp/grep_bench.XXXXXX)
trap 'rm -rf "$DIR"' EXIT INT TERM
DATA=$DIR/data.txt

# A 2 MB sample of log lines, repeated to 200 MB. About 1 line in 50 holds
# "word" (alone or inside another word), 1 in 20 a word that starts with
# "err", 1 in 100 "error N".
awk 'BEGIN {
    srand(7);
    nv = split("alpha beta gamma delta kernel module interface route socket packet " \
        "timeout device mount buffer signal process memory handler thread value state " \
        "link queue driver reset start stop ready watch table entry cache", vocab, " ");
    ns = split("word swordfish wordy errand erroneous terror errors", special, " ");
    for (i = 0; i < 22000; i++) {
        line = sprintf("2026-12-21 %02d:%02d:%02d host kestrix[%d]:", i % 24, i % 60, (i * 7) % 60, 100 + i % 900);
        n = 4 + int(rand() * 8);
        for (j = 0; j < n; j++) line = line " " vocab[1 + int(rand() * nv)];
        r = rand();
        if (r < 0.01) line = line " word " int(rand() * 1000);
        else if (r < 0.02) line = line " error " int(rand() * 10) " in stage";
        else if (r < 0.06) line = line " " special[1 + int(rand() * ns)];
        print line;
    }
}' > "$DIR/sample.txt"
size=$(stat -c %s "$DIR/sample.txt")
count=$(( (200 * 1024 * 1024 + size - 1) / size ))
i=0
while [ $i -lt $count ]; do cat "$DIR/sample.txt"; i=$((i + 1)); done > "$DATA"
rm -f "$DIR/sample.txt"
cat "$DATA" > /dev/null  # warm the page cache for both

# Best wall time in seconds of RUNS runs; output goes to a file (GNU grep
# stops at the first match when its output is /dev/null).
best() {
    b=
    for _ in $(seq "$RUNS"); do
        s=$(date +%s.%N)
        "$@" > "$DIR/out" || [ $? -eq 1 ]
        e=$(date +%s.%N)
        t=$(echo "$e - $s" | bc)
        if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
    done
    echo "$b"
}

printf '%-22s %9s %9s %7s %s\n' command gnu kestrix ratio same-output
for args in "-F word" "-c word" "err.r [0-9]" "-n err.r [0-9]" "-v -c word" "-i word"; do
    case $args in
        "err.r [0-9]") set -- "err.r [0-9]" ;;
        "-n err.r [0-9]") set -- -n "err.r [0-9]" ;;
        *) set -- $args ;;
    esac
    g=$(best "$GNU" "$@" "$DATA")
    "$GNU" "$@" "$DATA" > "$DIR/gnu.out" || true
    k=$(best "$KX" "$@" "$DATA")
    "$KX" "$@" "$DATA" > "$DIR/kx.out" || true
    same=no
    cmp -s "$DIR/gnu.out" "$DIR/kx.out" && same=yes
    printf '%-22s %9.3f %9.3f %7.2f %s\n' "grep $args" "$g" "$k" "$(echo "scale=3; $k / $g" | bc)" "$same"
done
