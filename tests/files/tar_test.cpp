// Black-box tests of tar, and the archive reader driven from a descriptor.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "files/archive.h"
#include "tests/files/fixture.h"

namespace {
// One hand-made header and its data. Numeric fields are raw text, so that
// a test can put whatever an odd writer would; size empty means the octal
// length of data.
struct Header {
    std::string name;
    // The ustar typeflag byte. The tests use '0' file, '1' hard link, '2' symbolic link, '3'
    // character device and '5' directory, 'L' and 'K' for GNU long names and long link names, 'x'
    // and 'g' for extended headers, and letters the reader refuses or skips.
    char type = '0';
    std::string data = "";
    std::string link = "";
    // Seven digits in an eight-byte field, so the NUL already in the block ends the number. A text
    // that fills the field has no terminator, which the eight-digit uid case relies on.
    std::string mode = "0000644";
    // Goes into the header unchecked and does not alter how much data follows, so a header can
    // claim 4 GiB or 2^63 bytes while the archive stays small.
    std::string size = "";
    std::string mtime = "07346545000";  // 1000000000
    std::string uid = "0000000", gid = "0000000";
    std::string devmajor = "", devminor = "";
    std::string prefix = "";
    std::string magic = "ustar";
    std::string chksum = "";  // raw text instead of the computed sum
};

// Replaces as many bytes as text has, so the block keeps its 512 bytes as long as the text ends
// inside it. Nothing cuts the text to its field: an overlong one runs into the next field, and
// whichever put comes later wins.
void put(std::string& block, size_t at, const std::string& text) { block.replace(at, text.size(), text); }

// Pads with zeros on the left: octal(5, 11) gives "00000000005", which with the block's NUL fills
// the 12-byte size field. digits is a minimum, so a larger value comes out longer. The buffer has
// room for the 22 octal digits of a 64-bit value.
std::string octal(unsigned long long v, int digits) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*llo", digits, v);
    return buf;
}

// Starts from a block of NULs and lays each field at its ustar offset, so whatever a field's text
// does not cover stays NUL. The checksum has to come after all other fields because it sums the
// whole block.
std::string header(const Header& h) {
    std::string b(512, '\0');
    put(b, 0, h.name);
    put(b, 100, h.mode);
    put(b, 108, h.uid);
    put(b, 116, h.gid);
    put(b, 124, h.size.empty() ? octal(h.data.size(), 11) : h.size);
    put(b, 136, h.mtime);
    b[156] = h.type;
    put(b, 157, h.link);
    put(b, 257, h.magic);
    // The version "00" belongs to the ustar magic. With another magic, such as the empty one of
    // the pre-ustar case, these bytes stay NUL.
    if (h.magic == "ustar") put(b, 263, "00");
    put(b, 329, h.devmajor);
    put(b, 337, h.devminor);
    put(b, 345, h.prefix);
    if (h.chksum.empty()) {
        unsigned sum = 0;
        // The checksum is defined over the block with its own field read as eight blanks, so the
        // blanks must be in place before the sum is taken.
        put(b, 148, "        ");
        // Bytes are added as unsigned; a signed char would make the sum wrong for names or
        // base-256 fields with bytes from 0x80 up. The largest possible sum, 512 * 255 = 130560,
        // is 377000 in octal and fits the six digits.
        for (unsigned char c : b) sum += c;
        put(b, 148, octal(sum, 6));
        // Gives the customary layout of six digits, NUL, blank: the digits cover 148 to 153, this
        // is the NUL, and the last of the eight blanks remains at 155.
        b[154] = '\0';
    } else {
        put(b, 148, std::string(8, '\0'));
        put(b, 148, h.chksum);
    }
    std::string data = h.data;
    // Data fills whole 512-byte blocks. Five bytes get 507 NULs, while empty data or an exact
    // multiple gets none, since the next header must start right after it.
    if (data.size() % 512) data.append(512 - data.size() % 512, '\0');
    return b + data;
}

// Two blocks of NULs mark the end of a tar archive. Passing 1 or 0 makes an archive that stops
// early, and joining two results with a single end block between them tests that one zero block
// alone does not end the reading.
std::string archive(const std::vector<Header>& members, int end_blocks = 2) {
    std::string out;
    for (const Header& h : members) out += header(h);
    return out + std::string(512 * end_blocks, '\0');
}

Header file(const std::string& name, const std::string& data) { return Header{.name = name, .data = data}; }
// The name is used as given: callers add the trailing slash themselves, and "a/.." or ".." without
// one is wanted by the tests of dot-dot names.
Header dir(const std::string& name, const std::string& mode = "0000755") {
    return Header{.name = name, .type = '5', .mode = mode};
}
Header symlink_to(const std::string& name, const std::string& target) {
    return Header{.name = name, .type = '2', .link = target, .mode = "0000777"};
}
// Carries no data, so its size field is 0. The mode is the default 0644 and matters only where a
// test sets it, as for the hard link to a symbolic link.
Header hardlink_to(const std::string& name, const std::string& target) {
    return Header{.name = name, .type = '1', .link = target};
}

// Setup that writes a.tar into the scratch directory; '@' in names and link
// targets is the scratch directory's path.
std::function<void(const ScratchDir&)> with(std::vector<Header> members, int end_blocks = 2) {
    // Captures by value because the setup runs later, when the caller's list is gone. The captured
    // list is const inside the lambda, hence the copy that the names are filled into; the scratch
    // path is known only at that point.
    return [members, end_blocks](const ScratchDir& d) {
        std::vector<Header> filled = members;
        for (Header& h : filled) {
            h.name = fill_at(h.name, d.path);
            h.link = fill_at(h.link, d.path);
        }
        d.write("a.tar", archive(filled, end_blocks));
    };
}

std::function<void(const ScratchDir&)> python_fixtures() {
    return [](const ScratchDir& d) {
        RunResult r = run_program({"/usr/bin/python3", std::string(KX_SOURCE_DIR) + "/tests/files/tar_fixtures.py", d.path});
        // A fatal assertion returns from this lambda only, not from the test that called it, so
        // the cases still run and fail on the missing archives as well.
        ASSERT_EQ(r.status, 0) << r.err;
    };
}

// Uses lstat, so a symbolic link is described itself and not its target. If the path cannot be
// examined the result stays zeroed rather than holding stray bytes.
struct stat stat_of(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st;
}

const std::string usage = usage_text("tar", "-[xtvO] [-f TARFILE] [-C DIR] [FILE(s)]...");

class Tar : public ::testing::Test {
protected:
    // The expected listings are in UTC: the default mtime 07346545000 is 1000000000 and shows as
    // 2001-09-09 01:46:40. The variable is set in the test process for the programs it starts.
    void SetUp() override { setenv("TZ", "UTC", 1); }
};

// One line for each member type that can be listed. The 's' in -rwsr-xr-x is the set-user-id bit
// of mode 04755, the directory keeps its slash, and the hard link shows its target like a symbolic
// link and a size of 0, although d/f has the 10 bytes of "file data\n".
const std::string types_long =
    "drwxr-x--- 1234/5678         0 2001-09-09 01:46:40 d/\n"
    "-rwsr-xr-x 1234/5678        10 2001-09-09 01:46:40 d/f\n"
    "lrwxrwxrwx 0/0         0 2001-09-09 01:46:40 d/l -> f\n"
    "-rwsr-xr-x 1234/5678         0 2001-09-09 01:46:40 d/h -> d/f\n"
    "prw-r----- 0/0         0 2001-09-09 01:46:40 d/p\n"
    "crw------- 0/0         0 2001-09-09 01:46:40 d/c\n"
    "brw-rw---- 0/0         0 2001-09-09 01:46:40 d/b\n";
const std::string types_names = "d/\nd/f\nd/l\nd/h\nd/p\nd/c\nd/b\n";
// The global header gives uid 4321 to every member without its own; the
// ustar mtime field of the first member says 01:46:41, its own header
// 01:46:40.75.
const std::string pax_name = "p/" + std::string(120, 'q') + "/" + std::string(120, 'r');
// Member u overrides the global uid with 3000000000, which is above 2^31 - 1 and would print as a
// negative number if it passed through a signed 32-bit type. The long name and the 150-byte link
// target do not fit the 100-byte ustar fields.
const std::string pax_long =
    "-rw-r--r-- 4321/0         9 2001-09-09 01:46:40 " + pax_name + "\n" +
    "lrwxrwxrwx 4321/0         0 2001-09-09 01:46:40 s -> " + std::string(150, 't') + "\n" +
    "-rw-r--r-- 3000000000/7         2 2001-09-09 01:46:40 u\n"
    "-rw-r--r-- 4321/0         2 2001-09-09 01:46:40 y\n";

