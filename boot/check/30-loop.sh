# needs: echo sh insmod mount umount mkdir mknod cat
echo step: loop mount
mkdir /dev/loop
mknod /dev/loop/0 b 7 0
mknod /dev/loop/1 b 7 1
mount -t ext2 /images/ext2.img /mnt
mount -t ext2
cat /mnt/hello.txt
cat /sys/block/loop0/loop/backing_file
umount -d /mnt
mount -t ext2
cat /sys/block/loop0/size
echo step: loop mount from fstab
mount /mnt
mount -t ext2
cat /mnt/hello.txt
umount -d /mnt
cat /sys/block/loop0/size
