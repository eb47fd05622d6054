# needs: echo sh insmod watchdog sleep cat killall
echo step: watchdog
watchdog -T 10 -t 1 /dev/watchdog
sleep 2
cat /sys/class/watchdog/watchdog0/state
cat /sys/class/watchdog/watchdog0/timeout
killall watchdog
sleep 1
cat /sys/class/watchdog/watchdog0/state