TEST_F(Tar, OptionsAndListing) {
    // A case lists its label, arguments, expected standard output, expected standard error and
    // exit status, then optionally a setup, a check made afterwards, and the standard input. In
    // the base-256 case the size field is 0x80, seven NULs and 0 0 0 5, twelve bytes meaning 5;
    // the uid 77777777 fills its field without a terminator and is 16777215. The binary mtime, in
    // contrast, is expected to count as 0.
    const std::vector<FileCase> cases = {
        {"-t lists names", {"-tf", "types.tar"}, types_names, "", 0, python_fixtures()},
        {"-tv gives long lines", {"-tvf", "types.tar"}, types_long, "", 0, python_fixtures()},
        {"-t -v gives long lines", {"-t", "-v", "-f", "types.tar"}, types_long, "", 0, python_fixtures()},
        {"first argument without a dash", {"tvf", "types.tar"}, types_long, "", 0, python_fixtures()},
        {"-p has no effect", {"-tpf", "types.tar"}, types_names, "", 0, python_fixtures()},
        {"-x -v prints names", {"-x", "-v", "-f", "types.tar"}, types_names, "", 0, python_fixtures()},
        {"xvf prints names", {"xvf", "types.tar"}, types_names, "", 0, python_fixtures()},
        {"-xvv gives long lines", {"-xvvf", "types.tar"}, types_long, "", 0, python_fixtures()},
        {"-t and -x exclude each other", {"-txf", "types.tar"}, "", usage, 1, python_fixtures()},
        {"one of -t and -x is needed", {"-vf", "types.tar"}, "", usage, 1, python_fixtures()},
        {"archive missing", {"-tf", "nope.tar"}, "", "tar: can't open 'nope.tar': No such file or directory\n", 1},
        {"-C missing", {"-xf", "a.tar", "-C", "nope"}, "", "tar: chdir(nope): No such file or directory\n", 1,
         with({file("f", "x")})},
        {"long names and links", {"-tvf", "long.tar"},
         "-rw-r--r-- 0/0         5 2001-09-09 01:46:40 " + std::string(60, 'n') + "/" + std::string(90, 'm') +
             "\nlrwxrwxrwx 0/0         0 2001-09-09 01:46:40 s -> " + std::string(150, 't') +
             "\n-rw-r--r-- 0/0         6 2001-09-09 01:46:40 after\n",
         "", 0, python_fixtures()},
        {"extended headers from python", {"-tvf", "pax.tar"}, pax_long, "", 0, python_fixtures()},
        {"prefix joined to the name", {"-tf", "a.tar"}, "pre/fix/file\n", "", 0,
         with({Header{.name = "file", .prefix = "pre/fix"}})},
        {"eight-digit uid, base-256 size", {"-tvf", "a.tar"},
         "-rw-r--r-- 16777215/7         5 2001-09-09 01:46:40 b\n", "", 0,
         with({Header{.name = "b", .data = "hello", .size = std::string("\x80", 1) + std::string(7, '\0') +
                                                            std::string("\0\0\0\5", 4),
                      .uid = "77777777", .gid = "7"}})},
        {"binary mtime counts as 0", {"-tvf", "a.tar"}, "-rw-r--r-- 0/0         0 1970-01-01 00:00:00 m\n", "", 0,
         with({Header{.name = "m", .mtime = "\x80" + std::string(11, '\1')}})},
        {"leading blanks in a number", {"-tvf", "a.tar"}, "-rwxr-x--- 0/0         0 2001-09-09 01:46:40 m\n", "", 0,
         with({Header{.name = "m", .mode = "   0750"}})},
        {"leading slashes dropped", {"-tvf", "a.tar"},
         "-rw-r--r-- 0/0         1 2001-09-09 01:46:40 etc/x\n-rw-r--r-- 0/0         0 2001-09-09 01:46:40 h -> etc/x\n",
         "", 0, with({file("/etc/x", "x"), hardlink_to("h", "//etc/x")})},
        {"-O copies data", {"-xOf", "a.tar"}, "one\ntwo\n", "", 0, with({file("a", "one\n"), file("b", "two\n")}),
         [](const ScratchDir& d) { EXPECT_FALSE(exists(d.file("a"))); }},
        {"-tvO lists, then copies", {"-tvOf", "a.tar"},
         "-rw-r--r-- 0/0         4 2001-09-09 01:46:40 a\none\n-rw-r--r-- 0/0         4 2001-09-09 01:46:40 b\ntwo\n",
         "", 0, with({file("a", "one\n"), file("b", "two\n")})},
    };
    // The -O cases also pin the order of output: with -tv each member's line comes before its
    // data, and no file named after the member may appear on disk.
    run_file_cases("tar", cases);
}

TEST_F(Tar, BrokenArchives) {
    // The archive does not end at one zero block: reading goes on to the next header, so one end
    // block followed by the end of the file is a short read, while members behind it are still
    // listed. Names listed before the fault remain in the output. Long names and extended headers
    // may have 65536 bytes; 65537 is refused. The size 37777777777 is 2^32 - 1, which must be
    // refused before any attempt to read that much.
    const std::vector<FileCase> cases = {
        {"pre-ustar header", {"-tf", "a.tar"}, "", "tar: invalid tar magic\n", 1,
         with({Header{.name = "old", .magic = ""}})},
        {"bad checksum", {"-tf", "a.tar"}, "", "tar: invalid tar header checksum\n", 1,
         with({Header{.name = "f", .chksum = "0001234"}})},
        {"checksum not a number", {"-tf", "a.tar"}, "", "tar: invalid number ' 01234'\n", 1,
         with({Header{.name = "f", .chksum = " 01234"}})},
        {"octal field with trailing space", {"-tf", "a.tar"}, "", "tar: corrupted octal value in tar header\n", 1,
         with({Header{.name = "f", .mode = "000644 "}})},
        {"octal field with a bad digit", {"-tf", "a.tar"}, "", "tar: corrupted octal value in tar header\n", 1,
         with({Header{.name = "f", .size = "00000000089"}})},
        {"unknown typeflag", {"-tf", "a.tar"}, "", "tar: unknown typeflag: 0x51\n", 1,
         with({Header{.name = "q", .type = 'Q'}})},
        {"one end block", {"-tf", "a.tar"}, "a\nb\n", "tar: short read\n", 1,
         with({file("a", "1"), file("b", "2")}, 1)},
        {"no end block", {"-tf", "a.tar"}, "a\nb\n", "tar: short read\n", 1, with({file("a", "1"), file("b", "2")}, 0)},
        {"members after a single end block", {"-tf", "a.tar"}, "a\nb\n", "", 0,
         [](const ScratchDir& d) { d.write("a.tar", archive({file("a", "1")}, 1) + archive({file("b", "2")})); }},
        {"data after the end blocks is not read", {"-tf", "a.tar"}, "a\n", "", 0,
         [](const ScratchDir& d) {
             // Neither the valid member nor the text behind the two end blocks may have an effect:
             // b is not listed and the text raises no complaint about a bad header.
             d.write("a.tar", archive({file("a", "1")}) + header(file("b", "2")) + "garbage that is no header");
         }},
        {"truncated data keeps what came before", {"-xf", "a.tar"}, "", "tar: short read\n", 1,
         [](const ScratchDir& d) {
             // Member a takes 1024 bytes and b's header ends at 1536, so cutting at 2048 leaves
             // 512 of b's 2000 data bytes. The header of b is whole and the fault lies in its
             // data.
             d.write("a.tar", (header(file("a", "first\n")) + header(file("b", std::string(2000, 'b')))).substr(0, 2048));
         },
         [](const ScratchDir& d) { EXPECT_EQ(d.read("a"), "first\n"); }},
        {"truncated header", {"-tf", "a.tar"}, "a\n", "tar: short read\n", 1,
         [](const ScratchDir& d) { d.write("a.tar", header(file("a", "x")) + header(file("b", "y")).substr(0, 300)); }},
        {"huge long name refused", {"-tf", "a.tar"}, "", "tar: long name of 4294967295 bytes in tar header\n", 1,
         with({Header{.name = "././@LongLink", .type = 'L', .size = "37777777777"}, file("f", "x")})},
        {"big long link refused", {"-tf", "a.tar"}, "", "tar: long link name of 65537 bytes in tar header\n", 1,
         with({Header{.name = "././@LongLink", .type = 'K', .size = octal(65537, 11)}})},
        {"long name at the limit", {"-tf", "a.tar"}, "n\n", "", 0,
         with({Header{.name = "././@LongLink", .type = 'L', .data = "n" + std::string(65535, '\0')}, file("f", "x")})},
        {"huge extended header refused", {"-tf", "a.tar"}, "", "tar: extended header of 4294967295 bytes in tar header\n",
         1, with({Header{.name = "pax", .type = 'x', .size = "37777777777"}, file("f", "x")})},
        {"big global header refused", {"-tf", "a.tar"}, "", "tar: extended header of 65537 bytes in tar header\n", 1,
         with({Header{.name = "pax", .type = 'g', .size = octal(65537, 11)}, file("f", "x")})},
    };
    run_file_cases("tar", cases);
}

