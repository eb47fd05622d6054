// Black-box tests of init, run as process 1 of a PID namespace with test
// tables whose jobs leave marker files behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "tests/init/namespace.h"

namespace {
const std::string banner_line = std::string("\rinit started: ") + KX_BANNER + "\n";
// Each message starts with a carriage return and ends with a newline, so "\n\r" marks the border
// between two messages.
const std::string going_down =
    "\rThe system is going down NOW!\n\rSent SIGTERM to all processes\n\rSent SIGKILL to all processes\n";

// A scratch directory holding the table and the job scripts; "@D@" in their
// text stands for the directory, "@BIN@" for the applet links.
struct Scene {
    ScratchDir dir;
    // Replaces each key until none is left, so a replacement must not contain its own key or the
    // inner loop would never end. With the directory /tmp/x, "@D@/log" becomes "/tmp/x/log".
    std::string fill(std::string text) const {
        for (auto [key, value] : {std::pair<std::string, std::string>{"@D@", dir.path}, {"@BIN@", KX_BIN_DIR}})
            for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
        return text;
    }
    void table(const std::string& text) const { dir.write("inittab", fill(text)); }
    void script(const std::string& name, const std::string& text) const { dir.write(name, fill(text)); }
    std::string read(const std::string& name) const { return dir.read(name); }
    // opts is a copy, so setting the table's path does not change the caller's options. The table
    // must be written before this call, and args are passed to init as they are, without fill().
    RunResult boot(const std::vector<std::string>& args = {}, NamespaceRun opts = {}) const {
        opts.inittab = dir.file("inittab");
        return run_in_init_namespace("init", args, opts);
    }
};

// Kept as a single statement by the do/while, so it can stand wherever a statement with a
// semicolon can.
#define REQUIRE_NAMESPACE()                                                          \
    do {                                                                             \
        REQUIRE_ROOT();                                                              \
        REQUIRE_FEATURE(can_make_init_namespace(), "cannot make PID and mount namespaces"); \
    } while (0)

// Status of the namespace when its process 1 was ended by the kernel's
// reboot call: SIGHUP for a restart of the machine, SIGINT for halt and
// power-off.
constexpr int ENDED_BY_REBOOT = 128 + SIGHUP;
constexpr int ENDED_BY_HALT = 128 + SIGINT;

// Reads numbers parted by white space and stops at the first thing that is not a number; empty
// text gives an empty vector, which callers check before they index.
std::vector<double> times_in(const std::string& text) {
    std::vector<double> out;
    std::istringstream in(text);
    for (double t; in >> t;) out.push_back(t);
    return out;
}

// Counts newlines, so a last line without one is not counted: "a\nb" gives 1.
int count_lines(const std::string& text) { return (int)std::count(text.begin(), text.end(), '\n'); }

// As a child of the namespace's first process, init without options must refuse to work and print
// its usage.
TEST(Init, NotProcessOne) {
    REQUIRE_NAMESPACE();
    NamespaceRun opts;
    opts.as_child = true;
    RunResult r = run_in_init_namespace("init", {}, opts);
    EXPECT_EQ(r.err, usage_text("init", ""));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
}

// Only the sending is checked here; what process 1 does on the signal is covered by the reload
// test below.
TEST(Init, QuickReloadSignalsProcessOne) {
    REQUIRE_NAMESPACE();
    NamespaceRun opts;
    opts.as_child = true;  // process 1 is the namespace's shell here
    RunResult r = run_in_init_namespace("init", {"-q"}, opts);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(r.status, 0);
}

// The refusal is silent, so the status is the only sign of it.
TEST(Init, QuickReloadRefused) {
    REQUIRE_NAMESPACE();
    NamespaceRun opts;
    opts.as_nobody = true;  // may not signal the namespace's root-owned process 1
    RunResult r = run_in_init_namespace("init", {"-q"}, opts);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(r.status, 255);
}

// Jobs run by kind and not by their place in the table: all sysinit entries, then the wait
// entries, then once. Within a kind the table's order holds.
TEST(Init, BootOrderAndMessages) {
    REQUIRE_NAMESPACE();
    Scene s;
    s.table(
        "# start-up jobs\n"
        "::sysinit:echo sysinit1 >> @D@/order\n"
        "::wait:echo wait1 >> @D@/order\n"
        "::once:/bin/sh @D@/driver\n"
        "::sysinit:echo sysinit2 >> @D@/order\n"
        "::wait:/bin/sleep 1\n"
        "::wait:echo wait2 >> @D@/order\n"
        "::shutdown:echo shutdown >> @D@/order\n"
        "::nonsense:x\n");
    // Writes its mark before the signal, so "once" is in the file before the shutdown job adds its
    // line.
    s.script("driver", "echo once >> @D@/order\nsleep 1\nkill -TERM 1\n");
    RunResult r = s.boot();
    EXPECT_EQ(s.read("order"), "sysinit1\nsysinit2\nwait1\nwait2\nonce\nshutdown\n");
    EXPECT_EQ(without_pids(r.err), banner_line + "\rBad inittab entry at line 9\n" +
                                       s.fill("\rstarting pid N, tty '': 'echo sysinit1 >> @D@/order'\n"
                                              "\rstarting pid N, tty '': 'echo sysinit2 >> @D@/order'\n"
                                              "\rstarting pid N, tty '': 'echo wait1 >> @D@/order'\n"
                                              "\rstarting pid N, tty '': '/bin/sleep 1'\n"
                                              "\rstarting pid N, tty '': 'echo wait2 >> @D@/order'\n"
                                              "\rstarting pid N, tty '': '/bin/sh @D@/driver'\n"
                                              "\rstarting pid N, tty '': 'echo shutdown >> @D@/order'\n") +
                                       going_down + "\rRequesting system reboot\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, ENDED_BY_REBOOT);
}

// The job ends at once, so the gaps between its time stamps show how long init holds back a
// restart.
TEST(Init, RespawnAboutOnceASecond) {
    REQUIRE_NAMESPACE();
    Scene s;
    s.table("::respawn:/bin/sh @D@/beat\n::once:/bin/sh @D@/driver\n");
    s.script("beat", "date +%s.%N >> @D@/beats\n");
    // In 5.5 seconds a start each second gives about six beats, at 0, 1, 2, 3, 4 and 5; the bounds
    // of 4 and 7 leave room for a slow machine.
    s.script("driver", "sleep 5.5\nkill -TERM 1\n");
    RunResult r = s.boot();
    std::vector<double> beats = times_in(s.read("beats"));
    ASSERT_GE(beats.size(), 4u);
    EXPECT_LE(beats.size(), 7u);
    for (size_t i = 1; i < beats.size(); ++i) {
        EXPECT_GT(beats[i] - beats[i - 1], 0.8) << i;
        EXPECT_LT(beats[i] - beats[i - 1], 2.5) << i;
    }
    std::vector<std::string> exited =
        lines_with(without_pids(r.err), s.fill("\rprocess '/bin/sh @D@/beat' (pid N) exited. Scheduling for restart."));
    // Each beat after the first needs an exit before it, so n beats come with at least n - 1
    // messages. The last beat may or may not have been reported before the stop.
    EXPECT_GE(exited.size() + 1, beats.size());
    EXPECT_EQ(r.status, ENDED_BY_REBOOT);
}

TEST(Init, ReloadKeepsUnchangedJobsAndStopsRemovedOnes) {
    REQUIRE_NAMESPACE();
    Scene s;
    s.table("::respawn:/bin/sh @D@/kept\n::respawn:/bin/sh @D@/removed\n::once:/bin/sh @D@/driver\n");
    // Against the first table this one leaves out "removed" and brings in "added" and a sysinit
    // job; "kept" and the driver stay as they were, and the driver must not be started a second
    // time.
    s.script("second",
             "::respawn:/bin/sh @D@/kept\n"
             "::once:/bin/sh @D@/driver\n"
             "::sysinit:echo again >> @D@/sysinit\n"
             "::respawn:/bin/sh @D@/added\n");
    // exec lets sleep take over the shell's process, so the number written is that of the process
    // init watches, and a second line would mean a second start.
    s.script("kept", "echo $$ >> @D@/kept.pids\nexec sleep 100\n");
    s.script("added", "echo $$ >> @D@/added.pids\nexec sleep 100\n");
    // A shell runs its trap only when the current command has ended; the short sleeps keep that
    // wait to about 0.1 seconds.
    s.script("removed",
             "echo $$ >> @D@/removed.pids\n"
             "trap 'echo TERM >> @D@/removed.term; exit 0' TERM\n"
             "while :; do sleep 0.1; done\n");
    // The first sleep lets both old jobs write their numbers before the table changes. The second
    // gives init time to stop one job and start another before the final signal ends everything.
    s.script("driver",
             "sleep 2\n"
             "cp @D@/second @D@/inittab\n"
             "@BIN@/init -q\n"
             "echo $? > @D@/q.status\n"
             "sleep 3\n"
             "kill -TERM 1\n");
    RunResult r = s.boot();
    EXPECT_EQ(s.read("q.status"), "0\n");
    EXPECT_EQ(count_lines(s.read("kept.pids")), 1) << "the unchanged job keeps its process";
    EXPECT_EQ(count_lines(s.read("removed.pids")), 1) << "the removed job is not started again";
    // A single TERM line shows that the job was asked to end and could leave through its trap.
    EXPECT_EQ(s.read("removed.term"), "TERM\n");
    EXPECT_EQ(count_lines(s.read("added.pids")), 1);
    // Nothing creates this file when the job is not run, and reading it then gives an empty
    // string.
    EXPECT_EQ(s.read("sysinit"), "") << "start-up jobs of a reloaded table are not run";
    std::string err = without_pids(r.err);
    EXPECT_EQ(lines_with(err, "reloading").size(), 1u);
    // The message names /etc/inittab and not the scratch path that was handed over in
    // opts.inittab.
    EXPECT_NE(err.find("\rreloading /etc/inittab\n"), std::string::npos) << err;
    // The removed job was a respawn entry, so its exit would be announced as a restart if init
    // still held it in its list.
    EXPECT_EQ(lines_with(err, "exited. Scheduling").size(), 0u) << err;
    EXPECT_EQ(r.status, ENDED_BY_REBOOT);
}

// signal is a name as the shell's kill takes it, without SIG, and last_line is what tells halt
// from power off, since both end with the same status.
struct StopCase {
    const char* name;
    const char* signal;
    std::string last_line;
    int status;
};

TEST(Init, StopSignalsRunShutdownAndEndEverything) {
    REQUIRE_NAMESPACE();
    const StopCase cases[] = {
        {"reboot", "TERM", "\rRequesting system reboot\n", ENDED_BY_REBOOT},
        {"halt", "USR1", "\rRequesting system halt\n", ENDED_BY_HALT},
        {"power off", "USR2", "\rRequesting system poweroff\n", ENDED_BY_HALT},
    };
    run_cases(cases, [&](const StopCase& c) {
        Scene s;
        // The expected log fixes the order: the shutdown jobs run one after the other, and only
        // then does every remaining process get SIGTERM.
        s.table(
            "::once:/bin/sh @D@/victim\n"
            "::once:/bin/sh @D@/driver\n"
            "::shutdown:echo shutdown1 >> @D@/log\n"
            "::shutdown:/bin/sh @D@/slow\n");
        // Standard error is closed off so that nothing this shell says while being stopped gets
        // into r.err, which is compared as a whole. "ready" is written after the trap is set, so
        // it proves that the trap is in place.
        s.script("victim",
                 "exec 2>/dev/null\n"
                 "trap 'echo TERM >> @D@/log; exit 0' TERM\n"
                 "echo ready >> @D@/log\n"
                 "while :; do sleep 0.1; done\n");
        // The delay makes waiting visible: if init did not wait for this job, TERM would stand in
        // the log before shutdown2.
        s.script("slow", "sleep 1\necho shutdown2 >> @D@/log\n");
        // The second of sleep gives the victim time to set its trap and write "ready" before the
        // stop begins.
        s.script("driver", std::string("sleep 1\nkill -") + c.signal + " 1\n");
        RunResult r = s.boot();
        EXPECT_EQ(s.read("log"), "ready\nshutdown1\nshutdown2\nTERM\n");
        EXPECT_EQ(lines_without(r.err, "starting pid"), banner_line + going_down + c.last_line);
        // Two once jobs and two shutdown jobs make four starts.
        EXPECT_EQ(lines_with(r.err, "starting pid").size(), 4u);
        EXPECT_EQ(r.status, c.status);
    });
}

// init is waiting for a sysinit job when the signal comes. It must give up that wait, skip the
// once job and still run the shutdown job.
TEST(Init, StopDuringStartUpJob) {
    REQUIRE_NAMESPACE();
    Scene s;
    s.table("::sysinit:/bin/sh @D@/boot\n::once:echo once >> @D@/log\n::shutdown:echo shutdown >> @D@/log\n");
    // The 20 seconds are far longer than the stop should take; "finished" in the log would mean
    // that init had waited for the job to end.
    s.script("boot", "kill -USR2 1\nsleep 20\necho finished >> @D@/log\n");
    RunResult r = s.boot();
    EXPECT_EQ(s.read("log"), "shutdown\n");
    EXPECT_EQ(lines_without(r.err, "starting pid"), banner_line + going_down + "\rRequesting system poweroff\n");
    EXPECT_EQ(r.status, ENDED_BY_HALT);
}

// SIGINT is what the kernel sends to process 1 for the key combination; here the driver sends it.
TEST(Init, CtrlAltDel) {
    REQUIRE_NAMESPACE();
    Scene s;
    s.table("::ctrlaltdel:echo cad >> @D@/log\n::once:/bin/sh @D@/driver\n");
    // "after" shows that init went on running once the job was done. The 1.5 seconds let "cad" be
    // written first, and the TERM is needed to end the namespace.
    s.script("driver", "sleep 1\nkill -INT 1\nsleep 1.5\necho after >> @D@/log\nkill -TERM 1\n");
    RunResult r = s.boot();
    EXPECT_EQ(s.read("log"), "cad\nafter\n");
    EXPECT_EQ(r.status, ENDED_BY_REBOOT);
}

// On SIGQUIT init goes through the same shutdown as for a stop, but then runs the restart command
// in its own process instead of calling the kernel, so there is no "Requesting system" line.
TEST(Init, RestartReplacesInitKeepingProcessOne) {
    REQUIRE_NAMESPACE();
    Scene s;
    s.table("::restart:/bin/sh @D@/again\n::shutdown:echo shutdown >> @D@/log\n::once:/bin/sh @D@/driver\n");
    s.script("driver", "sleep 1\nkill -QUIT 1\n");
    // $$ must be 1, as the command replaces init and is not its child. A signal mask survives exec
    // and is inherited by grep, so the zero mask shows that no signal was left blocked. Status 7
    // becomes that of the namespace because process 1 exits with it.
    s.script("again", "echo restarted $$ >> @D@/log\ngrep SigBlk /proc/self/status >> @D@/log\nexit 7\n");
    RunResult r = s.boot();
    EXPECT_EQ(s.read("log"), "shutdown\nrestarted 1\nSigBlk:\t0000000000000000\n");
    EXPECT_EQ(lines_without(r.err, "starting pid"), banner_line + going_down);
    EXPECT_EQ(r.status, 7);
}

TEST(Init, RestartWithoutEntryDoesNothing) {
    REQUIRE_NAMESPACE();
    Scene s;
    s.table("::shutdown:echo shutdown >> @D@/log\n::once:/bin/sh @D@/driver\n");
    // If SIGQUIT had started a shutdown, "shutdown" would come before "still" or "still" would be
    // missing. USR1 then ends the run by a normal halt.
    s.script("driver", "sleep 1\nkill -QUIT 1\nsleep 1.5\necho still >> @D@/log\nkill -USR1 1\n");
    RunResult r = s.boot();
    EXPECT_EQ(s.read("log"), "still\nshutdown\n");
    EXPECT_EQ(lines_without(r.err, "starting pid"), banner_line + going_down + "\rRequesting system halt\n");
    EXPECT_EQ(r.status, ENDED_BY_HALT);
}

TEST(Init, PauseStopsStartingJobs) {
    REQUIRE_NAMESPACE();
    Scene s;
    s.table("::respawn:/bin/sh @D@/beat\n::once:/bin/sh @D@/driver\n");
    s.script("beat", "date +%s.%N >> @D@/beats\n");
    // Starts are about a second apart, at 0, 1 and 2, so 2.2 falls between two of them. Without
    // the pause about three beats would fall into the three seconds that follow.
    s.script("driver",
             "sleep 2.2\n"
             "date +%s.%N > @D@/paused\n"
             "kill -TSTP 1\n"
             "sleep 3\n"
             "date +%s.%N > @D@/resumed\n"
             "kill -CONT 1\n"
             "sleep 2.5\n"
             "kill -TERM 1\n");
    RunResult r = s.boot();
    std::vector<double> beats = times_in(s.read("beats"));
    std::vector<double> paused = times_in(s.read("paused")), resumed = times_in(s.read("resumed"));
    // Both checks must stop the test, since the loop below reads element 0 of each vector.
    ASSERT_EQ(paused.size(), 1u);
    ASSERT_EQ(resumed.size(), 1u);
    int before = 0, during = 0, after = 0;
    for (double t : beats) {
        // A beat at the very moment of resuming counts as after, because the time stamp is taken
        // before SIGCONT is sent.
        if (t < paused[0]) ++before;
        else if (t < resumed[0]) ++during;
        else ++after;
    }
    EXPECT_GE(before, 2);
    EXPECT_EQ(during, 0) << s.read("beats");
    EXPECT_GE(after, 1);
    EXPECT_EQ(r.status, ENDED_BY_REBOOT);
}

TEST(Init, EnvironmentAndProcessName) {
    REQUIRE_NAMESPACE();
    Scene s;
    s.table("::sysinit:/bin/sh @D@/look\n");
    // The zero bytes between the arguments are turned into dots to make them visible. The sleep
    // keeps this job running while the signal takes effect, as the table has no other job.
    s.script("look",
             "env > @D@/env\n"
             "tr '\\0' '.' < /proc/1/cmdline > @D@/cmdline\n"
             "kill -TERM 1\n"
             "sleep 10\n");
    NamespaceRun opts;
    // Each of these values must be replaced: HOME and PATH by init's own, and the terminal type
    // linux by vt102.
    opts.env = {"TERM=linux", "HOME=/root", "PATH=/nowhere"};
    // The argument "5" is expected to come back as RUNLEVEL=5 in the environment of the jobs.
    RunResult r = s.boot({"5"}, opts);
    std::string env = s.read("env");
    // The newline before and after each value forces a whole-line match, so PATH= cannot be found
    // inside LD_LIBRARY_PATH=; the one put before env makes this work for its first line too.
    for (const char* want : {"HOME=/\n", "PATH=/sbin:/usr/sbin:/bin:/usr/bin:/gw/bin\n",
                             "LD_LIBRARY_PATH=/lib:/gw/lib\n", "SHELL=/bin/sh\n", "USER=root\n", "RUNLEVEL=5\n",
                             "TERM=vt102\n"})
        EXPECT_NE(("\n" + env).find(std::string("\n") + want), std::string::npos) << want << env;
    // "init" over the old name, every further byte cleared.
    std::string cmdline = s.read("cmdline");
    EXPECT_EQ(cmdline.substr(0, 5), "init.");
    // "init" fills positions 0 to 3, so from position 4 on there may be nothing but cleared bytes,
    // including the place where "5" stood.
    EXPECT_EQ(cmdline.find_first_not_of('.', 4), std::string::npos) << cmdline;
    EXPECT_EQ(r.status, ENDED_BY_REBOOT);
}

TEST(Init, CommandForms) {
    REQUIRE_NAMESPACE();
    Scene s;
    // The first two commands hold no shell characters and are split at blanks and tabs by init
    // itself. "$$" and ">" need a shell. The leading "-" stays in the program's name for itself,
    // while the file that is run is /bin/cp.
    s.table(
        "::sysinit:/bin/cp /proc/self/cmdline @D@/plain\n"
        "::sysinit:-/bin/cp  /proc/self/cmdline\t@D@/login\n"
        "::sysinit:/bin/echo $$ > @D@/shell\n"
        "::sysinit:/nonexistent/prog arg\n"
        "::once:kill -TERM 1\n");
    RunResult r = s.boot();
    // Built with a length, because a string made from the literal "\0" would be empty.
    const std::string nul(1, '\0');
    EXPECT_EQ(s.read("plain"), s.fill("/bin/cp" + nul + "/proc/self/cmdline" + nul + "@D@/plain" + nul));
    // Two blanks and a tab in the table still give exactly three arguments, each ended by a zero
    // byte.
    EXPECT_EQ(s.read("login"), s.fill("-/bin/cp" + nul + "/proc/self/cmdline" + nul + "@D@/login" + nul));
    // The shell ran it with exec: the same process as the one started.
    std::vector<std::string> started = lines_with(r.err, "/bin/echo $$");
    ASSERT_EQ(started.size(), 1u);
    // The job wrote its number and a newline; without the newline, "57" gives "\rstarting pid
    // 57,", which must equal the start of init's message up to the first comma.
    EXPECT_EQ("\rstarting pid " + s.read("shell").substr(0, s.read("shell").size() - 1) + ",",
              started[0].substr(0, started[0].find(',') + 1));
    // A program that cannot be run is reported once and does not hold up the boot: the once job
    // after it still ends the namespace.
    EXPECT_EQ(lines_with(r.err, "cannot run").size(), 1u);
    EXPECT_NE(r.err.find("\rcannot run '/nonexistent/prog': No such file or directory\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.status, ENDED_BY_REBOOT);
}

// A pseudo-terminal pair: the test keeps the master side.
struct Pty {
    // Stays -1 if no pair could be opened. slave is empty after any failure, so the tests need to
    // check only that.
    int master = -1;
    std::string slave;
    Pty() {
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // process.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        // The slave side can be opened only after grantpt and unlockpt, which return 0 on success.
        // ptsname uses a buffer of its own, so the name is copied at once.
        if (master >= 0 && !grantpt(master) && !unlockpt(master)) slave = ptsname(master);
    }
    ~Pty() {
        if (master >= 0) close(master);
    }
    // Takes what has arrived so far and does not wait for more, so it belongs after the run. The
    // master stays non-blocking from here on; an empty or hung-up terminal makes read return -1
    // and ends the loop.
    std::string drain() const {
        std::string out;
        fcntl(master, F_SETFL, O_NONBLOCK);
        char buf[4096];
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) out.append(buf, n);
        return out;
    }
};

bool fdinfo_nonblocking(const std::string& fdinfo) {
    size_t at = fdinfo.find("flags:");
    // Missing flags count as non-blocking, so a job that wrote no fdinfo fails the test instead of
    // passing it.
    if (at == std::string::npos) return true;
    // The 6 skips "flags:", strtoul skips the white space after it, and the kernel writes the
    // value in octal, hence base 8.
    return std::strtoul(fdinfo.c_str() + at + 6, nullptr, 8) & O_NONBLOCK;
}

TEST(Init, JobTerminals) {
    REQUIRE_NAMESPACE();
    Pty pty;
    // Must end the test on failure, because substr(5) below throws on an empty name.
    ASSERT_FALSE(pty.slave.empty());
    Scene s;
    // The table takes the name without "/dev/", so "/dev/pts/3" becomes "pts/3".
    s.table(pty.slave.substr(5) + "::sysinit:/bin/sh @D@/term\nnosuchtty::sysinit:/bin/true\n::once:kill -TERM 1\n");
    s.script("term",
             "tty > @D@/tty\n"
             "stty -a > @D@/stty\n"
             "cat /proc/self/fdinfo/0 > @D@/fdinfo\n"
             "echo on-terminal\n");
    RunResult r = s.boot();
    EXPECT_EQ(s.read("tty"), pty.slave + "\n");
    // With blanks at both ends and in place of newlines and semicolons, each setting can be looked
    // up as a whole word: " echo " matches neither "echoe" nor "-echo".
    std::string stty = " " + s.read("stty");
    for (char& c : stty)
        if (c == '\n' || c == ';') c = ' ';
    for (const char* want : {"intr = ^C", "quit = ^\\", "erase = ^?", "kill = ^U", "eof = ^D", "start = ^Q",
                             "stop = ^S", "susp = ^Z", "hupcl", "clocal", "cread", "icrnl", "ixon", "ixoff",
                             "opost", "onlcr", "isig", "icanon", "echo", "echoe", "echok", "echoctl", "echoke",
                             "iexten", "-ixany", "-echonl", "-inlcr", "-brkint"})
        EXPECT_NE(stty.find(std::string(" ") + want + " "), std::string::npos) << want << "\n" << stty;
    EXPECT_FALSE(fdinfo_nonblocking(s.read("fdinfo"))) << s.read("fdinfo");
    // Without a log device the job's own log line goes to its descriptor 2,
    // which by then is its terminal.
    std::string screen = without_pids(pty.drain());
    // The terminal turns each newline into "\r\n" on output, as onlcr is set.
    EXPECT_NE(screen.find(s.fill("\rstarting pid N, tty '" + pty.slave + "': '/bin/sh @D@/term'\r\n")),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("on-terminal\r\n"), std::string::npos) << screen;
    // A terminal that cannot be opened costs only its own job; the once job still runs and ends
    // the namespace.
    EXPECT_NE(r.err.find("\rcan't open /dev/nosuchtty: No such file or directory\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, ENDED_BY_REBOOT);
}

TEST(Init, ConsoleFromEnvironmentBlocks) {
    REQUIRE_NAMESPACE();
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    // Either spelling of the variable must work. Both rounds share one terminal, and drain()
    // empties it at the end of each.
    for (const char* name : {"CONSOLE", "console"}) {
        Scene s;
        s.table("::sysinit:/bin/sh @D@/look\n");
        // The links are read through $$, the shell's own number, because readlink's own descriptor
        // 1 is the pipe of the substitution. The result is kept in a variable so that the later
        // redirection cannot change it.
        s.script("look",
                 "cat /proc/self/fdinfo/0 > @D@/fdinfo\n"
                 "fds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                 "echo \"$fds\" > @D@/fds\n"
                 "echo $TERM > @D@/term\n"
                 "echo on-console\n"
                 "kill -TERM 1\n"
                 "sleep 10\n");
        NamespaceRun opts;
        opts.env = {std::string(name) + "=" + pty.slave};
        RunResult r = s.boot({}, opts);
        EXPECT_EQ(s.read("fds"), pty.slave + "\n" + pty.slave + "\n" + pty.slave + "\n") << name;
        EXPECT_FALSE(fdinfo_nonblocking(s.read("fdinfo"))) << name << s.read("fdinfo");
        std::string console = pty.drain();
        EXPECT_NE(console.find(std::string("\rinit started: ") + KX_BANNER + "\r\n"), std::string::npos) << console;
        EXPECT_NE(console.find("on-console\r\n"), std::string::npos) << console;
        EXPECT_NE(console.find("\rRequesting system reboot\r\n"), std::string::npos) << console;
        // All output must go to the console, so nothing may reach the descriptors that init was
        // started with.
        EXPECT_EQ(r.out + r.err, "") << name;
        EXPECT_EQ(r.status, ENDED_BY_REBOOT) << name;
    }
}

TEST(Init, ConsoleThatCannotBeOpenedLeavesDescriptors) {
    REQUIRE_NAMESPACE();
    Scene s;
    s.table("::once:kill -TERM 1\n");
    NamespaceRun opts;
    // Nothing creates this file, so the open fails and the messages must still arrive on the
    // descriptors init was started with.
    opts.env = {"CONSOLE=" + s.dir.file("none")};
    RunResult r = s.boot({}, opts);
    EXPECT_EQ(lines_without(r.err, "starting pid"), banner_line + going_down + "\rRequesting system reboot\n");
    EXPECT_EQ(r.status, ENDED_BY_REBOOT);
}

TEST(Init, AskFirstWaitsForEnter) {
    REQUIRE_NAMESPACE();
    Scene s;
    s.table("::askfirst:/bin/sh @D@/shell\n");
    s.script("shell", "echo asked >> @D@/log\nkill -TERM 1\nsleep 10\n");
    NamespaceRun opts;
    // This newline is the Enter that the prompt waits for; the command starts only after it has
    // been read.
    opts.input = "\n";
    RunResult r = s.boot({}, opts);
    EXPECT_EQ(r.out, "\nPlease press Enter to activate this console. ");
    EXPECT_EQ(s.read("log"), "asked\n");
    EXPECT_EQ(r.status, ENDED_BY_REBOOT);
}

TEST(Init, SingleUserRunsAConsoleShell) {
    REQUIRE_NAMESPACE();
    Scene s;
    s.table("::sysinit:echo not-read >> @D@/log\n");
    NamespaceRun opts;
    // The text is typed into the shell that init starts, and boot() does not fill input, so it is
    // done here.
    opts.input = s.fill("echo $0 $RUNLEVEL >> @D@/log\nkill -TERM 1\nsleep 10\n");
    RunResult r = s.boot({"single"}, opts);
    // The "-" before the name marks a login shell, and "single" is handed on as the run level.
    // "not-read" must be missing, since the table's jobs are not run in this mode.
    EXPECT_EQ(s.read("log"), "-/bin/sh single\n");
    EXPECT_EQ(r.status, ENDED_BY_REBOOT);
}
}  // namespace
