// Black-box tests of rm.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

#include "tests/files/fixture.h"

namespace {
// Checks rm by its messages, its exit status and what remains in the scratch tree. Table cases run
// with the test's own rights, and gone, kept or a small lambda inspects the tree afterwards.
// Permission cases start as root, hand files to nobody and run rm as that user, because permission
// bits do not hold root back. Questions are expected in the error text when rm is run through the
// tables, and in the one combined stream when it runs on a terminal.
void tree(const ScratchDir& d) {
    make_file(d.file("f"), "f");
    make_dir(d.file("d"));
    make_file(d.file("d/inner"), "i");
    make_link("d", d.file("dl"));
}

// Makes a check for a FileCase. The names are captured by value, since the check runs long after
// the argument list is gone. exists does not follow links, so a link left dangling would be
// noticed.
auto gone(std::vector<std::string> names) {
    return [names](const ScratchDir& d) {
        for (const std::string& n : names) EXPECT_FALSE(exists(d.file(n))) << n;
    };
}
// The opposite of gone. Naming d/inner covers d as well, as the inner path can be found only while
// its directory stands.
auto kept(std::vector<std::string> names) {
    return [names](const ScratchDir& d) {
        for (const std::string& n : names) EXPECT_TRUE(exists(d.file(n))) << n;
    };
}

const std::string usage = usage_text("rm", "[OPTIONS] FILE...");

TEST(Rm, Cases) {
    // The last field is what rm reads as answers. It is not echoed, so successive questions run
    // together on one line of the expected error text. A declined question is no failure: the
    // status stays 0.
    const std::vector<FileCase> cases = {
        {"file", {"f"}, "", "", 0, tree, gone({"f"})},
        {"directory without -r", {"d"}, "", "rm: d: is a directory\n", 1, tree, kept({"d/inner"})},
        {"missing", {"nosuch"}, "", "rm: cannot remove 'nosuch': No such file or directory\n", 1},
        {"missing, -f", {"-f", "nosuch"}, "", "", 0},
        {"missing among others", {"nosuch", "f"}, "", "rm: cannot remove 'nosuch': No such file or directory\n", 1, tree,
         gone({"f"})},
        {"dot", {"-r", "."}, "", "rm: cannot remove '.' or '..'\n", 1, tree, kept({"f", "d/inner"})},
        {"dot dot", {"-rf", ".."}, "", "rm: cannot remove '.' or '..'\n", 1, tree, kept({"f"})},
        {"dir/.", {"-r", "d/."}, "", "rm: cannot remove '.' or '..'\n", 1, tree, kept({"d/inner"})},
        {"dir/../ with slash", {"-r", "d/../"}, "", "rm: cannot remove '.' or '..'\n", 1, tree, kept({"d/inner"})},
        {"dot then a file", {"-r", ".", "f"}, "", "rm: cannot remove '.' or '..'\n", 1, tree, gone({"f"})},
        {"tree", {"-r", "d"}, "", "", 0, tree, gone({"d"})},
        {"tree, -R", {"-R", "d", "f"}, "", "", 0, tree, gone({"d", "f"})},
        {"deep tree", {"-r", "t"}, "", "", 0,
         [](const ScratchDir& d) {
             // Three nested levels make rm work from the bottom up, since a directory can be
             // removed only once it is empty; .hidden shows that dot files are included in that.
             make_dir(d.file("t"));
             make_dir(d.file("t/u"));
             make_dir(d.file("t/u/v"));
             make_file(d.file("t/u/v/w"), "w");
             make_file(d.file("t/.hidden"), "h");
             // rm must remove this link and never enter it: following it would start deleting from
             // the machine's root directory.
             make_link("/", d.file("t/root"));
         },
         gone({"t"})},
        {"link to a directory", {"dl"}, "", "", 0, tree,
         [](const ScratchDir& d) {
             EXPECT_FALSE(exists(d.file("dl")));
             EXPECT_TRUE(exists(d.file("d/inner")));
         }},
        {"link to a directory, -r", {"-r", "dl"}, "", "", 0, tree,
         [](const ScratchDir& d) {
             // Even with -r the link itself is removed and the directory behind it keeps its
             // contents.
             EXPECT_FALSE(exists(d.file("dl")));
             EXPECT_TRUE(exists(d.file("d/inner")));
         }},
        {"-i yes", {"-i", "f"}, "", "rm: remove 'f'? ", 0, tree, gone({"f"}), "y\n"},
        {"-i no", {"-i", "f"}, "", "rm: remove 'f'? ", 0, tree, kept({"f"}), "n\n"},
        {"-i upper Y", {"-i", "f"}, "", "rm: remove 'f'? ", 0, tree, gone({"f"}), "Y\n"},
        {"-i each answer its own line", {"-i", "f", "d/inner"}, "", "rm: remove 'f'? rm: remove 'd/inner'? ", 0, tree,
         [](const ScratchDir& d) {
             // Each question has to use up a whole line. If only the 'n' of "no thanks" were read,
             // the rest of that line would answer the second question and d/inner would stay.
             EXPECT_TRUE(exists(d.file("f")));
             EXPECT_FALSE(exists(d.file("d/inner")));
         },
         "no thanks\nyes\n"},
        {"-ri tree, all yes", {"-ri", "d"}, "",
         "rm: descend into directory 'd'? rm: remove 'd/inner'? rm: remove directory 'd'? ", 0, tree, gone({"d"}),
         "y\ny\ny\n"},
        {"-ri tree, keep the directory", {"-ri", "d"}, "",
         "rm: descend into directory 'd'? rm: remove 'd/inner'? rm: remove directory 'd'? ", 0, tree,
         [](const ScratchDir& d) {
             // The third answer concerns the directory alone: its entry is already gone by then.
             EXPECT_FALSE(exists(d.file("d/inner")));
             EXPECT_TRUE(exists(d.file("d")));
         },
         "y\ny\nn\n"},
        {"-ri tree, do not descend", {"-ri", "d"}, "", "rm: descend into directory 'd'? ", 0, tree, kept({"d/inner"}),
         "n\n"},
        {"-f then -i: -i wins", {"-f", "-i", "f"}, "", "rm: remove 'f'? ", 0, tree, kept({"f"}), "n\n"},
        {"-i then -f: -f wins", {"-i", "-f", "f"}, "", "", 0, tree, gone({"f"})},
        {"-v prints nothing", {"-v", "f"}, "", "", 0, tree, gone({"f"})},
        {"no operands", {}, "", usage, 1},
        {"no operands, -f", {"-f"}, "", "", 0},
        {"bad option", {"-z", "f"}, "", "rm: invalid option -- 'z'\n" + usage, 1, tree, kept({"f"})},
    };
    run_file_cases("rm", cases);
}

TEST(Rm, AsUser) {
    // Root is needed to change owners and to start rm under another user id.
    REQUIRE_ROOT();
    struct UserCase {
        const char* name;
        std::vector<std::string> args;
        std::string err;
        int status;
        // Paths that must still exist after the run.
        std::vector<std::string> left;
    };
    const UserCase cases[] = {
        {"unreadable directory", {"-r", "locked"}, "rm: can't open 'locked': Permission denied\n", 1, {"locked/x"}},
        {"unreadable directory, -f", {"-rf", "locked"}, "rm: can't open 'locked': Permission denied\n", 1, {"locked/x"}},
        {"entries it may not remove", {"-r", "rootdir"},
         "rm: cannot remove 'rootdir/x': Permission denied\nrm: cannot remove 'rootdir': Directory not empty\n", 1,
         {"rootdir/x"}},
        {"file in a directory it may not write", {"rootdir/x"}, "rm: cannot remove 'rootdir/x': Permission denied\n", 1,
         {"rootdir/x"}},
    };
    run_cases(cases, [&](const UserCase& c) {
        ScratchDir d;
        // Open to all, so nobody may remove entries at this level. That is why rootdir itself
        // fails with "Directory not empty" rather than for lack of permission.
        ASSERT_EQ(chmod(d.path.c_str(), 0777), 0);
        make_dir(d.file("locked"), 0755);
        make_file(d.file("locked/x"), "x");
        ASSERT_EQ(chown(d.file("locked").c_str(), 65534, 65534), 0);
        // Write and search without read: nobody owns the directory but cannot list it, so rm never
        // learns of x. The cases expect the same message with and without -f.
        ASSERT_EQ(chmod(d.file("locked").c_str(), 0300), 0);
        // Root keeps this one. With 0755 nobody can list x but not unlink it, as that takes write
        // permission on the directory.
        make_dir(d.file("rootdir"), 0755);
        make_file(d.file("rootdir/x"), "x");
        RunOptions o;
        o.cwd = d.path;
        RunResult r = run_program(as_nobody("rm", c.args), o);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        // This runs as root, so locked/x can be examined although its directory is closed to
        // reading.
        for (const std::string& n : c.left) EXPECT_TRUE(exists(d.file(n))) << n;
        chmod(d.file("locked").c_str(), 0755);
    });
}

// Runs argv with a terminal (echo off) as standard input, output and error;
// returns what it wrote there and its exit status.
RunResult run_on_terminal(const std::vector<std::string>& args, const std::string& cwd, const std::string& input) {
    struct termios tio {};
    cfmakeraw(&tio);
    // Canonical mode hands rm its input line by line, as a terminal does for someone typing an
    // answer.
    tio.c_lflag |= ICANON;
    tio.c_iflag |= ICRNL;
    // With echo on, the answers would turn up in the captured output, where the cases expect only
    // the questions.
    tio.c_lflag &= ~(tcflag_t)ECHO;
    TerminalRun how;
    how.modes = &tio;
    how.cwd = cwd;
    how.input = input;
    // Two arguments select the harness's function of this name, not the three-argument one being
    // defined.
    RunResult r = run_on_terminal(args, how);
    r.out.erase(std::remove(r.out.begin(), r.out.end(), '\r'), r.out.end());
    return r;
}

// On a terminal, rm asks before removing what its user may not write.
TEST(Rm, AsksOnTerminalForUnwritable) {
    REQUIRE_ROOT();
    struct TermCase {
        const char* name;
        std::vector<std::string> args;
        std::string input, out;
        int status;
        std::string removed, left;
    };
    // Empty input goes with the cases where no question is expected. The directory case needs just
    // one "y": having agreed to descend into the empty rodir, the user is not asked again before
    // it is removed.
    const TermCase cases[] = {
        {"unwritable file, no", {"ro"}, "n\n", "rm: remove 'ro'? ", 0, "", "ro"},
        {"unwritable file, yes", {"ro"}, "y\n", "rm: remove 'ro'? ", 0, "ro", ""},
        {"unwritable file, -f", {"-f", "ro"}, "", "", 0, "ro", ""},
        {"writable file", {"rw"}, "", "", 0, "rw", ""},
        {"link to an unwritable file", {"lnk"}, "", "", 0, "lnk", "ro"},
        {"unwritable directory, no", {"-r", "rodir"}, "n\n", "rm: descend into directory 'rodir'? ", 0, "", "rodir"},
        {"unwritable directory, yes", {"-r", "rodir"}, "y\n", "rm: descend into directory 'rodir'? ", 0, "rodir", ""},
    };
    run_cases(cases, [&](const TermCase& c) {
        ScratchDir d;
        // Removing a name takes write permission on the directory that holds it, not on the file,
        // so a "y" is enough to remove ro.
        ASSERT_EQ(chmod(d.path.c_str(), 0777), 0);
        make_file(d.file("ro"), "", 0444);
        make_file(d.file("rw"), "", 0666);
        make_link("ro", d.file("lnk"));
        make_dir(d.file("rodir"), 0555);
        // Once nobody owns them, the owner bits decide: 0444 and 0555 deny writing, 0666 allows
        // it. The link is left out, and chown would follow it to ro anyway.
        for (const char* n : {"ro", "rw", "rodir"}) ASSERT_EQ(chown(d.file(n).c_str(), 65534, 65534), 0);
        // err is not compared, because a terminal carries output and errors in one stream and the
        // questions arrive in out.
        auto [out, err, status] = run_on_terminal(as_nobody("rm", c.args), d.path, c.input);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(status, c.status);
        // An empty name means that the case expects nothing on this side.
        if (!c.removed.empty()) {
            EXPECT_FALSE(exists(d.file(c.removed)));
        }
        if (!c.left.empty()) {
            EXPECT_TRUE(exists(d.file(c.left)));
        }
    });
    // Without a terminal nothing is asked.
    ScratchDir d;
    // The same mode and owner as the file that brought up a question above; only the terminal is
    // absent, and rm must remove it silently.
    make_file(d.file("ro"), "", 0444);
    ASSERT_EQ(chmod(d.path.c_str(), 0777), 0);
    ASSERT_EQ(chown(d.file("ro").c_str(), 65534, 65534), 0);
    RunOptions o;
    o.cwd = d.path;
    RunResult r = run_program(as_nobody("rm", {"ro"}), o);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(exists(d.file("ro")));
}
}  // namespace