TEST_F(Tar, ReadAndWriteErrors) {
    ScratchDir d;
    d.write("a.tar", archive({file("a", "data\n")}));
    // Every write to /dev/full fails with "No space left on device". The shell is there for the
    // redirection. The failure has to reach both the message and the exit status, or lost data
    // would pass for success.
    RunResult r = run_program({"/bin/sh", "-c", applet_path("tar") + " -xOf a.tar > /dev/full"}, in_dir(d.path));
    EXPECT_EQ(r.err, "tar: write error: No space left on device\n");
    EXPECT_EQ(r.status, 1);
    // A directory can be opened for reading, but reading from it fails, so the error shows up at
    // the first header and is reported as a short read.
    r = run_applet("tar", {"-tf", "."}, in_dir(d.path));
    EXPECT_EQ(r.err, "tar: short read\n");
    EXPECT_EQ(r.status, 1);
}

// The check works on whole path components, so "a..b/..c" passes. It comes after leading slashes
// are dropped, which is why '/../x' is reported as '../x', and before the operand filter, so a
// member nobody asked for still ends the run. It covers hard-link targets as well as names, and
// listing as well as extraction.
TEST_F(Tar, DotDotNames) {
    const std::vector<FileCase> cases = {
        {"leading ../ even when listing", {"-tf", "a.tar"}, "", "tar: name with '..' encountered: '../x'\n", 1,
         with({file("../x", "x")})},
        {"inner /../", {"-xf", "a.tar"}, "", "tar: name with '..' encountered: 'a/../../x'\n", 1,
         with({file("a/../../x", "x")})},
        {"trailing /..", {"-tf", "a.tar"}, "", "tar: name with '..' encountered: 'a/..'\n", 1, with({dir("a/..")})},
        {"only ..", {"-tf", "a.tar"}, "", "tar: name with '..' encountered: '..'\n", 1, with({dir("..")})},
        {"after leading slashes", {"-tf", "a.tar"}, "", "tar: name with '..' encountered: '../x'\n", 1,
         with({file("/../x", "x")})},
        {"hard-link target", {"-tf", "a.tar"}, "", "tar: name with '..' encountered: '../etc/passwd'\n", 1,
         with({hardlink_to("h", "../etc/passwd")})},
        {"even before the filter", {"-tf", "a.tar", "other"}, "", "tar: name with '..' encountered: '../x'\n", 1,
         with({file("../x", "x")})},
        {"dots inside names are fine", {"-tf", "a.tar"}, "a..b/..c\n", "", 0, with({file("a..b/..c", "")})},
    };
    run_file_cases("tar", cases);
}

TEST_F(Tar, Operands) {
    // The name dira shares its first letters with dir but does not lie below it, so a plain prefix
    // comparison would wrongly take it for the operand dir.
    auto tree = with({dir("dir/"), file("dir/a", ""), dir("dir/sub/"), file("dir/sub/b", ""), file("dira", ""),
                      file("other", "")});
    // Output follows the order of the archive, not of the operands: "other dir/sub" still lists
    // dir/sub/ first. The pattern d*a takes dira but not dir/a, so '*' does not match across a
    // slash; a lone '*' still takes everything, because what lies below a matched directory comes
    // with it. An operand counts as found only when a member matches it itself: with dir/a but no
    // dir/ entry, dir/a is listed and dir is still reported missing.
    const std::vector<FileCase> cases = {
        {"directory operand takes what is below", {"-tf", "a.tar", "dir/"}, "dir/\ndir/a\ndir/sub/\ndir/sub/b\n", "", 0,
         tree},
        {"same without the slash", {"-tf", "a.tar", "dir"}, "dir/\ndir/a\ndir/sub/\ndir/sub/b\n", "", 0, tree},
        // '*' also matches the empty rest of "dir/".
        {"a/* takes everything below", {"-tf", "a.tar", "dir/*"}, "dir/\ndir/a\ndir/sub/\ndir/sub/b\n", "", 0, tree},
        {"wildcard that matched is found", {"-tf", "a.tar", "d*a"}, "dira\n", "", 0, tree},
        {"wildcard that matched nothing", {"-tf", "a.tar", "z*"}, "", "tar: z*: not found in archive\n", 1, tree},
        {"* takes all", {"-tf", "a.tar", "*"}, "dir/\ndir/a\ndir/sub/\ndir/sub/b\ndira\nother\n", "", 0, tree},
        {"several operands", {"-tf", "a.tar", "other", "dir/sub"}, "dir/sub/\ndir/sub/b\nother\n", "", 0, tree},
        {"operand never matched", {"-tf", "a.tar", "other", "zzz"}, "other\n", "tar: zzz: not found in archive\n", 1,
         tree},
        {"directory without its own entry", {"-tf", "a.tar", "dir/"}, "dir/a\n", "tar: dir: not found in archive\n", 1,
         with({file("dir/a", ""), file("x", "")})},
        {"only chosen members extracted", {"-xf", "a.tar", "dir/sub"}, "", "", 0, tree,
         [](const ScratchDir& d) {
             // The entry dir/ was not chosen, yet dir must exist to hold dir/sub, so the missing
             // parent is made on the way without pulling in its other members.
             EXPECT_TRUE(exists(d.file("dir/sub/b")));
             EXPECT_FALSE(exists(d.file("dir/a")));
             EXPECT_FALSE(exists(d.file("other")));
         }},
    };
    run_file_cases("tar", cases);
}

TEST_F(Tar, ExtractsEveryType) {
    // Giving files to other owners and making device nodes both need root.
    REQUIRE_ROOT();
    ScratchDir d;
    python_fixtures()(d);
    RunResult r = run_applet("tar", {"-xf", "types.tar"}, in_dir(d.path));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    struct stat f = stat_of(d.file("d/f"));
    // Changing a file's owner can clear its set-user-id bit on Linux. Finding 04755 together with
    // uid 1234 therefore shows that the mode was in force after the owner was set; the other order
    // could lose the bit.
    EXPECT_EQ(f.st_mode, S_IFREG | 04755u);
    EXPECT_EQ(f.st_uid, 1234u);
    EXPECT_EQ(f.st_gid, 5678u);
    EXPECT_EQ(f.st_mtime, 1000000000);
    EXPECT_EQ(d.read("d/f"), "file data\n");
    // Two links and one shared inode show that d/h is a true hard link and not a copy of d/f.
    EXPECT_EQ(f.st_nlink, 2u);
    EXPECT_EQ(stat_of(d.file("d/h")).st_ino, f.st_ino);
    EXPECT_EQ(link_of(d.file("d/l")), "f");
    EXPECT_EQ(lmode_of(d.file("d/p")), S_IFIFO | 0640u);
    struct stat c = stat_of(d.file("d/c")), b = stat_of(d.file("d/b"));
    EXPECT_EQ(c.st_mode, S_IFCHR | 0600u);
    // Major and minor differ in both nodes, so swapped fields would be noticed.
    EXPECT_EQ(c.st_rdev, makedev(1, 3));
    EXPECT_EQ(b.st_mode, S_IFBLK | 0660u);
    EXPECT_EQ(b.st_rdev, makedev(7, 200));
    EXPECT_EQ(stat_of(d.file("d/p")).st_mtime, 1000000000);
    struct stat dd = stat_of(d.file("d"));
    EXPECT_EQ(dd.st_mode, S_IFDIR | 0750u);
    EXPECT_EQ(dd.st_uid, 1234u);

    // Long names, padding after them, extended headers passed over.
    r = run_applet("tar", {"-xf", "long.tar"}, in_dir(d.path));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(d.read(std::string(60, 'n') + "/" + std::string(90, 'm')), "long\n");
    EXPECT_EQ(link_of(d.file("s")), std::string(150, 't'));
    EXPECT_EQ(d.read("after"), "after\n");
    // Runs in the directory where long.tar already left a link s, so this extraction also replaces
    // an existing symbolic link.
    r = run_applet("tar", {"-xf", "pax.tar"}, in_dir(d.path));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(d.read(pax_name), "long pax\n");
    // The member's own header gives 1000000000.75 and its ustar field 1000000001. The expected
    // value shows that the extended header wins, with the fraction not counted in the seconds.
    EXPECT_EQ(stat_of(d.file(pax_name)).st_mtime, 1000000000);
    EXPECT_EQ(stat_of(d.file(pax_name)).st_uid, 4321u);
    EXPECT_EQ(link_of(d.file("s")), std::string(150, 't'));
    // The owner must survive as an unsigned 32-bit number all the way to the file, not just in the
    // listing.
    EXPECT_EQ(stat_of(d.file("u")).st_uid, 3000000000u);
    EXPECT_EQ(d.read("y"), "y\n");
}

