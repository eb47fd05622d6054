// Tests of printf through its entry function, as the shell's builtin calls it.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/messages.h"
#include "tests/harness.h"
#include "text/scripting.h"

namespace {
// Takes the arguments by value because printf_main wants writable strings. The name sets the
// message prefix and, as the Usage test shows, the status of a usage error; argv[0] is always
// printf.
int call_entry(const char* name, std::vector<std::string> args) {
    prog_name = name;
    // Must come before the pointers are taken: inserting moves the strings, and short ones may
    // hold their text inside the object.
    args.insert(args.begin(), "printf");
    std::vector<char*> v;
    for (std::string& s : args) v.push_back(s.data());
    v.push_back(nullptr);
    return printf_main((int)args.size(), v.data());
}

// The call runs in a child, so its output can be captured and the changed prog_name and output
// state die with it.
RunResult call_printf(const std::vector<std::string>& args, const char* name = "printf") {
    return run_in_child([&] { return call_entry(name, args); });
}

// With limit, the child cannot write a file larger than a megabyte: a
// directive that goes wrong fails on its write instead of filling the disk.
void run_printf_cases(const std::vector<AppletCase>& cases, bool limit = false) {
    run_output_cases(cases, [&](const AppletCase& c) {
        auto limited = [&] {
            struct rlimit small = {1 << 20, 1 << 20};
            // By default SIGXFSZ would kill the child on an oversized write; ignored, the write
            // fails with EFBIG and printf can return a status.
            signal(SIGXFSZ, SIG_IGN);
            if (setrlimit(RLIMIT_FSIZE, &small)) return 99;
            return call_entry("printf", c.args);
        };
        return limit ? run_in_child(limited) : call_printf(c.args);
    });
}

using namespace std::string_literals;

// The format is run again while arguments remain, and a pass that runs short sees empty strings:
// a, b, c under %s-%s print a-b and then c-. A format that uses no argument is printed once, since
// repeating it would not use any up. Only the first -- is skipped.
TEST(Printf, FormatReuseAndArguments) {
    run_printf_cases({
        {"plain text", {"hello\n"}, "hello\n", "", 0},
        {"reused with missing empty", {"%s-%s\n", "a", "b", "c"}, "a-b\nc-\n", "", 0},
        {"no directive printed once", {"x\n", "a", "b"}, "x\n", "", 0},
        {"one per pass", {"<%s>", "a", "b", "c"}, "<a><b><c>", "", 0},
        {"missing string empty", {"[%s]\n"}, "[]\n", "", 0},
        {"empty format", {""}, "", "", 0},
        {"-- skipped", {"--", "%s\n", "x"}, "x\n", "", 0},
        {"only first -- skipped", {"--", "--"}, "--", "", 0},
        {"-- as argument", {"%s\n", "--"}, "--\n", "", 0},
        {"%% consumes nothing", {"%%\n", "a"}, "%\n", "", 0},
        {"%b without argument", {"%b|\n"}, "|\n", "", 0},
        {"%b reused", {"%b\n", "a\\tb", "c"}, "a\tb\nc\n", "", 0},
    });
}

// Integers follow C prefixes: 0x1f is 31 and 010 is 8. A leading quote gives the next byte's
// value, unsigned, so byte e9 is 233. Negative input to an unsigned conversion wraps: -1 becomes 2
// to the 64th less 1. %c is not numeric, so 'x prints the quote itself.
TEST(Printf, Conversions) {
    // Expected strings with \0 carry the s suffix; a plain literal would end at the NUL and lose
    // the bar after it.
    run_printf_cases({
        {"%d bases", {"%d\n", "0x1f", "010", "'A"}, "31\n8\n65\n", "", 0},
        {"%d negative", {"%d\n", "-42"}, "-42\n", "", 0},
        {"%i negative hex", {"%i\n", "-0x10"}, "-16\n", "", 0},
        {"%d 64 bits", {"%d\n", "9223372036854775807"}, "9223372036854775807\n", "", 0},
        {"%d smallest", {"%d\n", "-9223372036854775808"}, "-9223372036854775808\n", "", 0},
        {"%d double quote", {"%d\n", "\"a"}, "97\n", "", 0},
        {"%d lone quote", {"%d\n", "'"}, "0\n", "", 0},
        {"%d high byte", {"%d\n", "'\xe9"}, "233\n", "", 0},
        {"%u", {"%u\n", "42"}, "42\n", "", 0},
        {"%u of -1 wraps", {"%u\n", "-1"}, "18446744073709551615\n", "", 0},
        {"%u largest", {"%u\n", "18446744073709551615"}, "18446744073709551615\n", "", 0},
        {"%o", {"%o\n", "8"}, "10\n", "", 0},
        {"%x", {"%x\n", "255"}, "ff\n", "", 0},
        {"%X", {"%X\n", "255"}, "FF\n", "", 0},
        {"%x of -1", {"%x\n", "-1"}, "ffffffffffffffff\n", "", 0},
        {"%#x", {"%#x\n", "255"}, "0xff\n", "", 0},
        {"%#o", {"%#o\n", "8"}, "010\n", "", 0},
        {"%x quote", {"%x\n", "'A"}, "41\n", "", 0},
        {"%f", {"%f\n", "1.5"}, "1.500000\n", "", 0},
        {"%e", {"%e\n", "1234.5"}, "1.234500e+03\n", "", 0},
        {"%E", {"%E\n", "1234.5"}, "1.234500E+03\n", "", 0},
        {"%g", {"%g\n", "0.0001"}, "0.0001\n", "", 0},
        {"%G", {"%G\n", "1e-10"}, "1E-10\n", "", 0},
        {"%f quote", {"%.1f\n", "'A"}, "65.0\n", "", 0},
        {"%f missing is zero", {"%.1f\n"}, "0.0\n", "", 0},
        {"%c first byte", {"%c\n", "ABC"}, "A\n", "", 0},
        {"%c empty is NUL", {"%c|", ""}, "\0|"s, "", 0},
        {"%c missing is NUL", {"%c|"}, "\0|"s, "", 0},
        {"%c is no number", {"%c\n", "'x"}, "'\n", "", 0},
        {"%s", {"%s\n", "text"}, "text\n", "", 0},
        {"%s keeps backslashes", {"%s\n", "a\\tb"}, "a\\tb\n", "", 0},
        {"%b decodes", {"%b\n", "a\\tb"}, "a\tb\n", "", 0},
        {"%b octal and hex", {"%b\n", "\\101\\x42"}, "AB\n", "", 0},
    });
}

// A star takes its value from the arguments, ahead of the value it formats. A negative width means
// left-justified, so -4 with 1 prints the 1 and three blanks. A bad star counts as 0 and is
// reported, yet the status stays 0, unlike a bad number for %d. Length modifiers are dropped and
// values stay 64 bits wide: as a 16-bit short 70000 would come out as 4464.
TEST(Printf, FlagsWidthPrecision) {
    run_printf_cases({
        {"mixed", {"%5.2f|%-4s|%04x\n", "3.14159", "ab", "255"}, " 3.14|ab  |00ff\n", "", 0},
        {"width", {"%5s|\n", "ab"}, "   ab|\n", "", 0},
        {"left", {"%-5d|\n", "42"}, "42   |\n", "", 0},
        {"plus", {"%+d\n", "5"}, "+5\n", "", 0},
        {"space", {"% d\n", "5"}, " 5\n", "", 0},
        {"zero pad", {"%05d\n", "-42"}, "-0042\n", "", 0},
        {"string precision", {"%.2s|\n", "abcdef"}, "ab|\n", "", 0},
        {"empty precision", {"%.s|\n", "abc"}, "|\n", "", 0},
        {"integer precision", {"%.3d\n", "7"}, "007\n", "", 0},
        {"star width", {"%*d|\n", "5", "42"}, "   42|\n", "", 0},
        {"star with flag", {"%-*d|\n", "5", "42"}, "42   |\n", "", 0},
        {"negative star width", {"%*d|\n", "-4", "1"}, "1   |\n", "", 0},
        {"star precision", {"%.*f\n", "2", "3.14159"}, "3.14\n", "", 0},
        {"both stars", {"%*.*f|\n", "8", "3", "3.14159"}, "   3.142|\n", "", 0},
        {"star for %c", {"%*c|\n", "3", "A"}, "  A|\n", "", 0},
        {"star for %s", {"%*s|\n", "4", "x"}, "   x|\n", "", 0},
        {"star for %x", {"%*x|\n", "4", "255"}, "  ff|\n", "", 0},
        {"star without arguments", {"%*s|\n"}, "|\n", "", 0},
        {"bad star is zero, status kept", {"%*d|\n", "x", "7"}, "7|\n", "printf: x: invalid number\n", 0},
        {"bad star precision", {"%.*s|\n", "2z", "abc"}, "|\n", "printf: 2z: invalid number\n", 0},
        {"length modifiers dropped", {"%ld %lld %hd %hhd %zu %Lf\n", "1", "2", "3", "4", "5", "6"},
         "1 2 3 4 5 6.000000\n", "", 0},
        {"64 bits through %hd", {"%hd\n", "70000"}, "70000\n", "", 0},
    });
}

// The C++ strings double each backslash, so printf itself decodes the escapes. Octal stops after
// three digits or before the value leaves a byte: \400 would be 256, so \40 gives a blank and the
// 0 is plain text. \c ends all output, later passes included, but keeps a status of 1 from an
// earlier bad number.
TEST(Printf, Escapes) {
    run_printf_cases({
        {"controls", {"\\a\\b\\f\\n\\r\\t\\v\\\\"}, "\a\b\f\n\r\t\v\\", "", 0},
        {"octal", {"\\101\\60"}, "A0", "", 0},
        {"octal of three digits at most", {"\\1014"}, "A4", "", 0},
        {"octal byte limit", {"\\400"}, " 0", "", 0},
        {"octal zero", {"a\\0b"}, "a\0b"s, "", 0},
        {"hex", {"\\x41\\x4a\\x4A"}, "AJJ", "", 0},
        {"hex of two digits at most", {"\\x414"}, "A4", "", 0},
        {"hex without digits", {"\\xZ"}, "\\xZ", "", 0},
        {"unknown escape", {"\\q"}, "\\q", "", 0},
        {"trailing backslash", {"a\\"}, "a\\", "", 0},
        {"\\c stops", {"a\\cb"}, "a", "", 0},
        {"\\c stops the repeat", {"%s\\c\n", "a", "b"}, "a", "", 0},
        {"\\c keeps a failed status", {"%d\\cx", "z"}, "0", "printf: z: invalid number\n", 1},
    });
}

// A bad number is reported and printed as 0, and the run goes on to end with status 1; the whole
// argument must parse, so a blank or a plus sign spoils it. An invalid directive stops everything
// but keeps earlier output, and its message quotes the format from the percent sign to the end.
TEST(Printf, Errors) {
    // A missing argument is an error for %d but, as Conversions shows, a quiet zero for %f.
    run_printf_cases({
        {"trailing text", {"%d\n", "12abc"}, "0\n", "printf: 12abc: invalid number\n", 1},
        {"missing number", {"%d\n"}, "0\n", "printf: : invalid number\n", 1},
        {"plus sign", {"%d\n", "+5"}, "0\n", "printf: +5: invalid number\n", 1},
        {"leading blank", {"%d\n", " 5"}, "0\n", "printf:  5: invalid number\n", 1},
        {"trailing blank", {"%d\n", "5 "}, "0\n", "printf: 5 : invalid number\n", 1},
        {"beyond 64 bits", {"%d\n", "9223372036854775808"}, "0\n", "printf: 9223372036854775808: invalid number\n", 1},
        {"bad octal", {"%d\n", "09"}, "0\n", "printf: 09: invalid number\n", 1},
        {"unsigned garbage", {"%u\n", "abc"}, "0\n", "printf: abc: invalid number\n", 1},
        {"unsigned beyond 64 bits", {"%x\n", "18446744073709551616"}, "0\n",
         "printf: 18446744073709551616: invalid number\n", 1},
        {"float garbage", {"%f\n", "abc"}, "0.000000\n", "printf: abc: invalid number\n", 1},
        {"float trailing", {"%f\n", "1.5x"}, "0.000000\n", "printf: 1.5x: invalid number\n", 1},
        {"go on after bad number", {"%d %d\n", "x", "5"}, "0 5\n", "printf: x: invalid number\n", 1},
        {"each bad number reported", {"%d\n", "a", "b"}, "0\n0\n",
         "printf: a: invalid number\nprintf: b: invalid number\n", 1},
        {"two flags", {"%+-5d", "1"}, "", "printf: %+-5d: invalid format\n", 1},
        {"lone percent", {"%"}, "", "printf: %: invalid format\n", 1},
        {"percent at end", {"ab%"}, "ab", "printf: %: invalid format\n", 1},
        {"unknown conversion with rest", {"%d%q\nz", "1", "2"}, "1", "printf: %q\nz: invalid format\n", 1},
        {"width on %b", {"%5b", "x"}, "", "printf: %5b: invalid format\n", 1},
        {"width on %%", {"%5%"}, "", "printf: %5%: invalid format\n", 1},
        {"modifier without conversion", {"%l"}, "", "printf: %l: invalid format\n", 1},
        {"invalid format stops the repeat", {"%s%y", "a", "b"}, "a", "printf: %y: invalid format\n", 1},
    });
}

// A width or precision the C library cannot produce (beyond an int) would
// print nothing for the directive and pass for success; it is reported as a
// format that cannot be done and stops printing.
TEST(Printf, WidthOrPrecisionOutOfReach) {
    // 2147483648 is one more than an int holds. As a star width, -2147483648 asks for left
    // justification in 2147483648 columns, which does not fit either; as a precision the same
    // number just means none. In the row with leading zeros the first zero is the flag and the
    // others lead the width 5, giving 00001.
    run_printf_cases({
        {"width", {"a%99999999999d|%s\n", "1", "x"}, "a", "printf: %99999999999d|%s\n: invalid format\n", 1},
        {"precision", {"%.99999999999d", "1"}, "", "printf: %.99999999999d: invalid format\n", 1},
        {"one above the largest", {"%2147483648s", "x"}, "", "printf: %2147483648s: invalid format\n", 1},
        {"with a flag", {"%-99999999999999999999999s", "x"}, "",
         "printf: %-99999999999999999999999s: invalid format\n", 1},
        {"float precision", {"%.4294967296f", "1"}, "", "printf: %.4294967296f: invalid format\n", 1},
        {"after earlier output", {"%s %99999999999s", "a", "b"}, "a ", "printf: %99999999999s: invalid format\n", 1},
        {"stops the repeat", {"%s%3000000000d", "a", "1", "b", "2"}, "a", "printf: %3000000000d: invalid format\n", 1},
        {"star width of the smallest int", {"%*d|", "-2147483648", "1"}, "", "printf: %*d|: invalid format\n", 1},
        // In reach: zeros in front do not make it larger, nor do large
        // precisions from an argument (a negative one is no precision).
        {"leading zeros", {"%0000000000000000005d|", "1"}, "00001|", "", 0},
        {"negative star precision", {"%.*d|", "-2147483648", "7"}, "7|", "", 0},
    }, true);
}

// Under a shell's name a missing format gives status 2, under printf's own name status 1. A lone
// -- counts as no format.
TEST(Printf, Usage) {
    RunResult r = call_printf({}, "sh");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "sh: usage: printf FORMAT [ARGUMENT...]\n");
    EXPECT_EQ(r.status, 2);
    r = call_printf({"--"}, "ash");
    EXPECT_EQ(r.err, "ash: usage: printf FORMAT [ARGUMENT...]\n");
    EXPECT_EQ(r.status, 2);
    // Under its own name it fails as a command-line error, and still returns.
    r = run_in_child([] {
        int status = call_entry("printf", {});
        // The second call proves that the first returned instead of ending the process; the
        // child's 0 needs both to behave.
        return status == 1 && call_entry("printf", {"ok\n"}) == 0 ? 0 : 1;
    });
    EXPECT_EQ(r.out, "ok\n");
    EXPECT_EQ(r.err, "printf: usage: printf FORMAT [ARGUMENT...]\n");
    EXPECT_EQ(r.status, 0);
}

