# Thin front end over CMake.
#   make run      build, then run the main job (the front end's applet list)
#   make check    build and run every test under ctest
#   make release  static, size-optimised, stripped binary; prints its size
#   make install DESTDIR=... PREFIX=...  the release binary and a link per
#                 applet in /bin, /sbin, /usr/bin or /usr/sbin
#   make cross-check  the suite built for a 32-bit big-endian target, run
#                 under qemu-user (needs root)
#   make fuzz     every fuzz target for FUZZ_SECONDS (default 60)
#   make asan     the test suite again under AddressSanitizer and UBSan
#                 (applets keep what they allocate until they exit, so leak
#                 checking is off)
BUILD ?= build
JOBS ?= $(shell nproc)
# Two builds of one commit are byte-identical: the banner's date is the commit's.
SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null || echo 0)
export SOURCE_DATE_EPOCH

.PHONY: all deps run check release asan cross-check fuzz install clean

all: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@sh scripts/need-packages.sh

run: all
	$(BUILD)/kestrix

check: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

release: deps
	cmake -S . -B build-release -DKX_RELEASE=ON -DKX_TESTS=OFF -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
	cmake --build build-release -j $(JOBS)
	@printf 'release binary: %s bytes\n' "$$(stat -c %s build-release/kestrix)"

asan: deps
	cmake -S . -B build-asan -DKX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=$${ASAN_OPTIONS:-detect_leaks=0:allocator_may_return_null=1:abort_on_error=1} \
		UBSAN_OPTIONS=$${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} ctest --output-on-failure -j $(JOBS)

install: release
	sh scripts/install.sh build-release/kestrix build-release/gen/applet_names.txt "$(DESTDIR)" "$(PREFIX)"

FUZZ_SECONDS ?= 60
fuzz:
	JOBS=$(JOBS) sh scripts/fuzz.sh $(FUZZ_SECONDS)

cross-check:
	JOBS=$(JOBS) sh scripts/cross-check.sh

clean:
	rm -rf $(BUILD) build-release build-asan build-ppc build-fuzz
