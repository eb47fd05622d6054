// Black-box tests of ls.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "tests/files/fixture.h"

namespace {

// Compares what ls prints with exact expected text, for operands, option combinations, column
// layout, devices, unreadable directories and terminals. Fixed expectations sit in tables run over
// small trees; where the text depends on the file system, as with link counts, inode numbers and
// directory order, the test works it out with lstat, stat or readdir. The expected order
// throughout is reversed: operands come out last to first, with files ahead of directories, and
// entries run against the directory's own order.
void tree(const ScratchDir& d) {
    make_file(d.file("a"), "12345");
    make_file(d.file("bb"), "");
    make_file(d.file("ccc"), "");
    make_dir(d.file("d"));
    make_file(d.file("d/x"), "");
    make_dir(d.file("e"));
    make_file(d.file("e/y"), "");
    make_dir(d.file("empty"));
    make_dir(d.file("hid"));
    make_file(d.file("hid/.h"), "");
    make_link("d", d.file("l"));
    make_link("a", d.file("fl"));
    make_file(d.file("q\"uote"), "");
    make_file(d.file("suid"), "", 04644);
    // The zero padding makes each of these names six characters long, which the column cases count
    // on.
    for (int i = 1; i <= 12; ++i) make_file(d.file("file" + std::string(i < 10 ? "0" : "") + std::to_string(i)), "");
}

// Gives the same names that tree() creates, in ascending order, so a listing that reverses its
// operands starts at file12.
std::vector<std::string> files_1_to_12() {
    std::vector<std::string> v;
    for (int i = 1; i <= 12; ++i) v.push_back("file" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    return v;
}

// Puts options ahead of operands in one argument list: with({"-C"}, files_1_to_12()) has 13
// elements. Both parameters are copies, so the caller's lists stay as they were.
std::vector<std::string> with(std::vector<std::string> opts, std::vector<std::string> operands) {
    opts.insert(opts.end(), operands.begin(), operands.end());
    return opts;
}

const std::string usage = usage_text("ls", "[-1AaCdilnsxk] [FILE]...");

TEST(Ls, Cases) {
    // The files are created by this process, so its effective ids are the ones -ln has to show.
    const std::string uid = std::to_string(geteuid()), gid = std::to_string(getegid());
    // Pads an id on the right to eight characters: "0" gets seven spaces. A longer id is kept
    // whole, and the size test is needed because 8 - s.size() is unsigned and would wrap to a huge
    // count.
    auto pad8 = [](std::string s) { return s + std::string(s.size() < 8 ? 8 - s.size() : 0, ' '); };
    // The column cases rest on an 80-character line and a gap of two. Six-character names take 8
    // each, so ten fit: -Cx puts ten on the first row and two on the second, while -C needs two
    // rows and fills them downwards, giving six columns. With -s an entry grows to 11 characters,
    // 13 with the gap, and 80 / 13 still allows six.
    const std::vector<FileCase> cases = {
        {"files in reverse order", {"a", "bb", "ccc"}, "ccc\nbb\na\n", "", 0, tree},
        {"one directory, no header", {"d"}, "x\n", "", 0, tree},
        {"two directories", {"d", "e"}, "e:\ny\n\nd:\nx\n", "", 0, tree},
        {"files before directories", {"d", "a", "e", "bb"}, "bb\na\n\ne:\ny\n\nd:\nx\n", "", 0, tree},
        {"empty directory", {"empty"}, "", "", 0, tree},
        {"empty directory with a file", {"empty", "a"}, "a\n\nempty:\n", "", 0, tree},
        {"hidden entries left out", {"hid"}, "", "", 0, tree},
        {"-A", {"-A", "hid"}, ".h\n", "", 0, tree},
        {"-x cancels -a", {"-ax", "hid"}, "", "", 0, tree},
        {"-x keeps -A", {"-Ax", "hid"}, ".h\n", "", 0, tree},
        {"hidden operand is listed", {"hid/.h"}, "hid/.h\n", "", 0, tree},
        {"missing operand", {"nosuch", "a"}, "a\n", "ls: nosuch: No such file or directory\n", 1, tree},
        {"missing operands only", {"nosuch"}, "", "ls: nosuch: No such file or directory\n", 1, tree},
        {"-d", {"-d", "d", "a", "e"}, "e\na\nd\n", "", 0, tree},
        {"-l", {"-l", "a"}, "-rw-r--r--    1         5 a\n", "", 0, tree},
        {"-l of a link", {"-l", "fl"}, "lrwxrwxrwx    1         1 fl -> a\n", "", 0, tree},
        {"-lQ of a link", {"-lQ", "fl"}, "lrwxrwxrwx    1         1 \"fl\" -> \"a\"\n", "", 0, tree},
        {"-ln", {"-ln", "a"}, "-rw-r--r--    1 " + pad8(uid) + " " + pad8(gid) + "        5 a\n", "", 0, tree},
        {"-ln -g", {"-ln", "-g", "a"}, "-rw-r--r--    1 " + pad8(uid) + "        5 a\n", "", 0, tree},
        {"-n without -l", {"-n", "a"}, "a\n", "", 0, tree},
        {"-1 wins over -l, no ids", {"-l1n", "a"}, "-rw-r--r--    1         5 a\n", "", 0, tree},
        {"-l wins over -C", {"-Cl", "a", "bb"}, "-rw-r--r--    1         0 bb\n-rw-r--r--    1         5 a\n", "", 0,
         tree},
        {"set-user-id without execute", {"-l", "suid"}, "-rwSr--r--    1         0 suid\n", "", 0, tree},
        {"-Q", {"-Q", "q\"uote", "a"}, "\"a\"\n\"q\\\"uote\"\n", "", 0, tree},
        {"-k and -g accepted", {"-kg", "a"}, "a\n", "", 0, tree},
        {"link to a directory, one per line", {"l"}, "l\n", "", 0, tree},
        {"link to a directory, -1", {"-1", "l"}, "l\n", "", 0, tree},
        {"link to a directory, -C", {"-C", "l"}, "x\n", "", 0, tree},
        {"link to a directory, -Cs", {"-Cs", "l"}, "   0 l\n", "", 0, tree},
        {"link to a directory, -l", {"-l", "l"}, "lrwxrwxrwx    1         1 l -> d\n", "", 0, tree},
        {"-s", {"-s", "bb"}, "   0 bb\n", "", 0, tree},
        {"-l of a link inside a directory", {"-l", "ld"}, "lrwxrwxrwx    1         5 in -> ../bb\n", "", 0,
         [](const ScratchDir& d) {
             // The size expected for the link is 5, the length of the text "../bb", and not the
             // size of the file it leads to.
             tree(d);
             make_dir(d.file("ld"));
             make_link("../bb", d.file("ld/in"));
         }},
        {"-lQ of a quoted link target", {"-lQ", "ql"}, "lrwxrwxrwx    1         3 \"ql\" -> \"a\\\"b\"\n", "", 0,
         [](const ScratchDir& d) { make_link("a\"b", d.file("ql")); }},
        {"columns", with({"-C"}, files_1_to_12()),
         "file12  file10  file08  file06  file04  file02\nfile11  file09  file07  file05  file03  file01\n", "", 0,
         tree},
        {"columns across", with({"-Cx"}, files_1_to_12()),
         "file12  file11  file10  file09  file08  file07  file06  file05  file04  file03\nfile02  file01\n", "", 0,
         tree},
        {"columns with blocks", with({"-Cs"}, files_1_to_12()),
         "   0 file12     0 file10     0 file08     0 file06     0 file04     0 file02\n"
         "   0 file11     0 file09     0 file07     0 file05     0 file03     0 file01\n",
         "", 0, tree},
        {"columns, few entries", {"-C", "a", "bb", "ccc"}, "ccc  bb   a\n", "", 0, tree},
        {"columns, quoted names overflow", {"-CQ", "a", "bb"}, "\"bb\" \"a\"\n", "", 0, tree},
        {"columns, too wide for two", {"-C", "a", std::string(39, 'n')}, std::string(39, 'n') + "\na\n", "", 0,
         [](const ScratchDir& d) {
             // 39 characters and the gap of two make 41; two such columns need 82, so each name
             // gets its own line.
             tree(d);
             make_file(d.file(std::string(39, 'n')), "");
         }},
        {"columns, two just fit", {"-C", "a", std::string(38, 'n')}, std::string(38, 'n') + "  a\n", "", 0,
         [](const ScratchDir& d) {
             // 38 characters and the gap make 40, and two columns fill the 80 exactly. Together
             // with the case before, this pins the limit from both sides.
             tree(d);
             make_file(d.file(std::string(38, 'n')), "");
         }},
        {"no operand lists the current directory", {}, "x\n", "", 0,
         [](const ScratchDir& d) { make_file(d.file("x"), ""); }},
        {"bad option", {"-z"}, "", "ls: invalid option -- 'z'\n" + usage, 1},
    };
    run_file_cases("ls", cases);
}

// Builds the -l line expected for a path whose link count and size vary with the file system, as a
// directory's do. The mode text is passed in rather than derived from st_mode, so ls's rendering
// of the bits is compared with a literal. The widths 10, 4 and 9 are those of the fixed -l lines
// in the case table.
std::string stat_line(const std::string& path, const std::string& name, const char* mode_text) {
    struct stat st;
    EXPECT_EQ(lstat(path.c_str(), &st), 0);
    char buf[256];
    std::snprintf(buf, sizeof buf, "%-10s %4lu %9lu %s\n", mode_text, (unsigned long)st.st_nlink,
                  (unsigned long)st.st_size, name.c_str());
    return buf;
}

TEST(Ls, DirectoryFieldsAndEntryOrder) {
    ScratchDir d;
    // The sticky bit together with execute permission for others gives the final 't' of the
    // expected mode.
    make_dir(d.file("sticky"), 01777);
    make_dir(d.file("many"));
    // The numbers are not padded, so n10 sorts before n2 although it is made later: order by name
    // and order of creation differ.
    for (int i = 0; i < 40; ++i) make_file(d.file("many/n" + std::to_string(i)), "");
    make_file(d.file("many/.hidden"), "");
    RunOptions o;
    o.cwd = d.path;

    RunResult r = run_applet("ls", {"-ld", "sticky"}, o);
    EXPECT_EQ(r.out, stat_line(d.file("sticky"), "sticky", "drwxrwxrwt"));

    // Entries come in the reverse of the directory's own order.
    std::vector<std::string> names = dir_order(d.file("many"));
    std::string expected, expected_all, expected_hidden;
    // expected_hidden takes every name, while expected skips those with a leading dot, here
    // .hidden.
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        expected_hidden += *it + "\n";
        if ((*it)[0] != '.') expected += *it + "\n";
    }
    r = run_applet("ls", {"many"}, o);
    EXPECT_EQ(r.out, expected);
    r = run_applet("ls", {"-A", "many"}, o);
    EXPECT_EQ(r.out, expected_hidden);
    // With -a, "." and ".." take their places in the directory's order.
    DIR* dir = opendir(d.file("many").c_str());
    // The directory is read directly here because dir_order would drop the two entries that -a
    // adds.
    std::vector<std::string> all;
    while (struct dirent* e = readdir(dir)) all.push_back(e->d_name);
    closedir(dir);
    for (auto it = all.rbegin(); it != all.rend(); ++it) expected_all += *it + "\n";
    r = run_applet("ls", {"-a", "many"}, o);
    EXPECT_EQ(r.out, expected_all);

    struct stat st;
    ASSERT_EQ(stat(d.file("sticky").c_str(), &st), 0);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%7lu sticky\n", (unsigned long)st.st_ino);
    r = run_applet("ls", {"-di", "sticky"}, o);
    EXPECT_EQ(r.out, buf);
    // st_blocks counts units of 512 bytes and ls -s shows kilobytes, hence the halving: 8 units
    // print as "   4 sticky".
    std::snprintf(buf, sizeof buf, "%4lu sticky\n", (unsigned long)st.st_blocks / 2);
    r = run_applet("ls", {"-ds", "sticky"}, o);
    EXPECT_EQ(r.out, buf);
}

TEST(Ls, DevicesAndFifos) {
    // Creating device nodes is a privileged operation.
    REQUIRE_ROOT();
    // For devices the major and minor numbers stand where other lines have the size; a fifo still
    // shows its size, 0.
    const std::vector<FileCase> cases = {
        {"character device", {"-l", "cdev"}, "crw-------    1    1,   3 cdev\n", "", 0,
         [](const ScratchDir& d) {
             ASSERT_EQ(mknod(d.file("cdev").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
         }},
        {"block device, large numbers", {"-l", "bdev"}, "brw-r-----    1 4095, 1048575 bdev\n", "", 0,
         [](const ScratchDir& d) {
             // These are the highest values of Linux's 12-bit major and 20-bit minor numbers; the
             // seven digits of the minor overflow its column and must not be cut.
             ASSERT_EQ(mknod(d.file("bdev").c_str(), S_IFBLK | 0640, makedev(4095, 1048575)), 0);
         }},
        {"fifo", {"-l", "fifo"}, "prw-r--r--    1         0 fifo\n", "", 0,
         [](const ScratchDir& d) {
             // Unlike make_file, mkfifo and mknod leave the mode subject to the umask. The modes
             // used here pass unchanged through the usual 022.
             ASSERT_EQ(mkfifo(d.file("fifo").c_str(), 0644), 0);
         }},
    };
    run_file_cases("ls", cases);
}

TEST(Ls, UnreadableDirectory) {
    REQUIRE_ROOT();
    ScratchDir d;
    // ls runs as nobody here, who needs search permission on the scratch directory to reach
    // anything in it.
    ASSERT_EQ(chmod(d.path.c_str(), 0755), 0);
    // Only root, the owner, may read this directory. Nobody can still lstat it through its parent,
    // so ls knows that it is a directory and prints its header before opening it fails.
    make_dir(d.file("locked"), 0700);
    make_file(d.file("a"), "");
    RunOptions o;
    o.cwd = d.path;
    RunResult r = run_program(as_nobody("ls", {"locked", "a"}), o);
    EXPECT_EQ(r.out, "a\n\nlocked:\n");
    EXPECT_EQ(r.err, "ls: can't open 'locked': Permission denied\n");
    EXPECT_EQ(r.status, 1);
}

// Runs ls in dir with its standard output on a terminal 20 columns wide,
// in raw mode so that what arrives is what ls wrote; returns that.
std::string ls_on_terminal(const std::string& dir, const std::vector<std::string>& ls_args) {
    struct winsize ws {};
    // This width and COLUMNS below both say 20. If ls obeyed either, only two six-character names
    // would fit on a line (20 / 8), and the six columns expected by the caller would not appear.
    ws.ws_col = 20;
    ws.ws_row = 24;
    std::vector<std::string> args{applet_path("ls")};
    args.insert(args.end(), ls_args.begin(), ls_args.end());
    TerminalRun how;
    // how keeps only a pointer, so ws has to live until run_on_terminal returns.
    how.size = &ws;
    how.cwd = dir;
    how.env = {"COLUMNS=20"};
    return run_on_terminal(args, how).out;
}

// On a terminal the default is columns on an 80-character line, whatever
// width the terminal says it has.
TEST(Ls, TerminalDefaultsToColumns) {
    ScratchDir d;
    for (const std::string& n : files_1_to_12()) make_file(d.file(n), "");
    EXPECT_EQ(ls_on_terminal(d.path, files_1_to_12()),
              "file12  file10  file08  file06  file04  file02\nfile11  file09  file07  file05  file03  file01\n");
}

// A name may hold any byte but '/' and NUL. On a terminal every byte of a
// control character shows as '?', so a name cannot move the cursor, retitle
// the window or hide what follows; into a pipe the bytes go as they are.
TEST(Ls, ControlBytesOnATerminal) {
    ScratchDir d;
    make_dir(d.file("dir"));
    make_file(d.file("dir/a\x1b[2Jb"), "");
    make_dir(d.file("t\tdir"));
    make_file(d.file("t\tdir/x"), "");
    make_file(d.file("cr\rname"), "");
    make_file(d.file("del\x7f"), "");
    // The literal is split because a hex escape takes in all hex digits that follow: "\x9b1m"
    // would be read as the escape \x9b1.
    make_file(d.file("c1\x9b" "1m"), "");
    // The two bytes are the UTF-8 form of the control character U+009B, so two question marks are
    // expected. The next name ends in a printable two-byte character, which must come through
    // unchanged.
    make_file(d.file("enc\xc2\x9b"), "");
    make_file(d.file("caf\xc3\xa9"), "");
    make_file(d.file("q\"\x07"), "");
    // The target need not exist, as ls -l prints the text stored in the link.
    make_link("to\x1b]0;x\x07", d.file("lnk"));
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {"columns", {"dir"}, "a?[2Jb\n"},
        {"one per line", {"-1", "cr\rname", "del\x7f", "c1\x9b" "1m", "enc\xc2\x9b", "caf\xc3\xa9"},
         "caf\xc3\xa9\nenc??\nc1?1m\ndel?\ncr?name\n"},
        {"quoted", {"-1Q", "q\"\x07"}, "\"q\\\"?\"\n"},
        {"link target", {"-l", "lnk"}, ""},  // compared apart below: the size is the target's length
        {"directory header", {"-1", "t\tdir", "dir"}, "dir:\na?[2Jb\n\nt?dir:\nx\n"},
    };
    run_cases(cases, [&](const auto& c) {
        std::string out = ls_on_terminal(d.path, c.args);
        // An empty expectation marks the link case. Only the end of its line is matched, from the
        // name onwards, and a second test makes sure that no escape byte got through anywhere. The
        // return leaves the lambda for this case alone.
        if (c.out.empty()) {
            EXPECT_NE(out.find(" lnk -> to?]0;x?\n"), std::string::npos) << out;
            EXPECT_EQ(out.find('\x1b'), std::string::npos);
            return;
        }
        EXPECT_EQ(out, c.out);
    });
    // Into a pipe nothing is changed.
    RunOptions o;
    o.cwd = d.path;
    RunResult r = run_applet("ls", {"dir", "cr\rname"}, o);
    // The file operand comes first, then the directory under its header, with the carriage return
    // and escape bytes intact.
    EXPECT_EQ(r.out, "cr\rname\n\ndir:\na\x1b[2Jb\n");
    EXPECT_EQ(r.status, 0);
}
}  // namespace
