// tests/procps/proc_fixture.h: running the process tools in a PID namespace
// of their own, and hand-made /proc trees for exact tables.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/wrappers.h"
#include "tests/harness.h"

// Runs a script of the system's /bin/sh as process 1 of a new PID namespace
// with a private /proc (or, with fake_proc, that directory bound on /proc).
// $KX is the directory of the applet links; the namespace ends, and every
// process in it with it, when the script ends or the run times out.
inline RunResult in_pid_ns(const std::string& script, const std::string& fake_proc = "", int timeout = 30) {
    // A session of its own too: a signal to "my process group" from inside
    // must not reach the test runner, whose group spans the namespaces.
    std::vector<std::string> argv{"/usr/bin/setsid", "/usr/bin/unshare", "--pid", "--fork", "--kill-child", "--mount"};
    std::string body = script;
    if (fake_proc.empty())
        argv.push_back("--mount-proc");
    else
        body = "mount -t proc proc '" + fake_proc + "/.real' && mount --rbind '" + fake_proc + "' /proc || exit 99\n" +
               script;
    argv.insert(argv.end(), {"/bin/sh", "-c", body});
    RunOptions opts;
    opts.env = {std::string("KX=") + KX_BIN_DIR};
    // The leak checker reads the tasks of process 1 from /proc, which a
    // hand-made tree does not have.
    if (!fake_proc.empty()) opts.env.push_back("ASAN_OPTIONS=detect_leaks=0");
    opts.timeout_secs = timeout;
    return run_program(argv, opts);
}

inline bool pid_ns_ok() { return can_unshare({"--pid", "--fork", "--kill-child", "--mount", "--mount-proc"}); }

#define REQUIRE_PID_NS()                                                         \
    do {                                                                         \
        REQUIRE_ROOT();                                                          \
        REQUIRE_FEATURE(pid_ns_ok(), "cannot create a PID and mount namespace"); \
    } while (0)

// A /proc/PID/stat line with the fields the tools read; the others are 0.
struct StatFields {
    unsigned pid;
    std::string comm;
    char state = 'S';
    unsigned ppid = 1;
    int nice = 0;
    unsigned long long vsize = 0;  // bytes
    unsigned long rss = 0;         // pages
    unsigned utime = 0, stime = 0;
    unsigned tty = 0;
};

inline std::string stat_line(const StatFields& f) {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "%u (%s) %c %u %u %u %u -1 4194560 10 0 0 0 %u %u 0 0 20 %d 1 0 100 %llu %lu "
                  "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n",
                  f.pid, f.comm.c_str(), f.state, f.ppid, f.pid, f.pid, f.tty, f.utime, f.stime, f.nice, f.vsize,
                  f.rss);
    return buf;
}

// A hand-made /proc: process directories with the files given. Its "self"
// leads into a real /proc mounted beside, for the runtime libraries that
// look at their own process.
struct FakeProc {
    ScratchDir dir;
    FakeProc() {
        mkdir(dir.file(".real").c_str(), 0755);
        ignore_failure(symlink(".real/self", dir.file("self").c_str()));
    }
    void add(unsigned pid, const std::string& stat, const std::string& cmdline, uid_t uid = 0,
             const std::string& exe = "") {
        std::string d = std::to_string(pid);
        mkdir(dir.file(d).c_str(), 0755);
        if (!stat.empty()) dir.write(d + "/stat", stat);
        dir.write(d + "/cmdline", cmdline);
        if (!exe.empty()) ignore_failure(symlink(exe.c_str(), dir.file(d + "/exe").c_str()));
        ignore_failure(lchown(dir.file(d).c_str(), uid, 0));
    }
    void file(const std::string& name, const std::string& text) { dir.write(name, text); }
};

// The five columns ps shows for a size in KiB.
inline std::string five_col(unsigned long long kib) {
    char buf[8];
    if (kib <= 99999) {
        std::snprintf(buf, sizeof buf, "%5llu", kib);
        return buf;
    }
    int i = 0;
    do {
        kib = kib * 10 / 1024;
        ++i;
    } while (kib > 99999);
    const char* units = " mgtpezy";
    if (kib / 10 >= 100)
        std::snprintf(buf, sizeof buf, "%4llu%c", kib / 10, units[i]);
    else
        std::snprintf(buf, sizeof buf, "%2llu.%llu%c", kib / 10, kib % 10, units[i]);
    return buf;
}