TEST(Printf, ClosedAndFullOutput) {
    RunResult r = run_in_child([] {
        close(1);
        // The x would normally be reported as a bad number; the empty standard error expected
        // below means the call gives up without that message.
        return call_entry("printf", {"%d\n", "x"});
    });
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    r = run_in_child([] {
        // /dev/full opens normally and fails each write with ENOSPC; printf is expected to give
        // status 1 and no message.
        int fd = open("/dev/full", O_WRONLY);
        if (fd < 0 || dup2(fd, 1) < 0) return 99;
        return call_entry("printf", {"%s\n", "x"});
    });
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
}

// The builtin runs many times in one shell: a failed call must not leak its
// status, arguments or output into the next one.
TEST(Printf, RepeatedCallsInOneProcess) {
    RunResult r = run_in_child([] {
        int a = call_entry("printf", {"%d|%s\n", "x", "one", "2"});
        int b = call_entry("printf", {"%s\n", "next"});
        int c = call_entry("printf", {"%q"});
        int d = call_entry("printf", {"<%*d>\n", "3", "7"});
        // Stops without a newline, so its a runs into the next call's output as aafter; had the
        // stop lasted, after would be missing.
        int e = call_entry("printf", {"a\\cb"});
        int f = call_entry("printf", {"%s\n", "after"});
        return a == 1 && b == 0 && c == 1 && d == 0 && e == 0 && f == 0 ? 0 : 1;
    });
    EXPECT_EQ(r.out, "0|one\n2|\nnext\n<  7>\naafter\n");
    EXPECT_EQ(r.err, "printf: x: invalid number\nprintf: %q: invalid format\n");
    EXPECT_EQ(r.status, 0);
}
}  // namespace
