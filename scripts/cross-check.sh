#!/bin/sh
# Builds the suite for a 32-bit big-endian target and runs it under
# qemu-user. Needs root for the packages and the binfmt_misc handler that
# lets the tests start the target binary like any other program.
set -e
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-ppc}
JOBS=${JOBS:-$(nproc)}
sh scripts/need-packages.sh g++-powerpc-linux-gnu qemu-user-static

# bzip2 for the target, from Debian's source package.
deps="$BUILD/deps"
if [ ! -f "$deps/bzip2/bzlib.h" ]; then
	mkdir -p "$deps"
	if ! ls /etc/apt/sources.list.d/*.sources 2>/dev/null | xargs grep -l '^Types:.*deb-src' >/dev/null 2>&1; then
		printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
			> /etc/apt/sources.list.d/kestrix-src.sources
		apt-get update -qq
	fi
	(cd "$deps" && apt-get source --download-only -qq bzip2 >/dev/null 2>&1 && tar xzf bzip2_*.orig.tar.gz && mv bzip2-1.0.* bzip2)
fi

# The handler: qemu keeps argv[0] (the P flag), which the dispatcher needs.
if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
	mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
fi
if [ ! -e /proc/sys/fs/binfmt_misc/qemu-ppc ]; then
	cat /usr/lib/binfmt.d/qemu-ppc.conf > /proc/sys/fs/binfmt_misc/register
fi

cmake -S . -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE=cmake/ppc32be.cmake -DKX_BZIP2_SOURCE="$PWD/$deps/bzip2" \
	-DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$JOBS"
cd "$BUILD" && ctest --output-on-failure -j "$JOBS" -E "$(cat ../tests/not-under-emulation.txt | grep -v '^#' | paste -sd'|')"
