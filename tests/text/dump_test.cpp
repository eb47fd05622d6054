// Tests of the dump format engine through its own interface: the direct
// formatter against the C library's printf, the item and block rules, and
// the format errors.
#include "text/dump.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/messages.h"
#include "tests/harness.h"

namespace {
// Runs the engine in a child on `input` (a regular file on standard input).
RunResult dump_with(const std::vector<std::string>& formats, const std::string& input, bool show_all = true) {
    return run_in_child(
        [&] {
            // Messages begin with this name, and the expected texts in this suite spell it out.
            prog_name = "hexdump";
            DumpJob job;
            dump_job_init(&job);
            // Otherwise the mode set by dump_job_init stays, in which repeated blocks collapse to
            // a star.
            if (show_all) job.dup_mode = DUPS_SHOW_ALL;
            // All texts go in before the print items are built, because the block length depends
            // on the largest group: a one-byte "%c" next to a group of four bytes is repeated four
            // times.
            for (const std::string& f : formats) add_format_text(&job, f.c_str());
            build_print_items(&job);
            display_input(&job);
            flush_dump_output(&job);
            return job.dump_exit_code;
        },
        input);
}

// Produces the reference text with the C library. The format must hold exactly one conversion that
// takes an int or unsigned. The cast gives %d and %i the argument type they require, so 0xffffffff
// is printed as -1 there.
std::string c_format(const std::string& fmt, unsigned value, bool is_signed) {
    char buf[256];
    if (is_signed)
        std::snprintf(buf, sizeof buf, fmt.c_str(), (int)value);
    else
        std::snprintf(buf, sizeof buf, fmt.c_str(), value);
    return buf;
}

// Copies the value in memory order. The engine reads units in host order too, so it gets the same
// number back on either kind of machine.
std::string host_bytes(uint32_t v) {
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}

// Every combination of flags in printf's order, widths and precisions.
std::vector<std::string> conversion_forms(bool with_precision) {
    // Each bit of the mask selects the flag at that position, which fixes their order: mask 17 has
    // bits 0 and 4 set and gives "-0". With width 8 and precision .5 the form becomes "-08.5".
    const char* flag_chars = "-+ #0";
    const char* widths[] = {"", "1", "3", "8"};
    const char* precisions[] = {"", ".0", ".1", ".5"};
    // 32 flag sets, four widths and four precisions make 512 forms, or 128 when precisions are
    // left out.
    std::vector<std::string> forms;
    for (unsigned mask = 0; mask < 32; ++mask) {
        std::string flags;
        for (int i = 0; i < 5; ++i)
            if (mask & (1u << i)) flags += flag_chars[i];
        for (const char* w : widths)
            for (const char* p : precisions) {
                if (!with_precision && *p) continue;
                forms.push_back(flags + w + p);
            }
    }
    return forms;
}

// Format, expected text and input grow in step, one unit of four bytes per form. With six
// conversions and 512 forms, a value becomes a single group of 3072 units whose input fills
// exactly one block, so neither padding nor repeated blocks come into play.
TEST(DumpFormatter, IntegersMatchPrintf) {
    // Includes the places where formatting changes: zero, which prints no digits under precision
    // .0, the change from one digit to two in octal, and both sides of the sign bit.
    const uint32_t values[] = {0, 1, 7, 8, 255, 12345, 0x7fffffff, 0x80000000, 0xffffffff, 0xdeadbeef};
    const char convs[] = "diouxX";
    std::vector<std::string> forms = conversion_forms(true);
    for (uint32_t v : values) {
        std::string group, expected, input;
        for (const char* c = convs; *c; ++c)
            for (const std::string& s : forms) {
                // The bar marks where an item ends, so trailing blanks from the '-' flag are
                // compared too.
                std::string fmt = "%" + s + *c + "|";
                // The explicit /4 sets the unit's size and, having no iteration count, leaves it
                // at one pass as the sum already equals the block.
                group += "/4 \"" + fmt + "\" ";
                expected += c_format(fmt, v, *c == 'd' || *c == 'i');
                input += host_bytes(v);
            }
        RunResult r = dump_with({group}, input);
        EXPECT_EQ(r.err, "") << v;
        EXPECT_EQ(r.status, 0) << v;
        EXPECT_EQ(r.out, expected) << "value " << v;
    }
}

TEST(DumpFormatter, AddressesMatchPrintf) {
    // Each address item comes after the eight bytes of the first unit, in
    // two blocks of eight.
    std::vector<std::string> forms = conversion_forms(true);
    // The base letter follows _a, while flags, width and precision stand before it, as in
    // "%-08.5_ax".
    for (const char* conv : {"d", "o", "x"}) {
        // Only this unit consumes data; the address items take no bytes, so the block stays at
        // eight. The sixteen equal bytes form two identical blocks, both printed because dump_with
        // shows all by default.
        std::string group = "8/1 \"%_p\" ", expected;
        for (const std::string& s : forms) group += "\"%" + s + "_a" + conv + "|\" ";
        RunResult r = dump_with({group}, std::string(16, 'a'));
        for (int block = 0; block < 2; ++block) {
            expected += "aaaaaaaa";
            // An address item shows the offset reached so far in the input, 8 in the first block
            // and 16 in the second, where %x prints 10.
            for (const std::string& s : forms) expected += c_format("%" + s + conv + "|", (block + 1) * 8, false);
        }
        EXPECT_EQ(r.out, expected) << conv;
        EXPECT_EQ(r.err, "");
    }
}

// Each form is tried on three units that take 1, 1 and 4 bytes. The unprintable byte 1 must come
// out of %_p as a dot, formatted just as %c would format it.
TEST(DumpFormatter, CharactersAndStringsMatchPrintf) {
    std::vector<std::string> forms = conversion_forms(true);
    std::string group, expected, input;
    for (const std::string& s : forms) {
        // The /4 is needed because %s without a precision has no size of its own. It also fixes
        // how much is consumed: with .0 nothing is printed, yet four bytes are used up and the
        // next form stays aligned.
        group += "\"%" + s + "c|\" \"%" + s + "_p|\" /4 \"%" + s + "s|\" ";
        char buf[64];
        std::snprintf(buf, sizeof buf, ("%" + s + "c|").c_str(), 'Q');
        expected += buf;
        std::snprintf(buf, sizeof buf, ("%" + s + "c|").c_str(), '.');
        expected += buf;
        std::snprintf(buf, sizeof buf, ("%" + s + "s|").c_str(), "wxyz");
        expected += buf;
        // The hex escape ends at 'w' because that is no hex digit; text beginning with a to f
        // would be absorbed into it.
        input += std::string("Q\x01wxyz");
    }
    RunResult r = dump_with({group}, input);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected);
}

