// Black-box tests of test, [ and [[, and of their entry called in-process.
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "core/messages.h"
#include "tests/harness.h"
#include "text/scripting.h"

namespace {
// Calls the entry in this process image (a forked child) with argv[0] name.
RunResult call_test(std::vector<std::string> argv) {
    // Messages begin with prog_name, so it is set here before the entry runs. The pointers in v
    // refer to the strings held by argv, so argv must not be resized or changed while v is in use.
    return run_in_child([&] {
        prog_name = "test";
        std::vector<char*> v;
        for (std::string& s : argv) v.push_back(s.data());
        // The array ends with a null pointer, as the argv of main does, but argc leaves it out.
        // That is why the count below is taken from argv and not from v.
        v.push_back(nullptr);
        return test_main((int)argv.size(), v.data());
    });
}

TEST(Test, StringsAndWords) {
    // A row holds its name, the arguments, the expected error text and the expected status: 0 for
    // true, 1 for false, 2 for an error. Several rows settle whether an operator is only a word.
    // "-f" alone is true because it is not empty, and "-z = -z" compares two equal strings, where
    // reading -z first would leave it testing "=" with one argument too many.
    run_status_cases("test", {
                          {"no arguments", {}, "", 1},
                          {"empty word", {""}, "", 1},
                          {"word", {"abc"}, "", 0},
                          {"--help is a word", {"--help"}, "", 0},
                          {"operator alone is a word", {"-f"}, "", 0},
                          {"connective alone is a word", {"-a"}, "", 0},
                          {"close paren alone", {")"}, "", 0},
                          {"-z empty", {"-z", ""}, "", 0},
                          {"-z word", {"-z", "x"}, "", 1},
                          {"-n empty", {"-n", ""}, "", 1},
                          {"-n word", {"-n", "x"}, "", 0},
                          {"-n of an operator", {"-n", "-a"}, "", 0},
                          {"= equal", {"ab", "=", "ab"}, "", 0},
                          {"= differ", {"ab", "=", "ac"}, "", 1},
                          {"== equal", {"ab", "==", "ab"}, "", 0},
                          {"!= differ", {"ab", "!=", "ac"}, "", 0},
                          {"!= equal", {"ab", "!=", "ab"}, "", 1},
                          {"< before", {"ab", "<", "ac"}, "", 0},
                          {"< after", {"b", "<", "ab"}, "", 1},
                          {"< equal", {"a", "<", "a"}, "", 1},
                          {"> after", {"b", ">", "ab"}, "", 0},
                          {"> before", {"ab", ">", "b"}, "", 1},
                          {"operators compared as strings", {"-f", "=", "-f"}, "", 0},
                          {"binary before unary", {"-z", "=", "-z"}, "", 0},
                          {"empty strings equal", {"", "=", ""}, "", 0},
                          {"four bytes are no operator", {"1", "-eqx", "1"}, "test: -eqx: unknown operand\n", 2},
                          {"a long word is a word", {"-eqx"}, "", 0},
                          {"a word like an operator's start", {"-", "=", "-"}, "", 0},
                      });
}

TEST(Test, Integers) {
    // Operands are signed 32-bit decimals with blanks allowed around them, and an empty or blank
    // one counts as 0. "10 -gt 9" is true only as numbers, since as text "1" sorts before "9", and
    // "010" must give 10 where octal would give 8. 2147483648 is one past the largest value.
    // "99999999999x" breaks two rules, and the range error is the one expected.
    run_status_cases("test", {
                          {"-eq true", {"1", "-eq", "1"}, "", 0},
                          {"-eq false", {"1", "-eq", "2"}, "", 1},
                          {"-ne true", {"1", "-ne", "2"}, "", 0},
                          {"-ne false", {"3", "-ne", "3"}, "", 1},
                          {"-ge greater", {"3", "-ge", "2"}, "", 0},
                          {"-ge equal", {"2", "-ge", "2"}, "", 0},
                          {"-ge less", {"1", "-ge", "2"}, "", 1},
                          {"-gt greater", {"3", "-gt", "2"}, "", 0},
                          {"-gt equal", {"2", "-gt", "2"}, "", 1},
                          {"-le less", {"1", "-le", "2"}, "", 0},
                          {"-le equal", {"2", "-le", "2"}, "", 0},
                          {"-le greater", {"3", "-le", "2"}, "", 1},
                          {"-lt less", {"-3", "-lt", "2"}, "", 0},
                          {"-lt equal", {"2", "-lt", "2"}, "", 1},
                          {"numbers not strings", {"10", "-gt", "9"}, "", 0},
                          {"leading zeros are decimal", {"010", "-eq", "10"}, "", 0},
                          {"sign", {"+5", "-eq", "5"}, "", 0},
                          {"blanks around", {" 5 ", "-eq", "5"}, "", 0},
                          {"tab after", {"5\t", "-eq", "5"}, "", 0},
                          {"empty is zero", {"", "-eq", "0"}, "", 0},
                          {"blank is zero", {"  ", "-eq", "0"}, "", 0},
                          {"largest", {"2147483647", "-gt", "2147483646"}, "", 0},
                          {"smallest", {"-2147483648", "-lt", "-2147483647"}, "", 0},
                          {"bad right", {"1", "-eq", "1x"}, "test: 1x: bad number\n", 2},
                          {"bad left", {"x", "-lt", "1"}, "test: x: bad number\n", 2},
                          {"lone minus", {"-", "-eq", "0"}, "test: -: bad number\n", 2},
                          {"inner blank", {"1 2", "-eq", "1"}, "test: 1 2: bad number\n", 2},
                          {"hex is not a number", {"0x10", "-eq", "16"}, "test: 0x10: bad number\n", 2},
                          {"beyond 32 bits", {"2147483648", "-gt", "0"}, "test: 2147483648: out of range\n", 2},
                          {"below 32 bits", {"0", "-gt", "-2147483649"}, "test: -2147483649: out of range\n", 2},
                          {"far beyond", {"99999999999999999999", "-eq", "1"},
                           "test: 99999999999999999999: out of range\n", 2},
                          {"range before garbage", {"99999999999x", "-eq", "1"}, "test: 99999999999x: out of range\n", 2},
                          {"left reported first", {"a", "-eq", "b"}, "test: a: bad number\n", 2},
                      });
}

TEST(Test, Grammar) {
    // The precedence rows are built so that another grouping gives another status. "x -o '' -a ''"
    // is x or (false and false), so 0, while reading it left to right gives (x or false) and
    // false, so 1. In "! ! !" the last "!" is a word, negated twice, so 0. Both sides of a
    // connective are evaluated even when the left one settles the result: "1 -eq 1 -o x -gt 1" is
    // already true at -o, yet ends with 2 for the bad number x.
    run_status_cases("test", {
                          {"! alone", {"!"}, "", 0},
                          {"! empty", {"!", ""}, "", 0},
                          {"! word", {"!", "x"}, "", 1},
                          {"! !", {"!", "!"}, "", 1},
                          {"! ! word", {"!", "!", "x"}, "", 0},
                          {"! ! !", {"!", "!", "!"}, "", 0},
                          {"! binary", {"!", "a", "=", "b"}, "", 0},
                          {"! -e missing", {"!", "-e", "/nonexistent"}, "", 0},
                          {"-a both", {"x", "-a", "y"}, "", 0},
                          {"-a one empty", {"x", "-a", ""}, "", 1},
                          {"-o one", {"", "-o", "y"}, "", 0},
                          {"-o none", {"", "-o", ""}, "", 1},
                          {"-a binds tighter than -o", {"x", "-o", "", "-a", ""}, "", 0},
                          {"-a binds tighter, other side", {"", "-a", "", "-o", "x"}, "", 0},
                          {"! binds tighter than -a", {"!", "", "-a", "x"}, "", 0},
                          {"! binds tighter than -o", {"!", "x", "-o", "x"}, "", 0},
                          {"parens group", {"(", "x", "-o", "", ")", "-a", ""}, "", 1},
                          {"nested parens", {"(", "(", "x", ")", ")"}, "", 0},
                          {"! of parens", {"!", "(", "x", "-a", "", ")"}, "", 0},
                          {"parens around binary", {"(", "1", "-eq", "1", ")"}, "", 0},
                          {"long -a chain", {"x", "-a", "x", "-a", "x", "-a", ""}, "", 1},
                          {"unknown operand", {"a", "b"}, "test: b: unknown operand\n", 2},
                          {"unknown empty operand", {"a", ""}, "test: : unknown operand\n", 2},
                          {"unknown after binary", {"a", "=", "a", "b"}, "test: b: unknown operand\n", 2},
                          {"binary without right", {"a", "="}, "test: =: argument expected\n", 2},
                          {"-eq without right", {"1", "-eq"}, "test: -eq: argument expected\n", 2},
                          {"-a without right", {"x", "-a"}, "test: argument expected\n", 2},
                          {"-o without right", {"x", "-o"}, "test: argument expected\n", 2},
                          {"open paren alone", {"("}, "test: argument expected\n", 2},
                          {"unclosed paren", {"(", "x"}, "test: closing paren expected\n", 2},
                          {"empty parens", {"(", ")"}, "test: closing paren expected\n", 2},
                          {"right side always evaluated", {"1", "-eq", "1", "-o", "x", "-gt", "1"},
                           "test: x: bad number\n", 2},
                          {"right side of -a evaluated", {"", "-a", "1", "-eq", "y"}, "test: y: bad number\n", 2},
                          {"first error only", {"a", "-eq", "1", "-o", "b", "-eq", "1"}, "test: a: bad number\n", 2},
                      });
}

TEST(Test, Brackets) {
    // The closing bracket must be the last argument and is not part of the expression. "[ ]"
    // therefore evaluates nothing and is false, while "[ ] ]" evaluates the word "]" and is true.
    // Without the closing bracket the status is 2, even where the expression itself would be true.
    run_status_cases("[", {
                       {"closed", {"1", "=", "1", "]"}, "", 0},
                       {"closed false", {"1", "=", "2", "]"}, "", 1},
                       {"empty", {"]"}, "", 1},
                       {"missing ]", {"1", "=", "1"}, "[: missing ]\n", 2},
                       {"alone", {}, "[: missing ]\n", 2},
                       {"]] is not ]", {"x", "]]"}, "[: missing ]\n", 2},
                       {"] inside", {"]", "]"}, "", 0},
                   });
    // The two spellings do not mix: a "[[" closed by a single "]" is an error, just as "[" closed
    // by "]]" is above.
    run_status_cases("[[", {
                        {"closed", {"1", "=", "1", "]]"}, "", 0},
                        {"empty", {"]]"}, "", 1},
                        {"missing ]]", {"1", "=", "1", "]"}, "[[: missing ]]\n", 2},
                        {"alone", {}, "[[: missing ]]\n", 2},
                    });
    // The bracket is found from the base name of argv[0].
    RunOptions o;
    // The lone "x" tells the two readings apart. Taken as plain test it is a non-empty word with
    // status 0; taken as "[" it lacks its closing bracket and gives 2. The message must also show
    // the base name, not the whole path.
    o.argv0 = "/usr/bin/[";
    RunResult r = run_program({applet_path("["), "x"}, o);
    EXPECT_EQ(r.err, "[: missing ]\n");
    EXPECT_EQ(r.status, 2);
}

TEST(Test, FileTypesAndModes) {
    ScratchDir d;
    d.write("file", "data");
    d.write("empty", "");
    ASSERT_EQ(mkdir(d.file("dir").c_str(), 0755), 0);
    // The target is relative, and a relative target is resolved from the directory that holds the
    // link, so this points at the file written above whatever the working directory is.
    ASSERT_EQ(symlink("file", d.file("link").c_str()), 0);
    // The target is not created, so this link tells tests that follow links (-e gives 1) from
    // those that look at the link itself (-h gives 0).
    ASSERT_EQ(symlink("nowhere", d.file("dangling").c_str()), 0);
    ASSERT_EQ(mkfifo(d.file("fifo").c_str(), 0644), 0);
    d.write("suid", "");
    d.write("sgid", "");
    // The set-id bits are put on by chmod because it sets the mode exactly, with no umask applied.
    ASSERT_EQ(chmod(d.file("suid").c_str(), 04755), 0);
    ASSERT_EQ(chmod(d.file("sgid").c_str(), 02755), 0);
    ASSERT_EQ(mkdir(d.file("sticky").c_str(), 01777), 0);
    // The mode passed to mkdir is cut down by the umask, so chmod repeats it to make sure of the
    // exact bits, the sticky bit among them.
    ASSERT_EQ(chmod(d.file("sticky").c_str(), 01777), 0);
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::string sock = d.file("sock");
    // strcpy checks no length, so this must come first. The comparison is strict to leave a byte
    // for the ending NUL.
    ASSERT_LT(sock.size(), sizeof sa.sun_path);
    std::strcpy(sa.sun_path, sock.c_str());
    // Binding is what creates the socket's entry in the file system. Closing the descriptor
    // afterwards does not remove that entry, so -S still finds it.
    ASSERT_EQ(bind(s, (sockaddr*)&sa, sizeof sa), 0);
    close(s);
    // A hard link is a second name for the same inode, which is what -ef has to recognise.
    ASSERT_EQ(link(d.file("file").c_str(), d.file("hard").c_str()), 0);
    // The name in none is not created, so it serves as the missing file in the rows below.
    std::string f = d.file("file"), e = d.file("empty"), dir = d.file("dir"), lnk = d.file("link"),
                dang = d.file("dangling"), fifo = d.file("fifo"), none = d.file("none");
    // Most operators come with a row that holds and one that does not, so that an operator with a
    // constant answer is noticed. Type tests follow links, as "-f" on the link gives 0, but -h and
    // -L do not. A missing file gives status 1 with no message: it makes the test false and is not
    // an error. The -O and -G rows rely on the files having just been created by the user who runs
    // the tests.
    run_status_cases("test", {
                          {"-e file", {"-e", f}, "", 0},
                          {"-e dir", {"-e", dir}, "", 0},
                          {"-e missing", {"-e", none}, "", 1},
                          {"-e dangling link", {"-e", dang}, "", 1},
                          {"-f file", {"-f", f}, "", 0},
                          {"-f dir", {"-f", dir}, "", 1},
                          {"-f through link", {"-f", lnk}, "", 0},
                          {"-f missing", {"-f", none}, "", 1},
                          {"-d dir", {"-d", dir}, "", 0},
                          {"-d file", {"-d", f}, "", 1},
                          {"-c char device", {"-c", "/dev/null"}, "", 0},
                          {"-c file", {"-c", f}, "", 1},
                          {"-b file", {"-b", f}, "", 1},
                          {"-p fifo", {"-p", fifo}, "", 0},
                          {"-p file", {"-p", f}, "", 1},
                          {"-S socket", {"-S", sock}, "", 0},
                          {"-S file", {"-S", f}, "", 1},
                          {"-h link", {"-h", lnk}, "", 0},
                          {"-h dangling", {"-h", dang}, "", 0},
                          {"-h file", {"-h", f}, "", 1},
                          {"-L link", {"-L", lnk}, "", 0},
                          {"-L file", {"-L", f}, "", 1},
                          {"-L missing", {"-L", none}, "", 1},
                          {"-s data", {"-s", f}, "", 0},
                          {"-s empty", {"-s", e}, "", 1},
                          {"-s missing", {"-s", none}, "", 1},
                          {"-u set", {"-u", d.file("suid")}, "", 0},
                          {"-u clear", {"-u", f}, "", 1},
                          {"-g set", {"-g", d.file("sgid")}, "", 0},
                          {"-g clear", {"-g", f}, "", 1},
                          {"-k set", {"-k", d.file("sticky")}, "", 0},
                          {"-k clear", {"-k", dir}, "", 1},
                          {"-O mine", {"-O", f}, "", 0},
                          {"-O missing", {"-O", none}, "", 1},
                          {"-G mine", {"-G", f}, "", 0},
                          {"-G missing", {"-G", none}, "", 1},
                          {"-ef hard link", {f, "-ef", d.file("hard")}, "", 0},
                          {"-ef symlink", {f, "-ef", lnk}, "", 0},
                          {"-ef different", {f, "-ef", e}, "", 1},
                          {"-ef missing", {f, "-ef", none}, "", 1},
                          {"! -d file", {"!", "-d", f}, "", 0},
                      });
}

TEST(Test, ModificationTimes) {
    ScratchDir d;
    d.write("old", "");
    d.write("new", "");
    d.write("same", "");
    d.write("later_ns", "");
    // Each pair is the access time and then the modification time, and the second is the one
    // compared. Fixed times keep the result free of how fast the files were written. The file
    // later_ns lies 500 nanoseconds after old within the same second, so it counts as newer only
    // if the nanoseconds are compared too.
    const timespec t_old[2] = {{1000, 0}, {1000, 0}}, t_new[2] = {{2000, 0}, {2000, 0}},
                   t_ns[2] = {{1000, 500}, {1000, 500}};
    ASSERT_EQ(utimensat(AT_FDCWD, d.file("old").c_str(), t_old, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, d.file("same").c_str(), t_old, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, d.file("new").c_str(), t_new, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, d.file("later_ns").c_str(), t_ns, 0), 0);
    std::string o = d.file("old"), n = d.file("new"), s = d.file("same"), none = d.file("none");
    // Equal times are neither newer nor older, so both operators give 1 for old and same. A
    // missing file on either side also gives 1, without a message.
    run_status_cases("test", {
                          {"-nt newer", {n, "-nt", o}, "", 0},
                          {"-nt older", {o, "-nt", n}, "", 1},
                          {"-nt same", {o, "-nt", s}, "", 1},
                          {"-nt finer than a second", {d.file("later_ns"), "-nt", o}, "", 0},
                          {"-nt missing left", {none, "-nt", o}, "", 1},
                          {"-nt missing right", {n, "-nt", none}, "", 1},
                          {"-ot older", {o, "-ot", n}, "", 0},
                          {"-ot newer", {n, "-ot", o}, "", 1},
                          {"-ot same", {o, "-ot", s}, "", 1},
                          {"-ot missing", {o, "-ot", none}, "", 1},
                      });
}

TEST(Test, AccessAsRoot) {
    REQUIRE_ROOT();
    ScratchDir d;
    d.write("ro", "");
    d.write("plain", "");
    d.write("other_x", "");
    d.write("none", "");
    ASSERT_EQ(chmod(d.file("ro").c_str(), 0444), 0);
    ASSERT_EQ(chmod(d.file("plain").c_str(), 0644), 0);
    // In 0601 only others may execute, and root owns the file. Root may still execute it, because
    // for root one execute bit anywhere in the mode is enough.
    ASSERT_EQ(chmod(d.file("other_x").c_str(), 0601), 0);
    ASSERT_EQ(chmod(d.file("none").c_str(), 0), 0);
    // Creating a device node needs privilege, which is why the block device row is here and not
    // among the other file types. The node is only examined through its path, so no driver has to
    // stand behind it.
    ASSERT_EQ(mknod(d.file("blk").c_str(), S_IFBLK | 0600, makedev(7, 200)), 0);
    // For root, reading and writing do not depend on the mode, so even mode 0 gives 0 for -r and
    // -w. Executing does depend on it: 0644 has no execute bit and gives 1, 0601 has one and gives
    // 0.
    run_status_cases("test", {
                          {"-w read-only", {"-w", d.file("ro")}, "", 0},
                          {"-r mode 0", {"-r", d.file("none")}, "", 0},
                          {"-w mode 0", {"-w", d.file("none")}, "", 0},
                          {"-x 0644", {"-x", d.file("plain")}, "", 1},
                          {"-x any x bit", {"-x", d.file("other_x")}, "", 0},
                          {"-x mode 0", {"-x", d.file("none")}, "", 1},
                          {"-r missing", {"-r", d.file("missing")}, "", 1},
                          {"-b block device", {"-b", d.file("blk")}, "", 0},
                          {"-c block device", {"-c", d.file("blk")}, "", 1},
                      });
}

// Runs build/bin/test as another user, from a child that drops to it.
RunResult test_as(uid_t uid, gid_t gid, const std::vector<std::string>& args) {
    std::string path = applet_path("test");
    return run_in_child([&]() -> int {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. Supplementary groups are cleared first, since one left over from root could
        // grant group access and change a result. Status 99 marks a failed switch and cannot be
        // mistaken for the 0, 1 or 2 of test.
        if (setgroups(0, nullptr) || setgid(gid) || setuid(uid)) return 99;
        std::vector<std::string> argv{"test"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> v;
        for (std::string& s : argv) v.push_back(s.data());
        v.push_back(nullptr);
        execv(path.c_str(), v.data());
        // execv returns only when it fails, so 98 means that the program was not started.
        return 98;
    });
}

TEST(Test, AccessGeneralRule) {
    REQUIRE_ROOT();
    ScratchDir d;
    // The other users must be able to search the directory. Otherwise each file in it would be out
    // of their reach, and the rows that expect 0 would fail for a reason unrelated to the file's
    // mode.
    ASSERT_EQ(chmod(d.path.c_str(), 0755), 0);
    const uid_t user = 65534, stranger = 65533;
    const gid_t group = 65534, other_group = 65533;
    // The owner and group here are those of the file. The process runs as the same user and group
    // in each row, so the row decides which of the three classes of bits applies to it.
    struct Row {
        const char* name;
        mode_t mode;
        uid_t owner;
        gid_t group;
        const char* op;
        int status;
    };
    // Only the first class that matches is consulted: owner, then group, then others. With 0040
    // the owner is refused although his group may read, and with 0677 the owner has digit 6,
    // without execute, although everyone else has 7. In the same way 0004 refuses a member of the
    // group what it grants to others.
    const Row rows[] = {
        {"owner bits read", 0400, user, other_group, "-r", 0},
        {"owner bits hide group", 0040, user, group, "-r", 1},
        {"owner write", 0200, user, other_group, "-w", 0},
        {"owner no exec", 0677, user, group, "-x", 1},
        {"owner exec", 0100, user, other_group, "-x", 0},
        {"group bits read", 0040, stranger, group, "-r", 0},
        {"group bits hide other", 0004, stranger, group, "-r", 1},
        {"group write", 0020, stranger, group, "-w", 0},
        {"other bits read", 0004, stranger, other_group, "-r", 0},
        {"other bits no write", 0664, stranger, other_group, "-w", 1},
        {"other exec", 0001, stranger, other_group, "-x", 0},
    };
    int i = 0;
    run_cases(rows, [&](const Row& row) {
        // Each row gets a file of its own, f0, f1 and so on, so no owner or mode carries over from
        // the row before.
        std::string name = "f" + std::to_string(i++);
        d.write(name, "");
        ASSERT_EQ(chown(d.file(name).c_str(), row.owner, row.group), 0);
        ASSERT_EQ(chmod(d.file(name).c_str(), row.mode), 0);
        RunResult r = test_as(user, group, {row.op, d.file(name)});
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, row.status);
    });
    // -O and -G compare with the effective ids.
    d.write("theirs", "");
    ASSERT_EQ(chown(d.file("theirs").c_str(), stranger, other_group), 0);
    // The same file is asked about by two users. The answers must be opposite, which shows that
    // they depend on the caller.
    EXPECT_EQ(test_as(user, group, {"-O", d.file("theirs")}).status, 1);
    EXPECT_EQ(test_as(user, group, {"-G", d.file("theirs")}).status, 1);
    EXPECT_EQ(test_as(stranger, other_group, {"-O", d.file("theirs")}).status, 0);
    EXPECT_EQ(test_as(stranger, other_group, {"-G", d.file("theirs")}).status, 0);
}

TEST(Test, Terminal) {
    RunOptions piped;
    // Giving the child input of its own keeps its descriptor 0 from being the terminal the tests
    // may have been started from.
    piped.input = "x";
    run_status_cases("test", {
                          {"-t on a pipe", {"-t", "0"}, "", 1},
                          {"-t closed", {"-t", "9"}, "", 1},
                          {"-t bad number", {"-t", "x"}, "test: x: bad number\n", 2},
                      },
              piped);
    int master, slave;
    // The slave side of the pair behaves as a real terminal, so the positive case works even when
    // the tests themselves run without one.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::string path = applet_path("test");
    RunResult r = run_in_child([&]() -> int {
        // This replaces descriptor 0 in the child only, and the copy stays open across exec. The
        // tests keep their own standard input.
        dup2(slave, 0);
        execl(path.c_str(), "test", "-t", "0", (char*)nullptr);
        return 98;
    });
    // The master has to stay open until the child is done: closing it hangs up the slave, which
    // then no longer answers as a terminal.
    close(master);
    close(slave);
    EXPECT_EQ(r.status, 0);
}

// Long runs of "!" and of connectives are folded in loops, and nesting of
// parentheses is capped, so no input can overflow the evaluator's stack.
TEST(Test, InputCannotExhaustTheStack) {
    // An even number of negations cancels out, so 200000 of them leave "x" true and the status 0.
    // The extra "!" inserted further down makes the number odd and turns the status to 1, which
    // shows that the whole run is counted.
    std::vector<std::string> args(200000, "!");
    args.push_back("x");
    args.push_back("]");
    RunOptions o;
    // Arguments and environment share one size limit at exec. Each "!" takes 2 bytes and a
    // pointer, about 2 MB in all with 8-byte pointers, so the environment is dropped to leave
    // room.
    o.clear_env = true;
    RunResult r = run_applet("[", args, o);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    args.insert(args.begin(), "!");
    r = run_applet("[", args, o);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);

