# Thin front end over CMake.
#   make run      build, then run the main job (the front end's applet list)
#   make check    build and run every test under ctest
#   make release  static, size-optimised, stripped binary; prints its size and
#                 where the bytes come from (scripts/size-report.py)
#   make install DESTDIR=... PREFIX=...  the release binary and a link per
#                 applet in /bin, /sbin, /usr/bin or /usr/sbin
#   make cross-check  the suite built for a 32-bit big-endian target, run
#                 under qemu-user (needs root)
#   make be-vm-check  the suite built for s390x (big-endian) and run as root
#                 in a qemu-system-s390x machine on Debian's s390x kernel,
#                 then the boot checks on it (needs root; FULL=1: every test)
#   make fuzz     every fuzz target for FUZZ_SECONDS (default 60)
#   make bench    every benchmark in bench/ against the standard tools, one
#                 table (not part of CI; about ten minutes; see bench/README)
#   make asan     the test suite again under AddressSanitizer and UBSan
#                 (applets keep what they allocate until they exit, so leak
#                 checking is off)
#   make boot     a real kernel under qemu starts the release binary as
#                 process 1, with a shell on the serial console (Ctrl-A X quits)
#   make boot-check  two unattended boots, their serial logs checked
BUILD ?= build
JOBS ?= $(shell nproc)
# Two builds of one commit are byte-identical: the banner's date is the commit's.
SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null || echo 0)
export SOURCE_DATE_EPOCH

.PHONY: all deps run check release asan cross-check fuzz install bench boot boot-check clean
.PHONY: be-vm-check

all: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@sh scripts/need-packages.sh

run: all
	PATH="$(CURDIR)/$(BUILD)/bin:$$PATH" $(BUILD)/bin/sh -i

check: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

release: deps
	cmake -S . -B build-release -DKX_RELEASE=ON -DKX_TESTS=OFF -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
	cmake --build build-release -j $(JOBS)
	@printf 'release binary: %s bytes\n' "$$(stat -c %s build-release/kestrix)"
	@python3 scripts/size-report.py build-release/kestrix.map

asan: deps
	cmake -S . -B build-asan -DKX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=$${ASAN_OPTIONS:-detect_leaks=0:allocator_may_return_null=1:abort_on_error=1} \
		UBSAN_OPTIONS=$${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} ctest --output-on-failure -j $(JOBS)

install: release
	sh scripts/install.sh build-release/kestrix build-release/gen/applet_names.txt "$(DESTDIR)" "$(PREFIX)"

bench: release
	python3 bench/run.py build-release/bin

FUZZ_SECONDS ?= 60
fuzz:
	JOBS=$(JOBS) sh scripts/fuzz.sh $(FUZZ_SECONDS)

cross-check:
	JOBS=$(JOBS) sh scripts/cross-check.sh

be-vm-check:
	FULL=$(FULL) JOBS=$(JOBS) sh scripts/be-vm-check

boot: deps
	sh scripts/boot-image console
	sh scripts/boot-run build-boot/console

boot-check: deps
	sh scripts/boot-check

clean:
	rm -rf $(BUILD) build-release build-asan build-ppc build-fuzz build-boot
	rm -rf build-s390x
