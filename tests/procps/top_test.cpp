// Tests of top: exact screens on hand-made /proc trees, its share arithmetic
// on fixed samples, and a run on the real kernel in a PID namespace.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "procps/procscan.h"
#include "procps/top.h"
#include "tests/harness.h"
#include "tests/procps/proc_fixture.h"

namespace {
// Has no newline at its end, because the expected rows bring their own in front, and because
// screen mode puts escape codes directly around this text.
const std::string col_header = "  PID  PPID USER     STAT   VSZ %MEM %CPU COMMAND";

// A /proc tree whose files stay the same while top runs. The CPU counters therefore do not move
// between two readings, and the expected screens show 0% for CPU throughout, even for processes 2
// and 150, which have ticks to their name.
struct FakeSystem {
    FakeProc proc;
    // With false the tree holds just the system-wide files, for tests that add their own processes
    // or want none.
    explicit FakeSystem(bool with_processes = true) {
        proc.file("stat", "cpu  100 20 30 400 5 6 7 8 0 0\ncpu0 100 20 30 400 5 6 7 8 0 0\nintr 1\n");
        // Used memory is total less free: 65536 - 16384 = 49152. The SwapCached line comes after
        // Cached and holds 0, so a reader that mixed up the two names would lose the 8192.
        proc.file("meminfo",
                  "MemTotal:          65536 kB\nMemFree:           16384 kB\nMemAvailable:      30000 kB\n"
                  "Buffers:            1024 kB\nCached:             8192 kB\nSwapCached:            0 kB\n");
        proc.file("loadavg", "0.50 0.25 0.10 1/30 123\n");
        if (!with_processes) return;
        std::string long_cmd = "/usr/bin/daemon";
        // The length is given because the literal starts with a NUL, which would otherwise end it
        // at once: 1 byte for the NUL and 9 for "--option-". The finished command is longer than
        // its column, so its row shows the cut.
        for (int i = 0; i < 10; ++i) long_cmd += std::string("\0--option-", 10) + std::to_string(i);
        proc.add(2, stat_line({.pid = 2, .comm = "kthreadd", .ppid = 0, .utime = 30, .stime = 20}), "");
        // 99999 KiB is the widest size of five digits and is printed as it is, while the 150000
        // KiB of process 100 turn into 146m (150000 / 1024 = 146.5). No account has this user ID,
        // so the row shows the number.
        proc.add(7, stat_line({.pid = 7, .comm = "seven", .vsize = 99999ull * 1024}), std::string("seven\0", 6),
                 4000000);
        proc.add(100, stat_line({.pid = 100, .comm = "daemon", .state = 'R', .nice = -5, .vsize = 150000ull * 1024}),
                 long_cmd + '\0');
        proc.add(150, stat_line({.pid = 150, .comm = "zombie", .state = 'Z', .nice = 10, .utime = 10}), "");
        // An empty stat here and one with too few fields for process 300: neither may appear in
        // the expected rows.
        proc.add(200, "", "gone");
        proc.add(300, "300 (bad)\n", "bad");
        proc.add(500, stat_line({.pid = 500, .comm = "abc", .vsize = 60000ull * 1024}), std::string("a\0b\0c\0", 6),
                 65534);
    }
};

const std::string fake_head =
    "Mem: 49152K used, 16384K free, 0K shrd, 1024K buff, 8192K cached\n"
    "CPU:   0% usr   0% sys   0% nic   0% idle   0% io   0% irq   0% sirq\n"
    "Load average: 0.50 0.25 0.10 1/30 123\n";
// With equal CPU shares the larger size comes first, and processes 2 and 150, both of size 0,
// follow in PID order. The memory share is rounded and may pass 100%: 150000 of 65536 KiB is
// 228.9, shown as 229%.
const std::string fake_rows =
    "\n  100     1 root     R <   146m 229%   0% /usr/bin/daemon --option-0 --option-1"
    "\n    7     1 4000000  S    99999 153%   0% seven"
    "\n  500     1 nobody   S    60000  92%   0% a b c"
    "\n    2     0 root     SW       0   0%   0% [kthreadd]"
    "\n  150     1 root     Z N      0   0%   0% [zombie]";

struct Case {
    const char* name;
    std::string args;
    std::string out, err;
    int status;
};

TEST(Top, BatchScreenOnFakeProc) {
    REQUIRE_PID_NS();
    FakeSystem sys;
    // A batch screen ends its last row with a newline. The cases add one more, which top prints
    // once on leaving, after however many screens.
    const std::string screen = fake_head + col_header + fake_rows + "\n";
    const Case cases[] = {
        {"batch, one screen", "-b -n1", screen + "\n", "", 0},
        {"words without dashes", "b n1 d3", screen + "\n", "", 0},
        {"values as words", "-b -n 1 -d 3", screen + "\n", "", 0},
        {"bad interval", "-b -n1 -d x", "", "top: invalid number 'x'\n", 1},
        {"interval out of range", "-b -n1 -d 70000", "", "top: number 70000 is not in 0..65535 range\n", 1},
        {"bad count", "-b -n -x", "", "top: invalid number 'x'\n", 1},
    };
    run_cases(cases, [&](const Case& c) {
        // With exec the shell gives way to top, so the status is that of top itself. The arguments
        // are pasted in unquoted and split by the shell.
        RunResult r = in_pid_ns("exec \"$KX/top\" " + c.args, sys.proc.dir.path);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    });
}

// Bytes an 8-bit terminal acts on (DEL, lone 0x80 to 0x9f) are blanked as
// the other controls are; UTF-8 text is shown as it is.
TEST(Top, EightBitControlsInCommandsAreBlanked) {
    REQUIRE_PID_NS();
    FakeSystem sys(false);
    // The literals are split because a hex escape swallows the hex digits that follow it, such as
    // the 2 or the b here. In the last argument c3 a9 is a letter and stays, while c2 9d encodes a
    // control character: both its bytes are blanked, hence the two spaces at the end of the
    // expected row.
    sys.proc.add(9, stat_line({.pid = 9, .comm = "x"}), std::string("a\x9b" "2J\0\x7f" "b\0\xc3\xa9\xc2\x9d", 12));
    RunResult r = in_pid_ns("exec \"$KX/top\" -b -n1", sys.proc.dir.path);
    EXPECT_EQ(r.out, fake_head + col_header + "\n    9     1 root     SW       0   0%   0% a 2J  b \xc3\xa9  \n\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(Top, TwoScreensWaitTheInterval) {
    REQUIRE_PID_NS();
    FakeSystem sys;
    const std::string screen = fake_head + col_header + fake_rows + "\n";
    // Nanoseconds divided by 100000000 give tenths of a second, printed after the two screens.
    RunResult r =
        in_pid_ns("start=$(date +%s%N); \"$KX/top\" -b -n 2 -d 1; echo $(( ($(date +%s%N) - start) / 100000000 ))",
                  sys.proc.dir.path);
    ASSERT_EQ(r.err, "");
    // Makes sure that something follows the screens; the substr and stoi below would throw on a
    // shorter output.
    ASSERT_GT(r.out.size(), 2 * screen.size());
    EXPECT_EQ(r.out.substr(0, 2 * screen.size() + 1), screen + screen + "\n");
    int tenths = std::stoi(r.out.substr(2 * screen.size() + 1));
    // One wait of a second lies between the two screens, so at least 10 tenths must pass. The
    // upper bound is wide to allow for a slow machine.
    EXPECT_GE(tenths, 10);
    EXPECT_LT(tenths, 50);
}

// The 25 processes are more than fit: 4 head lines and 20 rows fill a screen of 24 lines, and the
// last five must be left out.
TEST(Top, ScreenModeShowsTwentyRows) {
    REQUIRE_PID_NS();
    FakeSystem sys(false);
    std::string want_rows;
    for (unsigned i = 0; i < 25; ++i) {
        unsigned pid = 1000 + i;
        // Sizes fall with the PID, so the order is by PID.
        unsigned long kib = 5000 - i;
        // The empty command line makes top show the name in brackets. Sizes run from 5000 down to
        // 4976 KiB, about 7.6% of 65536, so the share in the expected rows is 8% throughout.
        sys.proc.add(pid, stat_line({.pid = pid, .comm = "p" + std::to_string(i), .vsize = kib * 1024ull}), "");
        if (i < 20) {
            char row[128];
            std::snprintf(row, sizeof row, "\n%5u     1 root     S  %7lu   8%%   0%% [p%u]", pid, kib, i);
            want_rows += row;
        }
    }
    RunResult r = in_pid_ns("exec \"$KX/top\" -n1", sys.proc.dir.path);
    // The screen starts by moving the cursor home and clearing, and shows the column header in
    // reverse video. Its last row ends in a carriage return, since a newline on the bottom line
    // would scroll the head away; the newline after it comes when top leaves.
    EXPECT_EQ(r.out, "\x1b[H\x1b[J" + fake_head + "\x1b[7m" + col_header + "\x1b[0m" + want_rows + "\r\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(Top, BrokenProc) {
    REQUIRE_PID_NS();
    {
        // Having no processes is reported but is no failure: the status stays 0 and the closing
        // newline is still printed.
        FakeSystem sys(false);
        RunResult r = in_pid_ns("exec \"$KX/top\" -b -n1", sys.proc.dir.path);
        EXPECT_EQ(r.out, "\n");
        EXPECT_EQ(r.err, "top: no process info in /proc\n");
        EXPECT_EQ(r.status, 0);
    }
    // No cpu line, too few counters, an empty file and a word that merely starts with cpu: each
    // must stop top before it prints a screen.
    for (const char* stat : {"intr 1 2 3\n", "cpu 1 2 3\n", "", "cpux\n"}) {
        FakeSystem sys;
        sys.proc.file("stat", stat);
        RunResult r = in_pid_ns("exec \"$KX/top\" -b -n1", sys.proc.dir.path);
        EXPECT_EQ(r.out, "") << stat;
        EXPECT_EQ(r.err, "top: can't read /proc/stat\n") << stat;
        EXPECT_EQ(r.status, 1) << stat;
    }
    {
        FakeSystem sys;
        unlink(sys.proc.dir.file("meminfo").c_str());
        RunResult r = in_pid_ns("exec \"$KX/top\" -b -n1", sys.proc.dir.path);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "top: can't open 'meminfo': No such file or directory\n");
        EXPECT_EQ(r.status, 1);
    }
    {
        // The old table form of meminfo gives bytes.
        FakeSystem sys;
        // Divided by 1024 these are the KiB expected below, for example 50331648 / 1024 = 49152
        // used.
        sys.proc.file("meminfo",
                      "        total:    used:    free:  shared: buffers:  cached:\n"
                      "Mem:  67108864 50331648 16777216 1048576 2097152 4194304\n");
        RunResult r = in_pid_ns("exec \"$KX/top\" -b -n1", sys.proc.dir.path);
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
                  "Mem: 49152K used, 16384K free, 1024K shrd, 2048K buff, 4096K cached");
        EXPECT_EQ(r.status, 0);
    }
}

TEST(Top, RealNamespace) {
    REQUIRE_PID_NS();
    // The first loop waits for the background child to become sleep; until its exec it would still
    // be listed under the command line of the shell.
    const std::string script =
        "sleep 1000 >/dev/null 2>&1 & echo $!\n"
        "until readlink /proc/$!/exe | grep -q sleep; do sleep 0.01; done\n"
        // top starts only once process 1 sleeps in wait, so its state is known.
        "sh -c 'until grep -q \") S\" /proc/1/stat; do :; done; exec \"$KX/top\" -b -n1' & wait $!\n";
    RunResult r = in_pid_ns(script);
    ASSERT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
    size_t nl = r.out.find('\n');
    std::string sleeper = r.out.substr(0, nl);
    std::string screen = r.out.substr(nl + 1);
    std::istringstream in(screen);
    std::string line;
    std::getline(in, line);
    EXPECT_TRUE(std::regex_match(line, std::regex("Mem: \\d+K used, \\d+K free, \\d+K shrd, \\d+K buff, \\d+K cached")))
        << line;
    std::getline(in, line);
    EXPECT_TRUE(std::regex_match(line, std::regex("CPU:( {0,3}\\d+% \\w+){7}"))) << line;
    std::getline(in, line);
    EXPECT_TRUE(std::regex_match(line, std::regex("Load average: [0-9.]+ [0-9.]+ [0-9.]+ \\d+/\\d+ \\d+"))) << line;
    std::getline(in, line);
    EXPECT_EQ(line, col_header);
    // A sanitizer's huge mappings make VSZ and %MEM wider than their columns.
    const std::regex row(
        "([ \\d]{5})([ \\d]{6}) root     ([RSZ][ W][ <N])([ \\d]{7}|[ \\d]{6}m|\\d{7,}m)[ \\d]{3}\\d+%[ \\d]{3}\\d+% "
        "(.*)");
    std::map<std::string, std::string> commands;
    // Found by taking what stands before the command from 79 columns. That is normally 42
    // characters, which leaves 37, but a wide size or share takes room from the command.
    std::map<std::string, size_t> room;  // what the command column had
    while (std::getline(in, line) && !line.empty()) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, row)) << line;
        EXPECT_LE(line.size(), 79u);
        std::string pid = m[1].str();
        pid.erase(0, pid.find_first_not_of(' '));
        commands[pid] = m[3].str() + " " + m[5].str();
        room[pid] = 79 - (line.size() - m[5].length());
    }
    EXPECT_EQ(commands.size(), 3u) << screen;
    // Of the 37 columns "/bin/sh -c " takes 11, so 26 characters of the script are left, and the
    // cut falls right after "2>&1", before its first newline.
    EXPECT_EQ(commands["1"], "S   " + (std::string("/bin/sh -c ") + script).substr(0, 37));
    EXPECT_EQ(commands[sleeper], "S   sleep 1000");
    std::string own = std::string(KX_BIN_DIR) + "/top -b -n1";
    // The PID of top is not known in advance, so its entry is found by removing the two known
    // ones. The shell that waited for process 1 became top through exec and adds no fourth
    // process.
    commands.erase("1");
    commands.erase(sleeper);
    ASSERT_EQ(commands.size(), 1u);
    // Cut where an argument ends, the separator after it is not shown: how
    // much of the command fits depends on how long the build path is.
    std::string shown = own.substr(0, room[commands.begin()->first]);
    if (!shown.empty() && shown.back() == ' ') shown.pop_back();
    EXPECT_EQ(commands.begin()->second, "R   " + shown);
    EXPECT_EQ(screen.substr(screen.size() - 2), "\n\n");
}

