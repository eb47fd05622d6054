#!/bin/sh
# Makes sure the Debian packages the build and the tests need are present:
# installs them when run as root, otherwise names them and stops.
# Extra package names may be given as arguments.
need=""
for pkg in g++ cmake make libbz2-dev libgtest-dev util-linux python3 tcsh iproute2 strace e2fsprogs lighttpd vsftpd tftpd-hpa "$@"; do
	dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || need="$need $pkg"
done
[ -z "$need" ] && exit 0
if [ "$(id -u)" = 0 ]; then
	echo "installing:$need"
	apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $need >/dev/null || {
		echo "could not install:$need" >&2; exit 1; }
else
	echo "missing Debian packages:$need (install them as root: apt-get install$need)" >&2
	exit 1
fi
