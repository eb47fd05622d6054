// Black-box tests of dd: operand combinations on files and pipes, short
// reads, reblocking, conversions, offsets past 4 GiB and the messages.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/harness.h"

namespace {
// Builds the report that dd is expected to leave on standard error. Each pair is whole blocks,
// then partial ones: seven bytes read with ibs=3 are 3, 3 and 1, so "2+1 records in".
std::string records(int in_whole, int in_part, int out_whole, int out_part) {
    return std::to_string(in_whole) + "+" + std::to_string(in_part) + " records in\n" + std::to_string(out_whole) + "+" +
           std::to_string(out_part) + " records out\n";
}

// Expected for malformed or unknown operands. A known key with a bad value gets a one-line message
// instead, as in Numbers and Conversions.
const std::string usage = usage_text(
    "dd", "[if=FILE] [of=FILE] [ibs=N] [obs=N] [bs=N] [count=N] [skip=N]\n\t[seek=N] [conv=notrunc|noerror|sync|fsync]");
// Ten different bytes, so the output shows which offset it was read from: skip=1 with bs=3 must
// begin at '3'.
const std::string digits = "0123456789";

// One row of a table. Rows are filled by position, so a new member belongs at the end with a
// default; elsewhere it would shift the values of the existing rows.
struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;  // through a pipe
    // Both are compared in full. Expected output holding NUL bytes needs a std::string with an
    // explicit length, since a bare literal would end at the first NUL.
    std::string out, err;
    int status;
    // Null skips the check of a file, which is why rows that write only to standard output can
    // stop at the status.
    const char* file = nullptr;  // a file to look at afterwards
    std::string content = "";
};

// Every case runs in a fresh directory holding t and f (ten digits each)
// and a directory sub.
void run_dd_cases(const std::vector<Case>& cases) {
    // The directory is created inside the callback, so a row that truncates or overwrites f cannot
    // change what the next row sees.
    run_cases(cases, [](const Case& c) {
        ScratchDir dir;
        dir.write("t", digits);
        dir.write("f", digits);
        mkdir(dir.file("sub").c_str(), 0755);
        RunOptions o;
        o.input = c.input;
        // Operands such as if=t are relative to this directory, so the expected messages can name
        // 'sub' or 'nosuch' without the scratch path.
        o.cwd = dir.path;
        expect_result(run_applet("dd", c.args, o), c.out, c.err, c.status);
        if (c.file) {
            // Compares length as well as bytes, so a file that was not cut, or a hole of the wrong
            // size, fails the row.
            EXPECT_EQ(dir.read(c.file), c.content);
        }
    });
}

// With no operands the 1000 bytes count as 1+1, a block of 512 and a rest of 488. Operands apply
// from left to right: "bs=2 ibs=4" reads 4 and writes 2, giving 2+0 in and 4+0 out for eight
// bytes, while a bs placed last replaces both earlier sizes.
TEST(Dd, Copying) {
    run_dd_cases({
        {"no operands", {}, std::string(1000, 'x'), std::string(1000, 'x'), records(1, 1, 1, 1), 0},
        {"zeros to a file", {"if=/dev/zero", "of=out", "bs=1k", "count=3"}, "", "", records(3, 0, 3, 0), 0, "out",
         std::string(3072, '\0')},
        {"short file, one block", {"if=t", "bs=1000", "count=1"}, "", digits, records(0, 1, 0, 1), 0},
        {"file in blocks", {"if=t", "bs=4"}, "", digits, records(2, 1, 2, 1), 0},
        {"pipe in blocks", {"bs=3"}, "abcdefgh", "abcdefgh", records(2, 1, 2, 1), 0},
        {"count=0", {"if=t", "count=0"}, "", "", records(0, 0, 0, 0), 0},
        {"count stops early", {"if=t", "bs=3", "count=2"}, "", "012345", records(2, 0, 2, 0), 0},
        {"count beyond the input", {"if=t", "bs=3", "count=9"}, "", digits, records(3, 1, 3, 1), 0},
        {"empty input", {}, "", "", records(0, 0, 0, 0), 0},
        {"later operands win", {"bs=2", "ibs=4"}, "abcdefgh", "abcdefgh", records(2, 0, 4, 0), 0},
        {"bs after ibs and obs", {"ibs=1", "obs=3", "bs=4"}, "abcdefgh", "abcdefgh", records(2, 0, 2, 0), 0},
    });
}

