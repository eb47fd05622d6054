// Black-box tests of sleep.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "tests/harness.h"

namespace {
TEST(Sleep, Operands) {
    const std::string usage = usage_text("sleep", "N");
    // No suffix, sign or fraction is taken, and an operand after the first is ignored, or the
    // second row would take 100 seconds. 4294967296 is 2 to the 32nd, one too many.
    const StatusCase cases[] = {
        {"zero", {"0"}, "", 0},
        {"only the first counts", {"0", "100"}, "", 0},
        {"no operand", {}, usage, 1},
        {"suffix", {"1m"}, "sleep: invalid number '1m'\n", 1},
        {"negative", {"-1"}, "sleep: invalid number '-1'\n", 1},
        {"plus", {"+1"}, "sleep: invalid number '+1'\n", 1},
        {"fraction", {"0.5"}, "sleep: invalid number '0.5'\n", 1},
        {"empty", {""}, "sleep: invalid number ''\n", 1},
        {"beyond 32 bits", {"4294967296"}, "sleep: invalid number '4294967296'\n", 1},
    };
    run_status_cases("sleep", cases);
}

TEST(Sleep, Waits) {
    // steady_clock is not moved by changes to the system time.
    auto start = std::chrono::steady_clock::now();
    RunResult r = run_applet("sleep", {"2"});
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_GE(secs, 2.0);
    // Two seconds of slack allow for starting the process on a loaded machine.
    EXPECT_LT(secs, 4.0);
}

TEST(Sleep, LargestCountIsAccepted) {
    RunOptions opts;
    // A rejected count would exit well within this second.
    opts.timeout_secs = 1;
    RunResult r = run_applet("sleep", {"4294967295"}, opts);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 128 + SIGKILL);  // still waiting when the harness ended it
}
}  // namespace
