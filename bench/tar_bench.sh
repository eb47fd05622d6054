#!/bin/sh
# Times tar extraction of this build against GNU tar in one run and prints
# the ratios (ours / GNU). Usage: bench/tar_bench.sh [BUILD_DIR]
# The data (an archive of 20,000 small files and one of a single 1 GiB file)
# is made under /tmp and removed at the end.
set -e
bin=$(cd "${1:-build}/bin" && pwd)
scratch=$(mktemp -d /tmp/kestrix-tar-bench.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

mkdir src
(
	cd src
	for d in $(seq -w 1 100); do
		mkdir "d$d"
		for f in $(seq -w 1 200); do echo "file $d $f" > "d$d/f$f"; done
	done
)
tar --format=ustar -cf small.tar -C src .
rm -rf src
mkdir big && head -c 1073741824 /dev/urandom > big/one
tar --format=ustar -cf big.tar -C big one
rm -rf big

# Wall time of a shell command line in microseconds; dirty pages of the run
# before are written back and the output directory is fresh first, so that
# no run pays for another's.
one() {
	rm -rf out && mkdir out && sync
	s=$(date +%s%N); sh -c "$1"; e=$(date +%s%N)
	echo $(( (e - s) / 1000 ))
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
# Five rounds, ours and GNU's taking turns to go first; best of each.
row() {
	ours=""; gnu=""
	for round in 1 2 3 4 5; do
		if [ $((round % 2)) = 0 ]; then g=$(one "$3"); o=$(one "$2"); else o=$(one "$2"); g=$(one "$3"); fi
		if [ -z "$ours" ] || [ "$o" -lt "$ours" ]; then ours=$o; fi
		if [ -z "$gnu" ] || [ "$g" -lt "$gnu" ]; then gnu=$g; fi
	done
	printf '%-32s ours %8.3f s  GNU %8.3f s  ratio %s\n' "$1" "$(ratio "$ours" 1000000)" "$(ratio "$gnu" 1000000)" "$(ratio "$ours" "$gnu")"
}
row "tar -x, 20,000 small files" "$bin/tar -xf small.tar -C out" "tar -xf small.tar -C out"
row "tar -x, one 1 GiB file" "$bin/tar -xf big.tar -C out" "tar -xf big.tar -C out"
row "tar -x, 1 GiB from a pipe" "cat big.tar | $bin/tar -x -C out" "cat big.tar | tar -x -C out"
# The last run was ours: its result must be the archive's.
tar -xOf big.tar one | cmp - out/one
