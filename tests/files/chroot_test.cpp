// Black-box tests of chroot, into a scratch tree that holds this build's
// binary and a shell together with the libraries they load.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "tests/files/fixture.h"

namespace {
// Copies a program and every library ldd names for it to the same paths
// under root.
void copy_with_libraries(const std::string& program, const std::string& as, const std::string& root) {
    std::vector<std::string> paths{program};
    RunResult ldd = run_program({"/usr/bin/ldd", program});
    std::istringstream lines(ldd.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        for (std::string w; words >> w;)
            if (w[0] == '/') paths.push_back(w);
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        std::string dst = root + (i ? paths[i] : as);
        RunResult r = run_program({"/bin/sh", "-c", "mkdir -p \"$(dirname \"$2\")\" && cp -L \"$1\" \"$2\"", "sh",
                                   paths[i], dst});
        ASSERT_EQ(r.status, 0) << r.err;
    }
}

TEST(Chroot, Cases) {
    REQUIRE_ROOT();
    REQUIRE_FEATURE(can_unshare({"--mount"}), "mount namespaces");
    ScratchDir d;
    std::string root = d.file("root");
    make_dir(root);
    copy_with_libraries(KX_BINARY, "/bin/kestrix", root);
    copy_with_libraries("/bin/dash", "/bin/sh", root);
    copy_with_libraries("/bin/echo", "/bin/echo", root);
    make_dir(root + "/inside");
    make_dir(root + "/proc");
    const std::string usage = usage_text("chroot", "NEWROOT [PROG [ARGS]]");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string input, out, err;
        int status;
    };
    const Case cases[] = {
        {"program with arguments", {root, "/bin/kestrix", "pwd"}, {}, "", "/\n", "", 0},
        {"program found along PATH", {root, "echo", "a", "b"}, {"PATH=/bin"}, "", "a b\n", "", 0},
        {"SHELL with -i", {root}, {"SHELL=/bin/echo"}, "", "-i\n", "", 0},
        {"/bin/sh when SHELL is unset", {root}, {}, "cd /inside; /bin/kestrix pwd\n", "/inside\n", "", 0},
        {"missing root", {d.file("nosuch")}, {}, "", "",
         "chroot: can't change root directory to " + d.file("nosuch") + ": No such file or directory\n", 1},
        {"missing program", {root, "/bin/nosuch"}, {}, "", "",
         "chroot: can't execute '/bin/nosuch': No such file or directory\n", 1},
        {"no operand", {}, {}, "", "", usage, 1},
    };
    run_cases(cases, [&](const Case& c) {
        RunOptions o;
        o.clear_env = true;  // SHELL only where a case sets it
        o.env = {"PATH=/bin"};
        o.env.insert(o.env.end(), c.env.begin(), c.env.end());
        o.input = c.input;
        // The new root gets its own /proc, in a mount namespace of the run's own.
        std::vector<std::string> argv{"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                      "/bin/mount -t proc proc \"$0/proc\" && exec \"$@\"", root,
                                      applet_path("chroot")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult r = run_program(argv, o);
        EXPECT_EQ(r.out, c.out);
        if (std::string(c.name) == "/bin/sh when SHELL is unset") {
            EXPECT_EQ(r.err.find("chroot"), std::string::npos) << r.err;  // the shell's prompts only
        } else {
            EXPECT_EQ(r.err, c.err);
        }
        EXPECT_EQ(r.status, c.status);
    });
}
}  // namespace