// Owner and mode are left alone only when the new file has them already.
TEST_F(Tar, OwnerInSetGroupDirectory) {
    REQUIRE_ROOT();
    ScratchDir d;
    // In a directory with the set-group-id bit new files take the directory's group, here 5678,
    // and not that of the process. A member of group 0 extracted by root thus still needs its
    // group set.
    make_dir(d.file("g"), 02775);
    ASSERT_EQ(chown(d.file("g").c_str(), 0, 5678), 0);
    // Sets the mode once more after the change of group, so that the directory has the
    // set-group-id bit whatever the umask or the chown did to it.
    ASSERT_EQ(chmod(d.file("g").c_str(), 02775), 0);
    // Four situations: g/f needs only its group corrected, g/s needs that and its set-user-id bit
    // kept, g/o has another owner (octal 1750 is 1000, 144 is 100) and both set-id bits, and top
    // already has the right owner and group, so only its mode is left to apply.
    with({file("g/f", "x"), Header{.name = "g/s", .data = "s", .mode = "0004755"},
          Header{.name = "g/o", .data = "o", .mode = "0006750", .uid = "0001750", .gid = "0000144"},
          Header{.name = "top", .data = "t", .mode = "0004755"}})(d);
    RunResult r = run_applet("tar", {"-xf", "a.tar"}, in_dir(d.path));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(stat_of(d.file("g/f")).st_gid, 0u);
    EXPECT_EQ(stat_of(d.file("g/s")).st_gid, 0u);
    EXPECT_EQ(lmode_of(d.file("g/s")), S_IFREG | 04755u);
    struct stat o = stat_of(d.file("g/o"));
    EXPECT_EQ(o.st_uid, 01750u);
    EXPECT_EQ(o.st_gid, 0144u);
    EXPECT_EQ(o.st_mode, S_IFREG | 06750u);
    EXPECT_EQ(lmode_of(d.file("top")), S_IFREG | 04755u);
    EXPECT_EQ(stat_of(d.file("top")).st_uid, 0u);
}

TEST_F(Tar, ModesAsUser) {
    REQUIRE_ROOT();
    ScratchDir d;
    // The scratch directory belongs to root, and the unprivileged user must be able to create
    // entries in it.
    ASSERT_EQ(chmod(d.path.c_str(), 0777), 0);
    // The device sits between the directory and the last file, so that reading "after" proves the
    // failure did not stop the run.
    with({Header{.name = "f", .data = "x", .mode = "0000777"}, Header{.name = "sub/", .type = '5', .mode = "0000777"},
          Header{.name = "c", .type = '3', .devmajor = "0000001", .devminor = "0000003"}, file("after", "a")})(d);
    RunResult r = run_program(as_nobody("tar", {"-xf", "a.tar"}), in_dir(d.path));
    // Without root the umask stays in force; a node cannot be made, which is
    // a warning, and the run goes on.
    EXPECT_EQ(r.err, "tar: cannot create node 'c': Operation not permitted\n");
    EXPECT_EQ(r.status, 1);
    // The umask can be read only by setting it, so it is put back at once. With 022 the expected
    // modes are 0777 & ~022 = 0755.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(lmode_of(d.file("f")), S_IFREG | (0777 & ~mask));
    EXPECT_EQ(lmode_of(d.file("sub")), S_IFDIR | (0777 & ~mask));
    // The header says uid 0, but the file belongs to the user who ran the extraction: without root
    // the archive's owner is not applied.
    EXPECT_EQ(stat_of(d.file("f")).st_uid, 65534u);
    EXPECT_EQ(d.read("after"), "a");
}

TEST_F(Tar, ReplaceAndKeep) {
    // Each old entry differs from the member that meets it, in content, in mode (0700) or in
    // target, so replaced and kept can be told apart.
    auto existing = [](const ScratchDir& d) {
        make_file(d.file("f"), "old");
        make_dir(d.file("dir"), 0700);
        make_link("old-target", d.file("l"));
    };
    auto members = std::vector<Header>{file("f", "new"), dir("dir/"), symlink_to("l", "new-target")};
    // With -k an existing file ends the run, while an existing directory or symbolic link is
    // passed over quietly. The directory's mode is still taken from the archive even then: it goes
    // from 0700 to 0750. Without -k old files and links are removed first, which cannot work for a
    // directory in a file's place, and that is fatal.
    const std::vector<FileCase> cases = {
        {"old entries replaced", {"-xf", "a.tar"}, "", "", 0,
         [=](const ScratchDir& d) {
             existing(d);
             with(members)(d);
         },
         [](const ScratchDir& d) {
             EXPECT_EQ(d.read("f"), "new");
             EXPECT_EQ(link_of(d.file("l")), "new-target");
             EXPECT_EQ(lmode_of(d.file("dir")), S_IFDIR | 0755u);
         }},
        {"-k stops at an existing file", {"-xkf", "a.tar"}, "", "tar: can't open 'f': File exists\n", 1,
         [=](const ScratchDir& d) {
             existing(d);
             with(members)(d);
         },
         [](const ScratchDir& d) { EXPECT_EQ(d.read("f"), "old"); }},
        {"-k keeps a directory and a link", {"-xkf", "a.tar"}, "", "", 0,
         [=](const ScratchDir& d) {
             existing(d);
             with({dir("dir/", "0000750"), symlink_to("l", "new-target"), file("g", "g")})(d);
         },
         [](const ScratchDir& d) {
             EXPECT_EQ(link_of(d.file("l")), "old-target");
             EXPECT_EQ(lmode_of(d.file("dir")), S_IFDIR | 0750u);
             // Member g comes last in the archive, so its presence shows that the kept directory
             // and link did not end the run.
             EXPECT_EQ(d.read("g"), "g");
         }},
        {"a directory in a file's place is fatal", {"-xf", "a.tar"}, "",
         "tar: cannot remove old file dir: Is a directory\n", 1,
         [=](const ScratchDir& d) {
             existing(d);
             with({file("dir", "x")})(d);
         }},
    };
    run_file_cases("tar", cases);
}

TEST_F(Tar, MembersThatCannotBeMade) {
    // These failures cost one member, not the run: the message is printed, the following member is
    // still extracted and the exit status is 1 at the end. For f/x the 1000 data bytes, two blocks
    // with padding, must be skipped even though no file was opened; otherwise the next header
    // would be looked for inside the data.
    const std::vector<FileCase> cases = {
        {"hard link to a missing target", {"-xf", "a.tar"}, "",
         "tar: cannot create hard link 'h' to 'missing': No such file or directory\n", 1,
         with({hardlink_to("h", "missing"), file("after", "a")}),
         [](const ScratchDir& d) {
             EXPECT_FALSE(exists(d.file("h")));
             EXPECT_EQ(d.read("after"), "a");
         }},
        {"parent that is a file", {"-xf", "a.tar"}, "", "tar: cannot create directory 'f': File exists\n", 1,
         with({file("f", "x"), file("f/x", std::string(1000, 'x')), file("after", "a")}),
         [](const ScratchDir& d) { EXPECT_EQ(d.read("after"), "a"); }},
        {"directory over a file", {"-xf", "a.tar"}, "", "tar: cannot create directory 'f': File exists\n", 1,
         with({file("f", "x"), dir("f/"), file("after", "a")}),
         [](const ScratchDir& d) { EXPECT_EQ(d.read("after"), "a"); }},
        {"parents made on the way", {"-xf", "a.tar"}, "", "", 0, with({file("a/b/c/f", "deep")}),
         [](const ScratchDir& d) { EXPECT_EQ(d.read("a/b/c/f"), "deep"); }},
    };
    run_file_cases("tar", cases);
}