// Different sizes make dd gather input into output blocks. Seven bytes with ibs=2 obs=3 are read
// as 2, 2, 2, 1 and written as 3, 3, 1, hence 3+1 in and 2+1 out. A rest smaller than obs is
// written at the end as one partial block.
TEST(Dd, Reblocking) {
    run_dd_cases({
        {"ibs=2 obs=3", {"ibs=2", "obs=3"}, "abcdefg", "abcdefg", records(3, 1, 2, 1), 0},
        {"ibs=3 obs=2", {"ibs=3", "obs=2"}, "abcdefg", "abcdefg", records(2, 1, 3, 1), 0},
        {"ibs=5 obs=2 to a file", {"if=t", "of=out", "ibs=5", "obs=2"}, "", "", records(2, 0, 5, 0), 0, "out", digits},
        {"exact multiple leaves nothing over", {"ibs=4", "obs=2"}, "abcdefgh", "abcdefgh", records(2, 0, 4, 0), 0},
        {"large obs collects everything", {"if=t", "ibs=1", "obs=1k"}, "", digits, records(10, 0, 0, 1), 0},
    });
}

// A block padded by sync stays partial in the input count but is whole on output: "abcde" with
// bs=4 gives 1+1 in and 2+0 out. Reblocked to obs=3, the same eight bytes become 3, 3, 2, so 2+1
// out.
TEST(Dd, Conversions) {
    // Without notrunc the output is cut at the seek offset, not at zero: seek=2 with bs=2 keeps
    // "0123" and drops the rest. A seek to 12 in the ten-byte file leaves two NULs before the
    // data. A bad conv word stops dd before it copies, so those rows expect no record lines.
    run_dd_cases({
        {"sync pads the short block", {"bs=4", "conv=sync"}, "abcde", std::string("abcde\0\0\0", 8), records(1, 1, 2, 0),
         0},
        {"sync with reblocking", {"ibs=4", "obs=3", "conv=sync"}, "abcde", std::string("abcde\0\0\0", 8),
         records(1, 1, 2, 1), 0},
        {"seek keeps and cuts", {"of=f", "seek=2", "bs=2"}, "ab", "", records(1, 0, 1, 0), 0, "f", "0123ab"},
        {"seek with notrunc", {"of=f", "seek=2", "bs=2", "conv=notrunc"}, "ab", "", records(1, 0, 1, 0), 0, "f",
         "0123ab6789"},
        {"of truncates", {"of=f"}, "ab", "", records(0, 1, 0, 1), 0, "f", "ab"},
        {"notrunc overwrites in place", {"of=f", "conv=notrunc"}, "ab", "", records(0, 1, 0, 1), 0, "f", "ab23456789"},
        {"seek on a new file leaves a hole", {"if=t", "of=new", "seek=1", "bs=4"}, "", "", records(2, 1, 2, 1), 0, "new",
         std::string(4, '\0') + digits},
        {"seek past the end of a file", {"of=f", "seek=3", "bs=4", "conv=notrunc"}, "ab", "", records(0, 1, 0, 1), 0, "f",
         digits + std::string(2, '\0') + "ab"},
        {"fsync to a file", {"if=t", "of=out", "conv=fsync,notrunc"}, "", "", records(0, 1, 0, 1), 0, "out", digits},
        {"fsync to a pipe", {"if=t", "conv=fsync"}, "", digits, "dd: standard output: Invalid argument\n", 1},
        {"several words", {"if=t", "bs=4", "conv=sync,notrunc"}, "", digits + std::string(2, '\0'), records(2, 1, 3, 0),
         0},
        {"unknown word", {"conv=foo"}, "", "", "dd: invalid argument 'foo' to 'conv'\n", 1},
        {"unknown word after good ones", {"conv=sync,notruncate"}, "", "", "dd: invalid argument 'notruncate' to 'conv'\n",
         1},
        {"empty word", {"conv=sync,"}, "", "", "dd: invalid argument '' to 'conv'\n", 1},
        {"empty list", {"conv="}, "", "", "dd: invalid argument '' to 'conv'\n", 1},
    });
}