TEST(DumpFormatter, PaddingMatchesPrintfOfEmptyString) {
    // Past the end of the data an item keeps its width and loses its flags.
    std::vector<std::string> forms = conversion_forms(true);
    // The single input byte is used up here and prints 61, so the units added below find no data.
    std::string group = "/1 \"%x\" ", expected = "61";
    for (const std::string& s : forms) {
        group += "/4 \"%" + s + "x|\" ";
        // Finds where the width or precision starts. Zero counts as a flag, which is harmless
        // since the widths begin with 1, 3 or 8. If the form is empty or holds only flags, nothing
        // remains.
        size_t flags = s.find_first_not_of("-+ #0");
        std::string rest = flags == std::string::npos ? "" : s.substr(flags);
        char buf[64];
        // For "-#8.5" the reference is "%8.5s" of an empty string, eight blanks. A precision on %s
        // only limits length, so it adds no zeros.
        std::snprintf(buf, sizeof buf, ("%" + rest + "s|").c_str(), "");
        expected += buf;
    }
    RunResult r = dump_with({group}, "a");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected);
}

TEST(DumpFormatter, IrregularFormsGoToPrintf) {
    // Flags after the width are not printf's order; printf itself decides.
    RunResult r = dump_with({"/4 \"[%5-x]\" /4 \"[%-08.3d]\" /4 \"[%5.3.2x]\" /1 \"[%5 c]\""},
                            host_bytes(17) + host_bytes(5) + host_bytes(9) + "q");
    // The sanitizer build notes such forms once; that is not ours.
    size_t note = r.err.find("AddressSanitizer: WARNING: unexpected format specifier");
    // Removes the entire line around the note, including its newline, so that anything else on
    // standard error still fails the check below. The two npos tests cover a note on the first
    // line and one without a final newline.
    if (note != std::string::npos) {
        size_t start = r.err.rfind('\n', note), end = r.err.find('\n', note);
        start = start == std::string::npos ? 0 : start + 1;
        end = end == std::string::npos ? r.err.size() : end + 1;
        r.err.erase(start, end - start);
    }
    EXPECT_EQ(r.err, "");
    // The reference comes from the same library, so the test does not depend on what that library
    // makes of these forms. The last value is passed as an int because that is what %c takes.
    EXPECT_EQ(r.out, c_format("[%5-x]", 17, false) + c_format("[%-08.3d]", 5, true) + c_format("[%5.3.2x]", 9, false) +
                         c_format("[%5 c]", 'q', true));
    EXPECT_EQ(r.status, 0);
}

