#!/bin/sh
# release-build.sh DIR musl|glibc [BINARY_LIMIT OWN_LIMIT]: the static,
# size-optimised, stripped binary in DIR, then its size and where its bytes
# come from. The musl release is the one the device runs: C through
# musl-gcc, C++ through the toolchain file cmake/musl.cmake, bzip2 compiled
# for it from Debian's source package and the applet table made by a
# generator built for the host. With limits given, a binary or own code over
# its limit fails the build.
set -e
cd "$(dirname "$0")/.."
dir=$1 libc=$2
JOBS=${JOBS:-$(nproc)}
case $libc in
musl)
	sh scripts/need-packages.sh musl-tools musl-dev
	deps="$dir/deps"
	if [ ! -f "$deps/bzip2/bzlib.h" ]; then
		rm -rf "$deps" && mkdir -p "$deps"
		if ! ls /etc/apt/sources.list.d/*.sources 2>/dev/null | xargs grep -l '^Types:.*deb-src' >/dev/null 2>&1; then
			printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
				> /etc/apt/sources.list.d/kestrix-src.sources
			apt-get update -qq
		fi
		(cd "$deps" && apt-get source --download-only -qq bzip2 >/dev/null 2>&1 && tar xzf bzip2_*.orig.tar.gz && mv bzip2-1.0.* bzip2)
	fi
	cmake -S . -B "$dir/host" -DKX_TESTS=OFF -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
	cmake --build "$dir/host" --target gen_applets -j "$JOBS" >/dev/null
	cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/musl.cmake -DKX_GENERATOR="$PWD/$dir/host/gen_applets" \
		-DKX_BZIP2_SOURCE="$PWD/$deps/bzip2" -DKX_RELEASE=ON -DKX_TESTS=OFF -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
	;;
glibc)
	cmake -S . -B "$dir" -DKX_RELEASE=ON -DKX_TESTS=OFF -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
	;;
*)
	echo "usage: release-build.sh DIR musl|glibc [BINARY_LIMIT OWN_LIMIT]" >&2
	exit 2
	;;
esac
cmake --build "$dir" -j "$JOBS"
printf 'release binary (%s): %s bytes\n' "$libc" "$(stat -c %s "$dir/kestrix")"
if [ $# -ge 4 ]; then
	python3 scripts/size-report.py "$dir/kestrix.map" --limits "$3" "$4"
else
	python3 scripts/size-report.py "$dir/kestrix.map"
fi
