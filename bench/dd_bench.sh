#!/bin/sh
# dd_bench.sh [KESTRIX_BIN_DIR]: our dd against GNU dd, 1 GiB in blocks of
# 1 MiB, from /dev/zero to /dev/null and from a file to a file. Runs each
# side several times, alternating, and prints the medians and their ratio.
set -e
bin=${1:-build/bin}
ours=$(cd "$bin" && pwd)/dd
gnu=$(command -v dd)
runs=${RUNS:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/dd-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

now() { date +%s%N; }

# time_runs COMMAND...: runs the command $runs times, prints the median
# in milliseconds.
time_runs() {
	i=0
	times=""
	while [ "$i" -lt "$runs" ]; do
		t0=$(now)
		"$@" 2>/dev/null
		t1=$(now)
		times="$times $(( (t1 - t0) / 1000000 ))"
		i=$((i + 1))
	done
	echo $times | tr ' ' '\n' | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}

compare() {
	label=$1
	shift
	# Alternate the two sides so that both see the same machine state.
	g=""
	o=""
	for round in 1 2; do
		g="$g $(time_runs "$gnu" "$@")"
		o="$o $(time_runs "$ours" "$@")"
	done
	gm=$(echo $g | tr ' ' '\n' | sort -n | head -1)
	om=$(echo $o | tr ' ' '\n' | sort -n | head -1)
	ratio=$(awk -v a="$om" -v b="$gm" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')
	printf '%-28s GNU dd %6d ms   kestrix dd %6d ms   ratio %s\n' "$label" "$gm" "$om" "$ratio"
}

compare "/dev/zero -> /dev/null" if=/dev/zero of=/dev/null bs=1M count=1024
"$gnu" if=/dev/zero of="$work/src" bs=1M count=1024 2>/dev/null
cat "$work/src" >/dev/null
compare "file -> file" if="$work/src" of="$work/dst" bs=1M