// Both values are exact in binary, so the expected digits involve no rounding. The second dump
// gives no byte counts: each of its four conversions then reads a double, which accounts for the
// 32 zero bytes.
TEST(DumpFormatter, FloatsOfBothSizes) {
    double d = -2.5;
    float f = 0.125f;
    std::string input(12, '\0');
    std::memcpy(input.data(), &d, 8);
    std::memcpy(input.data() + 8, &f, 4);
    RunResult r = dump_with({"/8 \"%e \" /4 \"%f\\n\""}, input);
    EXPECT_EQ(r.out, "-2.500000e+00 0.125000\n");
    r = dump_with({"\"%8.2f|\" \"%G|\" \"%g|\" \"%E\\n\""}, std::string(32, '\0'));
    EXPECT_EQ(r.out, "    0.00|0|0|0.000000E+00\n");
}

// Each row's arguments are its format strings.
void run_dump_cases(const std::vector<AppletCase>& cases, bool show_all = true) {
    // The flag is handed on so that Duplicates can switch star mode on for its first table.
    run_output_cases(cases, [&](const AppletCase& c) { return dump_with(c.args, c.input, show_all); });
}

// Multi-byte units are read in the host's byte order.
const bool big_endian = std::endian::native == std::endian::big;
// Picks the expected text for the machine. The bytes fe ff ff ff read as %d are -2 on a
// little-endian host and -16777217 on a big-endian one.
std::string host(const char* little, const char* big) { return big_endian ? big : little; }