    // In-process, where no argument-size limit applies.
    std::vector<std::string> v{"test"};
    // The number is even again but the word is empty, so the result stays false and the status is
    // 1.
    v.insert(v.end(), 2000000, "!");
    v.push_back("");
    r = call_test(v);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);

    // The 500000 true words are followed by one empty word. The result is false only because of
    // that last operand, so status 1 proves that the chain was followed to its end.
    std::vector<std::string> chain{"test"};
    for (int i = 0; i < 500000; ++i) {
        chain.push_back("x");
        chain.push_back("-a");
    }
    chain.push_back("");
    r = call_test(chain);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);

    std::vector<std::string> deep{"test"};
    // No parenthesis is closed here, yet the expected message is the one about nesting. The depth
    // check must therefore stop the descent before the end of the arguments is reached.
    deep.insert(deep.end(), 1000000, "(");
    deep.push_back("x");
    r = call_test(deep);
    EXPECT_EQ(r.err, "test: (: nested too deeply\n");
    EXPECT_EQ(r.status, 2);
}

TEST(Test, ParenNestingLimit) {
    // Builds a balanced expression: a depth of 2 gives "( ( x ) )".
    auto nested = [](int depth) {
        std::vector<std::string> a(depth, "(");
        a.push_back("x");
        a.insert(a.end(), depth, ")");
        return a;
    };
    // 256 levels are the most that are accepted and 257 the fewest that are refused, so the pair
    // pins the limit from both sides.
    RunResult r = run_applet("test", nested(256));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    r = run_applet("test", nested(257));
    EXPECT_EQ(r.err, "test: (: nested too deeply\n");
    EXPECT_EQ(r.status, 2);
    // Depth is the current nesting, not the number of groups.
    std::vector<std::string> many;
    // With 1000 groups side by side the depth is never more than 1. A counter that was not lowered
    // at each closing parenthesis would pass 256 at the 257th group and fail. The first group gets
    // no -a, as there is nothing before it to join.
    for (int i = 0; i < 1000; ++i) {
        if (i) many.push_back("-a");
        many.insert(many.end(), {"(", "x", ")"});
    }
    r = run_applet("test", many);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// The shell calls the entry thousands of times in one process: an error
// must not end the process or leave state behind for the next call.
TEST(Test, RepeatedCallsInOneProcess) {
    ScratchDir d;
    d.write("f", "x");
    std::string file = d.file("f");
    RunResult r = run_in_child([&]() -> int {
        prog_name = "test";
        // Here argv includes the name in its first element, because the bracket forms are called
        // through the same entry.
        struct Call {
            std::vector<std::string> argv;
            int status;
        };
        // The failing calls come first on purpose. The first one stops with two parentheses still
        // open, so a depth or an error left behind would show in the valid calls after it.
        const Call calls[] = {
            {{"test", "(", "(", "x"}, 2},
            {{"test", "x", ")"}, 2},
            {{"test", "1", "-eq", "y"}, 2},
            {{"test", "-r", file}, 0},
            {{"[", "a", "=", "b"}, 2},
            {{"[", "a", "=", "a", "]"}, 0},
            {{"test", "!", "!", "!"}, 0},
            {{"test", "!", "x"}, 1},
            {{"test", "-s", file, "-a", "(", "1", "-lt", "2", ")"}, 0},
        };
        int failures = 0;
        // The second round repeats the list after errors and successes alike, so state left by the
        // last calls reaches the first ones too.
        for (int round = 0; round < 2; ++round) {
            for (const Call& c : calls) {
                // The entry takes pointers to writable text, while the strings in the table are
                // const, so each call works on a fresh copy.
                std::vector<std::string> argv = c.argv;
                std::vector<char*> v;
                for (std::string& s : argv) v.push_back(s.data());
                v.push_back(nullptr);
                if (test_main((int)argv.size(), v.data()) != c.status) ++failures;
            }
        }
        // The number of wrong results becomes the exit status. It is at most 18, nine calls in two
        // rounds, so it fits in a status and 0 can only mean that none was wrong.
        return failures;
    });
    EXPECT_EQ(r.status, 0);
    // These are the messages of the four failing calls in the order of the table; the valid calls
    // must add nothing. The bracket error begins with "test" because prog_name was set once above
    // and the name in argv does not change it.
    const std::string errors =
        "test: closing paren expected\n"
        "test: ): unknown operand\n"
        "test: y: bad number\n"
        "test: missing ]\n";
    // The text must appear exactly twice, once for each round. An error that ended the process
    // would cut it short.
    EXPECT_EQ(r.err, errors + errors);
    EXPECT_EQ(r.out, "");
}
}  // namespace
