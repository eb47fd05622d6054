# needs: echo mount
# plain
echo step: mount -a
mount -a
mount -t proc
mount -t sysfs
mount -t devtmpfs
mount -t tmpfs