// The archive tries to write outside the extraction directory x through
// symbolic links; outside/ and outside/secret stand for the rest of the
// system.
TEST_F(Tar, NoWritesOutside) {
    auto world = [](const ScratchDir& d) {
        make_dir(d.file("x"));
        make_dir(d.file("outside"));
        make_file(d.file("outside/secret"), "secret", 0600);
    };
    // Returns a setup that builds the world first and then writes the archive. Both lambdas
    // capture by value, as the case table calls them after this function has returned.
    auto setup = [=](std::vector<Header> members) {
        return [=](const ScratchDir& d) {
            world(d);
            with(members)(d);
        };
    };
    // Looks for each kind of trace: a new or missing entry in the listing, changed content, and a
    // changed mode of the file or of the directory. The modes matter because a chmod through a
    // link would leave the content as it was.
    auto untouched = [](const ScratchDir& d) {
        EXPECT_EQ(dir_order(d.file("outside")), std::vector<std::string>{"secret"});
        EXPECT_EQ(d.read("outside/secret"), "secret");
        EXPECT_EQ(lmode_of(d.file("outside/secret")), S_IFREG | 0600u);
        EXPECT_EQ(lmode_of(d.file("outside")), S_IFDIR | 0755u);
    };
    // A symbolic link made by the archive is not followed as a parent, even when it points inside
    // x. One that was there before the run is followed if it leads inside and refused if it leads
    // out. A refusal costs that member only. As the last part of a name a link is replaced, not
    // written through. The directory member l/ over a link uses mode 0777 so that a chmod of the
    // link's target would show up in outside's 0755.
    const std::vector<FileCase> cases = {
        {"relative link out", {"-xf", "a.tar", "-C", "x"}, "", "tar: refusing to follow symlink 'l' in 'l/file'\n", 1,
         setup({symlink_to("l", "../outside"), file("l/file", "evil"), file("after", "a")}),
         [=](const ScratchDir& d) {
             untouched(d);
             // The link itself is extracted as archived, pointing outside; only going through it
             // is refused.
             EXPECT_EQ(link_of(d.file("x/l")), "../outside");
             EXPECT_EQ(d.read("x/after"), "a");
         }},
        {"absolute link out, deeper member", {"-xf", "a.tar", "-C", "x"}, "",
         "tar: refusing to follow symlink 'l' in 'l/sub/file'\n", 1,
         setup({symlink_to("l", "@/outside"), file("l/sub/file", "evil")}), untouched},
        {"link made by the archive, even pointing inside", {"-xf", "a.tar", "-C", "x"}, "",
         "tar: refusing to follow symlink 'in' in 'in/f'\n", 1, setup({dir("sub/"), symlink_to("in", "sub"), file("in/f", "x")}),
         [](const ScratchDir& d) { EXPECT_FALSE(exists(d.file("x/sub/f"))); }},
        {"link chain out", {"-xf", "a.tar", "-C", "x"}, "", "tar: refusing to follow symlink 'a/b' in 'a/b/secret'\n", 1,
         setup({dir("a/"), symlink_to("a/b", "../.."), file("a/b/secret", "evil")}), untouched},
        {"directory member through a link", {"-xf", "a.tar", "-C", "x"}, "",
         "tar: refusing to follow symlink 'l' in 'l/f'\n", 1,
         setup({symlink_to("l", "../outside"), dir("l/", "0000777"), file("l/f", "evil")}), untouched},
        {"hard link through a link", {"-xf", "a.tar", "-C", "x"}, "",
         "tar: refusing to follow symlink 'l' in 'l/secret'\n", 1,
         setup({symlink_to("l", "../outside"), hardlink_to("h", "l/secret")}),
         [=](const ScratchDir& d) {
             untouched(d);
             EXPECT_FALSE(exists(d.file("x/h")));
         }},
        // A hard link to a symbolic link is the link again: its mode must not
        // be applied to what it points to.
        {"hard link to a link out", {"-xf", "a.tar", "-C", "x"}, "", "", 0,
         setup({symlink_to("s", "@/outside/secret"), Header{.name = "h", .type = '1', .link = "s", .mode = "0000666"}}),
         [=](const ScratchDir& d) {
             untouched(d);
             // The new name h is a symbolic link with the same target as s, so the link was linked
             // and not the file behind it. Mode 0666 would show on outside/secret, which has 0600.
             EXPECT_EQ(link_of(d.file("x/h")), d.file("outside/secret"));
         }},
        {"file in a link's place replaces the link", {"-xf", "a.tar", "-C", "x"}, "", "", 0,
         setup({symlink_to("l", "../outside/secret"), file("l", "mine")}),
         [=](const ScratchDir& d) {
             untouched(d);
             EXPECT_EQ(d.read("x/l"), "mine");
         }},
        {"-k and a link in a file's place", {"-xkf", "a.tar", "-C", "x"}, "", "tar: can't open 'l': File exists\n", 1,
         setup({symlink_to("l", "../outside/secret"), file("l", "evil")}), untouched},
        {"link that was there before, pointing inside", {"-xf", "a.tar", "-C", "x"}, "", "", 0,
         [=](const ScratchDir& d) {
             world(d);
             make_dir(d.file("x/real"));
             // The target is relative to the link's own directory, so x/pre leads to x/real.
             make_link("real", d.file("x/pre"));
             with({file("pre/f", "through")})(d);
         },
         [](const ScratchDir& d) { EXPECT_EQ(d.read("x/real/f"), "through"); }},
        {"link that was there before, pointing out", {"-xf", "a.tar", "-C", "x"}, "",
         "tar: refusing to follow symlink 'pre' in 'pre/f'\n", 1,
         [=](const ScratchDir& d) {
             world(d);
             make_link("../outside", d.file("x/pre"));
             with({file("pre/f", "evil")})(d);
         },
         untouched},
    };
    run_file_cases("tar", cases);
}

TEST_F(Tar, StandardInput) {
    // 200000 bytes take 391 blocks, 200192 bytes with padding, so that skipping a member takes
    // more than one small read.
    std::string big(200000, 'b');
    std::string tar = archive({file("big", big), file("small", "s\n"), file("big2", big), file("last", "l\n")});
    // Without -f, or with "-f -", the archive comes from standard input and unwanted data has to
    // be read away. The 300000 bytes behind the end blocks must change neither the output nor the
    // exit status.
    const std::vector<FileCase> cases = {
        {"listing skips by reading", {"-t"}, "big\nsmall\nbig2\nlast\n", "", 0, nullptr, nullptr, tar},
        {"-f - is standard input", {"-tf", "-", "last"}, "last\n", "", 0, nullptr, nullptr, tar},
        {"-O of one member", {"-xO", "small"}, "s\n", "", 0, nullptr, nullptr, tar},
        {"extraction", {"-x"}, "", "", 0, nullptr,
         [=](const ScratchDir& d) {
             EXPECT_EQ(d.read("big2"), big);
             EXPECT_EQ(d.read("last"), "l\n");
         },
         tar},
        {"a file skips by seeking", {"-tf", "a.tar", "last"}, "last\n", "", 0,
         [=](const ScratchDir& d) { d.write("a.tar", tar); }},
        {"a file, truncated in a skipped member", {"-tf", "a.tar"}, "big\nsmall\nbig2\n", "tar: short read\n", 1,
         [=](const ScratchDir& d) { d.write("a.tar", tar.substr(0, 300000)); }},
        {"trailing data drained", {"-t"}, "small\n", "", 0, nullptr, nullptr,
         archive({file("small", "s\n")}) + std::string(300000, 'z')},
    };
    run_file_cases("tar", cases);
}

