# needs: echo sh insmod watchdog sleep cat killall
echo step: watchdog
# A time-out of 4 s fed every second: softdog (loaded with soft_noboot=1)
# reports in the kernel log if it ever fires, and the wait is longer than
# the time-out.
watchdog -T 4 -t 1 /dev/watchdog
echo "watchdog: status $?"
sleep 5
cat /sys/class/watchdog/watchdog0/state
cat /sys/class/watchdog/watchdog0/timeout
killall watchdog
sleep 1
cat /sys/class/watchdog/watchdog0/state