// The block is as long as the largest group. A last unit without an iteration count repeats to
// fill it, while a given count is kept: with groups 2/1 "%c", "%c" and 4/1 "", the input abcd
// prints "ab" and then "abcd". A unit run more than once loses its trailing blank on the last
// pass, and a newline counts as one, so 3/1 "%c\n" joins c and d.
TEST(DumpEngine, UnitsAndItems) {
    // Backslashes pass through two readers: the C++ literal "\\a" reaches the engine as \a, and an
    // unknown escape such as \q prints its letter. The %_A address is shown once after the data,
    // so nine bytes give 9, 11 in octal and 9 in hex; if no group consumes input, even that is not
    // printed.
    run_dump_cases({
        {"text only needs no input", {"\"x\" 4/1 \"%c\" \"\\n\""}, "abcd", "xabcd\n", "", 0},
        {"escapes in text", {"\"\\a\\b\\f\\n\\r\\t\\v\\q\\\\\" 1/1 \"\""}, "z",
         "\a\b\f\n\r\t\vq\\", "", 0},
        {"trailing backslash kept", {"1/1 \"%c\\\""}, "z", "z\\", "", 0},
        {"last unit repeats to the block", {"\"%_ad:\" 4/1 \" %02x\"", "\"|\" \"%c\" ", "\"\\n\""}, "abcdefgh",
         "0: 61 62 63 64|abcd\n4: 65 66 67 68|efgh\n", "", 0},
        {"given count does not repeat", {"2/1 \"%c\"", "\"%c\"", "4/1 \"\""}, "abcd", "ababcd", "", 0},
        {"text last unit does not repeat", {"1/1 \"%c\" \"\\n\"", "4/1 \"%c\""}, "abcd", "a\nabcd", "", 0},
        {"blank dropped on last iteration", {"3/1 \"%c \" \"|\\n\""}, "abc", "a b c|\n", "", 0},
        {"newline counts as a blank", {"3/1 \"%c\\n\""}, "abcdef", "a\nb\ncd\ne\nf", "", 0},
        {"blank kept for one iteration", {"1/1 \"%c \" \"|\""}, "a", "a |", "", 0},
        {"units need no blanks between", {"1/1 \"%c\"\"-\"1/1 \"%c\""}, "ab", "a-b", "", 0},
        {"count then blank then byte count", {"2 /1 \"%x \"", "2 1 \"%x \""}, "ab", "61 6261 62", "", 0},
        {"1-byte d is unsigned", {"1/1 \"%d \" 1/1 \"%i\""}, "\xc8\xff", "200 255", "", 0},
        {"2-byte d is signed", {"1/2 \"%d\""}, "\xff\xff", "-1", "", 0},
        {"4-byte d is signed", {"1/4 \"%d\""}, "\xfe\xff\xff\xff", host("-2", "-16777217"), "", 0},
        {"4-byte u", {"1/4 \"%u\""}, "\xfe\xff\xff\xff", host("4294967294", "4278190079"), "", 0},
        {"2-byte x in host order", {"\"%04x \" /2 \"%04X\""}, "\x01\x02\x03\x04\xab\xcd", host("4030201 CDAB", "1020304 ABCD"),
         "", 0},
        {"l before diouxX is accepted", {"\"%ld %lx \" /1 \"%lo\""}, std::string("\x05\0\0\0\x06\0\0\0\x08", 9),
         host("5 6 10", "83886080 6000000 10"), "", 0},
        {"%s with precision", {"\"%.3s|\" \"%.2s\""}, "abcde", "abc|de", "", 0},
        {"%s stops at NUL", {"/4 \"%s|\" /2 \"%s\""}, std::string("ab\0dxy", 6), "ab|xy", "", 0},
        {"%s with byte count ignores precision", {"/3 \".%.1s.\""}, "abc", ".a.", "", 0},
        {"%.0s takes nothing", {"\"%.0s|\" 1/1 \"%c\""}, "q", "|q", "", 0},
        {"_c escapes and octal", {"8/1 \"%_c \""}, std::string("\0\a\x7f\xc8 ~\\\"", 8), "\\0 \\a 177 310   ~ \\ \"",
         "", 0},
        {"_c width", {"\"%4_c|\" \"%-4_c|\" \"%4_c|\""}, "\tab", "  \\t|a   |   b|", "", 0},
        {"_u names", {"6/1 \"%_u \""}, std::string("\0\x1f\x7f\x11 A", 6), "nul us del dc1   A", "", 0},
        {"_u hex above 127", {"\"%3_u|\" \"%-4_u|\" \"%#_u\""}, "\x80\xff\xc8", " 80|ff  |0xc8", "", 0},
        {"_p dots", {"4/1 \"%_p\""}, "a\x01\x7f~", "a..~", "", 0},
        {"addresses in three bases", {"\"%_ad %_ao %_ax|\" /4 \"\""}, std::string(40, 'a'),
         "0 0 0|4 4 4|8 10 8|12 14 c|16 20 10|20 24 14|24 30 18|28 34 1c|32 40 20|36 44 24|", "", 0},
        {"end address in three bases", {"\"%_Ad %_Ao %_Ax\\n\"", "/4 \"\""}, std::string(9, 'a'), "9 11 9\n", "", 0},
        {"end unit text and address only", {"\"<%_Ad>\" /4 \"%x\"", "1/1 \"\""}, "ab", "<2>", "", 0},
        {"units after the end unit are never shown", {"1/1 \"%c\" \"%_Ax\" 1/1 \"%c\"", ""}, "ab", "a2", "", 0},
        {"empty unit", {"\"\" 1/1 \"%c\""}, "a", "a", "", 0},
        {"iteration count 0", {"0/1 \"%c\" 1/1 \"%c\""}, "ab", "ab", "", 0},
        {"no group consumes input", {"\"x\\n\""}, "abc", "", "", 0},
        {"no group consumes input but the end address", {"\"%_Ad\\n\""}, "abc", "", "", 0},
        {"byte count 0 is derived", {"1/0 \"%x\\n\""}, "abcd", host("64636261\n", "61626364\n"), "", 0},
    });
}