// A base-256 size field: the marker byte, then the value big-endian.
std::string base256(unsigned long long low, const std::string& high = std::string(3, '\0')) {
    std::string f = "\x80" + high;
    // Puts the most significant byte first: i = 7 shifts by 56 bits, i = 0 by none.
    for (int i = 7; i >= 0; --i) f += (char)(low >> (8 * i));
    return f;
}

// Sizes no input position can reach end the run at once; before, the skip
// by them seeked backwards and the same header came round again forever.
TEST_F(Tar, SizesBeyondAnyPosition) {
    // Near 2^64: as a signed offset, one block back to the header itself.
    const std::string huge = base256(0ull - 512), beyond = base256(1ull << 63);
    // The second member must not appear in any expected output: reaching it would mean the size
    // had been cut or wrapped to something small.
    auto big = [](const std::string& size, char type = '0') {
        return with({Header{.name = "big", .type = type, .size = size}, file("f", "x")});
    };
    const std::string invalid = "tar: invalid tar header size\n";
    // The bound is a signed 64-bit offset: 2^63 is refused as an invalid size and 2^63 - 1 is
    // accepted, after which the missing data gives a short read. That last value is not a multiple
    // of 512, and rounding it up to whole blocks would give 2^63, so the padding step must cope
    // with it too. The refusal applies equally to members the filter would skip, to extended
    // headers and to volume labels.
    const std::vector<FileCase> cases = {
        {"-t", {"-tf", "a.tar"}, "", invalid, 1, big(huge)},
        {"-tv", {"-tvf", "a.tar"}, "", invalid, 1, big(huge)},
        {"-x", {"-xf", "a.tar"}, "", invalid, 1, big(huge)},
        {"skipped by the operand filter", {"-tf", "a.tar", "f"}, "", invalid, 1, big(huge)},
        {"extended header", {"-tf", "a.tar"}, "", invalid, 1, big(huge, 'x')},
        {"volume label", {"-tf", "a.tar"}, "", invalid, 1, big(huge, 'V')},
        {"just beyond the largest offset", {"-tf", "a.tar"}, "", invalid, 1, big(beyond)},
        {"all 64 bits", {"-tf", "a.tar"}, "", invalid, 1, big(base256(~0ull))},
        {"bits above 64", {"-tf", "a.tar"}, "", invalid, 1, big(base256(5, std::string("\0\0\1", 3)))},
        {"the largest offset itself", {"-tf", "a.tar", "f"}, "", "tar: short read\n", 1, big(base256((1ull << 63) - 1))},
        {"standard input", {"-t", "f"}, "", "tar: short read\n", 1, nullptr, nullptr,
         archive({Header{.name = "big", .size = base256((1ull << 63) - 1)}, file("f", "x")})},
    };
    run_file_cases("tar", cases);
}

// One extended header record: its length counts itself.
std::string record(const std::string& key_value) {
    // Starts with the smallest possible total, one digit plus the blank and the newline, and grows
    // until the total agrees with its own number of digits. "uid=5" gives 8 at once, as in "8
    // uid=5\n". "path=own" starts at 11, but two digits need 2 + 2 + 8 = 12, so it ends as "12
    // path=own\n".
    size_t n = key_value.size() + 3;
    while (std::to_string(n).size() + 2 + key_value.size() != n) ++n;
    return std::to_string(n) + " " + key_value + "\n";
}
// The size field is worked out from the records, so a malformed record is still inside a
// well-formed member. Type 'x' applies to the next member, 'g' to all later ones.
Header pax(const std::string& records, char type = 'x') {
    return Header{.name = "PaxHeader", .type = type, .data = records};
}

TEST_F(Tar, ExtendedHeaders) {
    const std::string long_name = std::string(150, 'n') + "/" + std::string(150, 'm');
    // A malformed record is a warning with exit status 0, not an error: the archive is still
    // listed from its ustar fields.
    const std::string bad = "tar: warning: invalid extended header record\n";
    const std::string plain = "-rw-r--r-- 0/0         1 2001-09-09 01:46:40 f\n";
    // One extended header in front of one plain file f, whose ustar fields produce the line in
    // plain when nothing overrides them.
    auto pax_f = [](const std::string& records) { return with({pax(records), file("f", "x")}); };
    // An mtime is rounded down, not towards zero: -1.5 becomes -2, hence 23:59:58. In the size
    // case the ustar field says 0 and the record 600; trusting the field would make the reader
    // take the data for a header. A member's own record wins over the global one, and an empty
    // value removes a setting: "uid=" in a global header brings back the ustar uid, while "path="
    // in an own header does so for one member.
    const std::vector<FileCase> cases = {
        {"path, uid, gid, mtime", {"-tvf", "a.tar"}, "-rw-r--r-- 77/88         1 2009-02-13 23:31:30 " + long_name + "\n",
         "", 0,
         pax_f(record("path=" + long_name) + record("uid=77") + record("gid=88") + record("mtime=1234567890.999") +
               record("atime=1.5") + record("comment=anything"))},
        {"linkpath of a symbolic link", {"-tvf", "a.tar"},
         "lrwxrwxrwx 0/0         0 2001-09-09 01:46:40 l -> " + long_name + "\n", "", 0,
         with({pax(record("linkpath=" + long_name)), symlink_to("l", "short")})},
        {"size beyond the header field", {"-tf", "a.tar"}, "big\nafter\n", "", 0,
         with({pax(record("size=600")), Header{.name = "big", .data = std::string(600, 'b'), .size = "00000000000"},
               file("after", "a")})},
        {"names and users are not used", {"-tvf", "a.tar"}, plain, "", 0,
         pax_f(record("uname=root") + record("gname=wheel"))},
        {"negative mtime", {"-tvf", "a.tar"}, "-rw-r--r-- 0/0         1 1969-12-31 23:59:58 f\n", "", 0,
         pax_f(record("mtime=-1.5"))},
        {"global header applies to all that follow", {"-tvf", "a.tar"},
         "-rw-r--r-- 5/0         1 2001-09-09 01:46:40 f\n-rw-r--r-- 6/0         1 2001-09-09 01:46:40 g\n"
         "-rw-r--r-- 0/0         1 2001-09-09 01:46:40 h\n",
         "", 0,
         with({pax(record("uid=5"), 'g'), file("f", "x"), pax(record("uid=6")), file("g", "x"),
               pax(record("uid="), 'g'), file("h", "x")})},
        {"empty value undoes the global one", {"-tf", "a.tar"}, "g\nf\ng\n", "", 0,
         with({pax(record("path=g"), 'g'), file("x", "x"), pax(record("path=")), file("f", "x"), file("h", "x")})},
        {"own header for the next member only", {"-tf", "a.tar"}, "own\ng\n", "", 0,
         with({pax(record("path=own")), file("f", "x"), file("g", "x")})},
        {"over a GNU long name", {"-tf", "a.tar"}, "pax\n", "", 0,
         with({Header{.name = "././@LongLink", .type = 'L', .data = "gnu"}, pax(record("path=pax")), file("f", "x")})},
        {"path with '..'", {"-tf", "a.tar"}, "", "tar: name with '..' encountered: '../x'\n", 1,
         pax_f(record("path=../x"))},
        {"leading slash dropped", {"-tf", "a.tar"}, "etc/x\n", "", 0, pax_f(record("path=/etc/x"))},
        // A malformed record leaves every field as the ustar header has it.
        {"length beyond the data", {"-tvf", "a.tar"}, plain, bad, 0, pax_f("99 path=long\n")},
        {"length short of the newline", {"-tvf", "a.tar"}, plain, bad, 0, pax_f(record("uid=1") + "8 path=long\n")},
        {"length not a number", {"-tvf", "a.tar"}, plain, bad, 0, pax_f("x3 path=n\n")},
        {"no length", {"-tvf", "a.tar"}, plain, bad, 0, pax_f(" path=n\n")},
        {"length of zero", {"-tvf", "a.tar"}, plain, bad, 0, pax_f("0 path=n\n")},
        {"no '='", {"-tvf", "a.tar"}, plain, bad, 0, pax_f(record("uid=1") + record("path"))},
        {"empty keyword", {"-tvf", "a.tar"}, plain, bad, 0, pax_f(record("=x"))},
        {"data after the last record", {"-tvf", "a.tar"}, plain, bad, 0, pax_f(record("uid=1") + "junk")},
        {"NUL in a path", {"-tvf", "a.tar"}, plain, bad, 0, pax_f(record(std::string("path=a\0b", 8)))},
        {"size not a number", {"-tvf", "a.tar"}, plain, bad, 0, pax_f(record("size=12x"))},
        {"size beyond the largest offset", {"-tvf", "a.tar"}, plain, bad, 0, pax_f(record("size=9223372036854775808"))},
        {"uid beyond 32 bits", {"-tvf", "a.tar"}, plain, bad, 0, pax_f(record("path=p") + record("uid=4294967296"))},
        {"signed uid", {"-tvf", "a.tar"}, plain, bad, 0, pax_f(record("uid=-1"))},
        {"mtime not a number", {"-tvf", "a.tar"}, plain, bad, 0, pax_f(record("mtime=1.2.3"))},
        {"mtime beyond any calendar", {"-tvf", "a.tar"}, plain, bad, 0, pax_f(record("mtime=99999999999999999999"))},
        {"bad global header keeps the old globals", {"-tf", "a.tar"}, "g\ng\n", bad, 0,
         with({pax(record("path=g"), 'g'), file("f", "x"), pax(record("path=h") + "junk", 'g'), file("f", "x")})},
        {"header at the limit", {"-tf", "a.tar"}, "f\n", "", 0,
         pax_f(record("comment=" + std::string(65521, 'c')))},
        {"header beyond the limit", {"-tf", "a.tar"}, "", "tar: extended header of 65537 bytes in tar header\n", 1,
         pax_f(record("comment=" + std::string(65522, 'c')))},
    };
    // A header is taken whole or not at all: with a good uid=1 before a bad record, the listing
    // still shows uid 0. In "8 path=long\n" the eighth byte is 'l' where a newline is due. For the
    // limit, "comment=" and 65521 letters need 65529 + 2 + 5 digits = 65536 bytes, and one letter
    // more is refused. The numeric bounds are 2^63 for size and 2^32 for uid, the first values
    // that do not fit.
    run_file_cases("tar", cases);
}

