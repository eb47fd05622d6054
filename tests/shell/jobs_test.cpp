// The job layer's status texts, in-process, and job listings black-box.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shell/jobs.h"
#include "tests/harness.h"

namespace {
// Wait statuses built the way the kernel reports them.
int exited(int code) { return (code & 0xff) << 8; }
int killed(int sig, bool core) { return sig | (core ? 0x80 : 0); }
int stopped(int sig) { return (sig << 8) | 0x7f; }

TEST(ShellJobs, StatusText) {
    struct Row {
        const char* name;
        int status;
        bool signal_only;
        std::string text;
    };
    const Row rows[] = {
        {"done", exited(0), false, "Done"},
        {"done with code", exited(3), false, "Done(3)"},
        {"exit is silent when waiting", exited(3), true, ""},
        {"terminated", killed(SIGTERM, false), false, strsignal(SIGTERM)},
        {"terminated when waiting", killed(SIGTERM, false), true, strsignal(SIGTERM)},
        {"core", killed(SIGSEGV, true), false, std::string(strsignal(SIGSEGV)) + " (core dumped)"},
        {"interrupt is silent", killed(SIGINT, false), true, ""},
        {"broken pipe is silent", killed(SIGPIPE, false), true, ""},
        {"stopped", stopped(SIGTSTP), false, strsignal(SIGTSTP)},
        {"stopped is silent when waiting", stopped(SIGTSTP), true, ""},
    };
    run_cases(rows, [&](const Row& r) {
        char buf[STATUS_TEXT_SIZE];
        status_text(buf, sizeof buf, r.status, r.signal_only);
        EXPECT_EQ(std::string(buf), r.text);
    });
}

TEST(ShellJobs, StatusTextIsBounded) {
    // The longest text with the core suffix fits; a small buffer is cut,
    // never overrun.
    size_t longest = 0;
    for (int sig = 1; sig < 65; ++sig) longest = std::max(longest, std::strlen(strsignal(sig)));
    EXPECT_LT(longest + sizeof " (core dumped)", STATUS_TEXT_SIZE);
    char small[8 + 4];
    std::memset(small, 'Z', sizeof small);
    status_text(small, 8, killed(SIGSEGV, true), false);
    EXPECT_EQ(std::strlen(small), 7u);
    EXPECT_EQ(small[8], 'Z');
}

TEST(ShellJobs, JobsListing) {
    RunOptions opts;
    opts.env.push_back("PATH=/usr/bin:/bin");
    RunResult r = run_applet("sh", {"-c", "sleep 1 & jobs; jobs -p | grep -c '^[0-9]*$'; wait; jobs"}, opts);
    // Without job control no command text is kept; a job that `wait`
    // collected is shown once more as done, then forgotten.
    EXPECT_EQ(r.out, "[1]+  Running                    \n1\n[1]+  Done                       \n");
    EXPECT_EQ(r.err, "");
    r = run_applet("sh", {"-c", "fg %2"}, opts);
    EXPECT_EQ(r.err, "sh: fg: line 1: %2: no such job\n");
    EXPECT_EQ(r.status, 2);
    r = run_applet("sh", {"-c", "fg"}, opts);
    EXPECT_EQ(r.err, "sh: fg: line 1: No current job\n");
    r = run_applet("sh", {"-c", "sleep 0 & fg %1"}, opts);
    EXPECT_EQ(r.err, "sh: fg: line 1: job %1 not created under job control\n");
}
}  // namespace
