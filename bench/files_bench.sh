#!/bin/sh
# Times cat, cp and ls -l of this build against GNU coreutils in one run and
# prints the ratios (ours / GNU). Usage: bench/files_bench.sh [BUILD_DIR] [SCRATCH]
# The scratch directory gets a 1 GiB file and a directory of 100,000 entries.
set -e
bin=$(cd "${1:-build}/bin" && pwd)
scratch=${2:-/tmp/kestrix-files-bench}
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
# Three rounds, ours and GNU's taking turns to go first; best of each.
row() {
	ours=""; gnu=""
	for round in 1 2 3; do
		if [ $round = 2 ]; then g=$(one "$3"); o=$(one "$2"); else o=$(one "$2"); g=$(one "$3"); fi
		if [ -z "$ours" ] || [ "$o" -lt "$ours" ]; then ours=$o; fi
		if [ -z "$gnu" ] || [ "$g" -lt "$gnu" ]; then gnu=$g; fi
	done
	printf '%-28s ours %8.3f s  GNU %8.3f s  ratio %s\n' "$1" "$(ratio "$ours" 1000000)" "$(ratio "$gnu" 1000000)" "$(ratio "$ours" "$gnu")"
}
row "cat 1 GiB > file" "$bin/cat big > out" "cat big > out"
row "cat 1 GiB | pipe" "$bin/cat big | cat > /dev/null" "cat big | cat > /dev/null"
row "cp 1 GiB" "rm -f copy; $bin/cp big copy" "rm -f copy; cp big copy"
row "ls -l, 100,000 entries" "$bin/ls -l many > /dev/null" "ls -lU many > /dev/null"
row "ls -l, 100,000 entries | wc" "$bin/ls -l many | wc -c > /dev/null" "ls -lU many | wc -c > /dev/null"
cmp big out && cmp big copy
rm -f out copy