// Skip counts input blocks: skip=3 with ibs=2 starts at offset 6. A pipe has to be read and
// discarded instead, and blocks skipped either way are left out of the record counts. Seek on an
// output pipe is an error, but failing to truncate a device is not.
TEST(Dd, SkipAndSeek) {
    run_dd_cases({
        {"skip by seeking a file", {"if=t", "skip=1", "bs=3"}, "", "3456789", records(2, 1, 2, 1), 0},
        {"skip in input blocks", {"if=t", "skip=3", "ibs=2", "obs=5"}, "", "6789", records(2, 0, 0, 1), 0},
        {"skip by reading a pipe", {"bs=2", "skip=2"}, "abcdefgh", "efgh", records(2, 0, 2, 0), 0},
        {"skip past the end of a pipe", {"bs=2", "skip=10"}, "abc", "", records(0, 0, 0, 0), 0},
        {"skip past the end of a file", {"if=t", "bs=4", "skip=5"}, "", "", records(0, 0, 0, 0), 0},
        {"seek on a pipe fails", {"if=t", "seek=1"}, "", "", "dd: standard output: Illegal seek\n", 1},
        {"a device cannot be cut", {"if=t", "of=/dev/null", "seek=1"}, "", "", records(0, 1, 0, 1), 0},
    });
}

// A directory opens for reading but fails on each read, so it gives a repeatable read error. With
// noerror a failed read counts as a partial block, and count=2 is what ends the loop. Adding sync
// turns each failure into a full block of zeros, here two of three bytes.
TEST(Dd, ReadErrors) {
    run_dd_cases({
        {"read error is fatal", {"if=sub"}, "", "", "dd: sub: Is a directory\n", 1},
        {"noerror goes on", {"if=sub", "count=2", "conv=noerror"}, "", "",
         "dd: sub: Is a directory\ndd: sub: Is a directory\n" + records(0, 2, 0, 0), 0},
        {"noerror with sync writes zeros", {"if=sub", "count=2", "bs=3", "conv=noerror,sync"}, "", std::string(6, '\0'),
         "dd: sub: Is a directory\ndd: sub: Is a directory\n" + records(0, 2, 2, 0), 0},
        {"missing input", {"if=nosuch"}, "", "", "dd: can't open 'nosuch': No such file or directory\n", 1},
        {"output in a missing directory", {"if=t", "of=no/such"}, "", "",
         "dd: can't open 'no/such': No such file or directory\n", 1},
        {"output is a directory", {"if=t", "of=sub"}, "", "", "dd: can't open 'sub': Is a directory\n", 1},
    });
}

// Writing to /dev/full fails with ENOSPC. The failed block is missing from the output count, but
// input read by then is reported: one block with bs=2, three to fill obs=3, and all ten with
// obs=20, where the only write is the final one.
TEST(Dd, WriteErrors) {
    run_dd_cases({
        {"write failure still reports", {"if=t", "of=/dev/full"}, "", "",
         "dd: writing '/dev/full': No space left on device\n" + records(0, 1, 0, 0), 1},
        {"write failure stops the copy", {"if=t", "of=/dev/full", "bs=2"}, "", "",
         "dd: writing '/dev/full': No space left on device\n" + records(1, 0, 0, 0), 1},
        {"write failure while reblocking", {"if=t", "of=/dev/full", "ibs=1", "obs=3"}, "", "",
         "dd: writing '/dev/full': No space left on device\n" + records(3, 0, 0, 0), 1},
        {"write failure of the last piece", {"if=t", "of=/dev/full", "ibs=1", "obs=20"}, "", "",
         "dd: writing '/dev/full': No space left on device\n" + records(10, 0, 0, 0), 1},
    });
}

