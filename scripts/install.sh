#!/bin/sh
# install.sh BINARY NAMES_FILE DESTDIR PREFIX
# Installs the binary as PREFIX/bin/kestrix and a relative link for every
# applet in the directory the boot expects it in.
set -e
binary=$1 names=$2 destdir=$3 prefix=${4:-}
root="$destdir$prefix"
mkdir -p "$root/bin" "$root/sbin" "$root/usr/bin" "$root/usr/sbin"
install -m 0755 "$binary" "$root/bin/kestrix"
while IFS= read -r name; do
	case "$name" in
	init|halt|poweroff|reboot|watchdog|insmod|rmmod|lsmod|ifconfig|route)
		dir=sbin ;;
	chroot)
		dir=usr/sbin ;;
	'['|'[['|cut|free|getopt|hexdump|killall|renice|tftp|top|wget)
		dir=usr/bin ;;
	*)
		dir=bin ;;
	esac
	ln -sfn --relative "$root/bin/kestrix" "$root/$dir/$name"
done < "$names"
