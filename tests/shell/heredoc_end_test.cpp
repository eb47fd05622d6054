// A here-document's end marker on the last line of the input, without a
// newline after it, still ends the body.
#include <gtest/gtest.h>

#include "tests/harness.h"

namespace {
TEST(ShellHeredocEnd, MarkerOnTheLastLine) {
    const struct {
        const char *script, *out;
    } cases[] = {
        {"cat <<E\nx\nE", "x\n"},
        {"cat <<END\nx\nEND", "x\n"},
        {"cat <<END\nx\nEN", "x\nEN"},
        {"cat <<-E\n\tx\n\tE", "x\n"},
        {"cat <<E\nx\nE\necho after", "x\nafter\n"},
        {"cat <<E\nE", ""},
    };
    for (const auto& c : cases) {
        RunOptions o;
        o.input = c.script;
        RunResult r = run_applet("sh", {}, o);
        EXPECT_EQ(r.out, c.out) << c.script;
        EXPECT_EQ(r.err, "") << c.script;
        EXPECT_EQ(r.status, 0) << c.script;
    }
}
}  // namespace