// The suffixes c, w and b multiply by 1, 2 and 512; k and K by 1024, kD by 1000. So bs=3c with
// count=1w copies two blocks of three bytes.
TEST(Dd, Numbers) {
    // Two messages mark the limits. Digits that overflow 32 bits by themselves, as 4294967296, are
    // an invalid number; 4G has valid digits but its product 2^32 is outside the range. For block
    // sizes 2G is 2^31, one above the largest value allowed.
    run_dd_cases({
        {"c w b suffixes", {"if=/dev/zero", "of=out", "bs=3c", "count=1w"}, "", "", records(2, 0, 2, 0), 0, "out",
         std::string(6, '\0')},
        {"b suffix", {"if=/dev/zero", "of=out", "bs=1b", "count=1"}, "", "", records(1, 0, 1, 0), 0, "out",
         std::string(512, '\0')},
        {"kD suffix", {"if=/dev/zero", "of=out", "bs=1kD", "count=1"}, "", "", records(1, 0, 1, 0), 0, "out",
         std::string(1000, '\0')},
        {"K suffix", {"if=/dev/zero", "of=out", "ibs=1K", "obs=1k", "count=1"}, "", "", records(1, 0, 1, 0), 0, "out",
         std::string(1024, '\0')},
        {"MD suffix", {"if=/dev/zero", "of=out", "bs=1MD", "count=1"}, "", "", records(1, 0, 1, 0), 0, "out",
         std::string(1000000, '\0')},
        {"M suffix", {"if=/dev/zero", "of=out", "obs=1M", "ibs=512k", "count=2"}, "", "", records(2, 0, 1, 0), 0, "out",
         std::string(1048576, '\0')},
        {"GD and G are accepted", {"bs=1GD", "bs=1G", "count=0"}, "", "", records(0, 0, 0, 0), 0},
        {"skip with a suffix", {"if=t", "skip=1w", "bs=3c"}, "", "6789", records(1, 1, 1, 1), 0},
        {"bad suffix", {"bs=1x"}, "", "", "dd: invalid number '1x'\n", 1},
        {"negative count", {"count=-1"}, "", "", "dd: invalid number '-1'\n", 1},
        {"empty number", {"count="}, "", "", "dd: invalid number ''\n", 1},
        {"zero block size", {"bs=0"}, "", "", "dd: number 0 is not in 1..2147483647 range\n", 1},
        {"block size too big", {"ibs=2G"}, "", "", "dd: number 2G is not in 1..2147483647 range\n", 1},
        // A 32-bit process cannot have a 2 GiB buffer.
        {"largest block size", {"obs=2147483647", "count=0"}, "", "",
         sizeof(void*) == 4 ? "dd: memory exhausted\n" : records(0, 0, 0, 0), sizeof(void*) == 4 ? 1 : 0},
        {"count beyond 32 bits", {"count=4G"}, "", "", "dd: number 4G is not in 0..4294967295 range\n", 1},
        {"seek beyond 32 bits", {"seek=4294967296"}, "", "", "dd: invalid number '4294967296'\n", 1},
        {"largest count", {"count=4294967295", "if=t"}, "", digits, records(0, 1, 0, 1), 0},
    });
}

// Good operands ahead of a bad one must have no effect: the last row names a readable input, yet
// nothing is copied and no records are reported.
TEST(Dd, Usage) {
    run_dd_cases({
        {"operand without =", {"if"}, "", "", usage, 1},
        {"unknown key", {"foo=1"}, "", "", usage, 1},
        {"empty key", {"=1"}, "", "", usage, 1},
        {"key with a different case", {"BS=1"}, "", "", usage, 1},
        {"an option is no operand", {"-v"}, "", "", usage, 1},
        {"a bad operand after good ones", {"if=t", "bs=1", "oops"}, "", "", usage, 1},
    });
}