// The first screen already shows shares: the first reading, which only
// starts the counts, still holds every process's ticks.
TEST(Top, FirstScreenShowsBusyProcess) {
    REQUIRE_PID_NS();
    const std::string script =
        "sh -c 'while :; do :; done' >/dev/null 2>&1 & echo $!\n"
        "\"$KX/top\" -b -n1; kill $!\n";
    RunResult r = in_pid_ns(script);
    ASSERT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
    size_t nl = r.out.find('\n');
    std::string busy = r.out.substr(0, nl);
    std::istringstream in(r.out.substr(nl + 1));
    // Group 1 is the PID and group 2 the CPU share. Head lines do not match and are skipped by the
    // loop.
    const std::regex row(" *(\\d+) +\\d+ \\S+ +[RSZ].. +\\d+m? +\\d+% +(\\d+)% .*");
    // Without this flag the test would pass if the busy process were not listed at all.
    bool seen = false;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, row) || m[1].str() != busy) continue;
        seen = true;
        EXPECT_GT(std::stoi(m[2].str()), 0) << line;
    }
    EXPECT_TRUE(seen) << r.out;
}

// The share arithmetic on fixed samples, 32-bit products included.
TEST(Top, CpuShareArithmetic) {
    const struct {
        const char* name;
        uint32_t busy, total, total_pcpu;
        uint32_t scale;
        int shift;
        std::vector<std::pair<uint32_t, unsigned>> shares;  // pcpu, %CPU
    } cases[] = {
        {"all busy time charged", 50, 100, 50, 256, 8, {{25, 25}, {50, 50}, {0, 0}, {1, 1}}},
        {"busy time not charged raises the total", 50, 100, 10, 256, 8, {{10, 10}, {5, 5}}},
        {"more charged than busy", 50, 100, 100, 512, 10, {{50, 25}, {100, 50}, {1, 1}}},
        {"divisor product wraps at 32 bits", 60000, 65535, 70000, 5, 8, {{70000, 1367}, {256, 5}}},
        {"busy a multiple of 65536", 65536, 100, 65536, 163, 36, {{65536, 0}, {1, 0}}},
        {"total a multiple of 65536", 65535, 65536, 65535, 26214000, 2, {{1, 6553500}}},
        {"idle machine", 0, 500, 0, 1024 / 4, 6 + 30 - 22, {{0, 0}}},
    };
    run_cases(cases, [&](const auto& c) {
        ShareScale s = cpu_share_scale(c.busy, c.total, c.total_pcpu);
        EXPECT_EQ(s.scale, c.scale);
        EXPECT_EQ(s.shift, c.shift);
        for (auto [pcpu, want] : c.shares) EXPECT_EQ(cpu_share(pcpu, s), want) << " pcpu " << pcpu;
    });
}

