#!/bin/sh
# Times cat, cp and ls -l of this build against GNU coreutils in one run and
# prints the ratios (ours / GNU), and a figure line per row for bench/run.py
# (median seconds, and peak KiB of the tool itself when BENCH_PEAK is set).
# Usage: bench/files_bench.sh [BUILD_DIR] [SCRATCH]
# The scratch directory gets a 1 GiB file and a directory of 100,000 entries.
set -e
if [ -n "${KX_BIN_DIR:-}" ] && [ -z "${1:-}" ]; then bin=$KX_BIN_DIR; else bin=$(cd "${1:-build}/bin" && pwd); fi
scratch=${2:-${BENCH_TMP:-/tmp/kestrix-files-bench}}
mkdir -p "$scratch"
cd "$scratch"
[ "$(stat -c %s big 2>/dev/null)" = 1073741824 ] || head -c 1073741824 /dev/urandom > big
if [ ! -d many ] || [ "$(ls -U many | wc -l)" != 100000 ]; then
	rm -rf many && mkdir many
	(cd many && seq -f 'entry%06g' 1 100000 | xargs touch)
fi

# Wall time of a shell command line in microseconds; dirty pages of the
# run before are written back first, so that no run pays for another's.
one() {
	sync
	s=$(date +%s%N); sh -c "$1"; e=$(date +%s%N)
	echo $(( (e - s) / 1000 ))
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
median3() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
# peak ARGS...: peak KiB of one run, ARGS as for $BENCH_PEAK; "-" without it.
peak() { if [ -n "${BENCH_PEAK:-}" ]; then $BENCH_PEAK "$@"; else echo -; fi; }
# row LABEL OURS GNU [OURS_PEAK GNU_PEAK]: three rounds, ours and GNU's
# taking turns to go first; the median of each. The peak arguments name the
# tool's own run (no shell around it) and are split at blanks.
row() {
	o1=$(one "$2"); g1=$(one "$3")
	g2=$(one "$3"); o2=$(one "$2")
	o3=$(one "$2"); g3=$(one "$3")
	ours=$(median3 "$o1" "$o2" "$o3"); gnu=$(median3 "$g1" "$g2" "$g3")
	printf '%-28s ours %8.3f s  GNU %8.3f s  ratio %s\n' "$1" "$(ratio "$ours" 1000000)" "$(ratio "$gnu" 1000000)" "$(ratio "$ours" "$gnu")"
	op=- gp=-
	if [ -n "${4:-}" ]; then
		sync; op=$(peak $4)
		sync; gp=$(peak $5)
	fi
	printf '%s\t%s\t%s\t%s\t%s\n' "$1" "$(ratio "$ours" 1000000)" "$(ratio "$gnu" 1000000)" "$op" "$gp"
}
gnu_cat=$(command -v cat) gnu_cp=$(command -v cp) gnu_ls=$(command -v ls)
row "cat 1 GiB > file" "$bin/cat big > out" "cat big > out" \
	"--out out -- $bin/cat big" "--out out -- $gnu_cat big"
row "cat 1 GiB | pipe" "$bin/cat big | cat > /dev/null" "cat big | cat > /dev/null"
row "cp 1 GiB" "rm -f copy; $bin/cp big copy" "rm -f copy; cp big copy" \
	"-- $bin/cp big copy2" "-- $gnu_cp big copy3"
rm -f copy2 copy3
row "ls -l, 100,000 entries" "$bin/ls -l many > /dev/null" "ls -lU many > /dev/null" \
	"-- $bin/ls -l many" "-- $gnu_ls -lU many"
row "ls -l, 100,000 entries | wc" "$bin/ls -l many | wc -c > /dev/null" "ls -lU many | wc -c > /dev/null"
cmp big out && cmp big copy
rm -f out copy
