// Black-box tests of hexdump: the built-in displays, every option and
// conversion, duplicate collapsing, several inputs and the errors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {
// 2- and 4-byte units are read from memory in the host's byte order; each
// case that depends on it names both.
const bool big_endian = std::endian::native == std::endian::big;
// Both spellings are passed in and the machine's order picks one. Bytes 41 42 read as one unit
// give 4241 on a little-endian host and 4142 on a big-endian one.
std::string host(const std::string& little, const std::string& big) { return big_endian ? big : little; }
// Fills the columns that a short last block leaves empty. In -C sixteen bytes take 50 columns
// before the text; six bytes print 17, hence sp(33), and three print 8, hence sp(42). In -b a full
// line has 63 columns; three units use 12, hence sp(51).
std::string sp(size_t n) { return std::string(n, ' '); }

const std::string usage = usage_text("hexdump", "[-bcCdefnosvx] FILE...");

// Nineteen bytes with text, controls and high bytes.
const std::string mixed("Hello, world!\n\0\1\310\177\033", 19);

// An odd last byte is filled up with a zero, so the o of Hello shows as 006f on a little-endian
// host, while the final address still counts 5 bytes. Two displays both handle each block, but the
// final address appears once. Empty input prints no address at all.
TEST(Hexdump, BuiltinDisplays) {
    // Read little-endian, the last pair is 0x8001, above 0x7fff: it must show as 32769 under -d,
    // not as a negative number.
    const std::string words("ABCD\x01\x80", 6);
    // Each row holds a name, the arguments, standard input, then the expected output, errors and
    // status. In the -C with -e row the second format takes no bytes, yet prints its address for
    // the block that -C reads.
    run_applet_cases("hexdump", {
        {"default on Hello", {}, "Hello",
         "0000000 " + host("6548 6c6c 006f ", "4865 6c6c 6f00 ") + sp(24) + "\n0000005\n", "", 0},
        {"default on words", {}, words, "0000000 " + host("4241 4443 8001 ", "4142 4344 0180 ") + sp(24) + "\n0000006\n",
         "", 0},
        {"-C on Hello and a newline", {"-C"}, "Hello\n",
         "00000000  48 65 6c 6c 6f 0a" + sp(33) + "|Hello.|\n00000006\n", "", 0},
        {"-C", {"-C"}, mixed,
         "00000000  48 65 6c 6c 6f 2c 20 77  6f 72 6c 64 21 0a 00 01  |Hello, world!...|\n"
         "00000010  c8 7f 1b" + sp(42) + "|...|\n00000013\n",
         "", 0},
        {"-b", {"-b"}, mixed,
         "0000000 110 145 154 154 157 054 040 167 157 162 154 144 041 012 000 001\n"
         "0000010 310 177 033 " + sp(51) + "\n0000013\n",
         "", 0},
        {"-c", {"-c"}, mixed,
         "0000000   H   e   l   l   o   ,       w   o   r   l   d   !  \\n  \\0 001\n"
         "0000010 310 177 033 " + sp(51) + "\n0000013\n",
         "", 0},
        {"-c escapes", {"-c"}, std::string("\f\t\310\a\b\r\v ", 8),
         "0000000  \\f  \\t 310  \\a  \\b  \\r  \\v     " + sp(31) + "\n0000008\n", "", 0},
        {"-d", {"-d"}, words,
         "0000000 " + host("  16961   17475   32769 ", "  16706   17220   00384 ") + sp(39) + "\n0000006\n", "", 0},
        {"-o", {"-o"}, words,
         "0000000 " + host(" 041101  042103  100001 ", " 040502  041504  000600 ") + sp(39) + "\n0000006\n", "", 0},
        {"-x", {"-x"}, words,
         "0000000 " + host("   4241    4443    8001 ", "   4142    4344    0180 ") + sp(39) + "\n0000006\n", "", 0},
        {"two displays give two lines per block", {"-b", "-c"}, "AB",
         "0000000 101 102 " + sp(55) + "\n0000000   A   B " + sp(55) + "\n0000002\n", "", 0},
        {"displays in command-line order", {"-c", "-b"}, "AB",
         "0000000   A   B " + sp(55) + "\n0000000 101 102 " + sp(55) + "\n0000002\n", "", 0},
        {"-C with -e", {"-C", "-e", "\"%_ad\\n\""}, "AB",
         "00000000  41 42" + sp(45) + "|AB|\n0\n00000002\n", "", 0},
        {"empty input prints nothing", {"-C"}, "", "", "", 0},
        {"empty input, default", {}, "", "", "", 0},
    });
}