TEST(Top, MemShareArithmetic) {
    // 200 / 2^17 equals 100 / 65536, so the share is a percentage without a division per process:
    // 150000 * 200 / 131072 = 228.9, rounded to 229. Sixteen times the memory keeps the scale and
    // adds 4 to the shift, 21 in the second block.
    ShareScale s = mem_share_scale(65536);
    EXPECT_EQ(s.scale, 200u);
    EXPECT_EQ(s.shift, 17);
    EXPECT_EQ(mem_share(150000, s), 229u);
    EXPECT_EQ(mem_share(32768, s), 50u);
    EXPECT_EQ(mem_share(0, s), 0u);
    s = mem_share_scale(1048576);
    EXPECT_EQ(s.scale, 200u);
    EXPECT_EQ(s.shift, 21);
    EXPECT_EQ(mem_share(524288, s), 50u);
    EXPECT_EQ(mem_share(10486, s), 1u);  // 0.99... rounds up
    s = mem_share_scale(0);              // no figure: no division by zero
    EXPECT_EQ(mem_share(0, s), 0u);
}

TEST(Top, CpuLine) {
    const struct {
        const char* name;
        const char* line;
        bool ok;
        // The total sums the first eight counters, and busy is that less idle and the counter
        // after it: 576 - 400 - 5 = 171. In the last case both wrap in 64 bits: the total becomes
        // 1 and busy 0.
        unsigned long long usr, steal, total, busy;
    } cases[] = {
        {"all eight counters and more", "cpu  100 20 30 400 5 6 7 8 0 0\n", true, 100, 8, 576, 171},
        {"four counters, the rest 0", "cpu 1 2 3 4\n", true, 1, 0, 10, 6},
        {"three counters", "cpu 1 2 3\n", false, 0, 0, 0, 0},
        {"a cpuN line reads its number as the first counter", "cpu0 1 2 3\n", true, 0, 0, 6, 3},
        {"not a cpu line", "intr 1 2 3 4\n", false, 0, 0, 0, 0},
        {"empty", "", false, 0, 0, 0, 0},
        {"idle beyond the total wraps, not traps", "cpu 0 0 0 18446744073709551615 2\n", true, 0, 0, 1,
         0},
    };
    run_cases(cases, [&](const auto& c) {
        CpuJiffies j;
        EXPECT_EQ(parse_cpu_line(c.line, &j), c.ok);
        // After a refused line the counters are not looked at, so the zeros in those rows are mere
        // fillers.
        if (!c.ok) return;
        EXPECT_EQ(j.usr, c.usr);
        EXPECT_EQ(j.steal, c.steal);
        EXPECT_EQ(j.total, c.total);
        EXPECT_EQ(j.busy, c.busy);
    });
}

