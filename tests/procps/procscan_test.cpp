// Tests of the process table scanner: the stat line reader on fixed texts,
// and the scanner, the command line text, the search by name and the user
// cache on this very process and children it starts.
#include "procps/procscan.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/harness.h"

namespace {
// Checks the process scanner from both ends: fixed texts go straight into the parsing helpers, and
// live scans look at the test runner and at children it starts. The text cases fill a ProcInfo
// cleared beforehand and compare its fields. For the live tests, find_process walks the whole
// table and hands back a copy whose strings the caller frees, and Child holds a process whose exec
// has been waited for and which is killed and reaped at the end of the scope.
struct StatCase {
    const char* name;
    const char* text;
    bool ok;
    const char* comm;
    const char* state;
    unsigned ppid, pgid, sid, tty_major, tty_minor, utime, stime, start_time;
    unsigned long vsz, rss;
};

TEST(ProcScan, StatLines) {
    // The terminal number packs major and minor: 34816 is 136 * 256, so major 136, minor 0;
    // 1083436 is 0x10882c, whose low byte 0x2c and high bits 0x100 make minor 300. vsz turns bytes
    // into KiB, 8388608 / 1024 = 8192. comm runs from the first opening to the last closing
    // parenthesis, so it may contain both. The state has three columns: the letter, W for a
    // process without memory unless it is a zombie, and < or N for the sign of nice.
    const StatCase cases[] = {
        {"plain", "42 (sleep) S 7 42 7 34816 42 4194304 100 0 0 0 11 22 0 0 20 0 1 0 555 8388608 300 1844674407", true,
         "sleep", "S  ", 7, 42, 7, 136, 0, 11, 22, 555, 8192, 1200},
        {"high minor bits", "1 (x) R 0 1 1 1083436 0 0 0 0 0 0 0 0 0 0 20 0 1 0 0 4096 1", true, "x", "R  ", 0, 1, 1,
         136, 300, 0, 0, 0, 4, 4},
        {"kernel thread", "2 (kthreadd) S 0 0 0 0 -1 2129984 0 0 0 0 0 3 0 0 20 0 1 0 2 0 0", true, "kthreadd", "SW ",
         0, 0, 0, 0, 0, 0, 3, 2, 0, 0},
        {"zombie has no W", "9 (z) Z 1 9 9 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 9 0 0", true, "z", "Z  ", 1, 9, 9, 0, 0, 0,
         0, 9, 0, 0},
        {"negative nice", "3 (n) S 1 3 3 0 -1 0 0 0 0 0 0 0 0 0 0 -20 1 0 9 4096 0", true, "n", "S <", 1, 3, 3, 0, 0, 0,
         0, 9, 4, 0},
        {"nice beyond a long", "3 (n) S 1 3 3 0 -1 0 0 0 0 0 0 0 0 0 0 -9223372036854775808 1 0 9 4096 0", true, "n",
         "S <", 1, 3, 3, 0, 0, 0, 0, 9, 4, 0},
        {"positive nice", "3 (n) S 1 3 3 0 -1 0 0 0 0 0 0 0 0 0 39 19 1 0 9 4096 0", true, "n", "S N", 1, 3, 3, 0, 0, 0,
         0, 9, 4, 0},
        {"parentheses in comm", "5 (a) (b) c) S 1 5 5 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 9 1024 0", true, "a) (b) c",
         "S  ", 1, 5, 5, 0, 0, 0, 0, 9, 1, 0},
        {"comm cut to 15", "6 (abcdefghijklmnopqrst) S 1 6 6 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 9 1024 0", true,
         "abcdefghijklmno", "S  ", 1, 6, 6, 0, 0, 0, 0, 9, 1, 0},
        {"no parentheses", "7 sleep S 1 2 3", false, "", "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"close before open", "7 )x( S 1 2 3", false, "", "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"nothing after comm", "7 (x)", false, "", "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"too few fields", "7 (x) S 1 2 3 0 -1 0", false, "", "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"empty", "", false, "", "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    run_cases(cases, [&](const StatCase& c) {
        ProcInfo p = {};
        // The stat line counts rss in pages, and the shift is not part of the text, so it is set
        // here for 4 KiB pages: 300 << 2 = 1200 KiB.
        p.page_to_kb_shift = 2;
        ASSERT_EQ(parse_stat_text(&p, c.text), c.ok);
        // For a rejected line the fields are left unchecked, and the zeros in its table row mean
        // nothing.
        if (!c.ok) return;
        EXPECT_STREQ(p.comm, c.comm);
        EXPECT_STREQ(p.state, c.state);
        EXPECT_EQ(p.ppid, c.ppid);
        EXPECT_EQ(p.pgid, c.pgid);
        EXPECT_EQ(p.sid, c.sid);
        EXPECT_EQ(p.tty_major, c.tty_major);
        EXPECT_EQ(p.tty_minor, c.tty_minor);
        EXPECT_EQ(p.utime, c.utime);
        EXPECT_EQ(p.stime, c.stime);
        EXPECT_EQ(p.start_time, c.start_time);
        EXPECT_EQ(p.vsz, c.vsz);
        EXPECT_EQ(p.rss, c.rss);
    });
}

// Scans to the given PID; the cursor is released by scanning to the end.
ProcInfo* find_process(unsigned pid, unsigned flags, ProcInfo* out) {
    ProcInfo* p = nullptr;
    bool found = false;
    // The record returned is also the cursor for the next call, and null starts a scan. The loop
    // goes on after a match, since leaving early would keep the cursor open.
    while ((p = scan_next_process(p, flags))) {
        if (p->pid != pid) continue;
        *out = *p;
        // With argv_len 0, argv0 is one plain string and strdup is enough.
        out->argv0 = p->argv0 && !p->argv_len ? strdup(p->argv0) : nullptr;
        if (p->argv0 && p->argv_len) {
            // The full command line has a NUL after each argument, so strdup would stop at the
            // first one. The extra byte takes the terminator along.
            out->argv0 = (char*)std::malloc(p->argv_len + 1);
            std::memcpy(out->argv0, p->argv0, p->argv_len + 1);
        }
        out->exe = p->exe ? strdup(p->exe) : nullptr;
        found = true;
    }
    return found ? out : nullptr;
}

TEST(ProcScan, OwnProcess) {
    ProcInfo me;
    // Asks for all the groups of fields this test checks, so that the narrower scans below can
    // show that a field not asked for stays empty.
    ASSERT_TRUE(find_process(
        (unsigned)getpid(),
        WANT_PID | WANT_PPID | WANT_IDS | WANT_COMM | WANT_RSS | WANT_EXE_PATH | WANT_FULL_CMDLINE | WANT_MAP_SUMS,
        &me));
    EXPECT_STREQ(me.comm, "kestrix_tests");
    EXPECT_EQ(me.ppid, (unsigned)getppid());
    EXPECT_EQ(me.uid, (unsigned)getuid());
    EXPECT_EQ(me.page_shift, 12);  // this host's pages are 4 KiB
    EXPECT_EQ(me.page_to_kb_shift, 2);
    EXPECT_GT(me.vsz, 0u);
    EXPECT_GT(me.rss, 0u);
    ASSERT_NE(me.exe, nullptr);
    EXPECT_STREQ(std::strrchr(me.exe, '/'), "/kestrix_tests");
    ASSERT_NE(me.argv0, nullptr);
    EXPECT_NE(std::strstr(me.argv0, "kestrix_tests"), nullptr);
    // The length counts at least the NUL after the first argument, so it exceeds strlen even when
    // the runner was started without arguments.
    EXPECT_GT(me.argv_len, std::strlen(me.argv0));  // all arguments, NUL-separated
    EXPECT_GT(me.stack, 0u);
    EXPECT_GT(me.mapped_rw, 0u);
    EXPECT_GT(me.mapped_ro, 0u);
    EXPECT_GT(me.private_dirty, 0u);
    // The stack is a writable mapping and is counted in both sums.
    EXPECT_LE(me.stack, me.mapped_rw);
    std::free(me.argv0);
    std::free(me.exe);

    // find_process overwrites the whole record, so the strings of the previous scan had to be
    // freed first.
    ASSERT_TRUE(find_process((unsigned)getpid(), WANT_PID | WANT_FIRST_ARG, &me));
    EXPECT_EQ(me.argv_len, 0);
    EXPECT_EQ(std::strstr(me.argv0, " "), nullptr);
    EXPECT_STREQ(me.comm, "");  // not asked for, not read
    EXPECT_EQ(me.vsz, 0u);
    std::free(me.argv0);

    ASSERT_TRUE(find_process((unsigned)getpid(), WANT_PID, &me));
    EXPECT_STREQ(me.comm, "");
    EXPECT_EQ(me.argv0, nullptr);
}

struct Child {
    pid_t pid;
    // The list is taken by value because execv needs a null pointer at its end.
    explicit Child(std::vector<const char*> argv) {
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            // A group of its own, ended whole, and no hold on the runner's
            // output pipes.
            setpgid(0, 0);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            execv(argv[0], (char**)argv.data());
            // _exit leaves out the exit handlers and the buffered output that the child inherited
            // from the runner.
            _exit(127);
        }
        // Wait until the new image is in place.
        for (int i = 0; i < 500; ++i) {
            // readlink adds no terminator; the string starts out as all NULs, which ends the path
            // it writes.
            std::string path = "/proc/" + std::to_string(pid) + "/exe", target(256, '\0');
            ssize_t n = readlink(path.c_str(), target.data(), target.size());
            // The executable is switched before the new command line is
            // set up: wait for both.
            std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
            std::string first;
            std::getline(cmdline, first, '\0');
            // Before the exec the exe link still names the test binary. The test is for that name
            // being gone rather than for argv[0], because /bin/sh may be a link and exe shows its
            // target.
            if (n > 0 && target.compare(0, (size_t)n, "/proc/self/exe") &&
                target.find("kestrix_tests") == std::string::npos && first == argv[0])
                break;
            // 500 rounds of 10 ms bound the wait to about 5 seconds; after that the constructor
            // returns without an error and the test's own checks decide.
            usleep(10000);
        }
    }
    ~Child() {
        // The negative PID addresses the child's whole group, so a sleep started by the shell ends
        // as well.
        kill(-pid, SIGKILL);
        // Reaping leaves no zombie behind for the later scans to meet.
        waitpid(pid, nullptr, 0);
    }
};