// Conversions past the end become blanks of their width, but the text around them stays. In the
// six-byte case two items are missing from the second block, and each leaves its literal blank
// plus two for the width, six in all. The end address still reports the real length, 6.
TEST(DumpEngine, EndOfDataPadding) {
    run_dump_cases({
        {"partial block padded", {"\"%_ax:\" 4/1 \" %02x\" \"|\\n\"", "\"%_Ax\\n\""}, "abcdef",
         "0: 61 62 63 64|\n4: 65 66      |\n6\n", "", 0},
        {"address after the end is padded", {"4/1 \"%02x\" \"%4_ad\\n\""}, "ab", "6162        \n", "", 0},
        {"text after the end is kept", {"4/1 \"<%_p>\""}, "ab", "<a><b><><>", "", 0},
        {"padding keeps the width only", {"/4 \"[%-+08x]\" /4 \"[%#8.3o]\""}, "abcd",
         host("[64636261][        ]", "[61626364][        ]"), "", 0},
    });
}

TEST(DumpEngine, Duplicates) {
    // Blocks of four bytes with hex addresses. In the long run, twenty equal bytes put the
    // differing block at 14, which is 20 in decimal, and the end at 15.
    std::vector<std::string> hex = {"\"%_ax\" 4/1 \" %02x\" \"\\n\"", "\"%_Ax\\n\""};
    // A block is compared with the one just before it, so the third block of aaaabbbbaaaa is
    // printed although it equals the first. A short last block is a repeat if its bytes match the
    // beginning of the previous block. The first block is shown even when it is all zeros, since
    // nothing precedes it.
    run_dump_cases(
        {
            {"a repeat is one star", hex, "abcdabcdabcdefgh", "0 61 62 63 64\n*\nc 65 66 67 68\n10\n", "", 0},
            {"star once for a long run", hex, std::string(20, 'a') + "b", "0 61 61 61 61\n*\n14 62         \n15\n", "", 0},
            {"run to the end", hex, std::string(12, 'z'), "0 7a 7a 7a 7a\n*\nc\n", "", 0},
            {"zero bytes first are shown", hex, std::string(3, '\0'), "0 00 00 00   \n3\n", "", 0},
            {"zero block first is shown", hex, std::string(4, '\0'), "0 00 00 00 00\n4\n", "", 0},
            {"partial repeat is a star, the end still counted", hex, "abcdab", "0 61 62 63 64\n*\n6\n", "", 0},
            {"partial repeat after a run", hex, "abcdabcdab", "0 61 62 63 64\n*\na\n", "", 0},
            {"a differing block ends the run", hex, "aaaabbbbaaaa", "0 61 61 61 61\n4 62 62 62 62\n8 61 61 61 61\nc\n",
             "", 0},
        },
        false);
    // The same format with repeats shown: no star appears, and the short last block is padded to
    // full width.
    run_dump_cases({{"show all", hex, "abcdabcdab", "0 61 62 63 64\n4 61 62 63 64\n8 61 62      \na\n", "", 0}});
}