TEST(Top, MeminfoForms) {
    const struct {
        const char* name;
        std::string text;
        // In the order total, used, free, shared, buffers, cached. The case with MemShared lists
        // Cached before Buffers in its text, so lines must be told apart by name and not by
        // position.
        MemFigures want;
    } cases[] = {
        {"by name, new lines between",
         "MemTotal:          65536 kB\nMemFree:           16384 kB\nMemAvailable:      30000 kB\n"
         "Buffers:            1024 kB\nCached:             8192 kB\nSwapCached:            0 kB\n",
         {65536, 49152, 16384, 0, 1024, 8192}},
        {"with MemShared", "MemTotal: 100 kB\nMemShared: 7 kB\nMemFree: 40 kB\nCached: 3 kB\nBuffers: 2 kB\n",
         {100, 60, 40, 7, 2, 3}},
        {"old table in bytes",
         "        total:    used:    free:  shared: buffers:  cached:\n"
         "Mem:  67108864 50331648 16777216 0 1048576 8388608\n",
         {65536, 49152, 16384, 0, 1024, 8192}},
        {"neither form", "garbage\nmore garbage\n", {}},
        {"empty", "", {}},
    };
    run_cases(cases, [&](const auto& c) {
        // fmemopen wants a writable buffer and does not copy it, so this copy has to live until
        // fclose. A size of zero may be refused, hence the one-byte w+ buffer, which reads as an
        // empty file.
        std::string text = c.text;
        FILE* f = text.empty() ? fmemopen(nullptr, 1, "w+") : fmemopen(text.data(), text.size(), "r");
        ASSERT_NE(f, nullptr);
        MemFigures m = read_meminfo_from(f);
        std::fclose(f);
        EXPECT_EQ(m.total, c.want.total);
        EXPECT_EQ(m.used, c.want.used);
        EXPECT_EQ(m.free, c.want.free);
        EXPECT_EQ(m.shared, c.want.shared);
        EXPECT_EQ(m.buffers, c.want.buffers);
        EXPECT_EQ(m.cached, c.want.cached);
    });
}

