// Black-box tests of mount against the real kernel, each in a private mount
// namespace of its own.
#include <gtest/gtest.h>

#include "tests/harness.h"
#include "tests/storage/storage_ns.h"

namespace {
using namespace std::string_literals;

// The argument must be a real array, because std::begin and std::end do not accept a pointer. The
// ## drops the comma when no setup text is given, so that the default empty setup applies.
#define RUN_NS_CASES(cases, ...) run_ns_cases(std::begin(cases), std::end(cases), ##__VA_ARGS__)

TEST(Mount, Usage) {
    // Three operands are one too many, which is found before anything is mounted, so this test
    // needs neither root nor a namespace.
    RunResult r = run_applet("mount", {"a", "b", "c"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, usage_text("mount", "[flags] DEVICE NODE [-o OPT,OPT]"));
    EXPECT_EQ(r.status, 1);
}

TEST(Mount, Listing) {
    REQUIRE_MOUNT_NS();
    // The kernel writes a blank in a mount point as an octal escape, and the listing has to turn
    // it back. When listing, -t is compared as one exact name: "notmpfs" does not negate and
    // "tmpf" is no prefix match, so both print nothing. In the last row the inner shell links its
    // own process entry and then uses exec, which keeps the process number, so the link is still
    // right for mount.
    const NsCase cases[] = {
        {"tmpfs with a blank in its mount point",
         "mkdir 'a b'; mount -t tmpfs -o size=64k,mode=700 kxlist 'a b'\n"
         "r mount | grep kxlist\n"
         "r mount -t tmpfs | grep kxlist\n"
         "mount -t notmpfs | grep -c . ; mount -t tmpf | grep -c .\n"
         "mount -t proc | head -1\n",
         "kxlist on D/a b type tmpfs (rw,relatime,size=64k,mode=700)\n"
         "kxlist on D/a b type tmpfs (rw,relatime,size=64k,mode=700)\n"
         "0\n0\n"
         "proc on /proc type proc (rw,relatime)\n"},
        {"every line of /proc/mounts",
         "mount | wc -l; grep -c . /proc/mounts\n", ""},
        // /proc is emptied but for the process's own entries, which the
        // sanitizer builds need.
        {"no /proc/mounts",
         "mkdir p; mount -t proc proc p; /bin/mount -t tmpfs none /proc  # not ours: it would lose /proc itself\n"
         "r sh -c 'ln -s \"$D/p/$$\" /proc/$$; ln -s \"$D/p/self\" /proc/self; exec \"$B/mount\"'\n",
         "mount: no /proc/mounts\n[1]\n"},
    };
    // The line counts of the second case depend on the machine: compare them
    // with each other instead.
    ScratchDir dir;
    // The script prints two counts, one per line, so the first line with its newline must equal
    // the rest of the output.
    RunResult count = in_mount_ns(dir.path, cases[1].script);
    auto nl = count.out.find('\n');
    ASSERT_NE(nl, std::string::npos);
    EXPECT_EQ(count.out.substr(0, nl + 1), count.out.substr(nl + 1));
    // The rows are addressed by position to leave out the middle one, whose transcript is empty
    // and never compared. A row added or moved in the array needs these indexes and the script
    // index above changed too.
    run_ns_cases(&cases[0], &cases[1]);
    run_ns_cases(&cases[2], &cases[3]);
}

TEST(Mount, OptionsFromTheCommandLine) {
    REQUIRE_MOUNT_NS();
    // The kernel's own listing is the check, so expected lines use its spelling: mode=0701 reads
    // back as 701, and relatime appears unless noatime was asked for. Among -o words the last of
    // ro and rw wins, but -w beats -r and -o ro even when it comes first. Words that are not known
    // options go to the file system as data, so tmpfs itself refuses nonsense=1. Mounts that the
    // kernel refuses end with 255.
    const NsCase cases[] = {
        {"flags and data", "mkdir a; r mount -t tmpfs -o defaults,noatime,size=32k,mode=0701 kx a; mount -t tmpfs | grep kx\n",
         "[0]\nkx on D/a type tmpfs (rw,noatime,size=32k,mode=701)\n"},
        {"ro then rw", "mkdir a; r mount -t tmpfs -o ro,rw kx a; mount -t tmpfs | grep kx\n",
         "[0]\nkx on D/a type tmpfs (rw,relatime)\n"},
        {"rw then ro", "mkdir a; r mount -t tmpfs -o rw -o ro kx a; mount -t tmpfs | grep kx\n",
         "[0]\nkx on D/a type tmpfs (ro,relatime)\n"},
        {"-r", "mkdir a; r mount -r -t tmpfs kx a; mount -t tmpfs | grep kx\n", "[0]\nkx on D/a type tmpfs (ro,relatime)\n"},
        {"-r with -w is rw", "mkdir a; r mount -w -r -t tmpfs kx a; mount -t tmpfs | grep kx\n",
         "[0]\nkx on D/a type tmpfs (rw,relatime)\n"},
        {"-o ro with -w is rw", "mkdir a; r mount -w -o ro -t tmpfs kx a; mount -t tmpfs | grep kx\n",
         "[0]\nkx on D/a type tmpfs (rw,relatime)\n"},
        {"option words in any case", "mkdir a; r mount -t tmpfs -o NoExec,RO kx a; mount -t tmpfs | grep kx\n",
         "[0]\nkx on D/a type tmpfs (ro,noexec,relatime)\n"},
        {"long options", "mkdir a; r mount --ro --nosuid -t tmpfs kx a; mount -t tmpfs | grep kx\n",
         "[0]\nkx on D/a type tmpfs (ro,nosuid,relatime)\n"},
        {"accepted letters", "mkdir a; r mount -n -f -v -s -i -t tmpfs kx a; mount -t tmpfs | grep kx\n",
         "[0]\nkx on D/a type tmpfs (rw,relatime)\n"},
        {"unknown words are the data", "mkdir a; r mount -t tmpfs -o nosuid,nonsense=1 kx a; mount | grep -c kx\n",
         "mount: mounting kx on a failed: Invalid argument\n[255]\n0\n"},
        {"type auto is no type", "mkdir a b; touch a/f; r mount -t auto a b; ls b\n", "[0]\nf\n"},
        {"missing mount point", "r mount -t tmpfs kx nothere\n",
         "mount: mounting kx on nothere failed: No such file or directory\n[255]\n"},
        {"missing device", "mkdir a; r mount -t ext2 /nonexistent/dev a\n",
         "mount: mounting /nonexistent/dev on a failed: No such file or directory\n[255]\n"},
        {"unknown type", "mkdir a; r mount -t nosuchfs kx a\n", "mount: mounting kx on a failed: No such device\n[255]\n"},
    };
    RUN_NS_CASES(cases);
}

TEST(Mount, BindMoveAndRemount) {
    REQUIRE_MOUNT_NS();
    // A remount names only the mount point, so the device, type and remaining options come from
    // /proc/mounts; size=16k surviving both remounts shows that they were carried over. The old
    // entry says rw, yet the requested ro takes effect, and the reverse holds on the way back. The
    // touch proves that the file system really refuses writes. A mount point missing from the
    // table ends with 1, as the kernel is never asked.
    const NsCase cases[] = {
        {"directory without a type is bound", "mkdir src b; touch src/f; r mount src b; ls b\n", "[0]\nf\n"},
        {"--bind", "mkdir src b; touch src/f; r mount --bind src b; ls b; r umount b; ls b\n", "[0]\nf\n[0]\n"},
        {"bind of a file", "touch f g; echo hi >f; r mount -o bind f g; cat g\n", "[0]\nhi\n"},
        {"move", "mkdir a c; mount -t tmpfs kx a; touch a/f; r mount --move a c; ls c; mount | grep kx\n",
         "[0]\nf\nkx on D/c type tmpfs (rw,relatime)\n"},
        {"remount read-only from /proc/mounts",
         "mkdir a; mount -t tmpfs -o size=16k kx a; r mount -o remount,ro a; mount -t tmpfs | grep kx;"
         " r touch a/x; r mount -o remount,rw a; mount -t tmpfs | grep kx\n",
         "[0]\nkx on D/a type tmpfs (ro,relatime,size=16k)\ntouch: cannot touch 'a/x': Read-only file system\n[1]\n"
         "[0]\nkx on D/a type tmpfs (rw,relatime,size=16k)\n"},
        {"remount of what is not mounted", "mkdir a; r mount -o remount,ro a\n", "mount: can't find a in /proc/mounts\n[1]\n"},
    };
    RUN_NS_CASES(cases);
}

// A shared mount with a peer: making it "rslave" would show a master, while
// "rprivate" leaves it neither shared nor a slave.
TEST(Mount, Propagation) {
    REQUIRE_MOUNT_NS();
    // show prints only the propagation fields of one mount. The blanks around the path keep a from
    // matching a/s. The first sed step cuts the line at " - ", the second drops everything through
    // relatime, and the third turns group numbers into N because they vary. So "... rw,relatime
    // shared:12 - tmpfs kx rw" becomes "shared:N". A private mount leaves an empty line, which
    // grep removes, so only the path in parentheses is printed.
    const char* setup =
        "mkdir a c; mount -t tmpfs kx a; mkdir a/s; mount -t tmpfs kxs a/s\n"
        "show() { grep \" $D/$1 \" /proc/self/mountinfo | sed 's/ - .*//; s/.*relatime *//; s/[0-9][0-9]*/N/g' | grep .; echo \"($1)\"; }\n";
    // The nested mount a/s tells the plain words from the recursive ones: shared changes a alone,
    // rshared changes both. In the rslave row only a has a peer, since a plain bind does not copy
    // the nested mount, so a/s has no master to follow and shows nothing. An unbindable mount is
    // refused as the source of a bind. In the last row --make-private leads to an fstab lookup,
    // while -o private goes straight to the mount point.
    const NsCase cases[] = {
        {"shared", "r mount -o shared a; show a; show a/s\n", "[0]\nshared:N\n(a)\n(a/s)\n"},
        {"rshared", "r mount -o rshared a; show a; show a/s\n", "[0]\nshared:N\n(a)\nshared:N\n(a/s)\n"},
        {"rslave", "mount -o rshared a; mount --bind a c; r mount -o rslave a; show a; show a/s\n",
         "[0]\nmaster:N\n(a)\n(a/s)\n"},
        {"rprivate", "mount -o rshared a; mount --bind a c; r mount -o rprivate a; show a; show a/s\n",
         "[0]\n(a)\n(a/s)\n"},
        {"private", "mount -o rshared a; r mount -o private a; show a; show a/s\n", "[0]\n(a)\nshared:N\n(a/s)\n"},
        {"unbindable", "r mount -o unbindable a; show a; r mount --bind a c\n",
         "[0]\nunbindable\n(a)\nmount: mounting a on c failed: Invalid argument\n[255]\n"},
        {"not a mount point", "r mount --make-private nothere; r mount -o private nothere\n",
         "mount: can't find nothere in /etc/fstab\n[1]\nmount: nothere: No such file or directory\n[1]\n"},
    };
    RUN_NS_CASES(cases, setup);
}
}  // namespace

namespace {
// A test fstab bound over /etc/fstab inside the namespace.
const char fstab_setup[] =
    "mkdir a b c d e\n"
    "cat >fstab <<END\n"
    "# test table\n"
    "kx1 $D/a tmpfs size=16k 0 0\n"
    "kx2 $D/b tmpfs noauto,size=16k 0 0\n"
    "kx3 $D/c tmpfs _netdev,size=16k 0 0\n"
    "kx4 $D/d ramfs defaults 0 0\n"
    "/dev/null none swap sw 0 0\n"
    "kx5 $D/e SWAP defaults 0 0\n"
    "kx6 $D/e tmpfs swap 0 0\n"
    "kx7 $D/missing tmpfs defaults 0 0\n"
    "END\n"
    "mount --bind fstab /etc/fstab || exit 98\n"
    "kx() { mount | grep '^kx' | sort; }\n";

TEST(Mount, Fstab) {
    REQUIRE_MOUNT_NS();
    // Plain -a passes over kx2 for noauto and over the three swap lines, which are known by type
    // in either case or by the option word. It still mounts the _netdev line, and the failing kx7
    // makes the status 1. A leading "no" negates the whole -t list, so "noramfs,tmpfs" excludes
    // both types and leaves nothing. Naming an entry mounts it despite noauto, as with b.
    // Command-line options follow those of the entry, so size=32k overrides size=16k, but with -a
    // they are not applied and -r has no effect.
    const NsCase cases[] = {
        {"-a", "r mount -a; kx\n",
         "mount: mounting kx7 on D/missing failed: No such file or directory\n[1]\n"
         "kx1 on D/a type tmpfs (rw,relatime,size=16k)\n"
         "kx3 on D/c type tmpfs (rw,relatime,size=16k)\n"
         "kx4 on D/d type ramfs (rw,relatime)\n"},
        {"-a -t", "r mount -a -t ramfs,ext2; kx\n", "[0]\nkx4 on D/d type ramfs (rw,relatime)\n"},
        {"-a -t no", "r mount -a -t noramfs,tmpfs; kx\n", "[0]\n"},
        {"-a -t no other", "r mount -a -t notmpfs; kx\n", "[0]\nkx4 on D/d type ramfs (rw,relatime)\n"},
        {"-a -O", "r mount -a -O _netdev; kx\n", "[0]\nkx3 on D/c type tmpfs (rw,relatime,size=16k)\n"},
        {"-a -O no", "r mount -a -t tmpfs -O no_netdev; kx\n",
         "mount: mounting kx7 on D/missing failed: No such file or directory\n[1]\n"
         "kx1 on D/a type tmpfs (rw,relatime,size=16k)\n"},
        {"-a does not add the command-line options", "r mount -a -r -t ramfs; kx\n", "[0]\nkx4 on D/d type ramfs (rw,relatime)\n"},
        {"-a with a propagation option mounts nothing", "r mount -a -o shared; r mount -a --rprivate; kx\n",
         "mount: propagation options need a mount point\n[1]\nmount: propagation options need a mount point\n[1]\n"},
        {"by mount point", "r mount \"$D/a\"; kx\n", "[0]\nkx1 on D/a type tmpfs (rw,relatime,size=16k)\n"},
        {"by relative mount point", "r mount b; kx\n", "[0]\nkx2 on D/b type tmpfs (rw,relatime,size=16k)\n"},
        {"by device", "r mount kx4; kx\n", "[0]\nkx4 on D/d type ramfs (rw,relatime)\n"},
        {"command-line options added", "r mount -o ro,size=32k kx1; kx\n", "[0]\nkx1 on D/a type tmpfs (ro,relatime,size=32k)\n"},
        {"not in the table", "r mount nothere; kx\n", "mount: can't find nothere in /etc/fstab\n[1]\n"},
        {"the last match wins", "echo \"kx8 $D/a ramfs defaults 0 0\" >>fstab; r mount a; kx\n",
         "[0]\nkx8 on D/a type ramfs (rw,relatime)\n"},
        {"no /etc/fstab", "mount -t tmpfs none /etc; r mount a; r mount -a\n",
         "mount: cannot read /etc/fstab: No such file or directory\n[1]\n"
         "mount: cannot read /etc/fstab: No such file or directory\n[1]\n"},
        {"remount of a fstab entry", "mount a; r mount -o remount,ro a; kx\n", "[0]\nkx1 on D/a type tmpfs (ro,relatime,size=16k)\n"},
    };
    // The setup binds the scratch file over /etc/fstab, so a row that appends to the file with >>
    // changes what mount reads. Replacing the file by renaming another onto it would leave the old
    // contents bound.
    RUN_NS_CASES(cases, fstab_setup);
}

// Loop-mounted ext2 images made with mke2fs.
const char image_setup[] =
    "dd if=/dev/zero of=img bs=1k count=1024 2>/dev/null && mke2fs -q -t ext2 -F img || exit 97\n"
    "dd if=/dev/zero of=junk bs=1k count=256 2>/dev/null\n"
    "mkdir m m2\n"
    "held() { for f in \"$D\"/img \"$D\"/junk \"$D\"/ro/img; do losetup -j \"$f\"; done | sed 's/:.*//' | sort | uniq -c | sed 's/^ *//'; }\n"
    "loops() { settled held; echo '(loops)'; }\n";

TEST(Mount, LoopImages) {
    REQUIRE_LOOP();
    // The loops command waits up to three seconds for the devices to be released, then prints a
    // count for each device that still holds a test image. A bare "(loops)" therefore means that
    // none is left, including after a failed mount, where mount must give back the device it
    // attached. Mounting one image twice must show a single device. The ro directory takes two
    // mounts because the kernel ignores ro on the first bind. Its image falls back to a read-only
    // mount, silently unless loud is given.
    const NsCase cases[] = {
        {"typed", "r mount -t ext2 img m; mount -t ext2; touch m/x; r umount -d m; loops\n",
         "[0]\n/dev/loopN on D/m type ext2 (rw,relatime)\n[0]\n(loops)\n"},
        {"probed", "r mount img m; mount -t ext2; loops; umount -d m; loops\n",
         "[0]\n/dev/loopN on D/m type ext2 (rw,relatime)\n1 /dev/loopN\n(loops)\n(loops)\n"},
        {"with options", "r mount -o ro,noatime -t ext2 img m; mount -t ext2; umount -d m\n",
         "[0]\n/dev/loopN on D/m type ext2 (ro,noatime)\n"},
        {"the same image twice shares its loop device", "mount img m; r mount img m2; loops; umount m; umount -d m2; loops\n",
         "[0]\n1 /dev/loopN\n(loops)\n(loops)\n"},
        {"not a file system, typed", "r mount -t ext2 junk m; loops\n",
         "mount: mounting /dev/loopN on m failed: Invalid argument\n[255]\n(loops)\n"},
        {"not a file system, probed", "r mount junk m; loops\n",
         "mount: mounting /dev/loopN on m failed: Invalid argument\n[255]\n(loops)\n"},
        {"missing mount point", "r mount img nothere; loops\n",
         "mount: mounting /dev/loopN on nothere failed: No such file or directory\n[255]\n(loops)\n"},
        {"read-only image", "mkdir ro; cp img ro/; mount --bind ro ro; mount -o remount,bind,ro ro\n"
                            "r mount -t ext2 ro/img m; mount -t ext2; umount -d m; loops\n",
         "[0]\n/dev/loopN on D/m type ext2 (ro,relatime)\n(loops)\n"},
        {"read-only image, loud", "mkdir ro; cp img ro/; mount --bind ro ro; mount -o remount,bind,ro ro\n"
                                  "r mount -t ext2 -o loud ro/img m; mount -t ext2; umount -d m; loops\n",
         "mount: /dev/loopN is write-protected, mounting read-only\n[0]\n/dev/loopN on D/m type ext2 (ro,relatime)\n(loops)\n"},
        {"fstab entry with -a, already mounted is no failure",
         "echo \"$D/img $D/m ext2 defaults 0 0\" >fstab; mount --bind fstab /etc/fstab\n"
         "r mount -a; r mount -a; mount -t ext2; loops; umount -d m; loops\n",
         "[0]\n[0]\n/dev/loopN on D/m type ext2 (rw,relatime)\n1 /dev/loopN\n(loops)\n(loops)\n"},
        {"bind mount of an image is no loop", "touch f; r mount --bind img f; loops; cmp img f && echo same\n",
         "[0]\n(loops)\nsame\n"},
    };
    RUN_NS_CASES(cases, image_setup);
}

// Type probing reads /etc/filesystems, then /proc/filesystems; both are
// replaced inside the namespace (/etc by an empty tmpfs).
TEST(Mount, ProbeLists) {
    REQUIRE_LOOP();
    // The fs function takes the contents of the two lists in order. An empty first argument leaves
    // /etc/filesystems missing, so that only the /proc list is read. The texts serve as printf
    // formats, so the doubled backslashes in the rows reach printf as \n and \t.
    const char* setup =
        "mount -t tmpfs none /etc\n"
        "fs() { printf \"$1\" >\"$D/etcfs\"; printf \"$2\" >\"$D/procfs\"; mount --bind \"$D/procfs\" /proc/filesystems;"
        " [ -n \"$1\" ] && { touch /etc/filesystems; mount --bind \"$D/etcfs\" /etc/filesystems; }; }\n";
    // The ext4 driver can also mount an ext2 image, so the type shown tells which list entry was
    // used. In the first row ext4 can only come from the /etc list, after a comment, a star, an
    // empty line and leading blanks. In the second, ext4 would have won had its nodev line been
    // tried. With no type left to try the error is "No such device"; when types were tried and
    // refused it is "Invalid argument".
    const NsCase cases[] = {
        {"/etc/filesystems first", "fs '# local\\n*\\n\\n  ext4\\n' 'nodev\\text2\\n\\text2\\n'; r mount img m; mount | grep loop; umount -d m\n",
         "[0]\n/dev/loopN on D/m type ext4 (rw,relatime)\n"},
        {"nodev lines skipped", "fs '' 'nodev\\text4\\n\\text2\\n'; r mount img m; mount | grep loop; umount -d m\n",
         "[0]\n/dev/loopN on D/m type ext2 (rw,relatime)\n"},
        {"only nodev types", "fs '' 'nodev\\ttmpfs\\nnodev ext2\\n'; r mount img m; loops\n",
         "mount: mounting /dev/loopN on m failed: No such device\n[255]\n(loops)\n"},
        {"nothing fits", "fs 'xfs\\n' 'nodev\\ttmpfs\\n\\tsquashfs\\n'; r mount img m; loops\n",
         "mount: mounting /dev/loopN on m failed: Invalid argument\n[255]\n(loops)\n"},
    };
    // The image setup must come first: it makes the file system while the real /etc is still
    // visible, before the tmpfs covers it.
    RUN_NS_CASES(cases, (std::string(image_setup) + setup).c_str());
}
}  // namespace

namespace {
// A private /dev whose only loop device, /dev/loop/0, is one the test
// attached to an image whose path is longer than the 63 bytes a loop
// device keeps of it. Which devices hold the images is read from sysfs, as
// losetup would look for them under the private /dev.
const char busy_loop_setup[] =
    "P=\"$D/$(printf '%070d' 0)\"; mkdir \"$P\"; cp img \"$P/one\"; cp img \"$P/two\"\n"
    "L=$(losetup -f --show \"$P/one\") || exit 96\n"
    "set -- $(stat -c '%Hr %Lr' \"$(losetup -f)\") $(stat -c '%Hr %Lr' \"$L\"); FREE=\"$1 $2\"; shift 2\n"
    "mount -t tmpfs none /dev; mkdir /dev/loop; mknod /dev/loop/0 b \"$1\" \"$2\"\n"
    "holders() { for f in one two; do grep -lxF \"$P/$f\" /sys/block/loop*/loop/backing_file 2>/dev/null | grep -c .; done; }\n";

TEST(Mount, BusyLoopDevice) {
    REQUIRE_LOOP();
    // The holders command prints how many loop devices back the file one, then two, so "1" and "0"
    // mean that the attachment made by the setup is unchanged. That device was not set up by
    // mount, so even a failed mount must leave it alone. In the third row a free device comes
    // first by number, and the one already holding the file must still be chosen. The two image
    // paths differ only after their first 63 bytes, so matching the shortened name alone would
    // mount the wrong image. Failing to get a loop device ends with 2.
    const NsCase cases[] = {
        {"the same file counts as set up", "r mount -t ext2 \"$P/one\" m; mount -t ext2; umount m; holders\n",
         "[0]\n/dev/loop/0 on D/m type ext2 (rw,relatime)\n1\n0\n"},
        {"the same file, failed mount keeps the device", "r mount -t ext2 \"$P/one\" nothere; holders\n",
         "mount: mounting /dev/loop/0 on nothere failed: No such file or directory\n[255]\n1\n0\n"},
        {"a free device before the one holding the file",
         "mv /dev/loop/0 /dev/loop/1; mknod /dev/loop/0 b $FREE; r mount -t ext2 \"$P/one\" m; mount -t ext2; umount m; holders\n",
         "[0]\n/dev/loop/1 on D/m type ext2 (rw,relatime)\n1\n0\n"},
        {"another file with the same truncated name", "r mount -t ext2 \"$P/two\" m; mount | grep -c loop; holders\n",
         "mount: cannot setup loop device: No such file or directory\n[2]\n0\n1\n0\n"},
        {"no block device", "rm /dev/loop/0; touch /dev/loop/0; r mount -t ext2 img m; mount | grep -c loop\n",
         "mount: cannot setup loop device: No such file or directory\n[2]\n0\n"},
    };
    // The order matters here as well: the second text copies img, which the first one creates, and
    // runs losetup before it covers /dev.
    RUN_NS_CASES(cases, (std::string(image_setup) + busy_loop_setup).c_str());
}

TEST(Mount, NotRoot) {
    REQUIRE_MOUNT_NS();
    // The chmod lets the unprivileged user enter the scratch directory and look up a. The applet
    // is named by its full path because setpriv starts a program and cannot see the shell function
    // called mount. The two rows differ in wording because a propagation change reports the plain
    // system error for its mount point.
    const NsCase cases[] = {
        {"mount needs root", "chmod 755 .; mkdir a; r setpriv --reuid=65534 --regid=65534 --clear-groups \"$B/mount\" -t tmpfs kx a\n",
         "mount: permission denied. (are you root?)\n[1]\n"},
        {"propagation needs root", "chmod 755 .; mkdir a; mount -t tmpfs kx a; r setpriv --reuid=65534 --regid=65534 --clear-groups \"$B/mount\" -o private a\n",
         "mount: a: Operation not permitted\n[1]\n"},
    };
    RUN_NS_CASES(cases);
}
}  // namespace
