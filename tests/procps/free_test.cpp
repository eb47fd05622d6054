// Tests of free: its figures against the kernel's own, and its options.
#include <gtest/gtest.h>
#include <sys/sysinfo.h>

#include <regex>

#include "tests/harness.h"

namespace {
// Checks the table free prints against sysinfo and against itself. The totals must equal the
// kernel's figures, while used and free amounts change from moment to moment and are checked by
// sums within the one output. The second test expects the usage text and status 1 for operands
// that begin with a dash.
TEST(Free, Table) {
    struct sysinfo info;
    ASSERT_EQ(sysinfo(&info), 0);
    unsigned long unit = info.mem_unit ? info.mem_unit : 1;
    // Turns a count of units into KiB: 4096 units of one byte give 4, and so does one unit of 4096
    // bytes.
    auto kib = [&](unsigned long v) { return unit == 1 ? v >> 10 : v * (unit / 1024); };
    RunResult r = run_applet("free", {"ignored", "operands"});
    ASSERT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
    std::smatch m;
    const std::regex table(
        "              total         used         free       shared      buffers\n"
        "  Mem: {0,12}(\\d+) {0,12}(\\d+) {0,12}(\\d+) {0,12}(\\d+) {0,12}(\\d+)\n"
        " Swap: {0,12}(\\d+) {0,12}(\\d+) {0,12}(\\d+)\n"
        "Total: {0,12}(\\d+) {0,12}(\\d+) {0,12}(\\d+)\n");
    ASSERT_TRUE(std::regex_match(r.out, m, table)) << r.out;
    ASSERT_EQ(r.out.find("\n  Mem:"), 71u);  // fixed columns: 6 + 5 * 13 wide
    // Groups 1 to 5 are the Mem row, 6 to 8 the Swap row and 9 to 11 the Total row.
    auto n = [&](int i) { return std::stoul(m[i].str()); };
    EXPECT_EQ(n(1), kib(info.totalram));
    EXPECT_EQ(n(2), n(1) - n(3));  // buffers and cache are not subtracted
    EXPECT_EQ(n(6), kib(info.totalswap));
    EXPECT_EQ(n(7), n(6) - n(8));
    EXPECT_EQ(n(9), n(1) + n(6));
    EXPECT_EQ(n(10), n(9) - n(8) - n(3));
    EXPECT_EQ(n(11), n(8) + n(3));
}

TEST(Free, NoOptions) {
    for (const char* arg : {"-m", "-", "--"}) {
        RunResult r = run_applet("free", {"x", arg});
        EXPECT_EQ(r.out, "") << arg;
        EXPECT_EQ(r.err, usage_text("free", "")) << arg;
        EXPECT_EQ(r.status, 1) << arg;
    }
}
}  // namespace