// Syntax errors and overflows quote the entire format text. Conversion errors quote the percent
// sign and the characters up to the one that does not fit, leaving out flags and width, so "%-5"
// reports only a percent sign.
TEST(DumpEngine, FormatErrors) {
    // The limit for sizes and sums is 2147483647. The count 1073741824 times 2 is one above it,
    // and two units of 1073741823 times 2 fit alone but not together. A byte count of 4294967297
    // would turn into 1 if cut to 32 bits. The row with an address and one %x is the counterpart
    // that must succeed, because addresses do not count as conversions.
    run_dump_cases({
        {"digits then quote", {"4\"%x\""}, "", "", "hexdump: bad format {4\"%x\"}\n", 1},
        {"byte count then quote", {"4/1\"%x\""}, "", "", "hexdump: bad format {4/1\"%x\"}\n", 1},
        {"no quote", {"\"a\" x"}, "", "", "hexdump: bad format {\"a\" x}\n", 1},
        {"no closing quote", {"\"%x"}, "", "", "hexdump: bad format {\"%x}\n", 1},
        {"escaped quote does not close", {"\"a\\\"b\""}, "", "", "hexdump: bad format {\"a\\\"b\"}\n", 1},
        {"slash and nothing", {"4/"}, "", "", "hexdump: bad format {4/}\n", 1},
        {"count that overflows", {"99999999999/1 \"%x\""}, "", "", "hexdump: bad format {99999999999/1 \"%x\"}\n", 1},
        {"byte count that overflows", {"1/4294967297 \"%x\""}, "", "", "hexdump: bad format {1/4294967297 \"%x\"}\n", 1},
        {"count times size overflows", {"1073741824/2 \"%x\""}, "", "", "hexdump: bad format {1073741824/2 \"%x\"}\n", 1},
        {"derived size overflows", {"1073741824 \"%x\""}, "", "", "hexdump: bad format {1073741824 \"%x\"}\n", 1},
        {"group sum overflows", {"1073741823/2 \"%x\" 1073741823/2 \"%x\" 2/1 \"%c\""}, "", "",
         "hexdump: bad format {1073741823/2 \"%x\" 1073741823/2 \"%x\" 2/1 \"%c\"}\n", 1},
        {"precision overflows", {"\"%.99999999999s\""}, "", "", "hexdump: bad format {\"%.99999999999s\"}\n", 1},
        {"unit sum overflows", {"\"%.2147483647s%.2s\""}, "", "", "hexdump: bad format {\"%.2147483647s%.2s\"}\n", 1},
        {"unknown conversion", {"\"%y\""}, "", "", "hexdump: bad conversion character %y\n", 1},
        {"percent percent", {"\"100%%\""}, "", "", "hexdump: bad conversion character %%\n", 1},
        {"percent at end", {"\"abc%\""}, "", "", "hexdump: bad conversion character %\n", 1},
        {"percent and flags at end", {"\"%-5\""}, "", "", "hexdump: bad conversion character %\n", 1},
        {"n is no conversion", {"\"%n\""}, "", "", "hexdump: bad conversion character %n\n", 1},
        {"star is no conversion", {"\"%*d\""}, "", "", "hexdump: bad conversion character %*\n", 1},
        {"underscore alone", {"\"%_\""}, "", "", "hexdump: bad conversion character %_\n", 1},
        {"underscore unknown", {"\"%_z\""}, "", "", "hexdump: bad conversion character %_z\n", 1},
        {"address without base", {"\"%_a\""}, "", "", "hexdump: bad conversion character %_a\n", 1},
        {"address bad base", {"\"%_Ay\""}, "", "", "hexdump: bad conversion character %_Ay\n", 1},
        {"l before c", {"\"%lc\""}, "", "", "hexdump: bad conversion character %lc\n", 1},
        {"ll", {"\"%llx\""}, "", "", "hexdump: bad conversion character %ll\n", 1},
        {"l at end", {"\"%l\""}, "", "", "hexdump: bad conversion character %l\n", 1},
        {"h is no size", {"\"%hx\""}, "", "", "hexdump: bad conversion character %h\n", 1},
        {"bad int size", {"1/3 \"%x\""}, "", "", "hexdump: bad byte count for conversion character x\n", 1},
        {"bad int size with l", {"1/8 \"%ld\""}, "", "", "hexdump: bad byte count for conversion character ld\n", 1},
        {"bad float size", {"1/2 \"%e\""}, "", "", "hexdump: bad byte count for conversion character e\n", 1},
        {"bad char size", {"1/2 \"%c\""}, "", "", "hexdump: bad byte count for conversion character c\n", 1},
        {"bad _p size", {"/4 \"%_p\""}, "", "", "hexdump: bad byte count for conversion character _p\n", 1},
        {"bad _c size", {"/2 \"%_c\""}, "", "", "hexdump: bad byte count for conversion character _c\n", 1},
        {"bad _u size", {"/2 \"%_u\""}, "", "", "hexdump: bad byte count for conversion character _u\n", 1},
        {"s without size", {"\"%s\""}, "", "", "hexdump: %s requires a precision or a byte count\n", 1},
        {"s with dot only", {"\"%.s\""}, "", "", "hexdump: %s requires a precision or a byte count\n", 1},
        {"s with byte count 0", {"/0 \"%5s\""}, "", "", "hexdump: %s requires a precision or a byte count\n", 1},
        {"two conversions with a byte count", {"4/1 \"%x %x\""}, "", "",
         "hexdump: byte count with multiple conversion characters\n", 1},
        {"address does not count as a conversion", {"/1 \"%_ad %x\""}, "a", "0 61", "", 0},
        {"error in a later group", {"\"%x\"", "\"%q\""}, "", "", "hexdump: bad conversion character %q\n", 1},
    });
}
}  // namespace