// One star replaces a whole run of 16-byte blocks equal to the one before. Sixty-four letters are
// four blocks: one line, one star and the end address 0x40. After 48 letters the b appears under
// its own address, 0x30.
TEST(Hexdump, Duplicates) {
    const std::string line_a = "00000000  61 61 61 61 61 61 61 61  61 61 61 61 61 61 61 61  |aaaaaaaaaaaaaaaa|\n";
    auto line_at = [](const char* addr) {
        return std::string(addr) + "  61 61 61 61 61 61 61 61  61 61 61 61 61 61 61 61  |aaaaaaaaaaaaaaaa|\n";
    };
    // The rows of zero bytes would print a star instead of a line if the first block were compared
    // with a buffer that merely starts out as zeros.
    run_applet_cases("hexdump", {
        {"identical blocks collapse", {"-C"}, std::string(64, 'a'), line_a + "*\n00000040\n", "", 0},
        {"-v shows them all", {"-C", "-v"}, std::string(64, 'a'),
         line_at("00000000") + line_at("00000010") + line_at("00000020") + line_at("00000030") + "00000040\n", "", 0},
        {"a different block after a run", {"-C"}, std::string(48, 'a') + "b",
         line_a + "*\n00000030  62" + sp(48) + "|b|\n00000031\n", "", 0},
        {"one repeat is a star too", {"-C"}, std::string(32, 'a') + std::string(16, 'b'),
         line_a + "*\n00000020  62 62 62 62 62 62 62 62  62 62 62 62 62 62 62 62  |bbbbbbbbbbbbbbbb|\n00000030\n", "", 0},
        // The short last block repeats the start of the one before: it is a
        // star, and the final address still counts its bytes.
        {"short repeat at the end", {"-C"}, std::string(19, 'a'), line_a + "*\n00000013\n", "", 0},
        {"short repeat shown with -v", {"-C", "-v"}, std::string(19, 'a'),
         line_a + "00000010  61 61 61" + sp(42) + "|aaa|\n00000013\n", "", 0},
        // Before the first block there is nothing to repeat.
        {"zero bytes alone", {"-C"}, std::string(3, '\0'), "00000000  00 00 00" + sp(42) + "|...|\n00000003\n", "", 0},
        {"a zero block first", {"-C"}, std::string(16, '\0'),
         "00000000  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n00000010\n", "", 0},
    });
}

