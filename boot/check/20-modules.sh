# needs: sh echo insmod lsmod cut cat
echo step: insmod
insmod /lib/modules/watchdog.ko
insmod /lib/modules/softdog.ko soft_margin=30 soft_noboot=1
insmod /lib/modules/dummy.ko numdummies=2
insmod /lib/modules/loop.ko max_loop=4
echo "softdog soft_margin=$(cat /sys/module/softdog/parameters/soft_margin) soft_noboot=$(cat /sys/module/softdog/parameters/soft_noboot)"
echo "loop max_loop=$(cat /sys/module/loop/parameters/max_loop)"
insmod /lib/modules/missing.ko
echo "insmod missing: status $?"
insmod /lib/modules/dummy.ko
echo "insmod twice: status $?"
echo step: lsmod
lsmod | cut -d' ' -f1,3,4
