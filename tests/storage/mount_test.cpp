// Black-box tests of mount against the real kernel, each in a private mount
// namespace of its own.
#include <gtest/gtest.h>

#include "tests/harness.h"
#include "tests/storage/storage_ns.h"

namespace {
using namespace std::string_literals;

// A script and its exact transcript (D stands for the scratch directory).
struct NsCase {
    const char* name;
    const char* script;
    const char* transcript;
};

void run_ns_cases(const NsCase* begin, const NsCase* end, const char* setup = "") {
    for (const NsCase* c = begin; c != end; ++c) {
        ScratchDir dir;
        LoopGuard loops(dir.path);
        RunResult r = in_mount_ns(dir.path, std::string(setup) + c->script);
        EXPECT_EQ(r.out, c->transcript) << c->name;
        EXPECT_EQ(r.err, "") << c->name;
        EXPECT_EQ(r.status, 0) << c->name;
    }
}
#define RUN_NS_CASES(cases, ...) run_ns_cases(std::begin(cases), std::end(cases), ##__VA_ARGS__)

TEST(Mount, Usage) {
    RunResult r = run_applet("mount", {"a", "b", "c"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, usage_text("mount", "[flags] DEVICE NODE [-o OPT,OPT]"));
    EXPECT_EQ(r.status, 1);
}

TEST(Mount, Listing) {
    REQUIRE_MOUNT_NS();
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
        {"no /proc/mounts", "mount -t tmpfs none /proc; r mount\n", "mount: no /proc/mounts\n[1]\n"},
    };
    // The line counts of the second case depend on the machine: compare them
    // with each other instead.
    ScratchDir dir;
    RunResult count = in_mount_ns(dir.path, cases[1].script);
    auto nl = count.out.find('\n');
    ASSERT_NE(nl, std::string::npos);
    EXPECT_EQ(count.out.substr(0, nl + 1), count.out.substr(nl + 1));
    run_ns_cases(&cases[0], &cases[1]);
    run_ns_cases(&cases[2], &cases[3]);
}

TEST(Mount, OptionsFromTheCommandLine) {
    REQUIRE_MOUNT_NS();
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
    const char* setup =
        "mkdir a c; mount -t tmpfs kx a; mkdir a/s; mount -t tmpfs kxs a/s\n"
        "show() { grep \" $D/$1 \" /proc/self/mountinfo | sed 's/ - .*//; s/.*relatime *//; s/[0-9][0-9]*/N/g' | grep .; echo \"($1)\"; }\n";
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