TEST(ProcScan, CommandLineText) {
    // The trailing ":" gives the shell something to do after sleep, so it does not replace itself
    // with sleep and keeps its own command line. The tab and the newline in the arguments must
    // come out as blanks.
    Child c({"/bin/sh", "-c", "sleep 100; :", "x\ty", "z\n"});
    char buf[64];
    cmdline_to_text(buf, 40, (unsigned)c.pid, "sh");
    EXPECT_STREQ(buf, "/bin/sh -c sleep 100; : x y z ");
    // The width counts characters without the terminator, so the buffer needs one byte more. Here
    // 8 bytes take in "/bin/sh" and its NUL, and the NUL at the end gives no blank.
    cmdline_to_text(buf, 8, (unsigned)c.pid, "sh");
    EXPECT_STREQ(buf, "/bin/sh");
    // Linux gives out no PID this high, so the command line cannot be read and the given name
    // appears in brackets.
    cmdline_to_text(buf, 40, 4000000000u, "gone");
    EXPECT_STREQ(buf, "[gone]");
    cmdline_to_text(buf, 3, 4000000000u, "gone");
    EXPECT_STREQ(buf, "[go");
}

TEST(ProcScan, SearchByName) {
    Child c({"/bin/sleep", "100"});
    unsigned* pids = pids_matching_name("sleep");
    bool found = false;
    // The list ends with 0. The host may run other sleepers, so the test looks for its child among
    // them and expects no exact list.
    for (unsigned* p = pids; *p; ++p) found |= *p == (unsigned)c.pid;
    EXPECT_TRUE(found);
    std::free(pids);
    pids = pids_matching_name("kestrix_tests");
    found = false;
    for (unsigned* p = pids; *p; ++p) found |= *p == (unsigned)getpid();
    EXPECT_TRUE(found);
    std::free(pids);
    pids = pids_matching_name("no-such-process-name");
    // Without a match the result is a list holding just the final 0, not a null pointer, and it is
    // freed like the others.
    EXPECT_EQ(pids[0], 0u);
    std::free(pids);
}

