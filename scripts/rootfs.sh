#!/bin/sh
# rootfs.sh BINARY NAMES_FILE DEST
# Makes the complete minimal root tree of a device in DEST: the binary with
# a link for every applet, the directories a running system needs, and the
# files the applets read at start-up. Needs no root privileges: ownership
# is left to the packer (rootfs-pack.sh records every file as root's), and
# every mode and time stamp is set here, so two trees of one binary are
# byte-identical whatever the umask and the clock.
set -eu
binary=${1:?usage: rootfs.sh BINARY NAMES_FILE DEST}
names=${2:?usage: rootfs.sh BINARY NAMES_FILE DEST}
dest=${3:?usage: rootfs.sh BINARY NAMES_FILE DEST}
top=$(cd "$(dirname "$0")/.." && pwd)
stamp=${SOURCE_DATE_EPOCH:-0}

[ -e "$dest" ] && [ -n "$(ls -A "$dest")" ] && { echo "rootfs.sh: $dest is not empty" >&2; exit 1; }
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
sh "$top/scripts/install.sh" "$binary" "$names" "$dest" ""
for d in dev etc etc/init.d mnt proc root sys tmp var; do mkdir -p "$dest/$d"; done

# The start-up files: the device's table, its file systems and start-up
# script, and the name files the C library and the applets look up.
cp "$top/boot/inittab" "$dest/etc/inittab"
cp "$top/boot/fstab" "$dest/etc/fstab"
cp "$top/boot/rcS" "$dest/etc/init.d/rcS"
echo 'root:x:0:0:root:/root:/bin/sh' > "$dest/etc/passwd"
echo 'root:x:0:' > "$dest/etc/group"
printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost\n' > "$dest/etc/hosts"
echo kestrix > "$dest/etc/hostname"

# Modes as a device wants them, not as the umask left them.
find "$dest" -type d -exec chmod 0755 {} +
find "$dest" -type f -exec chmod 0644 {} +
chmod 0755 "$dest/bin/kestrix" "$dest/etc/init.d/rcS"
chmod 1777 "$dest/tmp"
chmod 0700 "$dest/root"
find "$dest" -exec touch -h -d "@$stamp" {} +
