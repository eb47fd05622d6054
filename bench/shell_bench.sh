#!/bin/sh
# bench/shell_bench.sh: start-up time of `sh -c :` and the script
# benchmark, for this shell against dash in the same run. The two shells
# take turns, so that a change in the machine's load hits both alike.
# Prints the median wall time and the peak resident size of each, and the
# ratios (ours / dash).
#   sh bench/shell_bench.sh [path-to-our-sh] [runs]
# Under bench/run.py the shell is the one of KX_BIN_DIR (the release
# binary's links), and the two figures are also printed as its table lines.
ours=${1:-${KX_BIN_DIR:-build/bin}/sh}
runs=${2:-9}
dash=/usr/bin/dash
dir=$(dirname "$0")
tmp=/tmp/kx_bench.$$

# One measurement appended to a file: "seconds kilobytes" from GNU time.
measure() {
    file=$1
    shift
    /usr/bin/time -f '%e %M' -o $tmp.one "$@" >/dev/null 2>&1
    cat $tmp.one >>"$file"
}

# Median of the first field, maximum of the second.
summary() {
    sort -n "$1" | awk '{t[NR]=$1; if ($2>m) m=$2} END {print t[int((NR+1)/2)], m}'
}

report() {
    echo "$2 $3" | awk -v l="$1" '{printf "%-8s ours %ss %skB  dash %ss %skB  time ratio %.2f  memory ratio %.2f\n", l, $1, $2, $3, $4, ($3>0?$1/$3:0), ($4>0?$2/$4:0)}'
}

# Start-up: 500 runs of `SHELL -c :`, driven by dash for both; the memory
# figure is that of one `SHELL -c :`.
loop='i=0; while [ $i -lt 500 ]; do "$0" -c :; i=$((i+1)); done'
: >$tmp.os; : >$tmp.ds; : >$tmp.om; : >$tmp.dm; : >$tmp.oc; : >$tmp.dc
i=0
while [ $i -lt $runs ]; do
    measure $tmp.os $dash -c "$loop" "$ours"
    measure $tmp.ds $dash -c "$loop" "$dash"
    measure $tmp.om "$ours" -c :
    measure $tmp.dm $dash -c :
    measure $tmp.oc "$ours" "$dir/shell_script.sh"
    measure $tmp.dc $dash "$dir/shell_script.sh"
    i=$((i + 1))
done
set -- $(summary $tmp.os) $(summary $tmp.om)
ours_start="$1 $4"
set -- $(summary $tmp.ds) $(summary $tmp.dm)
dash_start="$1 $4"
report startup "$ours_start" "$dash_start"
report script "$(summary $tmp.oc)" "$(summary $tmp.dc)"
# Figure lines: the start-up time is that of one run of the 500.
echo "$ours_start $dash_start" | awk '{printf "sh -c : (500 runs)\t%s\t%s\t%s\t%s\n", $1, $3, $2, $4}'
set -- $(summary $tmp.oc) $(summary $tmp.dc)
printf 'sh script benchmark\t%s\t%s\t%s\t%s\n' "$1" "$3" "$2" "$4"
rm -f $tmp.*
