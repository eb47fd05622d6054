#!/bin/sh
# fuzz.sh SECONDS: builds the fuzz targets with clang and runs each for
# SECONDS, several at a time, from a copy of its seed corpus. Any crash,
# hang or sanitizer report fails the run; its input is left in build-fuzz/.
# fuzz.sh ci: each target for the fixed number of runs in fuzz/ci-runs.txt
# instead (a target missing from the table gets 60 seconds).
set -e
cd "$(dirname "$0")/.."
seconds=${1:-60}
sh scripts/need-packages.sh clang libclang-rt-14-dev
cmake -S . -B build-fuzz -DKX_FUZZ=ON -DKX_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++ \
	-DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "${JOBS:-$(nproc)}" >/dev/null
export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
cd build-fuzz
ls ../fuzz/*_fuzz.cpp | sed 's|.*/||; s|_fuzz.cpp||' > targets.txt
run_one() {
	name=$1
	rm -rf "corpus-$name" && mkdir -p "corpus-$name" "findings-$name"
	[ -d "../fuzz/corpus/$name" ] && cp -r "../fuzz/corpus/$name/." "corpus-$name/"
	# A fixed seed makes a run repeat the same inputs.
	limit="-max_total_time=$seconds"
	if [ "$seconds" = ci ]; then
		runs=$(awk -v n="$name" '$1 == n { print $2 }' ../fuzz/ci-runs.txt)
		limit=${runs:+-runs=$runs -max_total_time=600}
		limit=${limit:--max_total_time=60}
	fi
	if ./"${name}_fuzz" -seed=1 $limit -timeout=30 -rss_limit_mb=2048 \
		-artifact_prefix="findings-$name/" "corpus-$name" > "log-$name.txt" 2>&1; then
		echo "$name: $(grep -o 'Done [0-9]* runs' "log-$name.txt")"
	else
		echo "$name: FINDING, see build-fuzz/log-$name.txt and build-fuzz/findings-$name/"
		return 1
	fi
}
status=0
procs=$(nproc)
# A few targets at a time: each is single-threaded. A core is left free on a
# large machine; on one of two cores both fuzz, or the fixed runs of CI take
# twice as long.
[ "$procs" -gt 2 ] && procs=$((procs - 1))
export seconds
for name in $(cat targets.txt); do
	while [ "$(jobs -p | wc -l)" -ge "$procs" ]; do sleep 1; done
	run_one "$name" > "result-$name.txt" 2>&1 &
done
wait
for name in $(cat targets.txt); do
	cat "result-$name.txt"
	grep -q FINDING "result-$name.txt" && status=1
done
exit $status
