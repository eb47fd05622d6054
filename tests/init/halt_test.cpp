// Black-box tests of halt, poweroff and reboot, always inside a PID
// namespace: there the kernel's reboot call ends the namespace, and
// "process 1" is a process of the test.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>

#include "tests/init/namespace.h"

namespace {
// How the namespace ended when the kernel's reboot call took its process 1.
constexpr int ENDED_BY_REBOOT = 128 + SIGHUP;
// Halt and power-off both end process 1 with SIGINT, so 128 + 2 = 130 cannot tell them apart; a
// restart gives 128 + 1 = 129.
constexpr int ENDED_BY_HALT = 128 + SIGINT;

// The do/while wrapper makes the two checks one statement that takes a closing semicolon.
#define REQUIRE_NAMESPACE()                                                                \
    do {                                                                                   \
        REQUIRE_ROOT();                                                                    \
        REQUIRE_FEATURE(can_make_init_namespace(), "cannot make PID and mount namespaces"); \
    } while (0)

// err must match exactly, so an empty one demands silence; status is either the applet's own exit
// status or one of the ENDED_BY values.
struct Case {
    const char* name;
    const char* applet;
    std::vector<std::string> args;
    std::string err;
    int status;
};

TEST(Halt, DirectAndOptions) {
    REQUIRE_NAMESPACE();
    const std::string usage = "[-d delay] [-n] [-f]";
    // A status of 129 or 130 proves that the kernel call was made, 0 or 1 that the applet returned
    // by itself. "-1" is refused as not being a number, while 2147483648, one past the largest
    // int, is read as a number and fails the range check, hence the two different messages.
    const Case cases[] = {
        {"reboot -f", "reboot", {"-f"}, "", ENDED_BY_REBOOT},
        {"halt -f", "halt", {"-f"}, "", ENDED_BY_HALT},
        {"poweroff -n -f", "poweroff", {"-n", "-f"}, "", ENDED_BY_HALT},
        {"-i is accepted", "reboot", {"-i", "-f"}, "", ENDED_BY_REBOOT},
        {"-w does nothing", "reboot", {"-f", "-w"}, "", 0},
        {"bad delay", "halt", {"-d", "x"}, "halt: invalid number 'x'\n", 1},
        {"negative delay", "halt", {"-d", "-1"}, "halt: invalid number '-1'\n", 1},
        {"delay beyond int", "poweroff", {"-d", "2147483648"}, "poweroff: number 2147483648 is not in 0..2147483647 range\n", 1},
        {"unknown option", "reboot", {"-x"}, applet_path("reboot") + ": invalid option -- 'x'\n" + usage_text("reboot", usage), 1},
        // Process 1 is the applet itself here, and process 1 of a namespace
        // never gets a signal it has no handler for: the kill succeeds.
        {"signal to process 1", "halt", {}, "", 0},
    };
    run_cases(cases, [&](const Case& c) {
        RunResult r = run_in_init_namespace(c.applet, c.args, {});
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    });
}

// With -w the kernel call is left out even under -f, so the applet outlives its delay and can
// report status 0.
TEST(Halt, DelayThenNothing) {
    REQUIRE_NAMESPACE();
    // The steady clock is not moved when the system time is set, so the measured span is real
    // elapsed time.
    auto start = std::chrono::steady_clock::now();
    RunResult r = run_in_init_namespace("halt", {"-d", "2", "-w", "-f"}, {});
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(r.status, 0);
    // The lower bound proves that the two seconds were waited; the upper one leaves three seconds
    // for setting up the namespace.
    EXPECT_GE(secs, 2.0);
    EXPECT_LT(secs, 5.0);
}

// Covers both ways of stopping the machine without the right to do so: the signal to process 1
// and, with -f, the kernel call. Each must name the applet and return 1.
TEST(Halt, NotAllowed) {
    REQUIRE_NAMESPACE();
    NamespaceRun opts;
    opts.as_nobody = true;
    const Case cases[] = {
        {"signal refused", "halt", {}, "halt: Operation not permitted\n", 1},
        {"kernel refused", "reboot", {"-f", "-n"}, "reboot: Operation not permitted\n", 1},
    };
    run_cases(cases, [&](const Case& c) {
        RunResult r = run_in_init_namespace(c.applet, c.args, opts);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    });
}

// Without -f the applets ask init, which runs its shutdown jobs first.
TEST(Halt, AsksInit) {
    REQUIRE_NAMESPACE();
    const struct {
        const char* applet;
        const char* args;
        const char* word;
        int status;
    } cases[] = {
        {"halt", "", "halt", ENDED_BY_HALT},
        {"poweroff", " -n", "poweroff", ENDED_BY_HALT},
        {"reboot", " -d 1", "reboot", ENDED_BY_REBOOT},
    };
    run_cases(cases, [&](const auto& c) {
        // A new directory for each case keeps the log from holding lines of the case before.
        ScratchDir dir;
        // A non-empty args starts with its own blank, so " -d 1" can be joined straight to the
        // applet's path.
        dir.write("inittab", "::once:" + applet_path(c.applet) + c.args + "\n::shutdown:echo shutdown >> " +
                                 dir.file("log") + "\n");
        NamespaceRun opts;
        opts.inittab = dir.file("inittab");
        RunResult r = run_in_init_namespace("init", {}, opts);
        // The job appends, so running it twice would leave two lines and fail here.
        EXPECT_EQ(dir.read("log"), "shutdown\n") << c.applet;
        // The lines with process numbers differ from run to run and are dropped. The last word is
        // what tells halt from poweroff, as their status is the same.
        EXPECT_EQ(lines_without(r.err, "starting pid"),
                  std::string("\rinit started: ") + KX_BANNER +
                      "\n\rThe system is going down NOW!\n\rSent SIGTERM to all processes\n"
                      "\rSent SIGKILL to all processes\n\rRequesting system " + c.word + "\n")
            << c.applet;
        EXPECT_EQ(r.status, c.status) << c.applet;
    });
}

// There is no REQUIRE_NAMESPACE here, because the refusal must come without root or namespaces; -1
// lies outside the exit statuses 0..255.
TEST(Halt, RunnerRefusesOtherPrograms) {
    RunResult r = run_in_init_namespace("ls", {}, {});
    EXPECT_EQ(r.status, -1);
}
}  // namespace
