#!/bin/sh
# The part of bench/netstat_bench.sh that runs inside the namespace.
set -e
bin=$1
ip link set lo up
fifo=$(mktemp -u)
mkfifo "$fifo"
# 10,000 connections from 127.0.0.1 to 127.0.0.2:5000, all accepted and
# kept open until this script ends: the accepting side and the connecting
# side are two processes, so that neither needs more than 10,001
# descriptors.
cat > "$fifo.py" <<'PY'
import signal, socket, sys
n = 10000
if sys.argv[1] == "server":
    l = socket.socket()
    l.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    l.bind(("127.0.0.2", 5000))
    l.listen(4096)
    with open(sys.argv[2], "w") as f:
        f.write("listening\n")
    keep = [l.accept()[0] for i in range(n)]
else:
    keep = [socket.create_connection(("127.0.0.2", 5000)) for i in range(n)]
    with open(sys.argv[2], "w") as f:
        f.write("ready\n")
signal.pause()
PY
python3 "$fifo.py" server "$fifo" &
server=$!
read line < "$fifo"
python3 "$fifo.py" client "$fifo" &
client=$!
read line < "$fifo"
rm -f "$fifo"
rows=$(grep -c . /proc/net/tcp)

one() {
	s=$(date +%s%N); sh -c "$1" > /dev/null; e=$(date +%s%N)
	echo $(( (e - s) / 1000 ))
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
ours=""; theirs=""
for round in 1 2 3 4 5; do
	if [ $((round % 2)) = 0 ]; then t=$(one "/usr/bin/netstat -an"); o=$(one "$bin/netstat -an");
	else o=$(one "$bin/netstat -an"); t=$(one "/usr/bin/netstat -an"); fi
	if [ -z "$ours" ] || [ "$o" -lt "$ours" ]; then ours=$o; fi
	if [ -z "$theirs" ] || [ "$t" -lt "$theirs" ]; then theirs=$t; fi
done
lines_ours=$("$bin/netstat" -ant | grep -c ESTABLISHED)
lines_theirs=$(/usr/bin/netstat -ant | grep -c ESTABLISHED)
kill $server $client 2>/dev/null || true
rm -f "$fifo.py"
printf 'netstat -an, %s lines in /proc/net/tcp: ours %.3f s  net-tools %.3f s  ratio %s\n' "$rows" \
	"$(ratio "$ours" 1000000)" "$(ratio "$theirs" 1000000)" "$(ratio "$ours" "$theirs")"
printf 'established rows: ours %s  net-tools %s\n' "$lines_ours" "$lines_theirs"
