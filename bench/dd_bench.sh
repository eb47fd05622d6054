#!/bin/sh
# dd_bench.sh [KESTRIX_BIN_DIR]: our dd against GNU dd, 1 GiB in blocks of
# 1 MiB, from /dev/zero to /dev/null and from a file to a file. The two
# sides take turns, run by run, and each run of the file copy starts from a
# removed destination with the page cache written back, so that neither side
# pays for the other's dirty pages. Prints the medians and their ratio, and
# a figure line for bench/run.py (seconds, and peak KiB when BENCH_PEAK is set).
set -e
bin=${1:-${KX_BIN_DIR:-build/bin}}
ours=$(cd "$bin" && pwd)/dd
gnu=$(command -v dd)
runs=${RUNS:-7}
work=$(mktemp -d "${TMPDIR:-/tmp}/dd-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

now() { date +%s%N; }
median() { tr ' ' '\n' | grep . | sort -n | sed -n "$(( (runs + 1) / 2 ))p"; }
peak() { if [ -n "${BENCH_PEAK:-}" ]; then $BENCH_PEAK -- "$@"; else echo -; fi; }

# timed PROGRAM ARGS...: milliseconds of one run.
timed() {
	t0=$(now)
	"$@" 2>/dev/null
	t1=$(now)
	echo $(( (t1 - t0) / 1000000 ))
}

# compare LABEL PREPARE ARGS...: runs both sides $runs times in turn.
compare() {
	label=$1
	prepare=$2
	shift 2
	g=""
	o=""
	i=0
	while [ "$i" -lt "$runs" ]; do
		$prepare
		g="$g $(timed "$gnu" "$@")"
		$prepare
		o="$o $(timed "$ours" "$@")"
		i=$((i + 1))
	done
	gm=$(echo "$g" | median)
	om=$(echo "$o" | median)
	ratio=$(awk -v a="$om" -v b="$gm" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')
	printf '%-24s GNU dd %6d ms   kestrix dd %6d ms   ratio %s\n' "$label" "$gm" "$om" "$ratio"
	$prepare
	gp=$(peak "$gnu" "$@")
	$prepare
	op=$(peak "$ours" "$@")
	printf 'dd %s\t%s\t%s\t%s\t%s\n' "$label" "$(awk -v m="$om" 'BEGIN { print m / 1000 }')" \
		"$(awk -v m="$gm" 'BEGIN { print m / 1000 }')" "$op" "$gp"
}

nothing() { :; }
fresh_destination() {
	rm -f "$work/dst"
	sync
}

compare "/dev/zero -> /dev/null" nothing if=/dev/zero of=/dev/null bs=1M count=1024
"$gnu" if=/dev/zero of="$work/src" bs=1M count=1024 2>/dev/null
cat "$work/src" >/dev/null
compare "file -> file" fresh_destination if="$work/src" of="$work/dst" bs=1M