// A pipe hands over what has been written so far: every such read is a
// partial input block.
TEST(Dd, ShortReadsFromAPipe) {
    // The operands are one string because they are pasted into a shell command, which splits them
    // at blanks. There is no status member, as the rows share status 0.
    struct PipeCase {
        const char* name;
        std::string args;
        std::string out, err;
    };
    // With ibs=4 the reads return "abc", "defg" and "h", which is 1+2. Under bs each read is
    // written as it came, so count=2 ends after seven bytes; with obs=8 the pieces are joined into
    // one whole block.
    const PipeCase cases[] = {
        {"plain", "bs=4", "abcdefgh", records(1, 2, 1, 2)},
        {"count counts partial blocks", "bs=4 count=2", "abcdefg", records(1, 1, 1, 1)},
        {"sync pads each short read", "bs=4 conv=sync", std::string("abc\0defgh\0\0\0", 12), records(1, 2, 3, 0)},
        {"reblocking joins them", "ibs=4 obs=8", "abcdefgh", records(1, 2, 1, 0)},
    };
    run_cases(cases, [](const PipeCase& c) {
        // The pause lets dd read "abc" before the rest is written; without it both parts could
        // arrive in one read and change the counts. The argument after the script becomes $0,
        // which passes the path of dd without quoting trouble.
        expect_result(run_program({"/bin/sh", "-c", "(printf abc; sleep 0.5; printf defgh) | \"$0\" " + c.args,
                                   applet_path("dd")}),
                      c.out, c.err, 0);
    });
}

// Offsets are file offsets of 64 bits: blocks times count never wraps to a
// small offset, not even where a long has 32 bits.
TEST(Dd, OffsetsPastFourGiB) {
    // The steps share this directory and depend on their order: img2 is created by one, extended
    // by the next and read by the one after.
    ScratchDir dir;
    dir.write("t", digits);
    // A failed stat gives -1, so a missing file shows up as a wrong size instead of an
    // uninitialised value.
    auto size_of = [&](const char* name) {
        struct stat st;
        return stat(dir.file(name).c_str(), &st) ? -1LL : (long long)st.st_size;
    };
    RunOptions o;
    o.cwd = dir.path;

    // Nothing is copied with count=0, so the size comes only from extending the file to the seek
    // offset, 4096 times 1 MiB.
    RunResult r = run_applet("dd", {"if=/dev/zero", "of=img", "bs=1M", "seek=4096", "count=0"}, o);
    EXPECT_EQ(r.err, records(0, 0, 0, 0));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(size_of("img"), 4294967296LL);

    // 64 KiB times 64 Ki is 2^32: zero in 32 bits.
    r = run_applet("dd", {"if=/dev/zero", "of=img2", "bs=64k", "seek=64k", "count=0"}, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(size_of("img2"), 4294967296LL);

    // The ten digits land at offset 2^32 and bring the size to 4294967306. A wrapped offset would
    // put them at the start and leave the size unchanged.
    r = run_applet("dd", {"if=t", "of=img2", "bs=64k", "seek=64k", "conv=notrunc"}, o);
    EXPECT_EQ(r.err, records(0, 1, 0, 1));
    EXPECT_EQ(size_of("img2"), 4294967306LL);
    // Skips to the same offset, so only the ten digits are read, as one partial block, and written
    // as 3, 3, 3 and 1.
    r = run_applet("dd", {"if=img2", "ibs=64k", "skip=64k", "obs=3"}, o);
    EXPECT_EQ(r.out, digits);
    EXPECT_EQ(r.err, records(0, 1, 3, 1));

    // The input has just ten bytes. If the skip wrapped to zero, the digits would be printed
    // instead of nothing.
    r = run_applet("dd", {"if=t", "ibs=64k", "skip=64k"}, o);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, records(0, 0, 0, 0));
}
}  // namespace
