// Black-box tests of ps: on hand-made /proc trees for exact tables, and in a
// PID namespace of its own on the real kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "tests/procps/proc_fixture.h"

namespace {
// Ends in its newline so that a test with one process can append the expected row and compare the
// whole output; checks on single lines have to add the newline back first.
const std::string header = "  PID USER       VSZ STAT COMMAND\n";

// A last line without its newline gives the same vector as one that has it, so tests that care
// about the final newline compare the whole string instead.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The processes between them cover owners, sizes, states and both forms of the command column.
// 200, 300 and 400 have no usable stat line and must leave neither a row nor a message.
TEST(Ps, FakeProcTable) {
    REQUIRE_PID_NS();
    FakeProc proc;
    // The length is passed because a string built from a bare literal ends at its first NUL: 10
    // characters and the terminator make 11. The size shown is 1327104 / 1024 = 1296.
    proc.add(1, stat_line({.pid = 1, .comm = "init", .ppid = 0, .vsize = 1327104}), std::string("/sbin/init\0", 11));
    proc.add(2, stat_line({.pid = 2, .comm = "kthreadd", .ppid = 0}), "");
    proc.add(77, stat_line({.pid = 77, .comm = "x (y) z", .vsize = 4096 * 1024}), std::string("x\0(y)\0", 6));
    std::string long_cmd = "/usr/bin/daemon";
    // Each round adds a NUL, nine characters and a digit. The command starts after 26 characters
    // of a 79-column row, which leaves 53: 15 + 3 * 11 = 48, then a blank and "--op".
    for (int i = 0; i < 10; ++i) long_cmd += std::string("\0--option-", 10) + std::to_string(i);
    // Sizes of more than five digits are shown in m with the fraction dropped: 150000 / 1024 =
    // 146.48 gives 146m, and 5000000 KiB below gives 4882m although the quotient is 4882.8.
    proc.add(100, stat_line({.pid = 100, .comm = "daemon", .state = 'R', .nice = -5, .vsize = 150000ull * 1024}),
             long_cmd + '\0');
    proc.add(150, stat_line({.pid = 150, .comm = "zombie", .state = 'Z', .nice = 10}), "");
    proc.add(200, "", "gone\0");                  // vanished: no stat
    proc.add(300, "garbage\n", "x");              // no parentheses
    proc.add(400, "400 (short) S 1 2 3\n", "x");  // too few fields
    // Tab and newline inside an argument must become blanks just as the NULs between arguments do,
    // or one process could spread over two rows. The row expects the user database to call 65534
    // nobody.
    proc.add(500, stat_line({.pid = 500, .comm = "nob", .vsize = 123456ull * 1024}), std::string("a\tb\nc\0d", 7),
             65534);
    // A user ID without a name is printed as its number.
    proc.add(600, stat_line({.pid = 600, .comm = "anon", .vsize = 5000000ull * 1024}), std::string("anon\0", 5),
             4000000);
    proc.file("stat", "cpu 1 2 3 4\n");

    RunResult r = in_pid_ns("exec \"$KX/ps\"", proc.dir.path);
    ASSERT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
    std::vector<std::string> got = lines_of(r.out);
    // The title check and the sort from begin() + 1 both need at least one line. The sort key is
    // the leading PID: stoul skips the padding and stops at the blank after the digits.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0] + "\n", header);
    // A bound tree lists in its own order, not by PID.
    std::sort(got.begin() + 1, got.end(),
              [](const std::string& a, const std::string& b) { return std::stoul(a) < std::stoul(b); });
    std::vector<std::string> want = {
        "  PID USER       VSZ STAT COMMAND",
        "    1 root      1296 S    /sbin/init",
        "    2 root         0 SW   [kthreadd]",
        "   77 root      4096 S    x (y)",
        "  100 root      146m R <  /usr/bin/daemon --option-0 --option-1 --option-2 --op",
        "  150 root         0 Z N  [zombie]",
        "  500 nobody    120m S    a b c d",
        "  600 4000000  4882m S    anon",
    };
    EXPECT_EQ(got, want);
}

TEST(Ps, CommWithParenthesesIsWhole) {
    REQUIRE_PID_NS();
    FakeProc proc;
    // Only the last closing parenthesis ends the name. A parser that stopped at the first one
    // would show [a] and read the fields after it from the wrong place.
    proc.add(5, stat_line({.pid = 5, .comm = "a) (b", .vsize = 1024 * 1024}), "");
    RunResult r = in_pid_ns("exec \"$KX/ps\"", proc.dir.path);
    EXPECT_EQ(r.out, header + "    5 root      1024 S    [a) (b]\n");
    EXPECT_EQ(r.status, 0);
}

// A zombie keeps the name it gave itself; its control codes must not reach
// the terminal.
TEST(Ps, ControlCodesInANameAreBlanked) {
    REQUIRE_PID_NS();
    FakeProc proc;
    // Two escapes and a bell are the three control bytes. Each turns into exactly one blank, so
    // the printable rest of the sequences stays visible.
    proc.add(6, stat_line({.pid = 6, .comm = "\x1b[2J\x1b]0;x\x07", .state = 'Z'}), "");
    RunResult r = in_pid_ns("exec \"$KX/ps\"", proc.dir.path);
    EXPECT_EQ(r.out, header + "    6 root         0 Z    [ [2J ]0;x ]\n");
    EXPECT_EQ(r.status, 0);
}

// An 8-bit terminal takes a lone byte from 0x80 to 0x9f for a control too
// (0x9b starts a sequence as ESC [ does); UTF-8 text is shown as it is.
TEST(Ps, EightBitControlsAreBlanked) {
    REQUIRE_PID_NS();
    FakeProc proc;
    proc.add(7, stat_line({.pid = 7, .comm = "x"}), std::string("a\x9b" "2J\0\x7f\x9d" "0;t\x9c\0\xc2\x9b" "c", 16));
    proc.add(8, stat_line({.pid = 8, .comm = "y"}), std::string("caf\xc3\xa9\0\xe2\x80\x9cq\xe2\x80\x9d", 13));
    RunResult r = in_pid_ns("exec \"$KX/ps\"", proc.dir.path);
    std::vector<std::string> got = lines_of(r.out);
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = {"    7 root         0 SW   a 2J   0;t    c",
                                     "    8 root         0 SW   caf\xc3\xa9 \xe2\x80\x9cq\xe2\x80\x9d", header.substr(0, header.size() - 1)};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(r.status, 0);
}

TEST(Ps, ArgumentsAreIgnored) {
    REQUIRE_PID_NS();
    FakeProc proc;
    // No size is given, so VSZ is 0 and the state gets a W; the command line still wins over the
    // bracketed name.
    proc.add(9, stat_line({.pid = 9, .comm = "one"}), std::string("one\0", 4));
    RunResult r = in_pid_ns("exec \"$KX/ps\" -ef whatever", proc.dir.path);
    EXPECT_EQ(r.out, header + "    9 root         0 SW   one\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

std::string display_text(std::string text, size_t width) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
    // blanked too.
    for (char& c : text)
        if ((unsigned char)c < 0x20) c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // Trailing blanks go before the cut, not after it, so a cut that falls just behind an argument
    // keeps its blank.
    return text.substr(0, width);
}

TEST(Ps, RealNamespace) {
    REQUIRE_PID_NS();
    // Known processes: two sleepers, one of which keeps an unreaped child
    // (a zombie); ps runs as the last process. After ps the script lists
    // the stat lines of those still there, for their sizes.
    const std::string script =
        "sleep 1000 >/dev/null 2>&1 & echo $!\n"
        "( sleep 0 & exec sleep 999 ) >/dev/null 2>&1 & echo $!\n"
        "until grep -q ') Z' /proc/[0-9]*/stat 2>/dev/null; do sleep 0.01; done\n"
        // ps starts only once process 1 sleeps in wait, so its state is known.
        "sh -c 'until grep -q \") S\" /proc/1/stat; do :; done; exec \"$KX/ps\"' & wait $!\n"
        "echo ---\n"
        "for d in /proc/[0-9]*; do cat $d/stat; done\n";
    // The output has three parts: two PIDs, the table of ps, and after "---" the stat lines. The
    // second PID stays valid because exec keeps it, and sleep never waits for the child it
    // inherits, which therefore stays a zombie.
    RunResult r = in_pid_ns(script);
    ASSERT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
    std::vector<std::string> lines = lines_of(r.out);
    auto sep = std::find(lines.begin(), lines.end(), "---");
    ASSERT_NE(sep, lines.end()) << r.out;
    ASSERT_GE(lines.size(), 3u);
    unsigned sleeper = std::stoul(lines[0]), parent = std::stoul(lines[1]), zombie = 0;
    std::map<unsigned, unsigned long long> vsz;
    for (auto it = sep + 1; it != lines.end(); ++it) {
        // Starting two past the last parenthesis puts the state first, whatever the name holds.
        std::string rest = it->substr(it->rfind(')') + 2);
        std::istringstream f(rest);
        std::string field;
        f >> field;
        if (field == "Z") zombie = std::stoul(*it);
        // The state is field 3 of stat; 19 more reads pass fields 4 to 22, so the next one is
        // field 23, the size in bytes.
        for (int i = 0; i < 19; ++i) f >> field;  // ppid .. starttime, then vsize
        f >> field;
        vsz[std::stoul(*it)] = std::stoull(field) >> 10;
    }
    std::vector<std::string> table(lines.begin() + 2, sep);
    // The title and five processes: the shell, two sleepers, the zombie and ps.
    ASSERT_EQ(table.size(), 6u) << r.out;
    EXPECT_EQ(table[0] + "\n", header);
    std::string bin = KX_BIN_DIR;
    unsigned last = 0, own_rows = 0;
    for (size_t i = 1; i < table.size(); ++i) {
        const std::string& row = table[i];
        unsigned pid = std::stoul(row);
        EXPECT_GT(pid, last) << "rows in PID order";
        last = pid;
        std::string state = "S  ", command;
        if (pid == 1) {
            // The shell's command line holds the whole script; its newlines are blanked and 53
            // characters fit.
            command = display_text(std::string("/bin/sh\0-c\0", 11) + script, 53);
        } else if (pid == sleeper) {
            command = "sleep 1000";
        } else if (pid == parent) {
            command = "sleep 999";
        } else if (pid == zombie) {
            state = "Z  ";
            command = "[sleep]";
        } else {
            // ps itself: gone by the time the sizes were listed.
            ++own_rows;
            // Only the text around the size is compared: columns 0 to 14 hold PID and user, 15 to
            // 19 the size, and the state follows after a blank.
            EXPECT_EQ(row.substr(0, 15),
                      std::string(5 - std::to_string(pid).size(), ' ') + std::to_string(pid) + " root     ");
            EXPECT_EQ(row.substr(20), " R    " + display_text(bin + "/ps", 53));
            continue;
        }
        char want[200];
        std::snprintf(want, sizeof want, "%5u root     %s %s  %s", pid, five_col(vsz.at(pid)).c_str(), state.c_str(),
                      command.c_str());
        EXPECT_EQ(row, want);
        EXPECT_LE(row.size(), 79u);
    }
    // An unexpected process, or a zombie not found in the stat lines, would also land in the last
    // branch and raise this count.
    EXPECT_EQ(own_rows, 1u);
    EXPECT_NE(zombie, 0u);
}

TEST(Ps, KernelThreadOfTheHost) {
    // The host's process 2 is the kernel's thread starter: no memory, no
    // command line.
    std::string comm;
    // This reads the /proc the test itself sees. The name stays empty if the file cannot be
    // opened, which fails the requirement below; fgets keeps the newline, hence "kthreadd\n".
    FILE* f = std::fopen("/proc/2/comm", "r");
    if (f) {
        char buf[32] = "";
        if (std::fgets(buf, sizeof buf, f)) comm = buf;
        std::fclose(f);
    }
    REQUIRE_FEATURE(comm == "kthreadd\n", "process 2 is not kthreadd here");
    RunResult r = run_applet("ps");
    // The leading newline ties the match to the start of a row.
    EXPECT_NE(r.out.find("\n    2 root         0 SW   [kthreadd]\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0);
}
}  // namespace
