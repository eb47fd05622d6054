// Black-box tests of the common end of every applet: output that cannot be
// written is reported once and fails the run.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/klog.h>
#include <unistd.h>

#include "tests/harness.h"

namespace {
struct Case {
    const char* name;
    std::vector<std::string> args;
};

// Descriptor 1 of the child becomes /dev/full: every write fails with ENOSPC.
void stdout_to_full() {
    int fd = open("/dev/full", O_WRONLY);
    dup2(fd, 1);
    close(fd);
}

// Descriptor 1 of the child becomes a pipe nobody reads, with SIGPIPE
// ignored: every write fails with EPIPE.
void stdout_to_closed_pipe() {
    int p[2];
    if (pipe(p)) _exit(125);
    close(p[0]);
    dup2(p[1], 1);
    close(p[1]);
    signal(SIGPIPE, SIG_IGN);
}

TEST(WriteError, EveryPrintingApplet) {
    ScratchDir d;
    d.write("a", "alpha\n");
    d.write("b", "beta\n");
    // Enough names that the listing fills the stream buffer many times.
    ASSERT_EQ(run_program({"/bin/sh", "-c", "mkdir \"$0\" && cd \"$0\" && seq -f name-%04g 500 | xargs touch",
                           d.file("many")})
                  .status,
              0);
    ASSERT_EQ(run_program({"/usr/bin/tar", "--format=ustar", "-C", d.path, "-cf", d.file("t.tar"), "a", "b"}).status, 0);
    const Case cases[] = {
        {"ls", {d.path}},
        {"ls", {"-l", d.path}},
        {"ls", {"-l", d.file("many")}},
        {"tar", {"-tvf", d.file("t.tar")}},
        {"tar", {"-tf", d.file("t.tar")}},
        {"ps", {}},
        {"top", {"-b", "-n1"}},
        {"free", {}},
        {"date", {}},
        {"netstat", {"-a"}},
        {"ifconfig", {"-a"}},
        {"hostname", {}},
        {"getopt", {"ab", "-a", "x"}},
        {"pwd", {}},
        {"cat", {d.file("a")}},
    };
    RunOptions full;
    full.in_child = stdout_to_full;
    run_cases(cases, [&](const Case& c) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.args.empty() ? "" : c.args[0]));
        RunResult r = run_applet(c.name, c.args, full);
        EXPECT_EQ(r.err, std::string(c.name) + ": write error: No space left on device\n");
        EXPECT_EQ(r.status, 1);
    });
}

TEST(WriteError, KernelLog) {
    REQUIRE_ROOT();
    char probe[16];
    REQUIRE_FEATURE(klogctl(3, probe, sizeof probe) >= 0, "the kernel log cannot be read here");
    RunOptions full;
    full.in_child = stdout_to_full;
    RunResult r = run_applet("dmesg", {}, full);
    EXPECT_EQ(r.err, "dmesg: write error: No space left on device\n");
    EXPECT_EQ(r.status, 1);
}

TEST(WriteError, ClosedPipeWithoutSigpipe) {
    RunOptions closed;
    closed.in_child = stdout_to_closed_pipe;
    const Case cases[] = {{"ls", {"/"}}, {"date", {"-u"}}, {"ps", {}}};
    run_cases(cases, [&](const Case& c) {
        RunResult r = run_applet(c.name, c.args, closed);
        EXPECT_EQ(r.err, std::string(c.name) + ": write error: Broken pipe\n");
        EXPECT_EQ(r.status, 1);
    });
}

// A run that fails for its own reason keeps its status; a clean run without
// output is not touched even when nothing could have been written.
TEST(WriteError, StatusAndQuietRuns) {
    RunOptions full;
    full.in_child = stdout_to_full;
    RunResult r = run_applet("ls", {"/nonexistent-dir"}, full);
    EXPECT_EQ(r.err, "ls: /nonexistent-dir: No such file or directory\n");
    EXPECT_EQ(r.status, 1);
    r = run_applet("getopt", {"ab", "-c"}, full);
    EXPECT_EQ(r.err, "getopt: invalid option -- 'c'\ngetopt: write error: No space left on device\n");
    EXPECT_EQ(r.status, 1);
    r = run_applet("test", {"-n", "x"}, full);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // echo reports a lost write through its status alone.
    r = run_applet("echo", {"hi"}, full);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.status, 0);
}
}  // namespace
