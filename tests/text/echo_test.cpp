// Black-box tests of echo, and of its entry called in-process.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/harness.h"
#include "text/scripting.h"

namespace {
using namespace std::string_literals;

// Each row is one run of echo. The tables leave out the error text and the status because the
// lambdas that run them expect an empty standard error and status 0 for each row.
struct Case {
    const char* name;
    std::vector<std::string> args;
    // A std::string keeps its length, so the rows written with the s suffix can expect NUL bytes
    // in the output.
    std::string out;
};

TEST(Echo, WordsAndOptions) {
    // A word counts as options when all its letters are known ones: -nE is taken, while -nx is
    // printed as it stands. A later -E does not undo an earlier -e.
    const Case cases[] = {
        {"nothing", {}, "\n"},
        {"words", {"a", "b  c", "d"}, "a b  c d\n"},
        {"empty words", {"", "a", ""}, " a \n"},
        {"-n", {"-n", "a", "b"}, "a b"},
        {"-n alone", {"-n"}, ""},
        {"combined", {"-nE", "x"}, "x"},
        {"repeated options", {"-n", "-n", "-e", "x"}, "x"},
        {"-e then -E keeps escapes", {"-e", "-E", "a\\tb"}, "a\tb\n"},
        {"-E no escapes", {"-E", "a\\tb"}, "a\\tb\n"},
        {"no escapes by default", {"a\\tb\\c"}, "a\\tb\\c\n"},
        {"unknown option is a word", {"-x"}, "-x\n"},
        {"mixed letters is a word", {"-nx", "a"}, "-nx a\n"},
        {"lone dash is a word", {"-"}, "-\n"},
        {"-- is a word", {"--", "a"}, "-- a\n"},
        {"options end at first word", {"a", "-n"}, "a -n\n"},
        {"option after -- printed", {"-n", "--", "-n"}, "-- -n"},
        {"-n -e tab", {"-n", "-e", "a\\tb"}, "a\tb"},
    };
    run_cases(cases, [](const Case& c) { expect_result(run_applet("echo", c.args), c.out, "", 0); });
}

TEST(Echo, Escapes) {
    // For \0400 the digits 4 and 0 give 32, a blank; a further digit would make 256, so the last 0
    // is printed as text.
    const Case cases[] = {
        {"controls", {"-e", "\\a\\b\\f\\n\\r\\t\\v\\\\"}, "\a\b\f\n\r\t\v\\\n"},
        {"\\c stops", {"-e", "a\\cb", "c"}, "a"},
        {"\\c in a later word", {"-e", "a", "b\\cd"}, "a b"},
        {"\\0 and three digits", {"-e", "\\0101"}, "A\n"},
        {"\\0 alone", {"-e", "\\0 x"}, "\0 x\n"s},
        {"plain octal", {"-e", "\\101"}, "A\n"},
        {"octal limit", {"-e", "\\0400"}, " 0\n"},
        {"hex", {"-e", "\\x41\\q"}, "A\\q\n"},
        {"hex without digits", {"-e", "\\xg"}, "\\xg\n"},
        {"trailing backslash", {"-e", "a\\", "b"}, "a\\ b\n"},
        {"NUL in the middle", {"-e", "a\\0b"}, "a\0b\n"s},
        {"no newline after -n", {"-ne", "x\\n"}, "x\n"},
    };
    run_cases(cases, [](const Case& c) { expect_result(run_applet("echo", c.args), c.out, "", 0); });
}

TEST(Echo, ClosedAndFullOutput) {
    RunOptions o;
    o.close_stdout = true;
    RunResult r = run_applet("echo", {"x"}, o);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    // A failed write shows only in the status: the flush's failure value.
    std::string path = applet_path("echo");
    r = run_in_child([&]() -> int {
        // /dev/full opens normally and fails at the write, which is the case wanted here. The
        // codes 99 and 98 tell a failed setup or exec apart from the 255 expected below.
        int fd = open("/dev/full", O_WRONLY);
        if (fd < 0 || dup2(fd, 1) < 0) return 99;
        execl(path.c_str(), "echo", "x", (char*)nullptr);
        return 98;
    });
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 255);
}

// The vector is taken by value, so echo_main gets writable strings that live until it returns. The
// closing null pointer is not counted in argc.
int call_echo(std::vector<std::string> argv) {
    std::vector<char*> v;
    for (std::string& s : argv) v.push_back(s.data());
    v.push_back(nullptr);
    return echo_main((int)argv.size(), v.data());
}

// Options of one call must not carry over to the next.
TEST(Echo, RepeatedCallsInOneProcess) {
    RunResult r = run_in_child([] {
        // \c drops "lost" and the newline, so the next call's output follows directly after "b".
        int a = call_echo({"echo", "-n", "-e", "a\\tb\\c", "lost"});
        int b = call_echo({"echo", "c\\td"});
        int c = call_echo({"echo", "-e", "\\x41"});
        int d = call_echo({"echo"});
        // Joining the statuses with | makes one failing call enough to give a nonzero status.
        return a | b | c | d;
    });
    EXPECT_EQ(r.out, "a\tbc\\td\nA\n\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}
}  // namespace