TEST(ProcScan, UserNameCache) {
    const char* root = uid_to_name_cached(0);
    EXPECT_STREQ(root, "root");
    // This compares addresses, not texts: a second lookup must hand out the same cached string.
    EXPECT_EQ(uid_to_name_cached(0), root);  // cached, not looked up again
    EXPECT_STREQ(uid_to_name_cached(4000000), "4000000");
    EXPECT_STREQ(uid_to_name_cached(0), "root");
    // From here on the pointer in root may no longer be used, so the lookup after it compares
    // fresh text.
    clear_name_caches();
    EXPECT_STREQ(uid_to_name_cached(4000001), "4000001");
    EXPECT_STREQ(uid_to_name_cached(0), "root");
    clear_name_caches();
}
}  // namespace

namespace {
struct MapCase {
    const char* name;
    std::string text;
    // All sums are in KiB. The mapped ones come from the address ranges, the others from the
    // counter lines that follow each range.
    unsigned long mapped_rw, mapped_ro, stack, shared_clean, shared_dirty, private_clean, private_dirty;
};

TEST(ProcScan, MapSums) {
    const std::string head = "00400000-00402000 r-xp 00000000 fe:00 247498                     /usr/bin/head\n";
    // Range lengths are hexadecimal: 0x21000 bytes are 132 KiB of stack and 0x100000 are 1024 KiB,
    // so mapped_rw is 132 + 1024. Private_Dirty adds up over the mappings, 12 + 8 = 20. Of the
    // device mappings just the one named exactly /dev/zero counts, which leaves 1024. A range
    // without any access, 0x1000 bytes, adds 4 to mapped_ro.
    const MapCase cases[] = {
        {"code, read-only", head + "Size:                  8 kB\nShared_Clean:          4 kB\nPrivate_Clean:  3 kB\n",
         0, 8, 0, 4, 0, 3, 0},
        {"stack and anonymous memory, written",
         "7ffe0000000-7ffe0021000 rw-p 00000000 00:00 0                          [stack]\n"
         "Private_Dirty:        12 kB\n"
         "01000000-01100000 rw-p 00000000 00:00 0 \nPrivate_Dirty:  8 kB\nShared_Dirty: 2 kB\n",
         132 + 1024, 0, 132, 0, 2, 0, 20},
        {"device mappings are not memory, /dev/zero is",
         "10000000-10100000 rw-s 00000000 00:05 13 /dev/fb0\n"
         "10100000-10200000 rw-s 00000000 00:05 14 /dev/zero\n"
         "10200000-10300000 r--s 00000000 00:05 15 /dev/zero (deleted)\n",
         1024, 0, 0, 0, 0, 0, 0},
        {"no access counts as read-only; end before start counts nothing",
         "20000000-20001000 ---p 00000000 00:00 0\n30001000-30000000 rw-p 00000000 00:00 0 x\n", 0, 4, 0, 0, 0, 0, 0},
        {"lines of no shape", "VmFlags: rd mr mw me\nzz-yy\n-\n\n", 0, 0, 0, 0, 0, 0, 0},
    };
    run_cases(cases, [&](const MapCase& c) {
        ProcInfo p;
        // The reader adds to the fields, so they must start at zero.
        std::memset(&p, 0, sizeof p);
        FILE* f = fmemopen((void*)c.text.data(), c.text.size(), "r");
        ASSERT_NE(f, nullptr);
        read_map_sums_from(&p, f);
        std::fclose(f);
        EXPECT_EQ(p.mapped_rw, c.mapped_rw);
        EXPECT_EQ(p.mapped_ro, c.mapped_ro);
        EXPECT_EQ(p.stack, c.stack);
        EXPECT_EQ(p.shared_clean, c.shared_clean);
        EXPECT_EQ(p.shared_dirty, c.shared_dirty);
        EXPECT_EQ(p.private_clean, c.private_clean);
        EXPECT_EQ(p.private_dirty, c.private_dirty);
    });
}

struct ColumnCase {
    const char* name;
    std::string bytes;  // as read, at most width
    // 0 stands for an empty command line and -1 for one that could not be read; both fall back to
    // the name in brackets.
    ssize_t n;          // as read_small_file gives it
    unsigned width;
    const char* out;
};

TEST(ProcScan, CommandColumnFromBytes) {
    // Control bytes become blanks one for one, so the encoded C1 code c2 9b leaves two. Bytes from
    // 80 to 9f are kept inside a valid UTF-8 sequence, such as e2 80 9c, but a sequence cut by the
    // width leaves e2 followed by a blank. Some literals are split so that a hex escape does not
    // swallow the letter or digit after it.
    const ColumnCase cases[] = {
        {"arguments blank-separated", std::string("/bin/sh\0-c\0x\ty\0", 15), 15, 40, "/bin/sh -c x y"},
        {"cut at the width, no terminator", std::string("/bin/sh\0-c", 10), 10, 10, "/bin/sh -c"},
        {"empty: the name in brackets", "", 0, 40, "[kthreadd]"},
        {"unreadable: the name in brackets", "", -1, 40, "[kthreadd]"},
        {"only terminators", std::string("\0\0\0", 3), 3, 40, "[kthreadd]"},
        {"brackets cut at the width", "", 0, 4, "[kth"},
        {"width 0", "", 0, 0, ""},
        {"DEL", std::string("a\x7f" "b\0", 4), 4, 40, "a b"},
        {"lone C1 bytes", std::string("a\x9b" "2J\x85" "b", 6), 6, 40, "a 2J b"},
        {"encoded C1", std::string("a\xc2\x9b" "2J", 5), 5, 40, "a  2J"},
        {"UTF-8 text kept", std::string("caf\xc3\xa9\0\xe2\x80\x9cx\xe2\x80\x9d", 13), 13, 40,
         "caf\xc3\xa9 \xe2\x80\x9cx\xe2\x80\x9d"},
        {"Latin-1 letter kept", std::string("caf\xe9", 4), 4, 40, "caf\xe9"},
        {"sequence cut at the width", std::string("ab\xe2\x80", 4), 4, 4, "ab\xe2 "},
    };
    run_cases(cases, [&](const ColumnCase& c) {
        // The buffer has one byte more than the width for the terminator, and the X filling makes
        // a missing terminator visible in the comparison.
        std::string buf(c.width + 1, 'X');
        std::memcpy(buf.data(), c.bytes.data(), c.bytes.size());
        cmdline_bytes_to_text(buf.data(), c.n, c.width, "kthreadd");
        EXPECT_STREQ(buf.c_str(), c.out);
    });
    // A name the process gave itself, with control codes, shown in place
    // of an empty command line (a zombie's).
    char buf[32];
    // The name in brackets gets the same treatment as a command line, so escape, bell and newline
    // turn into blanks while the printable rest of each sequence stays.
    cmdline_bytes_to_text(buf, 0, 31, "\x1b]2;x\x07\x1b[2J\n");
    EXPECT_STREQ(buf, "[ ]2;x  [2J ]");
    cmdline_bytes_to_text(buf, 0, 31, "\x9b" "2J\x7f\xc2\x9d");
    EXPECT_STREQ(buf, "[ 2J   ]");
}

struct NameCase {
    const char* name;
    const char* comm;
    std::string cmdline;
    // Null means that the program's path is not known.
    const char* exe;
    const char* wanted;
    bool match;
};

TEST(ProcScan, NameMatchOfOneProcess) {
    const std::string script = std::string("/bin/sh\0/etc/init.d/long-script-name\0start\0", 43);
    // A comm of 15 characters may have been cut, so it does not count as a match by itself: the
    // last part of the second argument must equal the wanted name. In the last case the wanted
    // name equals comm, but the line ends after "a", so there is no second argument to confirm it
    // and the search must stop at argv_len.
    const NameCase cases[] = {
        {"comm", "sleep", "", nullptr, "sleep", true},
        {"comm differs", "sleep", "", nullptr, "sleeps", false},
        {"first argument's last part", "x", std::string("/usr/bin/daemon\0-f\0", 19), nullptr, "daemon", true},
        {"exe's last part", "x", "", "/usr/sbin/realname", "realname", true},
        {"long comm through the script argument", "long-script-nam", script, nullptr, "long-script-name", true},
        {"long comm, other script", "long-script-nam", script, nullptr, "long-script-nameX", false},
        {"long comm without a second argument", "long-script-nam", std::string("/bin/sh\0", 8), nullptr,
         "long-script-name", false},
        {"long comm, the line ends after the first argument", "long-script-nam", std::string("a\0", 2), nullptr,
         "long-script-nam", false},
    };
    run_cases(cases, [&](const NameCase& c) {
        ProcInfo p;
        std::memset(&p, 0, sizeof p);
        std::strcpy(p.comm, c.comm);
        char buf[1024];
        std::memcpy(buf, c.cmdline.data(), c.cmdline.size());
        // The bytes are followed by a terminator that is not counted in the length passed on.
        buf[c.cmdline.size()] = '\0';
        keep_cmdline(&p, buf, (ssize_t)c.cmdline.size(), true);
        EXPECT_EQ(p.argv_len, c.cmdline.size());
        // exe is borrowed from the case table, so of the two strings just argv0 is freed below.
        p.exe = (char*)c.exe;
        EXPECT_EQ(process_has_name(&p, c.wanted), c.match);
        std::free(p.argv0);
    });
}
}  // namespace