namespace {
// Random format text ends in output or in one of the messages, never in a
// crash or a hang.
TEST(DumpEngine, RandomFormatsNeverCrash) {
    // Quotes and percent signs are repeated so that they are drawn more often, which lets more
    // texts get past the first syntax check.
    const char alphabet[] = "\"\"%%%_aAcpudoxXiefgsl.#-+ 0124689/\\nt*$z\n";
    // The number of entries must agree with the next(9) below that picks one.
    const char* units[] = {"", "4/1 ", "2 ", "/2 ", "16/1 ", "3/4 ", "/8 ", "0/1 ", "1/0 "};
    // A fixed start makes the rounds the same in each run, so a reported round number can be
    // reproduced. Adding or reordering draws changes the rounds that follow.
    unsigned seed = 12345;
    // A linear congruential generator; the unsigned overflow is well defined. The low bits of such
    // a sequence repeat quickly, so the result is taken from the upper sixteen. It lies in 0 to
    // n-1, and n must not be zero.
    auto next = [&](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<std::string> formats;
        // The number of groups, one to three, is drawn once in the initialiser; a draw in the
        // condition would change the limit on each pass.
        for (unsigned g = 0, groups = 1 + next(3); g < groups; ++g) {
            std::string text;
            // Subtracting one keeps the terminating NUL out of the draw.
            for (unsigned i = 0, len = next(20); i < len; ++i) text += alphabet[next(sizeof alphabet - 1)];
            // About half the texts lose their quotes and are wrapped as one quoted unit with a
            // prefix, so they reach the conversion parser more often than raw text does.
            if (next(2)) {
                std::erase(text, '"');
                text = std::string(units[next(9)]) + "\"" + text + "\"";
            }
            formats.push_back(text);
        }
        std::string input;
        // Roughly a third of the draws are a fixed 'A' and the others can be any byte value, up to
        // 69 bytes in total.
        for (unsigned i = 0, len = next(70); i < len; ++i) input += (char)(next(3) ? next(256) : 'A');
        // The last draw switches between showing repeats and collapsing them, so both modes are
        // exercised.
        RunResult r = dump_with(formats, input, next(2));
        std::string where = "round " + std::to_string(round) + ": " + formats[0];
        EXPECT_TRUE(r.status == 0 || r.status == 1) << where << " status " << r.status;
        // A failing status is accepted only together with a message carrying the program name.
        if (r.status == 1) {
            EXPECT_NE(r.err.find("hexdump: "), std::string::npos) << where;
        }
        // These are the words that sanitizer reports contain. The undefined behaviour sanitizer
        // can print its report and let the program go on, so the exit status alone would not
        // reveal it.
        EXPECT_EQ(r.err.find("ERROR: "), std::string::npos) << where;
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << where;
    }
}
}  // namespace