// Archives written by GNU tar in its POSIX format.
TEST_F(Tar, GnuPosixArchives) {
    // The full path has 3 * 90 + 2 = 272 bytes. The ustar split allows 155 bytes of prefix and 100
    // of name, so GNU tar has to put this path into an extended header. The uid, the 150-byte link
    // target and the half second in the mtime call for records of their own.
    const std::string dirs = std::string(90, 'd') + "/" + std::string(90, 'e');
    const std::string deep = dirs + "/" + std::string(90, 'f');
    auto made = [=](const ScratchDir& d) {
        make_dir(d.file("src"));
        make_dir(d.file("src/" + std::string(90, 'd')));
        make_dir(d.file("src/" + dirs));
        make_file(d.file("src/" + deep), "deep\n");
        make_link(std::string(150, 't'), d.file("src/link"));
        // Owner, group, time and order are fixed on the command line so that the listing does not
        // depend on the user, the clock or the file system.
        RunResult r = run_program({"/bin/sh", "-c",
                                   "tar --format=posix --owner=big:3000000000 --group=grp:7 --mtime=@1000000000.5 "
                                   "--sort=name -cf a.tar -C src " + std::string(90, 'd') + " link"},
                                  in_dir(d.path));
        ASSERT_EQ(r.status, 0) << r.err;
    };
    const std::string dmode = "drwxr-xr-x 3000000000/7         0 2001-09-09 01:46:40 ";
    const std::vector<FileCase> cases = {
        {"listing", {"-tvf", "a.tar"},
         dmode + std::string(90, 'd') + "/\n" + dmode + dirs + "/\n" +
             "-rw-r--r-- 3000000000/7         5 2001-09-09 01:46:40 " + deep + "\n" +
             "lrwxrwxrwx 3000000000/7         0 2001-09-09 01:46:40 link -> " + std::string(150, 't') + "\n",
         "", 0, made},
        {"extraction", {"-xf", "a.tar", "-C", "out"}, "", "", 0,
         [=](const ScratchDir& d) {
             made(d);
             // -C does not create its directory, so it has to exist before the run.
             make_dir(d.file("out"));
         },
         [=](const ScratchDir& d) {
             EXPECT_EQ(d.read("out/" + deep), "deep\n");
             EXPECT_EQ(link_of(d.file("out/link")), std::string(150, 't'));
             // The time was stored as 1000000000.5. Owners are left unchecked because this test
             // also runs without root, where they cannot be set.
             EXPECT_EQ(stat_of(d.file("out/" + deep)).st_mtime, 1000000000);
         }},
    };
    run_file_cases("tar", cases);
}