// In 4/1 the first number repeats the format and the second sets the bytes for each conversion.
// Without a byte count %x takes 4 bytes, so "%x %x" reads 8 for a line; twelve bytes leave the
// second line with one value and the literal blank.
TEST(Hexdump, Conversions) {
    // The %_u literal is split so that A is not read as another digit of \x11. One byte under %d
    // is unsigned, c8 giving 200, while two and four bytes are signed, ff ff giving -1. Absent
    // bytes keep their width: under "%-3x" two bytes of four leave six blanks before the bracket.
    run_applet_cases("hexdump", {
        {"two 4-byte values a line", {"-e", "\"%x %x\" \"\\n\""}, "ABCDEFGHIJKL",
         host("44434241 48474645\n4c4b4a49 \n", "41424344 45464748\n494a4b4c \n"), "", 0},
        {"%_u names", {"-e", "16/1 \"%_u \" \"\\n\""}, std::string("\x11" "A\x7f\0\x1f\xff ", 7),
         "dc1 A del nul us ff" + sp(11) + "\n", "", 0},
        {"%c", {"-e", "4/1 \"%c\" \"\\n\""}, "wxyz", "wxyz\n", "", 0},
        {"%d %i of one byte are unsigned", {"-e", "/1 \"%d \" /1 \"%4i\\n\""}, "\xc8\x05", "200    5\n", "", 0},
        {"%d of two bytes", {"-e", "2/2 \"%d \" \"\\n\""}, "\xff\xff\x01\x00", host("-1 1\n", "-1 256\n"), "", 0},
        {"%d of four bytes", {"-e", "\"%d\\n\""}, "\xff\xff\xff\x7f", host("2147483647\n", "-129\n"), "", 0},
        {"%o %u %x %X", {"-e", "/1 \"%o \" /1 \"%u \" /2 \"%x \" /4 \"%X\\n\""}, "\x08\xff\x12\x34\xab\xcd\xef\x01",
         host("10 255 3412 1EFCDAB\n", "10 255 1234 ABCDEF01\n"), "", 0},
        {"%lx is %x", {"-e", "\"%lx\\n\""}, "\x01\x00\x00\x00", host("1\n", "1000000\n"), "", 0},
        {"floats", {"-e", "/8 \"%e\\n\""}, std::string("\0\0\0\0\0\0\xf0\x3f", 8), host("1.000000e+00\n", "3.038652e-319\n"),
         "", 0},
        {"4-byte float", {"-e", "/4 \"%.2f \" \"%G\\n\""}, std::string("\0\0\xc0\x3f\0\0\0\0\0\0\0\0", 12),
         host("1.50 0\n", "0.00 0\n"), "", 0},
        {"%s by precision and by count", {"-e", "\"%.3s|\" /2 \"%s|\\n\""}, "abcde", "abc|de|\n", "", 0},
        {"addresses", {"-e", "\"%_ad %_ao %_ax:\" 10/1 \"%_p\" \"\\n\""}, "0123456789ABCDEFGHIJ",
         "0 0 0:0123456789\n10 12 a:ABCDEFGHIJ\n", "", 0},
        {"end addresses", {"-e", "\"%_Ad %_Ao %_Ax\\n\"", "-e", "\"\" 8/1 \"\""}, "0123456789", "10 12 a\n", "", 0},
        {"%_c", {"-e", "5/1 \"%_c|\" \"\\n\""}, std::string("\0\n\x80q\\", 5), "\\0|\\n|200|q|\\|\n", "", 0},
        {"%_p", {"-e", "4/1 \"%_p\" \"\\n\""}, "a\x01\x7f~", "a..~\n", "", 0},
        {"padding past the end", {"-e", "\"[\" 4/1 \"%-3x\" \"]\\n\""}, "\x01\x02", "[1  2        ]\n", "", 0},
    });
}

