#!/bin/sh
# bench/shell_bench.sh: start-up time of `sh -c :` and the script
# benchmark, for this shell against dash in the same run. Prints the median
# wall time and the peak resident size of each, and the ratios.
#   sh bench/shell_bench.sh [path-to-our-sh] [runs]
ours=${1:-build/bin/sh}
runs=${2:-9}
dash=/usr/bin/dash
dir=$(dirname "$0")

# One measurement: "seconds kilobytes" from GNU time.
measure() {
    /usr/bin/time -f '%e %M' -o /tmp/kx_bench_time.$$ "$@" >/dev/null 2>&1
    cat /tmp/kx_bench_time.$$
}

# Median of the first field and the maximum of the second over $runs runs.
stats() {
    i=0
    : >/tmp/kx_bench_runs.$$
    while [ $i -lt $runs ]; do
        measure "$@" >>/tmp/kx_bench_runs.$$
        i=$((i + 1))
    done
    sort -n /tmp/kx_bench_runs.$$ | awk '{t[NR]=$1; if ($2>m) m=$2} END {print t[int((NR+1)/2)], m}'
}

# Start-up: 500 runs of `sh -c :` per measurement.
startup_loop() {
    "$1" -c 'i=0; while [ $i -lt 500 ]; do "$0" -c :; i=$((i+1)); done' "$1"
}

report() {
    label=$1 a=$2 b=$3
    echo "$a $b" | awk -v l="$label" '{split($0,v," "); printf "%-10s ours %ss %skB  dash %ss %skB  time ratio %.2f  memory ratio %.2f\n", l, v[1], v[2], v[3], v[4], (v[3]>0?v[1]/v[3]:0), (v[4]>0?v[2]/v[4]:0)}'
}

# The start-up loop is driven by dash for both, so only the started shell differs.
ours_start=$(stats $dash -c 'i=0; while [ $i -lt 500 ]; do "$0" -c :; i=$((i+1)); done' "$ours")
dash_start=$(stats $dash -c 'i=0; while [ $i -lt 500 ]; do "$0" -c :; i=$((i+1)); done' "$dash")
ours_single=$(stats "$ours" -c :)
dash_single=$(stats $dash -c :)
report "startup" "$ours_start" "$dash_start"
report "sh -c :" "$ours_single" "$dash_single"
ours_script=$(stats "$ours" "$dir/shell_script.sh")
dash_script=$(stats $dash "$dir/shell_script.sh")
report "script" "$ours_script" "$dash_script"
rm -f /tmp/kx_bench_time.$$ /tmp/kx_bench_runs.$$
