// Black-box tests of umount against the real kernel, each in a private
// mount namespace of its own.
#include <gtest/gtest.h>

#include "tests/harness.h"
#include "tests/storage/storage_ns.h"

namespace {
// kx lists just the mounts whose source name starts with kx, so other mounts in the namespace
// never reach the compared output. The closing echo prints (mounts) even when grep finds nothing,
// so an empty list still shows as one line.
const char setup[] =
    "mkdir a b c\n"
    "kx() { mount | grep '^kx' ; echo '(mounts)'; }\n";

// None of the three argument lists names anything to unmount: -t takes tmpfs as its value, which
// leaves no operand. Usage text and status 1 must follow, with nothing on standard output.
TEST(Umount, Usage) {
    // The first element spells out its type because the loop deduces the element type from it; the
    // nested braces alone give nothing to deduce from.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-t", "tmpfs"}, {"-f", "-l"}}) {
        RunResult r = run_applet("umount", args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, usage_text("umount", "[flags] FILESYSTEM|DIRECTORY"));
        EXPECT_EQ(r.status, 1);
    }
}

TEST(Umount, PlainAndStacked) {
    REQUIRE_MOUNT_NS();
    // In the expected text [0] or [1] is the status of the command run through r, and D stands for
    // the scratch directory. Stacked mounts come off from the top: with kx1 and then kx2 on a, the
    // first umount leaves kx1 listed and the second clears it.
    const NsCase cases[] = {
        {"by mount point", "mount -t tmpfs kx1 a; r umount a; kx\n", "[0]\n(mounts)\n"},
        {"by absolute mount point", "mount -t tmpfs kx1 a; r umount \"$D/a/\"; kx\n", "[0]\n(mounts)\n"},
        {"several operands", "mount -t tmpfs kx1 a; mount -t tmpfs kx2 b; r umount a b; kx\n", "[0]\n(mounts)\n"},
        {"stacked: only the top mount", "mount -t tmpfs kx1 a; mount -t tmpfs kx2 a; r umount a; kx; r umount a; kx\n",
         "[0]\nkx1 on D/a type tmpfs (rw,relatime)\n(mounts)\n[0]\n(mounts)\n"},
        {"not mounted", "r umount a; r umount nothere\n",
         "umount: can't umount a: Invalid argument\n[1]\n"
         "umount: can't umount nothere: No such file or directory\n[1]\n"},
        {"a failure does not end the run", "mount -t tmpfs kx2 b; r umount a b; kx\n",
         "umount: can't umount a: Invalid argument\n[1]\n(mounts)\n"},
        {"accepted letters", "mount -t tmpfs kx1 a; r umount -n -a -v -i a; kx\n", "[0]\n(mounts)\n"},
        {"bind mount of a file", "touch f g; mount --bind f g; r umount g; grep -c \" $D/g \" /proc/mounts\n", "[0]\n0\n"},
    };
    run_ns_cases(std::begin(cases), std::end(cases), setup);
}

// A reader keeps a file system busy but lets it go read-only; a writer keeps
// it from both.
TEST(Umount, Busy) {
    REQUIRE_MOUNT_NS();
    // The shell itself holds descriptor 3, so the file stays open while umount runs as its child.
    // For a reader, touch must create the file first. With -r a busy file system counts as
    // success, status 0, once it is listed as ro; an open writer makes the kernel refuse that
    // remount.
    const NsCase cases[] = {
        {"busy", "mount -t tmpfs kx1 a; touch a/f; exec 3<a/f; r umount a; kx\n",
         "umount: can't umount D/a: Device or resource busy\n[1]\nkx1 on D/a type tmpfs (rw,relatime)\n(mounts)\n"},
        {"-f still busy", "mount -t tmpfs kx1 a; touch a/f; exec 3<a/f; r umount -f a; kx\n",
         "umount: can't forcibly umount D/a: Device or resource busy\n[1]\nkx1 on D/a type tmpfs (rw,relatime)\n(mounts)\n"},
        {"-l detaches", "mount -t tmpfs kx1 a; touch a/f; exec 3<a/f; r umount -l a; kx\n", "[0]\n(mounts)\n"},
        {"-f -l detaches", "mount -t tmpfs kx1 a; touch a/f; exec 3<a/f; r umount -f -l a; kx\n", "[0]\n(mounts)\n"},
        {"-r remounts read-only", "mount -t tmpfs kx1 a; touch a/f; exec 3<a/f; r umount -r a; kx\n",
         "umount: kx1 busy - remounted read-only\n[0]\nkx1 on D/a type tmpfs (ro,relatime)\n(mounts)\n"},
        {"-r with a writer", "mount -t tmpfs kx1 a; exec 3>a/f; r umount -r a; kx\n",
         "umount: can't remount kx1 read-only\n[1]\nkx1 on D/a type tmpfs (rw,relatime)\n(mounts)\n"},
        {"-r of what is not listed", "r umount -r a\n", "umount: can't umount a: Invalid argument\n[1]\n"},
        {"-r when not busy", "mount -t tmpfs kx1 a; r umount -r a; kx\n", "[0]\n(mounts)\n"},
    };
    run_ns_cases(std::begin(cases), std::end(cases), setup);
}

