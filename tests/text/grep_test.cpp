// Black-box tests of grep.
#include <gtest/gtest.h>
#include <regex.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "tests/harness.h"

namespace {
// Directory entries come in no fixed order, so the output of recursive runs is sorted before it is
// compared. Repeated lines are kept, but each line gets a newline, so a missing last one would go
// unnoticed.
std::string sorted_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

const std::string usage = usage_text("grep", "[-HhrilLnqvsoeF] PATTERN [FILE]...");
// The words overlap so that short patterns pick a known part: "an" is only in banana, "ap" is in
// apple and apricot.
const std::string fruit = "apple\nbanana\ncherry\napricot\n";

TEST(Grep, SelectionAndStatus) {
    // A row holds the name, arguments, standard input, output, error text and status. Status 0
    // means that a line was selected, so -v on empty input still gives 1: there is no line to
    // select. With several patterns -v keeps the lines that match none of them. A last line
    // without a newline is printed with one.
    const AppletCase cases[] = {
        {"match", {"an"}, fruit, "banana\n", "", 0},
        {"several lines", {"ap"}, fruit, "apple\napricot\n", "", 0},
        {"no match", {"kiwi"}, fruit, "", "", 1},
        {"empty input", {"a"}, "", "", "", 1},
        {"empty input, -v", {"-v", "a"}, "", "", "", 1},
        {"last line without newline", {"b"}, "a\nab", "ab\n", "", 0},
        {"empty line matched by empty pattern", {""}, "a\n\nb", "a\n\nb\n", "", 0},
        {"-v", {"-v", "an"}, fruit, "apple\ncherry\napricot\n", "", 0},
        {"-v selects nothing", {"-v", "a"}, "a\nba\n", "", "", 1},
        {"-v with two patterns", {"-v", "-e", "a", "-e", "b"}, "a\nb\nc\nab\nd\n", "c\nd\n", "", 0},
        {"two -e patterns", {"-e", "ch", "-e", "ban"}, fruit, "banana\ncherry\n", "", 0},
        {"-e pattern starting with dash", {"-e", "-x"}, "a-x\nb\n", "a-x\n", "", 0},
        {"-e leaves first operand a file", {"-e", "a", "-"}, "a\nb\n", "a\n", "", 0},
        {"-a and -I accepted", {"-a", "-I", "na"}, fruit, "banana\n", "", 0},
        {"no pattern", {}, "", "", usage, 1},
        {"bad option", {"-X", "a"}, "", "", "grep: invalid option -- 'X'\n" + usage, 1},
    };
    run_applet_cases("grep", cases);
}

// Besides the syntax, the rows pin down when a pattern is compiled: at its first use on a line. A
// bad one is therefore not reported if there is no input, or if an earlier pattern already selects
// each line. In "bad regex after earlier output" the line "a" is printed by the first pattern, and
// only "x" gets as far as the bad one, which ends the run with status 2.
TEST(Grep, BasicRegularExpressions) {
    // The explicit length of 14 keeps the NUL and what follows it in the string. That input has
    // the lines xa, bx, a, b and axb, so the only match has number 5, and a match across "a" and
    // "b" would show up as an extra line.
    const AppletCase cases[] = {
        {"dot", {"a.c"}, "abc\nac\naXc\n", "abc\naXc\n", "", 0},
        {"dot does not cross a line end", {"-n", "a.b"}, std::string("xa\nbx\na\0b\naxb\n", 14), "5:axb\n", "", 0},
        {"bracket does not cross a line end", {"-c", "a[^x]b"}, "a\nb\n", "0\n", "", 1},
        {"anchors", {"^a.*t$"}, fruit, "apricot\n", "", 0},
        {"caret inside is ordinary", {"a^b"}, "a^b\nab\n", "a^b\n", "", 0},
        {"star repeats", {"ab*c"}, "ac\nabbc\nadc\n", "ac\nabbc\n", "", 0},
        {"leading star is ordinary", {"*a"}, "*a\na\n", "*a\n", "", 0},
        {"star after leading anchor is ordinary", {"^*a"}, "*a\na\nb*a\n", "*a\n", "", 0},
        {"interval", {"x\\{2\\}y"}, "xy\nxxy\n", "xxy\n", "", 0},
        {"interval of zero drops the letter", {"ab\\{0\\}c"}, "ac\nabc\n", "ac\n", "", 0},
        {"group and back reference", {"\\(ab\\)\\1"}, "abab\nab\n", "abab\n", "", 0},
        {"starred group", {"x\\(ab\\)*y"}, "xy\nxababy\nxay\n", "xy\nxababy\n", "", 0},
        {"alternation", {"cat\\|dog"}, "a cat\na dog\nan owl\n", "a cat\na dog\n", "", 0},
        {"optional", {"colou\\?r"}, "color\ncolour\ncolouur\n", "color\ncolour\n", "", 0},
        {"one or more", {"ab\\+c"}, "ac\nabc\nabbc\n", "abc\nabbc\n", "", 0},
        {"bracket", {"[0-9]x"}, "a1x\nax\n", "a1x\n", "", 0},
        {"bracket with ] first", {"[]a]b"}, "]b\nab\ncb\n", "]b\nab\n", "", 0},
        {"bracket class", {"a[[:digit:]]b"}, "a5b\naxb\n", "a5b\n", "", 0},
        {"negated bracket", {"a[^x]b"}, "axb\naqb\n", "aqb\n", "", 0},
        {"escaped dot", {"a\\.c"}, "abc\na.c\n", "a.c\n", "", 0},
        {"escaped star", {"a\\*"}, "a\na*\n", "a*\n", "", 0},
        {"plus and bar are ordinary", {"a+b|c"}, "ab\na+b|c\n", "a+b|c\n", "", 0},
        {"word boundary", {"\\<or"}, "for\nor else\n", "or else\n", "", 0},
        {"literal found but no match", {"err.r [0-9]"}, "error x\nerrors 5\nan error 5\nerr.r 7\n",
         "an error 5\nerr.r 7\n", "", 0},
        {"literal in a group is not required", {"a\\(bc\\)*d"}, "ad\nabcd\nbcd\n", "ad\nabcd\n", "", 0},
        {"bad regex", {"a\\("}, "a\n", "", "grep: bad regex 'a\\(': Unmatched ( or \\(\n", 2},
        {"bad regex on a line without its text", {"a\\("}, "x\n", "", "grep: bad regex 'a\\(': Unmatched ( or \\(\n",
         2},
        {"bad regex, nothing to read", {"a\\("}, "", "", "", 1},
        {"bad regex after earlier output", {"-e", "a", "-e", "b\\("}, "a\nx\n", "a\n",
         "grep: bad regex 'b\\(': Unmatched ( or \\(\n", 2},
        {"bad later regex never tried", {"-e", "a", "-e", "b\\("}, "a\n", "a\n", "", 0},
        {"bad first regex while a later string hits", {"-e", "x\\(", "-e", "a"}, "a\n", "",
         "grep: bad regex 'x\\(': Unmatched ( or \\(\n", 2},
        {"bad regex with -c", {"-c", "a\\("}, "a\n", "", "grep: bad regex 'a\\(': Unmatched ( or \\(\n", 2},
        {"bad regex with -o", {"-o", "a\\("}, "a\n", "", "grep: bad regex 'a\\(': Unmatched ( or \\(\n", 2},
        {"bad regex with -q", {"-q", "a\\("}, "a\n", "", "grep: bad regex 'a\\(': Unmatched ( or \\(\n", 2},
        {"bad regex with -v", {"-v", "-e", "a", "-e", "b\\("}, "a\n", "", "grep: bad regex 'b\\(': Unmatched ( or \\(\n",
         2},
        {"-i", {"-i", "ApP"}, fruit, "apple\n", "", 0},
        {"-i with bracket", {"-i", "[A]N"}, fruit, "banana\n", "", 0},
        {"-i and -v", {"-i", "-v", "A"}, "a\nB\n", "B\n", "", 0},
    };
    run_applet_cases("grep", cases);
}

TEST(Grep, FixedStrings) {
    // With -F the pattern is compared byte for byte and -i has no effect, so "ABC" does not select
    // "abc". The empty string is in each line, even an empty one.
    const AppletCase cases[] = {
        {"dot is a dot", {"-F", "a.c"}, "abc\na.c\n", "a.c\n", "", 0},
        {"brackets and stars", {"-F", "[*]"}, "x[*]y\n*\n", "x[*]y\n", "", 0},
        {"ignores -i", {"-F", "-i", "ABC"}, "abc\nABC\n", "ABC\n", "", 0},
        {"-Fi does not select lower case", {"-Fi", "ABC"}, "abc\n", "", "", 1},
        {"empty string matches every line", {"-F", ""}, "a\n\n", "a\n\n", "", 0},
        {"several strings", {"-F", "-e", "x.", "-e", "y*"}, "x.\nxy\ny*\n", "x.\ny*\n", "", 0},
        {"-v", {"-F", "-v", "."}, "a.b\nab\n", "ab\n", "", 0},
        {"backslash", {"-F", "a\\b"}, "a\\b\nab\n", "a\\b\n", "", 0},
    };
    run_applet_cases("grep", cases);
}

TEST(Grep, Prefixes) {
    // The expected lines contain the paths of the scratch files, so the table can be built only
    // after the directory exists.
    ScratchDir d;
    d.write("a", "one\ntwo\nthree\n");
    d.write("b", "four\ntwo two\n");
    std::string a = d.file("a"), b = d.file("b");
    // Names are shown by default when there is more than one input, and standard input counts as
    // one of them. Of -h and -H the later one wins, whatever the number of inputs.
    const AppletCase cases[] = {
        {"-n", {"-n", "t"}, "one\ntwo\nthree\n", "2:two\n3:three\n", "", 0},
        {"one file, no name", {"two", a}, "", "two\n", "", 0},
        {"two files, names", {"two", a, b}, "", a + ":two\n" + b + ":two two\n", "", 0},
        {"names and numbers", {"-n", "two", a, b}, "", a + ":2:two\n" + b + ":2:two two\n", "", 0},
        {"-H on one file", {"-H", "one", a}, "", a + ":one\n", "", 0},
        {"-H on standard input", {"-H", "x"}, "x\n", "(standard input):x\n", "", 0},
        {"-h on two files", {"-h", "two", a, b}, "", "two\ntwo two\n", "", 0},
        {"-h then -H shows names", {"-h", "-H", "one", a}, "", a + ":one\n", "", 0},
        {"-H then -h hides names", {"-H", "-h", "one", a, b}, "", "one\n", "", 0},
        {"dash and file", {"x", "-", a}, "x\n", "(standard input):x\n", "", 0},
    };
    run_applet_cases("grep", cases);
}

TEST(Grep, CountAndNames) {
    ScratchDir d;
    d.write("a", "x\ny\nx\n");
    d.write("b", "y\n");
    d.write("c", "xx\n");
    std::string a = d.file("a"), b = d.file("b"), c = d.file("c");
    // -c prints a line for each input, zero counts included, and the status is 0 if any of the
    // inputs has a selected line. With -l -v a file is named when some line lacks the pattern: the
    // first file has "y", while the only line of the third is "xx". Both -c and -l override -n.
    const AppletCase cases[] = {
        {"-c one input", {"-c", "x", a}, "", "2\n", "", 0},
        {"-c no match", {"-c", "z", a}, "", "0\n", "", 1},
        {"-c per input", {"-c", "x", a, b, c}, "", a + ":2\n" + b + ":0\n" + c + ":1\n", "", 0},
        {"-c clears -n", {"-n", "-c", "x", a}, "", "2\n", "", 0},
        {"-c -v", {"-c", "-v", "x"}, "x\ny\nz\n", "2\n", "", 0},
        {"-c -h", {"-c", "-h", "x", a, c}, "", "2\n1\n", "", 0},
        {"-l", {"-l", "x", a, b, c}, "", a + "\n" + c + "\n", "", 0},
        {"-l clears -n", {"-l", "-n", "x", a}, "", a + "\n", "", 0},
        {"-l standard input", {"-l", "x"}, "x\n", "(standard input)\n", "", 0},
        {"-l none", {"-l", "z", a, b}, "", "", "", 1},
        // The status tells about selected lines, not about names printed.
        {"-L", {"-L", "x", a, b, c}, "", b + "\n", "", 0},
        {"-L all match", {"-L", "y", a, b}, "", "", "", 0},
        {"-L none match", {"-L", "z", a, b}, "", a + "\n" + b + "\n", "", 1},
        {"-l -v", {"-l", "-v", "x", a, c}, "", a + "\n", "", 0},
    };
    run_applet_cases("grep", cases);
}

TEST(Grep, QuietAndSilent) {
    ScratchDir d;
    d.write("a", "x\n");
    std::string a = d.file("a"), none = d.file("none");
    // An input that cannot be read gives status 2 even when another input matches. With -q a match
    // wins instead: the run ends there with 0, so a missing input after it is not even reported,
    // while one before it has already had its message. -s hides the message but does not change
    // the status.
    const AppletCase cases[] = {
        {"-q match", {"-q", "x"}, "x\n", "", "", 0},
        {"-q no match", {"-q", "y"}, "x\n", "", "", 1},
        {"-q clears -n", {"-q", "-n", "x"}, "x\n", "", "", 0},
        {"-q stops before a missing input", {"-q", "x", a, none}, "", "", "", 0},
        {"-q after a missing input", {"-q", "x", none, a}, "", "", "grep: " + none + ": No such file or directory\n", 0},
        {"missing input", {"x", none}, "", "", "grep: " + none + ": No such file or directory\n", 2},
        {"missing input beats a match", {"x", a, none}, "", a + ":x\n", "grep: " + none + ": No such file or directory\n",
         2},
        {"-s hides the message", {"-s", "x", none, a}, "", a + ":x\n", "", 2},
        {"-q -s missing only", {"-q", "-s", "x", none}, "", "", "", 2},
        {"directory without -r", {"x", d.path}, "", "", "grep: " + d.path + ": Is a directory\n", 2},
    };
    run_applet_cases("grep", cases);
}

TEST(Grep, QuietExitsAtFirstMatch) {
    // The writer never stops: only an early exit ends this.
    RunResult r = run_program({"/bin/sh", "-c", "yes | " + applet_path("grep") + " -q y; echo $?"});
    // The status of a pipeline is that of its last command, so the number printed by the shell is
    // grep's own. The status checked next is merely that of the shell's echo.
    EXPECT_EQ(r.out, "0\n");
    EXPECT_EQ(r.status, 0);
}

TEST(Grep, ReadErrorIsReported) {
    // The shell can open a directory for reading, so the redirection succeeds and the error comes
    // from the first read inside grep. This reaches a different path than a file that cannot be
    // opened.
    RunResult r = run_program({"/bin/sh", "-c", applet_path("grep") + " x < /"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "grep: (standard input): Is a directory\n");
    EXPECT_EQ(r.status, 2);
    // As with a missing file, -s takes away the message and leaves status 2.
    r = run_program({"/bin/sh", "-c", applet_path("grep") + " -s x < /"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 2);
}

TEST(Grep, MaxCount) {
    ScratchDir d;
    d.write("a", "x1\nx2\nx3\n");
    std::string a = d.file("a");
    // The limit counts selected lines, with -v those that do not match, and starts again for each
    // input. A limit of 0 has to be tested before the first line is, or that line would still be
    // printed or counted. The largest value accepted is 2147483647; one more is refused, with
    // status 1 rather than the 2 used for unreadable inputs.
    const AppletCase cases[] = {
        {"-m 1", {"-m", "1", "x"}, "x1\nx2\n", "x1\n", "", 0},
        {"-m 2 -n", {"-n", "-m", "2", "x"}, "a\nx1\nb\nx2\nx3\n", "2:x1\n4:x2\n", "", 0},
        {"-m larger than matches", {"-m", "9", "x"}, "x1\nx2\n", "x1\nx2\n", "", 0},
        {"-m 0 selects nothing", {"-m", "0", "x"}, "x1\nx2\n", "", "", 1},
        {"-m 0 on a first line that matches", {"-m", "0", "x"}, "x\n", "", "", 1},
        {"-m 0 -c counts nothing", {"-c", "-m", "0", "x"}, "x\n", "0\n", "", 1},
        {"-m 0 -v", {"-v", "-m", "0", "x"}, "a\n", "", "", 1},
        {"-m -c", {"-c", "-m", "2", "x"}, "x\nx\nx\n", "2\n", "", 0},
        {"-m -v", {"-v", "-m", "2", "x"}, "a\nb\nx\nc\n", "a\nb\n", "", 0},
        {"-m -v -c", {"-v", "-c", "-m", "2", "x"}, "a\nb\nc\n", "2\n", "", 0},
        {"-m per input", {"-m", "1", "x", a, a}, "", a + ":x1\n" + a + ":x1\n", "", 0},
        {"-m largest", {"-m", "2147483647", "x"}, "x\n", "x\n", "", 0},
        {"-m too large", {"-m", "2147483648", "x"}, "", "", "grep: number 2147483648 is not in 0..2147483647 range\n", 1},
        {"-m not a number", {"-m", "z", "x"}, "", "", "grep: invalid number 'z'\n", 1},
    };
    run_applet_cases("grep", cases);
}

TEST(Grep, OnlyMatching) {
    ScratchDir d;
    d.write("a", "abbab\n");
    std::string a = d.file("a");
    // The search goes on after each match: ab* on "abbab" prints "abb", then "ab". The rest of a
    // line is not a new line start, so ^a on "aaa" prints one "a". An empty match prints nothing
    // yet still selects the line, and the search has to step past it: b* on "abbcb" goes on to
    // find "bb" and "b". With several patterns only the first one that matches the line is
    // printed, not the first in the text.
    const AppletCase cases[] = {
        {"each match on its own line", {"-o", "ab*"}, "abbab\nx\nca\n", "abb\nab\na\n", "", 0},
        {"with -n", {"-n", "-o", "b\\+"}, "x\nabbab\n", "2:bb\n2:b\n", "", 0},
        {"with names", {"-H", "-o", "ab", a}, "", a + ":ab\n" + a + ":ab\n", "", 0},
        {"caret only at the line start", {"-o", "^a"}, "aaa\n", "a\n", "", 0},
        {"empty matches print nothing and end", {"-o", "b*"}, "abbcb\n", "bb\nb\n", "", 0},
        {"only empty matches still select", {"-o", "x*"}, "abc\n", "", "", 0},
        {"only empty matches counted", {"-c", "-o", "x*"}, "abc\nd\n", "2\n", "", 0},
        {"with -v prints nothing", {"-o", "-v", "a"}, "a\nb\n", "", "", 0},
        {"with -v counts", {"-o", "-v", "-c", "a"}, "a\nb\nc\n", "2\n", "", 0},
        {"fixed string prints the pattern", {"-o", "-F", "a.b"}, "xa.by\n", "a.b\n", "", 0},
        {"first matching pattern decides", {"-o", "-e", "c", "-e", "a"}, "abc\n", "c\n", "", 0},
        {"with -i", {"-o", "-i", "B"}, "abB\n", "b\nB\n", "", 0},
        {"plain pattern", {"-o", "an"}, "banana\n", "an\nan\n", "", 0},
    };
    run_applet_cases("grep", cases);
}

TEST(Grep, PatternFiles) {
    ScratchDir d;
    d.write("p1", "b\nc\n");
    // This file has no final newline, so the rows using it also check that an unterminated last
    // line is taken as a pattern.
    d.write("p2", "d");
    d.write("empty", "");
    std::string p1 = d.file("p1"), p2 = d.file("p2");
    // For the rows on order, the first file gives c before b, and -e patterns follow. On "bcd"
    // with -e bcd the pattern c is tried first and hits, so -o prints "c". An empty file adds no
    // pattern, unlike an empty pattern, which matches each line: nothing is selected, and -v
    // selects everything. A missing pattern file gives status 1, not the 2 of a missing input.
    const AppletCase cases[] = {
        {"patterns from a file", {"-f", p1}, "a\nb\nc\nd\n", "b\nc\n", "", 0},
        {"two files", {"-f", p1, "-f", p2}, "a\nb\nc\nd\n", "b\nc\nd\n", "", 0},
        {"with -e", {"-e", "a", "-f", p2}, "a\nb\nd\n", "a\nd\n", "", 0},
        // Files come first, each file's last line first, then the -e patterns.
        {"order decides -o", {"-o", "-e", "bcd", "-f", p1}, "bcd\n", "c\n", "", 0},
        {"later file first", {"-o", "-f", p1, "-f", d.file("p2")}, "db\n", "d\n", "", 0},
        {"-e after files", {"-o", "-e", "d", "-f", p1}, "db\n", "b\n", "", 0},
        {"empty file: no pattern", {"-f", d.file("empty"), "-"}, "a\n", "", "", 1},
        {"empty file with -v", {"-v", "-f", d.file("empty")}, "a\n", "a\n", "", 0},
        {"patterns from standard input", {"-f", "-", p1}, "c\n", "c\n", "", 0},
        {"missing file is fatal", {"-f", d.file("none"), "x"}, "", "",
         "grep: " + d.file("none") + ": No such file or directory\n", 1},
    };
    run_applet_cases("grep", cases);
}

TEST(Grep, BinaryInput) {
    // A NUL ends a line just as a newline does, so "a\0\n" is two lines, the second one empty, and
    // the selected text is printed with a newline. The inputs with NUL bytes pass their length,
    // since the string would otherwise stop at the first one. The literal after \x01 is split
    // because b is a hex digit and would become part of the escape.
    const AppletCase cases[] = {
        {"NUL splits a line", {"-n", "[bc]"}, std::string("a\0b\nc", 5), "2:b\n3:c\n", "", 0},
        {"text after NUL is its own line", {"a"}, std::string("xa\0yy\n", 6), "xa\n", "", 0},
        {"NUL then newline", {"-c", ""}, std::string("a\0\n", 3), "2\n", "", 0},
        {"NUL at the end", {"-c", "a"}, std::string("a\0", 2), "1\n", "", 0},
        {"high bytes pass through", {"word"}, "\xff\xfe word\x80\n\x01\x02\n", "\xff\xfe word\x80\n", "", 0},
        {"high bytes in a fixed string", {"-F", "\xe9t\xe9"}, "\xe9t\xe9\nete\n", "\xe9t\xe9\n", "", 0},
        {"control bytes in a regex", {"a.b"}, "a\x01" "b\nab\n", "a\x01" "b\n", "", 0},
        {"NUL lines counted by -v", {"-v", "-c", "x"}, std::string("\0\0\0", 3), "3\n", "", 0},
    };
    run_applet_cases("grep", cases);
}

// Long inputs cross the read blocks; the results must be those of testing
// each line in turn.
TEST(Grep, LargeInputs) {
    std::string big;
    // "err" is in the lines whose number is divisible by 1000 or by 7. The multiples of 1000 end
    // in 0, so their text is "error 0".
    for (int i = 1; i <= 60000; ++i) {
        big += "line " + std::to_string(i);
        if (i % 1000 == 0) big += " error " + std::to_string(i % 10);
        if (i % 7 == 0) big += " err";
        big += "\n";
    }
    RunOptions o;
    o.input = big;
    RunResult r = run_applet("grep", {"-c", "err"}, o);
    // The multiples of 7 are 8571 and those of 1000 are 60; the 8 multiples of 7000 are in both
    // groups and are taken off once, which gives 8623 lines.
    EXPECT_EQ(r.out, std::to_string(60000 / 7 + 60 - 60000 / 7000) + "\n");
    r = run_applet("grep", {"-n", "err.r [0-9]"}, o);
    std::string want;
    for (int i = 1000; i <= 60000; i += 1000)
        want += std::to_string(i) + ":line " + std::to_string(i) + " error 0" + (i % 7 == 0 ? " err" : "") + "\n";
    EXPECT_EQ(r.out, want);
    r = run_applet("grep", {"-v", "-c", "err"}, o);
    // The lines not counted above: 60000 - 8623 = 51377.
    EXPECT_EQ(r.out, std::to_string(60000 - (60000 / 7 + 60 - 60000 / 7000)) + "\n");
    // The numbers end at 60000, so no longer number starts with 59999 and a single line near the
    // end of the input matches. Its number is right only if the lines of all earlier blocks were
    // counted.
    r = run_applet("grep", {"-n", "-F", "line 59999"}, o);
    EXPECT_EQ(r.out, "59999:line 59999\n");

    // One line far longer than a read block, between short ones.
    std::string longline(1 << 20, 'a');
    // The string stands at the very end of the long line, so the line has to be kept whole until
    // its newline is found, and the number 2 shows that it was counted once.
    o.input = "x\n" + longline + "needle\ny\n";
    r = run_applet("grep", {"-n", "needle"}, o);
    EXPECT_EQ(r.out, "2:" + longline + "needle\n");
    r = run_applet("grep", {"-c", "-v", "needle"}, o);
    EXPECT_EQ(r.out, "2\n");
    o.input = longline;  // and one without any newline at all
    // The $ has to match at the end of the input here, since no newline marks the end of the line.
    r = run_applet("grep", {"-c", "a$"}, o);
    EXPECT_EQ(r.out, "1\n");
}

// Every line holding the string, and lines with many matches each: the
// results are those of testing and matching each line in turn.
TEST(Grep, DenseMatches) {
    std::string dense, numbered, every_other;
    for (int i = 1; i <= 50000; ++i) {
        // "word" is in each line, as " a word here" or, for multiples of 3, as " wordy". Even
        // lines get " w" at the end, so the pattern " w$" selects exactly those and does not take
        // the start of "wordy".
        std::string line = "row " + std::to_string(i) + (i % 3 ? " a word here" : " wordy") + (i % 2 ? "" : " w");
        dense += line + "\n";
        numbered += std::to_string(i) + ":" + line + "\n";
        if (i % 2 == 0) every_other += line + "\n";
    }
    // 4 MB: "ab" in every third place. A sanitizer build checks the whole
    // rest of the text at each call of the matcher, so it gets less.
#ifdef __SANITIZE_ADDRESS__
    std::string matches(64 << 10, ' ');
#else
    std::string matches(4 << 20, ' ');
#endif
    std::string each_ab;
    // The text becomes "ab ab ab ..." with a blank after each pair, so each pair also starts a
    // word. Testing i + 1 keeps the second write inside the string: both sizes leave a remainder
    // of 1 when divided by 3, so the last byte stays a blank.
    for (size_t i = 0; i + 1 < matches.size(); i += 3) {
        matches[i] = 'a';
        matches[i + 1] = 'b';
        each_ab += "ab\n";
    }
    // The pattern "w\nrow" does occur in the raw text, after each even line but the last, yet no
    // single line holds it, so the count is 0. With -c and -o together lines are counted, not
    // matches: the long line adds 1 however many times it has a "b".
    const AppletCase cases[] = {
        {"every line", {"word"}, dense, dense, "", 0},
        {"every line counted", {"-c", "word"}, dense, "50000\n", "", 0},
        {"every line numbered", {"-n", "word"}, dense, numbered, "", 0},
        {"every line, fixed", {"-F", "word"}, dense, dense, "", 0},
        {"every line, two strings", {"-c", "-e", "nothing", "-e", "word"}, dense, "50000\n", "", 0},
        {"a string at the line end", {" w$"}, dense, every_other, "", 0},
        {"string across a line end", {"-c", "w\nrow"}, dense, "0\n", "", 1},
        {"-m stops in a dense input", {"-c", "-m", "7", "word"}, dense, "7\n", "", 0},
        {"-o on a long line with many matches", {"-o", "ab*"}, matches + "\n", each_ab, "", 0},
        {"-o -n on a long line", {"-c", "-o", "b"}, "x\n" + matches, "1\n", "", 0},
        {"-o with a word start", {"-o", "\\<a."}, matches, each_ab, "", 0},
    };
    run_applet_cases("grep", cases);
}

// Strings of many lengths at every offset of a line, among decoys that
// share their first and last bytes: the string search finds exactly the
// lines that hold them.
TEST(Grep, StringsAtEveryOffset) {
    for (size_t len : {1, 2, 3, 5, 16, 17, 31}) {
        std::string lit;
        // The letters start again after z, so length 31 runs from a to z and on to e before the
        // last byte is replaced.
        for (size_t i = 0; i < len; ++i) lit += (char)('a' + i % 26);
        // The capital Z occurs nowhere else in the string, so the string cut short by one byte
        // cannot contain a full match.
        lit.back() = 'Z';
        std::string decoy = lit;
        // Changing the middle byte keeps the first and last ones: for length 3, "abZ" becomes
        // "a-Z". At lengths 1 and 2 the index len / 2 would hit an end byte, so there the decoy
        // stays equal to the string and must be left out of the lines that should not match.
        if (len > 2) decoy[len / 2] = '-';
        std::string input, want;
        // The padding moves the string through the offsets 0 to 39 of its line. Its start in the
        // whole input shifts as well, because the lines before it differ in length.
        for (size_t at = 0; at < 40; ++at) {
            std::string pad(at, '.');
            std::string hit = pad + lit + pad;
            std::string miss = pad + (len > 2 ? decoy : "") + "." + lit.substr(0, len - 1) + "\n";
            input += hit + "\n" + miss;
            want += hit + "\n";
            // Two decoys in one line check that the search goes on after a false candidate without
            // running over into the next line.
            if (len > 2) input += decoy + pad + decoy + "\n";
        }
        input += std::string(100, '.') + lit;  // at the very end, without a newline
        want += std::string(100, '.') + lit + "\n";
        // The string holds letters only, so it means the same as a regular expression and as a
        // fixed string, and both runs must print the same lines.
        for (const char* f : {"-e", "-F"}) {
            RunOptions o;
            o.input = input;
            RunResult r = run_applet("grep", {f, lit}, o);
            EXPECT_EQ(r.out, want) << len << f;
            EXPECT_EQ(r.status, 0) << len << f;
        }
    }
}

TEST(Grep, Recursive) {
    ScratchDir d;
    std::string top = d.file("t");
    ASSERT_EQ(mkdir(top.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((top + "/sub").c_str(), 0755), 0);
    d.write("t/a", "hit one\nmiss\n");
    d.write("t/sub/b", "hit two\n");
    d.write("t/c", "nothing\n");
    d.write("single", "hit three\n");
    // These rows print at most one line, so the order of the directory does not matter and the
    // table can compare them directly. With -r a single file operand still gets no name before its
    // count, while files found below a directory do.
    const AppletCase cases[] = {
        {"-c on a file operand", {"-r", "-c", "hit", d.file("single")}, "", "1\n", "", 0},
        {"no operand reads standard input", {"-r", "hit"}, "hit\n", "hit\n", "", 0},
        {"-l below", {"-r", "-l", "two", top}, "", top + "/sub/b\n", "", 0},
        {"no match below", {"-r", "zzz", top}, "", "", "", 1},
    };
    run_applet_cases("grep", cases);

    // Two files match here, and they may be visited in either order, hence the sorting.
    RunResult r = run_applet("grep", {"-r", "hit", top});
    EXPECT_EQ(sorted_lines(r.out), top + "/a:hit one\n" + top + "/sub/b:hit two\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    r = run_applet("grep", {"-r", "-h", "-n", "hit", top});
    EXPECT_EQ(sorted_lines(r.out), "1:hit one\n1:hit two\n");

    // The file without a match is listed with 0, as for operands given by hand. Both sides are
    // sorted, so the expected lines can be written in any order.
    r = run_applet("grep", {"-r", "-c", "hit", top, d.file("single")});
    EXPECT_EQ(sorted_lines(r.out), sorted_lines(top + "/a:1\n" + top + "/c:0\n" + top + "/sub/b:1\n" +
                                                d.file("single") + ":1\n"));
    EXPECT_EQ(r.status, 0);

    // Links below are not followed into directories, and only regular files
    // are read: a pipe in the tree does not block the search.
    ASSERT_EQ(symlink("sub", (top + "/dirlink").c_str()), 0);
    ASSERT_EQ(symlink("a", (top + "/filelink").c_str()), 0);
    ASSERT_EQ(mkfifo((top + "/pipe").c_str(), 0644), 0);
    r = run_applet("grep", {"-r", "hit", top});
    // If the link to the directory were followed, "hit two" would appear a second time under
    // dirlink. The link to the file is read, so "hit one" appears under both of its names.
    EXPECT_EQ(sorted_lines(r.out), top + "/a:hit one\n" + top + "/filelink:hit one\n" + top + "/sub/b:hit two\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    // A link given as the operand is followed into its directory.
    ASSERT_EQ(symlink("t/sub", d.file("tlink").c_str()), 0);
    r = run_applet("grep", {"-r", "hit", d.file("tlink")});
    // The printed path starts with the operand as given, not with the directory the link points
    // to.
    EXPECT_EQ(r.out, d.file("tlink") + "/b:hit two\n");
    EXPECT_EQ(r.status, 0);

    // An input below that cannot be opened is reported and gives status 2.
    ASSERT_EQ(symlink("nowhere", (top + "/broken").c_str()), 0);
    r = run_applet("grep", {"-r", "hit", top});
    EXPECT_EQ(sorted_lines(r.out), top + "/a:hit one\n" + top + "/filelink:hit one\n" + top + "/sub/b:hit two\n");
    EXPECT_EQ(r.err, "grep: " + top + "/broken: No such file or directory\n");
    // The matches in the other files are still printed, but the error decides the status.
    EXPECT_EQ(r.status, 2);
    // The pattern matches nothing, so -q cannot end the search early with 0 and the broken link is
    // reached. Its message is hidden, its status is not.
    r = run_applet("grep", {"-r", "-s", "-q", "zzz", top});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 2);
}
}  // namespace

namespace {
// Every line tested on its own with regexec, as the reference for what the
// block search with its literal shortcut must print.
std::string reference_grep(const std::string& pattern, const std::string& input, int flags, bool invert) {
    regex_t re;
    // REG_NOSUB is enough because only a yes or no is needed for each line. A pattern that does
    // not compile returns a text unlike any numbered line, so the comparison with the output of
    // grep fails.
    if (regcomp(&re, pattern.c_str(), flags | REG_NOSUB)) return "bad pattern";
    std::string out, line;
    unsigned no = 0;
    // The number goes up for each line, selected or not, so that it agrees with -n. The buffer has
    // to be emptied before the next line is collected.
    auto test_line = [&] {
        ++no;
        bool hit = regexec(&re, line.c_str(), 0, nullptr, 0) == 0;
        // A line is printed when it matches without invert, or when it does not match with it.
        if (hit != invert) out += std::to_string(no) + ":" + line + "\n";
        line.clear();
    };
    for (char c : input) {
        // NUL ends a line here as it does in grep. This also means that a line never holds a NUL,
        // so c_str() above passes it whole.
        if (c == '\n' || c == '\0')
            test_line();
        else
            line += c;
    }
    // What is left after the last separator is a line only if it is not empty; otherwise input
    // ending in a newline would get one line too many with invert.
    if (!line.empty()) test_line();
    regfree(&re);
    return out;
}

TEST(Grep, SameAsTestingEachLine) {
    // The patterns differ in how much fixed text they have and where it stands: some have a plain
    // string, some only optional or repeated parts, brackets or anchors. A shortcut that takes
    // optional text for required would drop lines that the reference prints.
    const char* patterns[] = {
        "ab",        "ab*c",       "a\\{2,\\}b", "\\(ab\\)*c", "a\\|bc",    "^ab",      "ab$",     "[ab]c",
        "a.c",       "*a",         "^*a",        "a\\+b",      "b\\?c",     "\\<ab",    "ab\\>",   "ab\\{0,1\\}c",
        "x\\(a\\)\\1", "a[]b]c",   "[[:alpha:]]b", "\\.a",     "a\\*",      "\\(^a\\)b", "ba\\{1\\}b", "c\\(a\\|b\\)c",
        "a^b",       "b$c",        "\\(a*\\)*x", "xa*",        "a\\Bb",     "\\`ab",    "[^a]bc",  "abc\\{0\\}",
        "[a-c]x",    "[-a]b",      "a[b-]",      "[[:digit:][:upper:]]a", "^a.c$", "^[^a]", "[^]a]b", "x.$",
        "^.b",       "[--/]a",     "^ab$",       "\\$a",      "a\\]",     "b[[:space:]]", ".a.",    "[]-]1",
        "A.b",       "^a",         "c$",         "[[:punct:]]x", "a[^[:alpha:]]",
    };
    // Random short lines over a small alphabet, with some NUL bytes.
    std::string input;
    // The fixed seed gives the same input in each run, so a failure can be repeated.
    unsigned seed = 12345;
    // The unsigned arithmetic wraps around by definition. The shift drops the low bits, which
    // repeat after short cycles in a generator of this kind, and leaves values from 0 to 65535.
    auto next = [&] { return (seed = seed * 1103515245 + 12345) >> 16; };
    const char alphabet[] = "abcxABC.* ^$-]1\xe9";
    for (int i = 0; i < 3000; ++i) {
        // The lengths run from 0 to 9, so there are empty lines too.
        int len = next() % 10;
        // The - 1 leaves out the NUL that ends the array, which would otherwise split lines at
        // random places.
        for (int j = 0; j < len; ++j) input += alphabet[next() % (sizeof alphabet - 1)];
        input += next() % 50 == 0 ? '\0' : '\n';
    }
    input += "abc";  // a last line without a newline
    RunOptions o;
    o.input = input;
    for (const char* p : patterns) {
        for (bool invert : {false, true}) {
            std::vector<std::string> args{"-n", p};
            if (invert) args.insert(args.begin(), "-v");
            RunResult r = run_applet("grep", args, o);
            std::string want = reference_grep(p, input, 0, invert);
            EXPECT_EQ(r.out, want) << p << (invert ? " -v" : "");
            // The status follows from the expected text: grep returns 1 when no line is selected.
            EXPECT_EQ(r.status, want.empty() ? 1 : 0) << p;
            // The same arguments are run again with -i put in front, against a reference compiled
            // with REG_ICASE, so each pattern is tested in four ways.
            args.insert(args.begin(), "-i");
            r = run_applet("grep", args, o);
            EXPECT_EQ(r.out, reference_grep(p, input, REG_ICASE, invert)) << p << " -i" << (invert ? " -v" : "");
        }
    }
}
}  // namespace
