#!/bin/sh
# Times ${x//pattern/text} on a 40 KB value in this shell against bash (dash
# has no replacements), one figure line per pattern shape for bench/run.py:
# a literal that is absent and one that is everywhere, a pattern without
# '*', patterns with a '*' inside, at the end and at the start, and a
# bracket class. Each side runs RUNS times, taking turns; the medians are
# printed, with a check that both give the same result.
# Usage: bench/shell_replace_bench.sh [path/to/kestrix-sh] [runs]
set -eu
export LC_ALL=C
KX=${1:-${KX_BIN_DIR:-build/bin}/sh}
RUNS=${2:-5}
BASH=$(command -v bash)
DIR=$(mktemp -d /tmp/replace_bench.XXXXXX)
trap 'rm -rf "$DIR"' EXIT INT TERM
head -c 40000 /dev/zero | tr '\0' a > "$DIR/value"

timed() {
    s=$(date +%s.%N)
    "$@" > "$DIR/out"
    e=$(date +%s.%N)
    echo "$e - $s" | bc
}
median() { tr ' ' '\n' | grep . | sort -n | sed -n "$(( (RUNS + 1) / 2 ))p"; }

for pattern in b a '?' 'a*b' 'b*' '*b' '[[:space:]]'; do
    script="x=\$(cat $DIR/value); y=\${x//$pattern/-}; echo \${#y}"
    kx_times= std_times=
    i=0
    while [ $i -lt "$RUNS" ]; do
        kx_times="$kx_times $(timed "$KX" -c "$script")"
        cp "$DIR/out" "$DIR/kx.out"
        std_times="$std_times $(timed "$BASH" -c "$script")"
        cmp -s "$DIR/out" "$DIR/kx.out" || { echo "results differ for $pattern" >&2; exit 1; }
        i=$((i + 1))
    done
    printf 'sh ${x//%s/-} 40KB\t%s\t%s\t-\t-\n' "$pattern" "$(echo $kx_times | median)" "$(echo $std_times | median)"
done
