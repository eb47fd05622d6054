#!/bin/sh
# rootfs-pack.sh TREE OUT_PREFIX
# Packs a root tree made by rootfs.sh as OUT_PREFIX.cpio, a newc archive for
# an initramfs, and OUT_PREFIX.ext2, a file system image to write to a root
# partition. Every file is recorded as root's, without being root, and both
# images are byte-identical for one tree: fixed inode numbers in the
# archive, a fixed UUID, hash seed and clock in the file system.
set -eu
tree=${1:?usage: rootfs-pack.sh TREE OUT_PREFIX}
out=${2:?usage: rootfs-pack.sh TREE OUT_PREFIX}
stamp=${SOURCE_DATE_EPOCH:-0}
mkdir -p "$(dirname "$out")"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")

(cd "$tree" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --reproducible --quiet) > "$out.cpio"

# Room for the files, their inodes and the file system's own blocks.
kib=$(du -sk "$tree" | cut -f1)
blocks=$((kib + kib / 4 + 1024))
rm -f "$out.ext2"
E2FSPROGS_FAKE_TIME=$stamp mke2fs -q -F -t ext2 -b 1024 -N 256 -m 0 -L kestrix \
	-U 6b657374-7269-7800-0000-000000000000 -E hash_seed=6b657374-7269-7800-0000-000000000001,root_owner=0:0 \
	-d "$tree" "$out.ext2" "$blocks" >/dev/null
# mke2fs copies the owners and the change times of the files it reads; a
# packer that is not root owns them all, and the change times are those of
# the copy, so both are set afterwards.
(cd "$tree" && find . -mindepth 1 | LC_ALL=C sort | sed 's|^\.||') |
	while IFS= read -r path; do
		printf 'sif "%s" uid 0\nsif "%s" gid 0\nsif "%s" ctime @%s\nsif "%s" atime @%s\n' \
			"$path" "$path" "$path" "$stamp" "$path" "$stamp"
	done > "$out.inodes"
printf 'sif / ctime @%s\nsif / atime @%s\nsif /lost+found ctime @%s\nsif /lost+found atime @%s\n' \
	"$stamp" "$stamp" "$stamp" "$stamp" >> "$out.inodes"
E2FSPROGS_FAKE_TIME=$stamp debugfs -w -f "$out.inodes" "$out.ext2" >/dev/null 2>"$out.log" || {
	cat "$out.log" >&2; exit 1; }
rm -f "$out.inodes" "$out.log"
