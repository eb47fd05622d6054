#!/bin/sh
# Times netstat -an of this build against net-tools' netstat with 10,000
# open TCP connections over loopback, in a network namespace of its own, and
# prints the ratio (ours / net-tools). Usage: bench/netstat_bench.sh [BUILD_DIR]
# Needs root (the namespace); installs net-tools only when it is missing.
set -e
bin=$(cd "${1:-build}/bin" && pwd)
if ! dpkg-query -W -f='${Status}' net-tools 2>/dev/null | grep -q 'install ok installed'; then
	apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq net-tools >/dev/null
fi
[ "$(id -u)" = 0 ] || { echo "needs root for a network namespace" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
exec unshare --net sh "$here/netstat_bench_inner.sh" "$bin"