// The type only narrows what an operand may name.
TEST(Umount, TypeFilter) {
    REQUIRE_MOUNT_NS();
    // A mount of an excluded type is treated like something not mounted: Invalid argument, and it
    // stays. With notmpfs, b (ramfs) goes and c (tmpfs) is refused. kx3 surviving the first row
    // shows that -t with an operand does not sweep up other mounts of that type.
    const NsCase cases[] = {
        {"operand of that type", "mount -t tmpfs kx1 a; mount -t ramfs kx2 b; mount -t tmpfs kx3 c; r umount -t tmpfs a; kx\n",
         "[0]\nkx2 on D/b type ramfs (rw,relatime)\nkx3 on D/c type tmpfs (rw,relatime)\n(mounts)\n"},
        {"operand of another type", "mount -t ramfs kx2 b; mount -t tmpfs kx3 c; r umount -t tmpfs b; kx\n",
         "umount: can't umount b: Invalid argument\n[1]\nkx2 on D/b type ramfs (rw,relatime)\nkx3 on D/c type tmpfs (rw,relatime)\n(mounts)\n"},
        {"type list", "mount -t ramfs kx2 b; mount -t tmpfs kx3 c; r umount -t tmpfs,ramfs b c; kx\n", "[0]\n(mounts)\n"},
        {"inverted", "mount -t ramfs kx2 b; mount -t tmpfs kx3 c; r umount -t notmpfs b c; kx\n",
         "umount: can't umount c: Invalid argument\n[1]\nkx3 on D/c type tmpfs (rw,relatime)\n(mounts)\n"},
    };
    run_ns_cases(std::begin(cases), std::end(cases), setup);
}

// Builds a 1 MiB ext2 image; -F is needed because img is a regular file, not a device. If that
// fails the script stops with 97 before umount runs. The source is a loop device here, so kx
// selects by type instead of by name.
const char image_setup[] =
    "mkdir a b c\n"
    "dd if=/dev/zero of=img bs=1k count=1024 2>/dev/null && mke2fs -q -t ext2 -F img || exit 97\n"
    "held() { losetup -j \"$D/img\" | sed 's/:.*//'; }\n"
    "loops() { settled held; echo '(loops)'; }\n"
    "kx() { mount -t ext2; echo '(mounts)'; }\n";

TEST(Umount, LoopDevices) {
    REQUIRE_LOOP();
    // Both mounts of img share one loop device. Naming the device removes both, and without -d the
    // device remains, so that row frees it with losetup. In the -r row descriptor 3 must be closed
    // before the last umount, or the mount would still be busy.
    const NsCase cases[] = {
        {"-d frees the loop device", "mount img a; r umount -d a; kx; loops\n", "[0]\n(mounts)\n(loops)\n"},
        {"without -d the device stays", "mount img a; r umount a; kx; loops\n", "[0]\n(mounts)\n/dev/loopN\n(loops)\n"},
        {"by device", "mount img a; dev=$(losetup -j \"$D/img\" | sed 's/:.*//'); r umount -d \"$dev\"; kx; loops\n",
         "[0]\n(mounts)\n(loops)\n"},
        {"a device mounted twice: both go",
         "mount img a; mount img b; dev=$(losetup -j \"$D/img\" | sed 's/:.*//'); r umount \"$dev\"; kx; loops; losetup -d \"$dev\"\n",
         "[0]\n(mounts)\n/dev/loopN\n(loops)\n"},
        {"by mount point: only that one", "mount img a; mount img b; r umount -d a; kx; umount -d b; loops\n",
         "[0]\n/dev/loopN on D/b type ext2 (rw,relatime)\n(mounts)\n(loops)\n"},
        {"-r on a busy ext2", "mount img a; touch a/f; exec 3<a/f; r umount -r a; kx; exec 3<&-; umount -d a; loops\n",
         "umount: /dev/loopN busy - remounted read-only\n[0]\n/dev/loopN on D/a type ext2 (ro,relatime)\n(mounts)\n(loops)\n"},
    };
    run_ns_cases(std::begin(cases), std::end(cases), image_setup);
}
}  // namespace