// Writes up to width characters and a NUL, so the buffer needs width + 1 bytes. The cast comes
// before the addition to keep the largest unsigned width from wrapping to 0. The angle brackets
// show where the text of the callback lands on the screen.
void name_column(char* buf, unsigned width, unsigned, const char* comm) {
    std::snprintf(buf, (size_t)width + 1, "<%s>", comm);
}

// The screen from figures given directly: shares, cuts and row count.
TEST(Top, ScreenFromFigures) {
    // Between the samples the total grows by 180 and busy by 100. User time grows by 50, and 50 /
    // 180 = 27.8% is cut to 27, not rounded; idle gives 80 / 180 = 44%.
    CpuJiffies prev = {100, 20, 30, 400, 5, 6, 7, 8, 576, 171};
    CpuJiffies now = {150, 20, 80, 480, 5, 6, 7, 8, 756, 271};
    const TopEntry rows[] = {
        {150000, 90, 60, 100, 1, 0, "R <", "daemon"},
        {4096, 50, 40, 7, 1, 0, "S  ", "a-name-of-15-ch"},
        {0, 0, 0, 2, 0, 0, "SW ", "kthreadd"},
    };
    TopScreen s = {};
    s.mem = {65536, 49152, 16384, 0, 1024, 8192};
    s.now = &now;
    s.prev = &prev;
    s.load = "0.50 0.25 0.10 1/30 123";
    s.entries = rows;
    s.entry_count = 3;
    // Equals both 60 + 40 from the rows and the growth of busy, so the shares are plain parts of
    // 180: 33% and 22%.
    s.total_pcpu = 100;
    const std::string head =
        "Mem: 49152K used, 16384K free, 0K shrd, 1024K buff, 8192K cached\n"
        "CPU:  27% usr  27% sys   0% nic  44% idle   0% io   0% irq   0% sirq\n"
        "Load average: 0.50 0.25 0.10 1/30 123\n" +
        col_header;
    const std::string row1 = "\n  100     1 root     R <   146m 229%  33% <daemon>";
    const std::string row2 = "\n    7     1 root     S     4096   6%  22% <a-name-of-15-ch>";
    const std::string row3 = "\n    2     0 root     SW       0   0%   0% <kthreadd>";
    // A line count of ~0u means no limit. Otherwise the 4 head lines count too, so 6 lines leave
    // room for two rows and 4 for none. At a width of 20 a row ends within the user column.
    const struct {
        const char* name;
        unsigned lines, width;
        bool batch;
        std::string out;
    } cases[] = {
        {"batch, all rows", ~0u, 79, true, head + row1 + row2 + row3 + "\n"},
        {"screen: two rows fit in six lines", 6, 79, false,
         "\x1b[H\x1b[J" + head.substr(0, head.size() - col_header.size()) + "\x1b[7m" + col_header + "\x1b[0m" + row1 +
             row2 + "\r"},
        {"narrow: head lines and rows cut, no command room", ~0u, 20, true,
         "Mem: 49152K used, 1\nCPU:  27% usr  27% \nLoad average: 0.50 \n" + col_header.substr(0, 20) +
             "\n  100     1 root    \n    7     1 root    \n    2     0 root    \n"},
        {"no rows", 4, 79, true, head + "\n"},
    };
    run_cases(cases, [&](const auto& c) {
        // The screen goes to standard output, so it is printed in a child process whose output can
        // be compared.
        RunResult r = run_in_child([&] {
            print_top_screen(&s, c.lines, c.width, c.batch, name_column);
            clear_name_caches();
            return 0;
        });
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    });
}
}  // namespace
