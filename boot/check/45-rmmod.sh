# needs: echo sh insmod rmmod lsmod
echo step: rmmod
rmmod watchdog
echo "rmmod watchdog in use: status $?"
rmmod softdog
echo "rmmod softdog: status $?"
rmmod /lib/modules/watchdog.ko
echo "rmmod watchdog: status $?"
rmmod softdog
echo "rmmod softdog again: status $?"
lsmod
