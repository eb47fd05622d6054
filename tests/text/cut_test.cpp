// Black-box tests of cut.
#include <gtest/gtest.h>

#include "tests/harness.h"

namespace {
const std::string usage = usage_text("cut", "[OPTIONS] [FILE]...");
// Shared ending of two messages; it starts with a space and ends with the newline, so it is
// appended directly to the text before it.
const std::string only_fields = " only when operating on fields\n";

TEST(Cut, ByteLists) {
    // Each row gives name, arguments, standard input, expected output, expected errors and status.
    // A list is a set of positions counted from 1, printed in line order: 3-5,1 on abcdefg gives a
    // and then cde. Zero as a start means 1, but zero as an end means no end, so 2-0 on abcd gives
    // bcd. The NUL row passes a length of 6 because a plain literal would stop at the NUL. The
    // high byte row shows that -c counts bytes, not encoded characters.
    const AppletCase cases[] = {
        {"single", {"-b", "2"}, "abc\n", "b\n", "", 0},
        {"range", {"-b", "2-3"}, "abcd\n", "bc\n", "", 0},
        {"increasing order, once each", {"-c", "3-5,1"}, "abcdefg\n", "acde\n", "", 0},
        {"overlapping ranges", {"-b", "2-4,3-6,4"}, "abcdefgh\n", "bcdef\n", "", 0},
        {"repeated position", {"-b", "2,2,2"}, "abc\n", "b\n", "", 0},
        {"open end", {"-b", "3-"}, "abcdef\n", "cdef\n", "", 0},
        {"open start", {"-b", "-2"}, "abcdef\n", "ab\n", "", 0},
        {"dash alone is the whole line", {"-b", "-"}, "abc\n", "abc\n", "", 0},
        {"open end contains later range", {"-b", "2-,4"}, "abcdef\n", "bcdef\n", "", 0},
        {"zero counts as one", {"-b", "0"}, "abc\n", "a\n", "", 0},
        {"end zero runs to the end", {"-b", "2-0"}, "abcd\n", "bcd\n", "", 0},
        {"start equal to end", {"-b", "2-2"}, "abc\n", "b\n", "", 0},
        {"empty elements", {"-b", ",1,,3,"}, "abc\n", "ac\n", "", 0},
        {"short line gives empty line", {"-b", "2"}, "a\nxyz\n", "\ny\n", "", 0},
        {"past the end", {"-b", "5-9"}, "abc\n", "\n", "", 0},
        {"empty line", {"-c", "1"}, "\n", "\n", "", 0},
        {"empty input", {"-c", "1"}, "", "", "", 0},
        {"last line without newline", {"-c", "1-2"}, "abc\nxyz", "ab\nxy\n", "", 0},
        {"-n accepted", {"-n", "-b", "1"}, "abc\n", "a\n", "", 0},
        {"tab given with -d passes", {"-d", "\t", "-b", "1"}, "abc\n", "a\n", "", 0},
        {"a NUL byte ends a line", {"-b", "1-"}, std::string("ab\0cd\n", 6), "ab\ncd\n", "", 0},
        {"high bytes are single positions", {"-c", "2"}, "\xc3\xa9x\n", "\xa9\n", "", 0},
    };
    run_applet_cases("cut", cases);
}

TEST(Cut, FieldLists) {
    // Chosen fields are joined by the delimiter even when they are empty: a::c: has the fields a,
    // empty, c and empty, so 2,4 gives a single colon. With a newline as delimiter the lines
    // themselves become the fields, so 1,4 picks the first and fourth line of the input. An empty
    // -d means NUL, which already ends a line, so no line ever contains it: each is printed whole,
    // or dropped with -s.
    const AppletCase cases[] = {
        {"default delimiter is tab", {"-f", "2"}, "a\tb\tc\n", "b\n", "", 0},
        {"two fields", {"-d", ":", "-f", "1,3"}, "a:b:c:d\n", "a:c\n", "", 0},
        {"open end", {"-d", ":", "-f", "3-"}, "a:b:c:d\n", "c:d\n", "", 0},
        {"open start", {"-d", ":", "-f", "-2"}, "a:b:c:d\n", "a:b\n", "", 0},
        {"missing field gives empty line", {"-d", ":", "-f", "5"}, "a:b:c:d\n", "\n", "", 0},
        {"order and overlap", {"-d", ":", "-f", "3,1-2,2"}, "a:b:c:d\n", "a:b:c\n", "", 0},
        {"field zero is field one", {"-d", ":", "-f", "0"}, "a:b\n", "a\n", "", 0},
        {"two to zero runs to the end", {"-d", ":", "-f", "2-0"}, "a:b:c\n", "b:c\n", "", 0},
        {"empty fields", {"-d", ":", "-f", "2,4"}, "a::c:\n", ":\n", "", 0},
        {"no delimiter prints whole line", {"-d", ":", "-f", "2"}, "abc\na:b\n", "abc\nb\n", "", 0},
        {"-s drops lines without delimiter", {"-s", "-d", ":", "-f", "2"}, "abc\na:b\n\n", "b\n", "", 0},
        {"empty line kept without -s", {"-d", ":", "-f", "2"}, "\n", "\n", "", 0},
        {"last line without newline", {"-d", ":", "-f", "1"}, "a:b\nc:d", "a\nc\n", "", 0},
        {"empty input", {"-f", "1"}, "", "", "", 0},
        {"newline delimiter selects lines", {"-d", "\n", "-f", "2-3"}, "one\ntwo\nthree\nfour\n", "two\nthree\n", "", 0},
        {"newline delimiter single", {"-d", "\n", "-f", "1,4"}, "a:1\nb\nc\nd\ne\n", "a:1\nd\n", "", 0},
        {"empty -d is NUL, never inside a line", {"-d", "", "-f", "2"}, "a:b\n", "a:b\n", "", 0},
        {"empty -d with -s drops every line", {"-s", "-d", "", "-f", "1"}, "a:b\n", "", "", 0},
    };
    run_applet_cases("cut", cases);
}

TEST(Cut, OptionAndListErrors) {
    // Several rows hold two mistakes at once to fix which one is reported. List elements are read
    // left to right and the first bad one wins, so 3-2,x and x,3-2 give different messages. Only
    // the first dash splits a range, hence 1-2-3 complains about 2-3. The list is checked before
    // any line is cut: 1,5-4 prints nothing although position 1 is valid. The limit is the largest
    // int, 2147483647, which is accepted and simply lies past the end of the line.
    const AppletCase cases[] = {
        {"no list", {}, "", "", "cut: expected a list of bytes, characters, or fields\n", 1},
        {"only -d", {"-d", ":"}, "", "", "cut: expected a list of bytes, characters, or fields\n", 1},
        {"two -c lists", {"-c", "1", "-c", "2"}, "", "", usage, 1},
        {"-b and -f", {"-b", "1", "-f", "1"}, "", "", usage, 1},
        {"long delimiter", {"-d", "::", "-f", "1"}, "", "", "cut: the delimiter must be a single character\n", 1},
        {"-s without -f", {"-s", "-b", "1"}, "", "", "cut: suppressing non-delimited lines makes sense" + only_fields, 1},
        {"-d without -f", {"-d", ":", "-c", "1"}, "", "", "cut: a delimiter may be specified" + only_fields, 1},
        {"empty -d without -f", {"-d", "", "-c", "1"}, "", "", "cut: a delimiter may be specified" + only_fields, 1},
        {"-s checked before -d", {"-s", "-d", ":", "-b", "1"}, "", "",
         "cut: suppressing non-delimited lines makes sense" + only_fields, 1},
        {"delimiter checked before fields", {"-d", "ab", "-b", "1"}, "", "",
         "cut: the delimiter must be a single character\n", 1},
        {"empty list", {"-b", ""}, "", "", "cut: missing list of positions\n", 1},
        {"only commas", {"-f", ",,"}, "", "", "cut: missing list of positions\n", 1},
        {"not a number", {"-b", "x"}, "", "", "cut: invalid number 'x'\n", 1},
        {"bad end", {"-b", "1-y"}, "", "", "cut: invalid number 'y'\n", 1},
        {"second dash", {"-b", "1-2-3"}, "", "", "cut: invalid number '2-3'\n", 1},
        {"too large", {"-b", "2147483648"}, "", "", "cut: number 2147483648 is not in 0..2147483647 range\n", 1},
        {"largest accepted", {"-b", "2147483647"}, "abc\n", "\n", "", 0},
        {"decreasing byte range", {"-b", "3-2"}, "abcd\n", "", "cut: invalid decreasing range\n", 1},
        {"decreasing character range", {"-c", "1,5-4"}, "abcd\n", "", "cut: invalid decreasing range\n", 1},
        {"decreasing field range", {"-f", "3-2"}, "a\tb\n", "", "cut: invalid decreasing range\n", 1},
        {"decreasing range before a bad number", {"-f", "3-2,x"}, "", "", "cut: invalid decreasing range\n", 1},
        {"bad number before a decreasing range", {"-f", "x,3-2"}, "", "", "cut: invalid number 'x'\n", 1},
        {"bad option", {"-x"}, "", "", "cut: invalid option -- 'x'\n" + usage, 1},
    };
    run_applet_cases("cut", cases);
}

// Lines far longer than one read, and lists far longer than a line, each
// against what it must give.
TEST(Cut, LongLinesAndLists) {
    // Field n holds f followed by n-1, so field 1 is f0 and field 200000 is f199999. The line is
    // 1,488,889 bytes long.
    std::string fields;  // 200,000 fields "f0,f1,..."
    for (int i = 0; i < 200000; ++i) fields += (i ? "," : "") + std::string("f") + std::to_string(i);
    std::string repeated;  // the whole line 10,000 times over
    // Twelve characters per range plus commas make one argument of 129,999 bytes, just under the
    // 131,072 that Linux allows for a single argument with 4 KiB pages. More than 10,082 repeats
    // would make exec fail before cut could run.
    for (int i = 0; i < 10000; ++i) repeated += (i ? "," : "") + std::string("1-2147483647");
    std::string spread;  // every 1,000th field from 1,000 singles given out of order
    std::string every_thousandth;
    // Counts down, so the list reads 199801, 199601 and so on to 1, every 200th field from last to
    // first.
    for (int i = 999; i >= 0; --i) spread += (i != 999 ? "," : "") + std::to_string(i * 200 + 1);
    // Expected result in line order: field i*200+1 holds f followed by i*200, so field 201 shows
    // f200.
    for (int i = 0; i < 1000; ++i) every_thousandth += (i ? ",f" : "f") + std::to_string(i * 200);
    std::string bytes(500000, 'x');
    // Varied letters at every seventh byte make a lost or shifted block visible when the whole
    // line is compared.
    for (size_t i = 0; i < bytes.size(); i += 7) bytes[i] = (char)('a' + i % 26);
    std::string plain(300000, 'p');  // no delimiter: printed whole, or dropped with -s
    // List positions count from 1 and substr from 0, so 250000-250002 is substr(249999, 3) and
    // 499999- is the last two bytes. The line x,y has a delimiter but no field 200000, so it gives
    // an empty line rather than being printed whole. Whether the long plain line has a delimiter
    // is known only 300,000 bytes in, which decides between printing, cutting and dropping it.
    const AppletCase cases[] = {
        {"whole line through many overlapping ranges", {"-d", ",", "-f", repeated}, fields + "\n", fields + "\n", "", 0},
        {"the same list on bytes", {"-b", repeated}, bytes + "\n", bytes + "\n", "", 0},
        {"scattered singles in order", {"-d", ",", "-f", spread}, fields + "\n", every_thousandth + "\n", "", 0},
        {"last field of a long line", {"-d", ",", "-f", "200000-"}, fields + "\nx,y", "f199999\n\n", "", 0},
        {"bytes across reads", {"-b", "3,250000-250002,499999-"}, bytes + "\n" + bytes,
         bytes.substr(2, 1) + bytes.substr(249999, 3) + bytes.substr(499998) + "\n" + bytes.substr(2, 1) +
             bytes.substr(249999, 3) + bytes.substr(499998) + "\n",
         "", 0},
        {"long line without delimiter", {"-d", ",", "-f", "2"}, plain + "\na,b\n", plain + "\nb\n", "", 0},
        {"long line without delimiter, -s", {"-s", "-d", ",", "-f", "1"}, plain + "\n" + plain + ",b\n",
         plain + "\n", "", 0},
        {"long first field then a delimiter", {"-d", ",", "-f", "2"}, plain + ",b\n", "b\n", "", 0},
        {"long line with NUL delimiter", {"-d", "", "-f", "2"}, plain, plain + "\n", "", 0},
        {"long lines selected by number", {"-d", "\n", "-f", "2"}, plain + "\n" + bytes + "\n" + plain,
         bytes + "\n", "", 0},
    };
    run_applet_cases("cut", cases);
}

// A line of 100 MB from a pipe is cut in bounded memory: the address
// space is limited to far less than the line. A sanitizer build reserves
// more address space than any such limit; there only the output counts.
#ifdef __SANITIZE_ADDRESS__
constexpr const char* address_limit = "";
#else
// ulimit -v counts in KiB, so this is about 41 MB, under half of the line. The trailing semicolon
// and space let the text stand directly before exec, and the empty variant leaves the command
// valid.
constexpr const char* address_limit = "ulimit -v 40000; ";
#endif

TEST(Cut, LongLineInBoundedMemory) {
    // The input is 100,000,000 commas with no newline, so it is one line made of empty fields.
    // Fields 2-3 are therefore two empty strings joined by one comma, and field 4 is an empty
    // line.
    const struct {
        const char* list;
        const char* out;
    } cases[] = {
        {"-b 3-5", ",,,\n"},
        {"-d , -f 2-3", ",\n"},
        {"-d , -s -f 4", "\n"},
    };
    run_cases(cases, [&](const auto& c) {
        // The parentheses put the limit on cut alone; head and tr run without it. $1 is left
        // unquoted so that the shell splits a text such as -d , -f 2-3 into separate arguments.
        // The status checked is that of cut, the last command in the pipeline.
        RunResult r = run_program({"/bin/sh", "-c",
                                   "head -c 100000000 /dev/zero | tr '\\0' , | (" + std::string(address_limit) +
                                       "exec \"$0\" $1)",
                                   applet_path("cut"), c.list});
        EXPECT_EQ(r.out, c.out) << c.list;
        EXPECT_EQ(r.err, "") << c.list;
        EXPECT_EQ(r.status, 0) << c.list;
    });
}

TEST(Cut, Files) {
    ScratchDir d;
    d.write("a", "1:2\n3:4\n");
    d.write("b", "5:6");
    // File b has no final newline, yet its last line must be ended before the next input starts: 5
    // and x come out on separate lines. A file that cannot be opened sets status 1 but does not
    // stop the files after it.
    const AppletCase cases[] = {
        {"files in order", {"-d", ":", "-f", "2", d.file("a"), d.file("b")}, "", "2\n4\n6\n", "", 0},
        {"dash is standard input", {"-b", "1", d.file("b"), "-"}, "xy\n", "5\nx\n", "", 0},
        {"missing file reported, others cut", {"-b", "1", d.file("none"), d.file("a")}, "", "1\n3\n",
         "cut: " + d.file("none") + ": No such file or directory\n", 1},
    };
    run_applet_cases("cut", cases);
}

TEST(Cut, WriteErrorIsFatal) {
    RunOptions o;
    o.input = "abc\n";
    // With descriptor 1 closed in the child, writing fails with EBADF. That must become a message
    // and status 1, since a silent exit 0 would hide the lost output.
    o.close_stdout = true;
    RunResult r = run_applet("cut", {"-b", "1"}, o);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "cut: standard output: Bad file descriptor\n");
    EXPECT_EQ(r.status, 1);
}
}  // namespace
