// Tests of dmesg: reading the real kernel log (never clearing it or changing
// the console level here), and its failures.
#include <gtest/gtest.h>
#include <sys/klog.h>

#include <fstream>

#include "tests/harness.h"

namespace {
TEST(Dmesg, ReadsTheLog) {
    REQUIRE_ROOT();
    char probe[16];
    // Action 3 reads the newest messages without clearing them, so the probe changes nothing; 16
    // bytes are enough to learn whether reading is allowed.
    REQUIRE_FEATURE(klogctl(3, probe, sizeof probe) >= 0, "the kernel log cannot be read here");
    // Action 10 returns the size of the kernel's log buffer, which bounds the output checked
    // below.
    int log_size = klogctl(10, nullptr, 0);
    RunResult all = run_applet("dmesg");
    ASSERT_EQ(all.err, "");
    ASSERT_EQ(all.status, 0);
    ASSERT_FALSE(all.out.empty());
    EXPECT_EQ(all.out[0], '<');  // the level prefixes stay
    EXPECT_EQ(all.out.back(), '\n');
    EXPECT_LE((int)all.out.size(), log_size + 1);

    // A small size still reads with the smallest buffer.
    RunResult small = run_applet("dmesg", {"-s", "100"});
    ASSERT_EQ(small.status, 0);
    EXPECT_EQ(small.out[0], '<');
    // The limit is 16384 bytes plus one, although only 100 were asked for.
    EXPECT_LE(small.out.size(), 16385u);
    // The kernel returns whole records, so a full buffer may come back somewhat short of 16384.
    // Logs between 15000 and 17000 bytes are left out of both size checks because either outcome
    // is possible there.
    if (all.out.size() > 17000) {
        EXPECT_GT(small.out.size(), 15000u);
    }
    if (all.out.size() < 15000) {
        EXPECT_GE(small.out.size(), all.out.size());
    }
    // Whole records: the small read is the end of the log.
    size_t record = small.out.find("\n<", small.out.size() / 2);
    if (record != std::string::npos) {
        // The log is read again because records may have arrived since the first run, and the
        // small read could contain them.
        EXPECT_NE(run_applet("dmesg").out.find(small.out.substr(record)), std::string::npos);
    }
}

TEST(Dmesg, Failures) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"size not a number", {"-s", "abc"}, "dmesg: invalid number 'abc'\n"},
        {"negative size", {"-s", "-1"}, "dmesg: invalid number '-1'\n"},
        {"level not a number", {"-n", "x"}, "dmesg: invalid number 'x'\n"},
        {"unknown option", {"-x"}, "dmesg: invalid option -- 'x'\n" + usage_text("dmesg", "[-c] [-n LEVEL] [-s SIZE]")},
    };
    // Each case fails on its arguments, so no root check is needed.
    run_cases(cases, [&](const Case& c) {
        RunResult r = run_applet("dmesg", c.args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
    });
}

TEST(Dmesg, RefusedRead) {
    REQUIRE_ROOT();
    std::ifstream f("/proc/sys/kernel/dmesg_restrict");
    int restrict_flag = 0;
    // If the file cannot be opened the flag stays 0, and the requirement below is not met.
    f >> restrict_flag;
    REQUIRE_FEATURE(restrict_flag == 1, "the kernel log is readable by every user here");
    REQUIRE_FEATURE(access("/usr/bin/setpriv", X_OK) == 0, "setpriv (util-linux) is missing");
    // Root is needed to switch to the unprivileged ids, and the switch drops the capability that
    // would allow the read.
    RunResult r = run_program(
        {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", std::string(KX_BIN_DIR) + "/dmesg"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "dmesg: klogctl: Operation not permitted\n");
    EXPECT_EQ(r.status, 1);
}
}  // namespace