// Both options stop at 2147483647, but only -s takes a suffix. There b is 512, k 1024 and m
// 1048576, so 1k and 2b reach the same byte, and 2048m is 2147483648, one too many. A skip to the
// end or past it prints the total size alone.
TEST(Hexdump, LengthAndSkip) {
    ScratchDir dir;
    dir.write("k", std::string(1024, 'x') + "tail!\n");
    // Ten bytes, so a skip of 12 over two copies uses up the first and two bytes of the second:
    // output begins with 2 at address 0xc and ends at 0x14.
    dir.write("ten", "0123456789");
    run_applet_cases("hexdump",
        {
            {"-n", {"-C", "-n", "5"}, "Hello, world", "00000000  48 65 6c 6c 6f" + sp(36) + "|Hello|\n00000005\n", "", 0},
            {"-n 0", {"-C", "-n", "0"}, "Hello", "", "", 0},
            {"-n longer than the input", {"-C", "-n", "2147483647"}, "Hi",
             "00000000  48 69" + sp(45) + "|Hi|\n00000002\n", "", 0},
            {"-n beyond an int", {"-n", "2147483648"}, "", "",
             "hexdump: number 2147483648 is not in 0..2147483647 range\n", 1},
            {"-n beyond 32 bits", {"-n", "99999999999"}, "", "", "hexdump: invalid number '99999999999'\n", 1},
            {"-n negative", {"-n", "-1"}, "", "", "hexdump: invalid number '-1'\n", 1},
            {"-n with a suffix", {"-n", "1k"}, "", "", "hexdump: invalid number '1k'\n", 1},
            {"-s 1k", {"-C", "-s", "1k", "k"}, "", "00000400  74 61 69 6c 21 0a" + sp(33) + "|tail!.|\n00000406\n", "", 0},
            {"-s 2b", {"-C", "-s", "2b", "k"}, "", "00000400  74 61 69 6c 21 0a" + sp(33) + "|tail!.|\n00000406\n", "", 0},
            {"-s and -n", {"-C", "-s", "1026", "-n", "2", "k"}, "", "00000402  69 6c" + sp(45) + "|il|\n00000404\n", "", 0},
            {"-s past the end shows the size", {"-C", "-s", "1m", "ten"}, "", "0000000a\n", "", 0},
            {"-s to exactly the end", {"-C", "-s", "10", "ten"}, "", "0000000a\n", "", 0},
            {"-s across files", {"-C", "-s", "12", "ten", "ten"}, "",
             "0000000c  32 33 34 35 36 37 38 39" + sp(27) + "|23456789|\n00000014\n", "", 0},
            {"-s on a pipe", {"-s", "2"}, "abc", "", "hexdump: stdin: Illegal seek\n", 1},
            {"-s bad suffix", {"-s", "1x"}, "", "", "hexdump: invalid number '1x'\n", 1},
            {"-s too big", {"-s", "2048m"}, "", "", "hexdump: number 2048m is not in 0..2147483647 range\n", 1},
        },
        in_dir(dir.path));
}

// Inputs are joined before blocks are cut: the first line takes ten bytes from a and six from b,
// and the end address is 20, 0x14.
TEST(Hexdump, SeveralInputs) {
    ScratchDir dir;
    dir.write("a", "0123456789");
    dir.write("b", "ABCDEFGHIJ");
    // A directory can be opened for reading but the read fails with EISDIR, so this input goes
    // wrong later than a missing file does.
    mkdir(dir.file("sub").c_str(), 0755);
    const std::string joined =
        "00000000  30 31 32 33 34 35 36 37  38 39 41 42 43 44 45 46  |0123456789ABCDEF|\n"
        "00000010  47 48 49 4a" + sp(39) + "|GHIJ|\n00000014\n";
    run_applet_cases("hexdump",
        {
            {"two files are one stream", {"-C", "a", "b"}, "", joined, "", 0},
            {"stdin is not read after files", {"-C", "a"}, "zzz",
             "00000000  30 31 32 33 34 35 36 37  38 39" + sp(20) + "|0123456789|\n0000000a\n", "", 0},
            {"a missing file among several", {"-C", "a", "nosuch", "b"}, "", joined,
             "hexdump: nosuch: No such file or directory\n", 1},
            {"a directory among several", {"-C", "a", "sub", "b"}, "", joined, "hexdump: sub: Is a directory\n", 1},
            {"no file can be opened", {"-C", "nosuch", "nosuch2"}, "zzz", "",
             "hexdump: nosuch: No such file or directory\nhexdump: nosuch2: No such file or directory\n", 1},
        },
        in_dir(dir.path));
}

