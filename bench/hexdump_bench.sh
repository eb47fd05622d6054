#!/bin/sh
# hexdump_bench.sh [KESTRIX_BIN_DIR]: our hexdump -C against util-linux's
# (Debian's bsdextrautils) on 100 MB of random bytes; prints the medians and
# their ratio, and a figure line for bench/run.py (seconds, and peak KiB when
# BENCH_PEAK is set).
set -e
bin=${1:-${KX_BIN_DIR:-build/bin}}
ours=$(cd "$bin" && pwd)/hexdump
theirs=/usr/bin/hexdump
if [ ! -x "$theirs" ]; then
	echo "util-linux hexdump is missing: apt-get install bsdextrautils" >&2
	exit 1
fi
runs=${RUNS:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/hexdump-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
head -c 100000000 /dev/urandom >"$work/data"

now() { date +%s%N; }
median() { tr ' ' '\n' | grep . | sort -n | sed -n "$(( (runs + 1) / 2 ))p"; }

# timed COMMAND...: milliseconds of one run.
timed() {
	t0=$(now)
	"$@" >/dev/null
	t1=$(now)
	echo $(( (t1 - t0) / 1000000 ))
}

# The two must agree before their speed means anything.
"$ours" -C "$work/data" >"$work/ours.txt"
"$theirs" -C "$work/data" | cmp - "$work/ours.txt"
rm -f "$work/ours.txt"

# The two take turns, run by run, so that both see the same machine load.
t=""
o=""
i=0
while [ "$i" -lt "$runs" ]; do
	t="$t $(timed "$theirs" -C "$work/data")"
	o="$o $(timed "$ours" -C "$work/data")"
	i=$((i + 1))
done
t=$(echo "$t" | median)
o=$(echo "$o" | median)
ratio=$(awk -v a="$o" -v b="$t" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')
printf 'hexdump -C, 100 MB: util-linux %6d ms   kestrix %6d ms   ratio %s\n' "$t" "$o" "$ratio"
if [ -n "${BENCH_PEAK:-}" ]; then
	tp=$($BENCH_PEAK -- "$theirs" -C "$work/data")
	op=$($BENCH_PEAK -- "$ours" -C "$work/data")
else
	tp=- op=-
fi
printf 'hexdump -C, 100 MB\t%s\t%s\t%s\t%s\n' "$(awk -v m="$o" 'BEGIN { print m / 1000 }')" \
	"$(awk -v m="$t" 'BEGIN { print m / 1000 }')" "$op" "$tp"
