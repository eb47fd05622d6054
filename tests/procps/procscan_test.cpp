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

namespace {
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
    for (const StatCase& c : cases) {
        ProcInfo p = {};
        p.page_to_kb_shift = 2;
        ASSERT_EQ(parse_stat_text(&p, c.text), c.ok) << c.name;
        if (!c.ok) continue;
        EXPECT_STREQ(p.comm, c.comm) << c.name;
        EXPECT_STREQ(p.state, c.state) << c.name;
        EXPECT_EQ(p.ppid, c.ppid) << c.name;
        EXPECT_EQ(p.pgid, c.pgid) << c.name;
        EXPECT_EQ(p.sid, c.sid) << c.name;
        EXPECT_EQ(p.tty_major, c.tty_major) << c.name;
        EXPECT_EQ(p.tty_minor, c.tty_minor) << c.name;
        EXPECT_EQ(p.utime, c.utime) << c.name;
        EXPECT_EQ(p.stime, c.stime) << c.name;
        EXPECT_EQ(p.start_time, c.start_time) << c.name;
        EXPECT_EQ(p.vsz, c.vsz) << c.name;
        EXPECT_EQ(p.rss, c.rss) << c.name;
    }
}

// Scans to the given PID; the cursor is released by scanning to the end.
ProcInfo* find_process(unsigned pid, unsigned flags, ProcInfo* out) {
    ProcInfo* p = nullptr;
    bool found = false;
    while ((p = scan_next_process(p, flags))) {
        if (p->pid != pid) continue;
        *out = *p;
        out->argv0 = p->argv0 && !p->argv_len ? strdup(p->argv0) : nullptr;
        if (p->argv0 && p->argv_len) {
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
    EXPECT_GT(me.argv_len, std::strlen(me.argv0));  // all arguments, NUL-separated
    EXPECT_GT(me.stack, 0u);
    EXPECT_GT(me.mapped_rw, 0u);
    EXPECT_GT(me.mapped_ro, 0u);
    EXPECT_GT(me.private_dirty, 0u);
    EXPECT_LE(me.stack, me.mapped_rw);
    std::free(me.argv0);
    std::free(me.exe);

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
            _exit(127);
        }
        // Wait until the new image is in place.
        for (int i = 0; i < 500; ++i) {
            std::string path = "/proc/" + std::to_string(pid) + "/exe", target(256, '\0');
            ssize_t n = readlink(path.c_str(), target.data(), target.size());
            // The executable is switched before the new command line is
            // set up: wait for both.
            std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
            std::string first;
            std::getline(cmdline, first, '\0');
            if (n > 0 && target.compare(0, (size_t)n, "/proc/self/exe") &&
                target.find("kestrix_tests") == std::string::npos && first == argv[0])
                break;
            usleep(10000);
        }
    }
    ~Child() {
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

TEST(ProcScan, CommandLineText) {
    Child c({"/bin/sh", "-c", "sleep 100; :", "x\ty", "z\n"});
    char buf[64];
    cmdline_to_text(buf, 40, (unsigned)c.pid, "sh");
    EXPECT_STREQ(buf, "/bin/sh -c sleep 100; : x y z ");
    cmdline_to_text(buf, 8, (unsigned)c.pid, "sh");
    EXPECT_STREQ(buf, "/bin/sh");
    cmdline_to_text(buf, 40, 4000000000u, "gone");
    EXPECT_STREQ(buf, "[gone]");
    cmdline_to_text(buf, 3, 4000000000u, "gone");
    EXPECT_STREQ(buf, "[go");
}

TEST(ProcScan, SearchByName) {
    Child c({"/bin/sleep", "100"});
    unsigned* pids = pids_matching_name("sleep");
    bool found = false;
    for (unsigned* p = pids; *p; ++p) found |= *p == (unsigned)c.pid;
    EXPECT_TRUE(found);
    std::free(pids);
    pids = pids_matching_name("kestrix_tests");
    found = false;
    for (unsigned* p = pids; *p; ++p) found |= *p == (unsigned)getpid();
    EXPECT_TRUE(found);
    std::free(pids);
    pids = pids_matching_name("no-such-process-name");
    EXPECT_EQ(pids[0], 0u);
    std::free(pids);
}

TEST(ProcScan, UserNameCache) {
    const char* root = uid_to_name_cached(0);
    EXPECT_STREQ(root, "root");
    EXPECT_EQ(uid_to_name_cached(0), root);  // cached, not looked up again
    EXPECT_STREQ(uid_to_name_cached(4000000), "4000000");
    EXPECT_STREQ(uid_to_name_cached(0), "root");
    clear_name_caches();
    EXPECT_STREQ(uid_to_name_cached(4000001), "4000001");
    EXPECT_STREQ(uid_to_name_cached(0), "root");
    clear_name_caches();
}
}  // namespace
