#!/bin/sh
# Times a 1 GiB HTTP download over loopback: kestrix wget against GNU wget,
# from lighttpd, inside a fresh network namespace (nothing leaves the
# machine). Prints wall time and peak resident memory of each run and the
# ratio of the medians. Needs root.
#   sh bench/wget_bench.sh [BUILD_DIR] [RUNS]
set -e
build=${1:-build}
runs=${2:-5}
here=$(cd "$(dirname "$0")/.." && pwd)
ours=$(cd "$build" && pwd)/bin/wget
[ -x "$ours" ] || { echo "no $ours: build first" >&2; exit 1; }
sh "$here/scripts/need-packages.sh" wget lighttpd >/dev/null
gnu=/usr/bin/wget

dir=$(mktemp -d /tmp/wget-bench-XXXXXX)
trap 'rm -rf "$dir"' EXIT
chmod 755 "$dir"
mkdir "$dir/www"
head -c 1073741824 /dev/urandom > "$dir/www/big"
cat > "$dir/lighttpd.conf" <<EOF
server.document-root = "$dir/www"
server.bind = "127.0.0.1"
server.port = 8080
server.errorlog = "$dir/lighttpd.err"
server.username = ""
EOF

cat > "$dir/run.sh" <<'EOF'
set -e
ip link set lo up
/usr/sbin/lighttpd -D -f "$dir/lighttpd.conf" & srv=$!
trap 'kill $srv; wait' EXIT
i=0; until ss -H -ltn 'sport = :8080' | grep -q .; do i=$((i+1)); [ $i -lt 200 ]; sleep 0.02; done
url=http://127.0.0.1:8080/big
# Once each for the content, then the timed runs taking turns.
"$ours" -q -O - $url | cmp - "$dir/www/big"
"$gnu" -q -O - $url | cmp - "$dir/www/big"
cat "$dir/www/big" > /dev/null
n=0
while [ $n -lt "$runs" ]; do
	for who in ours gnu; do
		[ $who = ours ] && prog=$ours || prog=$gnu
		sync
		/usr/bin/time -f "$who %e %M" -a -o "$dir/times" "$prog" -q -O "$dir/out" $url
		rm -f "$dir/out"
	done
	n=$((n+1))
done
EOF
dir=$dir ours=$ours gnu=$gnu runs=$runs unshare --net --mount sh "$dir/run.sh"

median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
for who in ours gnu; do
	t=$(awk -v w=$who '$1==w {print $2}' "$dir/times" | median)
	m=$(awk -v w=$who '$1==w {print $3}' "$dir/times" | sort -n | tail -1)
	echo "$who: median wall ${t}s over $runs runs, peak RSS ${m} KiB"
	eval "t_$who=$t"
done
awk -v a="$t_ours" -v b="$t_gnu" 'BEGIN {printf "ratio ours/gnu: %.2f\n", a / b}'
