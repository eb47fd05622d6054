# needs: sh echo insmod lsmod cut cat dmesg grep
echo step: insmod
insmod /lib/modules/watchdog.ko
insmod /lib/modules/softdog.ko soft_margin=30 soft_noboot=1
echo "insmod softdog: status $?"
insmod /lib/modules/dummy.ko numdummies=2
insmod /lib/modules/loop.ko max_loop=4
dmesg -s 100 | grep -o 'softdog: initialized.*'
echo "watchdog0 timeout: $(cat /sys/class/watchdog/watchdog0/timeout)"
echo "loop max_loop=$(cat /sys/module/loop/parameters/max_loop)"
echo "dummy1: $(cat /sys/class/net/dummy1/type)"
insmod /lib/modules/missing.ko
echo "insmod missing: status $?"
insmod /lib/modules/dummy.ko
echo "insmod twice: status $?"
insmod
echo "insmod without a file: status $?"
echo step: lsmod
lsmod | cut -d' ' -f1,3,4
