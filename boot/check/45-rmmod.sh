# needs: echo sh insmod rmmod lsmod
# plain
echo step: rmmod
rmmod softdog
rmmod /lib/modules/watchdog.ko
lsmod
