// The install script: every applet gets a relative link in its directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "tests/harness.h"

namespace {
// The script gets the binary, the name list, a destination root and a prefix, and the tree appears
// under the root and prefix joined together.
TEST(Install, LinksEveryAppletRelatively) {
    ScratchDir dest;
    std::string names = std::string(KX_BIN_DIR) + "/../gen/applet_names.txt";
    RunResult r = run_program({"/bin/sh", std::string(KX_SOURCE_DIR) + "/scripts/install.sh", KX_BINARY, names,
                               dest.path, "/opt/kx"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Targets climb one level per directory below the prefix: from usr/bin, ../../bin/kestrix
    // leads back to bin/kestrix under /opt/kx.
    const struct {
        const char *link, *target;
    } cases[] = {
        {"bin/sh", "kestrix"},          {"bin/ls", "kestrix"},          {"sbin/init", "../bin/kestrix"},
        {"sbin/ifconfig", "../bin/kestrix"}, {"usr/bin/[", "../../bin/kestrix"}, {"usr/sbin/chroot", "../../bin/kestrix"},
    };
    run_cases(cases, [&](const auto& c) {
        char buf[256];
        ssize_t n = readlink((dest.path + "/opt/kx/" + c.link).c_str(), buf, sizeof buf);
        // readlink returns -1 on failure and adds no closing NUL, so n must be checked first and
        // then used as the length.
        ASSERT_GT(n, 0) << c.link;
        EXPECT_EQ(std::string(buf, n), c.target) << c.link;
    });
    std::string name;
    int linked = 0;
    // The list is opened afresh for each directory, which makes 200 lookups with 50 hits expected.
    for (const char* dir : {"bin", "sbin", "usr/bin", "usr/sbin"})
        for (std::ifstream l(names); std::getline(l, name);) {
            struct stat st;
            if (!lstat((dest.path + "/opt/kx/" + dir + "/" + name).c_str(), &st)) ++linked;
        }
    EXPECT_EQ(linked, 50) << "each applet exactly once";
    RunOptions in;
    in.input = "x";
    // Running cat through its link shows that the link resolves inside the destination tree.
    RunResult run = run_program({dest.path + "/opt/kx/bin/cat"}, in);
    EXPECT_EQ(run.out, "x");
}
}  // namespace