// Members this reader cannot make are named, passed over, and fail the
// run; a volume label is no member.
TEST_F(Tar, MembersOfUnsupportedTypes) {
    // Returns a setup that lets GNU tar write a sparse file s and a plain file after in the given
    // format.
    auto gnu_sparse = [](const std::string& format) {
        return [=](const ScratchDir& d) {
            // More pieces of data than the header's own map holds, so that
            // the map goes on in extension blocks.
            std::string script = "truncate -s 1M s && ";
            // Writes one byte at 100000, 200000 and so on up to 700000, leaving holes between
            // them. All lie below 1 MiB, and conv=notrunc keeps dd from cutting off the rest of
            // the file.
            for (int i = 1; i <= 7; ++i)
                script += "printf x | dd of=s bs=1 seek=" + std::to_string(i * 100000) + " conv=notrunc 2>/dev/null && ";
            // Both originals are removed, so that a file found after extraction can only have come
            // from the archive.
            script += "echo after > after && tar --format=" + format + " --sparse -cf a.tar s after && rm s after";
            RunResult r = run_program({"/bin/sh", "-c", script}, in_dir(d.path));
            ASSERT_EQ(r.status, 0) << r.err;
        };
    };
    // The data of a refused member is skipped by its size, which is why "after" is found in each
    // case that lists it. A refused member uses up a pending long name, which appears in the
    // message and must not pass on to the next member. It also counts as found for its operand, so
    // no second message follows. If the filter leaves it out there is no message and the status
    // stays 0, as with the volume label's warning.
    const std::vector<FileCase> cases = {
        {"GNU sparse file", {"-tf", "a.tar"}, "after\n", "tar: s: unsupported member type 'S'\n", 1, gnu_sparse("gnu")},
        {"GNU sparse file, extracting", {"-xf", "a.tar"}, "", "tar: s: unsupported member type 'S'\n", 1,
         gnu_sparse("gnu"),
         [](const ScratchDir& d) {
             EXPECT_FALSE(exists(d.file("s")));
             EXPECT_EQ(d.read("after"), "after\n");
         }},
        {"hand-made sparse header", {"-tf", "a.tar"}, "after\n", "tar: sp: unsupported member type 'S'\n", 1,
         with({Header{.name = "sp", .type = 'S', .data = "data"}, file("after", "a")})},
        {"continued file", {"-tf", "a.tar"}, "after\n", "tar: part: unsupported member type 'M'\n", 1,
         with({Header{.name = "part", .type = 'M', .data = "rest"}, file("after", "a")})},
        {"dump directory", {"-tf", "a.tar"}, "after\n", "tar: dir/: unsupported member type 'D'\n", 1,
         with({Header{.name = "dir/", .type = 'D', .data = std::string("Yfile\0\0", 7)}, file("after", "a")})},
        {"takes the pending long name", {"-tf", "a.tar"}, "after\n", "tar: " + std::string(120, 'l') +
             ": unsupported member type 'S'\n", 1,
         with({Header{.name = "././@LongLink", .type = 'L', .data = std::string(120, 'l')},
               Header{.name = "sp", .type = 'S', .data = "data"}, file("after", "a")})},
        {"passed over by the filter", {"-tf", "a.tar", "after"}, "after\n", "", 0,
         with({Header{.name = "sp", .type = 'S', .data = "data"}, file("after", "a")})},
        {"found for its operand", {"-tf", "a.tar", "sp"}, "", "tar: sp: unsupported member type 'S'\n", 1,
         with({Header{.name = "sp", .type = 'S', .data = "data"}, file("after", "a")})},
        {"volume label", {"-tf", "a.tar"}, "after\n", "tar: warning: skipping header 'V'\n", 0,
         with({Header{.name = "label", .type = 'V'}, file("after", "a")})},
    };
    run_file_cases("tar", cases);

    // In the POSIX format a sparse file is a regular member with sparse
    // attributes, named after the writer's process id.
    ScratchDir d;
    gnu_sparse("posix")(d);
    // The name contains a process id and cannot be known beforehand, so it is read out of the
    // archive. -a makes grep treat the binary file as text, and sed keeps the first match only.
    RunResult names = run_program({"/bin/sh", "-c", "grep -a -o '[.]/GNUSparseFile[.][0-9]*/s' a.tar | sed -n 1p"}, in_dir(d.path));
    // Has to be a fatal assertion: the expected message below removes the last character of this
    // output, which needs it to be non-empty.
    ASSERT_EQ(names.out.rfind("./GNUSparseFile.", 0), 0u) << names.out;
    RunResult r = run_applet("tar", {"-xf", "a.tar"}, in_dir(d.path));
    // The last character removed is the newline printed by sed. The member is reported as type 'S'
    // although its typeflag is that of a regular file, so the sparse attributes decide.
    EXPECT_EQ(r.err, "tar: " + names.out.substr(0, names.out.size() - 1) + ": unsupported member type 'S'\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(d.read("after"), "after\n");
    EXPECT_FALSE(exists(d.file("GNUSparseFile.0")));
}

// Names are the archive author's text: on a terminal no control code of
// theirs gets through, into a pipe or file every byte does.
TEST_F(Tar, ControlBytesOfNames) {
    ScratchDir d;
    // Holds ESC, BEL, DEL, the single byte 0x9b, the same control code in UTF-8 as C2 9B, and a
    // carriage return. The literal is split because a hex escape takes every hex digit that
    // follows: "\x07b" would be read as one number.
    const std::string evil = "a\x1b]0;X\x07" "b\x7f" "c\x9b" "d\xc2\x9b" "e\r";
    // The euro sign contains the byte 0x82, which on its own would be a control code. A filter
    // that looks at single bytes without regard for UTF-8 would damage it. These names must come
    // through unchanged even on a terminal.
    const std::string fine = "caf\xc3\xa9-\xe2\x82\xac-\xe9";  // UTF-8 and a lone Latin-1 byte
    d.write("a.tar", archive({file(evil, "x"), symlink_to("l", evil), file(fine, "")}));
    const std::string shown = "a?]0;X?b?c?d??e?";
    struct TermCase {
        const char* name;
        std::vector<std::string> args;
        std::string out;
    };
    const TermCase cases[] = {
        {"-t", {"-tf", "a.tar"}, shown + "\nl\n" + fine + "\n"},
        {"-tv", {"-tvf", "a.tar"},
         "-rw-r--r-- 0/0         1 2001-09-09 01:46:40 " + shown + "\n" +
             "lrwxrwxrwx 0/0         0 2001-09-09 01:46:40 l -> " + shown + "\n" +
             "-rw-r--r-- 0/0         0 2001-09-09 01:46:40 " + fine + "\n"},
        {"-xv", {"-xvf", "a.tar", "-C", "out"}, shown + "\nl\n" + fine + "\n"},
    };
    // Needed by the -xv case, whose -C expects the directory to exist.
    make_dir(d.file("out"));
    run_cases(cases, [&](const TermCase& c) {
        std::vector<std::string> args{applet_path("tar")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        TerminalRun how;
        how.cwd = d.path;
        how.env = {"TZ=UTC"};
        auto [out, err, status] = run_on_terminal(args, how);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(status, 0);
    });
    // Only the display is altered: the file on disk has the raw bytes in its name.
    EXPECT_EQ(d.read("out/" + evil), "x");
    // The same listing with the output captured rather than shown on a terminal has the names byte
    // for byte.
    RunResult r = run_applet("tar", {"-tvf", "a.tar"}, in_dir(d.path));
    EXPECT_EQ(r.out, "-rw-r--r-- 0/0         1 2001-09-09 01:46:40 " + evil + "\n" +
                         "lrwxrwxrwx 0/0         0 2001-09-09 01:46:40 l -> " + evil + "\n" +
                         "-rw-r--r-- 0/0         0 2001-09-09 01:46:40 " + fine + "\n");
}

// The reader from a descriptor: random damage to a valid archive (with the
// checksum made right again, so the damage reaches the field decoders) may
// end the run with a message but never with a crash.
TEST(ArchiveReader, DamagedHeadersDoNotCrash) {
    // Twelve blocks: a takes 0 and 1, d/ 2, d/l 3, h 4, the long name 5 and 6, x 7 and 8, c 9, and
    // the end blocks 10 and 11.
    std::string base = archive({file("a", "alpha"), dir("d/"), symlink_to("d/l", "a"), hardlink_to("h", "a"),
                                Header{.name = "././@LongLink", .type = 'L', .data = "long/name"}, file("x", "xx"),
                                Header{.name = "c", .type = '3', .devmajor = "0000001", .devminor = "0000003"}});
    // The fixed seed makes each run repeat the same damage, so a failing round can be reproduced
    // from its number.
    std::mt19937 rng(10);
    for (int round = 0; round < 300; ++round) {
        std::string t = base;
        int changes = 1 + rng() % 8;
        for (int i = 0; i < changes; ++i) {
            // Picks one of blocks 0 to 7, which reaches every header up to that of x as well as
            // the data of a and of the long name.
            size_t block = rng() % 8;
            size_t at = block * 512 + rng() % 512;
            // About a quarter of the changes write a NUL, which cuts numbers and names short; the
            // others write a random byte.
            if (at < t.size()) t[at] = (char)(rng() % 4 == 0 ? 0 : rng());
        }
        for (size_t b = 0; b + 512 <= t.size(); b += 512) {
            // Blocks without the magic are left alone. They hold data or NULs, or their magic was
            // itself damaged, and then the reader is meant to meet them as they are.
            if (t.compare(b + 257, 5, "ustar")) continue;
            // Starts at 256 = 8 * 32, the eight blanks that stand for the checksum field; the loop
            // below leaves out bytes 148 to 155 accordingly.
            unsigned sum = 256;
            for (size_t i = 0; i < 512; ++i)
                if (i < 148 || i >= 156) sum += (unsigned char)t[b + i];
            std::string c = octal(sum, 6);
            t.replace(b + 148, 6, c);
            t[b + 154] = '\0';
        }
        // Runs in a child process with the damaged archive as its standard input, since a fatal
        // message ends the process and a crash must not take the test with it.
        RunResult r = run_in_child(
            [] {
                ArchiveRun run;
                init_archive_run(&run, 0);
                // Skips by reading, so the input on descriptor 0 need not be seekable.
                run.skip_bytes = skip_by_reading;
                // The long listing uses mode, owner, size, time and link target, so damage in
                // those fields gets as far as being printed.
                run.on_member_listed = list_long;
                while (read_next_member(&run)) {
                }
                return 0;
            },
            t);
        // 0 is a clean end and 1 a run ended with a message; anything else counts as a crash. The
        // assertion stops at the first bad round and names it.
        ASSERT_TRUE(r.status == 0 || r.status == 1) << "round " << round << ": status " << r.status << " " << r.err;
    }
}

TEST(ArchiveReader, OctalFields) {
    // The fields are writable arrays and not literals because the decoder writes a NUL just behind
    // the field. A caller must therefore own one byte more than the width it passes.
    char f1[] = "0000644\0x";
    EXPECT_EQ(read_octal_field(f1, 7), 0644u);
    char f2[] = "  17x";
    EXPECT_EQ(read_octal_field(f2, 4), 017u);
    // The 'x' behind the four-byte field has been overwritten, which also kept it from being read
    // as part of the number.
    EXPECT_EQ(f2[4], '\0');
    // A field of NULs counts as 0 and is not an error, as in headers that leave the device numbers
    // empty.
    char f3[] = "\0\0\0\0";
    EXPECT_EQ(read_octal_field(f3, 3), 0u);
    char f4[] = "777777777777";
    EXPECT_EQ(read_octal_field(f4, 12), 0777777777777ull);  // all 36 bits: sizes beyond 4 GiB
    // A bad field ends the process, so it is decoded in a child. Blanks before the digits are
    // accepted, as in "  17" above, but the one after 0644 is not.
    RunResult r = run_in_child([] {
        char f[] = "0644 \0";
        read_octal_field(f, 6);
        return 0;
    });
    EXPECT_EQ(r.err, "kestrix: corrupted octal value in tar header\n");
    EXPECT_EQ(r.status, 1);
}
}  // namespace