// Each line of a -f file is one format, as if given with -e, and formats from both options apply
// in command-line order.
TEST(Hexdump, FormatFiles) {
    ScratchDir dir;
    // Comments and blank lines are skipped, indented or not. The last format takes no bytes and
    // prints its address once, at the end.
    dir.write("fmt",
              "# a comment\n"
              "\n"
              "   \t\n"
              "  \"%07.7_ax \" 4/1 \"%02x \" \"\\n\"\n"
              "\t# an indented comment\n"
              "\"%07.7_Ax\\n\"\n");
    // The second line lacks its closing quote. The message shows it without its leading blanks,
    // and the good first line prints nothing.
    dir.write("badfmt", "\"%_ax\"\n  4/1 \"%02x\n");
    run_applet_cases("hexdump",
        {
            {"-f", {"-f", "fmt"}, "ABCDEF", "0000000 41 42 43 44\n0000004 45 46      \n0000006\n", "", 0},
            {"-f with -e after", {"-f", "fmt", "-e", "\"|\" 4/1 \"%_p\" \"\\n\""}, "ABCDE",
             "0000000 41 42 43 44\n|ABCD\n0000004 45         \n|E\n0000005\n", "", 0},
            {"-f bad line names the line", {"-f", "badfmt"}, "", "", "hexdump: bad format {4/1 \"%02x}\n", 1},
            {"-f missing file", {"-f", "nosuch"}, "", "", "hexdump: can't open 'nosuch': No such file or directory\n", 1},
            {"-f empty file leaves the default", {"-f", "/dev/null"}, "abc", "0000000 " + host("6261 0063 ", "6162 6300 ") + sp(29) + "\n0000003\n", "", 0},
        },
        in_dir(dir.path));
}

// Formats are checked before input is read, so an error leaves no output even with abc waiting. A
// byte count of 0 acts as if none were given: 2/0 "%02x" takes 4 bytes twice, eight for a line.
TEST(Hexdump, FormatErrors) {
    // 536870912 times 4 is 2147483648, one more than an int can hold, so the format is refused as
    // bad.
    run_applet_cases("hexdump", {
        {"%s without a size", {"-e", "\"%s\""}, "", "", "hexdump: %s requires a precision or a byte count\n", 1},
        {"two conversions with a byte count", {"-e", "4/1 \"%x %x\""}, "", "",
         "hexdump: byte count with multiple conversion characters\n", 1},
        {"bad byte count", {"-e", "1/3 \"%x\""}, "", "", "hexdump: bad byte count for conversion character x\n", 1},
        {"bad conversion", {"-e", "\"%k\""}, "", "", "hexdump: bad conversion character %k\n", 1},
        {"bad format", {"-e", "8/1 %x"}, "", "", "hexdump: bad format {8/1 %x}\n", 1},
        {"count times size overflows", {"-e", "536870912/4 \"%x\""}, "", "",
         "hexdump: bad format {536870912/4 \"%x\"}\n", 1},
        {"checked before any input", {"-C", "-e", "\"%\""}, "abc", "", "hexdump: bad conversion character %\n", 1},
        {"byte count 0 takes the conversion's size", {"-e", "2/0 \"%02x \" \"\\n\""}, "\x01\x02\x03\x04\x05\x06\x07\x08",
         host("4030201 8070605\n", "1020304 5060708\n"), "", 0},
        {"byte count 0 for %s", {"-e", "/0 \"%s\""}, "abc", "", "hexdump: %s requires a precision or a byte count\n", 1},
        {"a format that takes no bytes shows nothing", {"-e", "\"x\\n\""}, "abc", "", "", 0},
        {"unknown option", {"-z"}, "", "", "hexdump: invalid option -- 'z'\n" + usage, 1},
        {"-e without its argument", {"-e"}, "", "", "hexdump: option requires an argument -- 'e'\n" + usage, 1},
    });
}

TEST(Hexdump, WriteFailureIsReported) {
    // The path goes in as $0, which keeps it out of the script text. Without -v the equal zero
    // blocks would shrink to one line and a star; with it 6250 lines of 79 bytes are due, far more
    // than a usual stdio buffer holds.
    RunResult r = run_program({"/bin/sh", "-c", "\"$0\" -C /dev/zero -n 100000 -v >/dev/full", applet_path("hexdump")});
    EXPECT_EQ(r.err, "hexdump: standard output: No space left on device\n");
    EXPECT_EQ(r.status, 1);
}
}  // namespace
