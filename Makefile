# Thin front end over CMake.
#   make run      build the product only, then start an interactive shell
#                 with the applet links first on PATH (exit or Ctrl-D leaves)
#   make check    build the product and the tests, run every test under ctest
#   make release  static, size-optimised, stripped binary against musl (the
#                 device's C library); prints its size and where the bytes
#                 come from (scripts/size-report.py) and fails over its limits
#   make release-glibc  the same against glibc, in build-release-glibc, for
#                 comparison (no limits)
#   make release-check  the tests again, starting the release binary
#   make install DESTDIR=... PREFIX=...  the release binary and a link per
#                 applet in /bin, /sbin, /usr/bin or /usr/sbin
#   make rootfs DESTDIR=...  a device's complete minimal root tree (default
#                 build-rootfs/root); made without root, byte-reproducible
#   make rootfs-image  that tree packed as build-rootfs/rootfs.cpio (newc, for
#                 an initramfs) and build-rootfs/rootfs.ext2 (a root partition)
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

.PHONY: all product deps run check release asan cross-check fuzz install rootfs rootfs-image bench boot boot-check clean
.PHONY: be-vm-check

all: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@sh scripts/need-packages.sh

# The binary and its links, without the test suite.
product: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target kestrix

# Leaving the shell is the normal end of the job, whatever the status of the
# last command typed in it.
run: product
	@echo "make run: a Kestrix shell; its applets come first on PATH, so ls, grep, tar, ps... are Kestrix's here. exit or Ctrl-D leaves."
	@PATH="$(CURDIR)/$(BUILD)/bin:$$PATH" $(BUILD)/bin/sh -i; true

check: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

.PHONY: release-glibc release-check
# The device's limits: the whole binary, and the project's own code in it.
RELEASE_LIMIT ?= 389120
OWN_LIMIT ?= 204800
release: deps
	@JOBS=$(JOBS) sh scripts/release-build.sh build-release musl $(RELEASE_LIMIT) $(OWN_LIMIT)

release-glibc: deps
	@JOBS=$(JOBS) sh scripts/release-build.sh build-release-glibc glibc

# The black-box tests start the links in build-release/bin instead of the
# build's own; tests of library code run in-process as before. The tests
# in tests/not-on-musl.txt are left out, each with its reason.
release-check: all release
	cd $(BUILD) && KX_TEST_BIN_DIR=$(CURDIR)/build-release/bin ctest --output-on-failure -j $(JOBS) \
		-E "$$(grep -v '^#' ../tests/not-on-musl.txt | paste -sd'|')"

asan: deps
	cmake -S . -B build-asan -DKX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=$${ASAN_OPTIONS:-detect_leaks=0:allocator_may_return_null=1:abort_on_error=1} \
		UBSAN_OPTIONS=$${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} ctest --output-on-failure -j $(JOBS)

install: release
	sh scripts/install.sh build-release/kestrix build-release/gen/applet_names.txt "$(DESTDIR)" "$(PREFIX)"

ROOTFS_DIR = build-rootfs
rootfs: release
	@if [ -z "$(DESTDIR)" ]; then rm -rf $(ROOTFS_DIR)/root; fi
	sh scripts/rootfs.sh build-release/kestrix build-release/gen/applet_names.txt "$(or $(DESTDIR),$(ROOTFS_DIR)/root)"

rootfs-image: release
	@sh scripts/need-packages.sh cpio
	rm -rf $(ROOTFS_DIR)/root
	sh scripts/rootfs.sh build-release/kestrix build-release/gen/applet_names.txt $(ROOTFS_DIR)/root
	sh scripts/rootfs-pack.sh $(ROOTFS_DIR)/root $(ROOTFS_DIR)/rootfs
	@printf 'rootfs image: %s (%s bytes), %s (%s bytes)\n' $(ROOTFS_DIR)/rootfs.cpio "$$(stat -c %s $(ROOTFS_DIR)/rootfs.cpio)" \
		$(ROOTFS_DIR)/rootfs.ext2 "$$(stat -c %s $(ROOTFS_DIR)/rootfs.ext2)"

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
	rm -rf $(BUILD) build-release build-release-glibc build-asan build-ppc build-fuzz build-boot build-rootfs
	rm -rf build-s390x
