# needs: sh insmod cat test
# The file system drivers that the kernel has as modules rather than built
# in (none for the x86 boot), in their dependency order, before the loop
# mounts.
if test -f /lib/modules/fs/order; then
	for m in $(cat /lib/modules/fs/order); do insmod /lib/modules/fs/$m.ko; done
fi
