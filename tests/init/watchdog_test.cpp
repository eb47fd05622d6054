// Black-box tests of watchdog against a stand-in for the device: a regular
// file, where every write shows up as one more byte. The ioctls fail there
// (the file is no watchdog); strace shows what they were given.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "tests/harness.h"

namespace {
// A regular file answers both ioctls with ENOTTY, so this is all that a good run prints. Neither
// failure is fatal: the same run goes on to feed the file and exits with 0.
const std::string ioctl_warnings =
    "watchdog: WDIOC_SETOPTIONS: Inappropriate ioctl for device\n"
    "watchdog: WDIOC_SETTIMEOUT: Inappropriate ioctl for device\n";

void pause_secs(double secs) { std::this_thread::sleep_for(std::chrono::duration<double>(secs)); }

// The process that holds the device on descriptor 3, or 0.
pid_t holder_of(const std::string& device) {
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    pid_t found = 0;
    while (dirent* d = readdir(proc)) {
        if (!std::isdigit((unsigned char)d->d_name[0])) continue;
        char link[4096];
        std::string fd3 = std::string("/proc/") + d->d_name + "/fd/3";
        // readlink adds no NUL, so the string is built from n. A process that has just ended or
        // has no descriptor 3 gives -1 and is passed over.
        ssize_t n = readlink(fd3.c_str(), link, sizeof link - 1);
        // The kernel reports an absolute path with symbolic links resolved; `device` must be
        // written the same way to match.
        if (n > 0 && std::string(link, n) == device) found = std::atoi(d->d_name);
    }
    closedir(proc);
    return found;
}

// Polls for about 5 seconds (50 times 0.1). Callers must check for 0 before they signal the
// result, since kill(0, ...) reaches the test's whole process group.
pid_t wait_for_holder(const std::string& device) {
    for (int i = 0; i < 50; ++i) {
        if (pid_t pid = holder_of(device)) return pid;
        pause_secs(0.1);
    }
    return 0;
}

// Signal 0 only probes, which also works for a daemon that is no child of the test and so cannot
// be waited for. Only ESRCH counts: an ended process that nobody has reaped still exists.
bool gone(pid_t pid) {
    for (int i = 0; i < 50; ++i) {
        if (kill(pid, 0) && errno == ESRCH) return true;
        pause_secs(0.1);
    }
    return false;
}

// Starts a program in the background with standard error into a file.
pid_t spawn(const std::vector<std::string>& argv, const std::string& err_file) {
    pid_t pid = fork();
    if (pid == 0) {
        int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        std::vector<char*> args;
        // The pointers lead into argv's own strings, which stay valid until execv replaces the
        // process. execv searches no PATH, so argv[0] must be a path.
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers that the
        // fork copied from the test program.
        _exit(127);
    }
    return pid;
}

// For children of the test only. Death by a signal becomes 128 plus its number (SIGTERM: 143), so
// a 0 here means that the program caught the signal and exited by itself.
int wait_status(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Also true for an empty string, so the callers check the size separately.
bool all_nul(const std::string& s) { return s.find_first_not_of('\0') == std::string::npos; }

TEST(Watchdog, FatalErrorsComeBeforeDetaching) {
    ScratchDir dir;
    dir.write("dev", "");
    const std::string dev = dir.file("dev");
    const std::string usage = usage_text("watchdog", "[-t N[ms]] [-T N[ms]] [-F] DEV");
    // Run without -F, so each message and status 1 can reach the caller only if the error is found
    // before detaching. 4294968 seconds are 4294968000 ms, just over the 32-bit limit of
    // 4294967295, while 4294967296 is already refused as a number.
    const StatusCase cases[] = {
        {"no device", {}, usage, 1},
        {"two devices", {dev, dev}, usage, 1},
        {"bad time-out", {"-T", "x", dev}, "watchdog: invalid number 'x'\n", 1},
        {"bad suffix", {"-t", "1s", dev}, "watchdog: invalid number '1s'\n", 1},
        {"negative", {"-T", "-1", dev}, "watchdog: invalid number '-1'\n", 1},
        {"seconds beyond 32 bits", {"-T", "4294968", dev}, "watchdog: number 4294968 is not in 0..4294967295 range\n", 1},
        {"beyond 32 bits", {"-t", "4294967296ms", dev}, "watchdog: invalid number '4294967296ms'\n", 1},
        {"missing device", {dir.file("none")}, "watchdog: can't open '" + dir.file("none") + "': No such file or directory\n", 1},
    };
    run_status_cases("watchdog", cases);
    EXPECT_EQ(dir.read("dev"), "");
}

TEST(Watchdog, ForegroundWritesAndDisarmsOnSignal) {
    const struct {
        const char* name;
        int signal;
    } cases[] = {{"TERM", SIGTERM}, {"HUP", SIGHUP}, {"INT", SIGINT}, {"USR1", SIGUSR1}, {"ALRM", SIGALRM}};
    run_cases(cases, [&](const auto& c) {
        ScratchDir dir;
        dir.write("dev", "");
        // One byte each 100 ms makes about ten in the second that follows; the bounds of 5 and 12
        // leave room for a slow start.
        pid_t pid = spawn({applet_path("watchdog"), "-F", "-t", "100ms", dir.file("dev")}, dir.file("err"));
        pause_secs(1.0);
        std::string written = dir.read("dev");
        EXPECT_GE(written.size(), 5u);
        EXPECT_LE(written.size(), 12u);
        EXPECT_TRUE(all_nul(written));
        // By default each of these signals would kill the process on the spot, with no 'V' and a
        // status above 128.
        kill(pid, c.signal);
        EXPECT_EQ(wait_status(pid), 0);
        std::string last = dir.read("dev");
        ASSERT_FALSE(last.empty());
        EXPECT_EQ(last.back(), 'V');
        EXPECT_TRUE(all_nul(last.substr(0, last.size() - 1)));
        EXPECT_EQ(dir.read("err"), ioctl_warnings);
    });
}

// A FIFO as the device: the reader sees the stream the driver would get,
// ending with the magic 'V' just before the device is closed.
TEST(Watchdog, StreamOnAFifo) {
    ScratchDir dir;
    const std::string dev = dir.file("fifo");
    ASSERT_EQ(mkfifo(dev.c_str(), 0600), 0);
    // The read end must be open before watchdog starts, or its open for writing would block.
    // O_NONBLOCK lets this open return while there is no writer yet.
    int reader = open(dev.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // Without -t the period is half of -T, here 200 ms: six writes from 0 to 1000 ms and the 'V'
    // make seven bytes.
    pid_t pid = spawn({applet_path("watchdog"), "-F", "-T", "400ms", dev}, dir.file("err"));
    pause_secs(1.1);
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_status(pid), 0);
    std::string got;
    char buf[256];
    // The writer has exited by now, so read hands out what the FIFO still holds and then returns
    // 0.
    for (ssize_t n; (n = read(reader, buf, sizeof buf)) > 0;) got.append(buf, n);
    close(reader);
    // Writes at 0, 200, 400, ... ms.
    EXPECT_GE(got.size(), 5u) << got.size();
    EXPECT_LE(got.size(), 8u) << got.size();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), 'V');
    EXPECT_TRUE(all_nul(got.substr(0, got.size() - 1)));
}

TEST(Watchdog, NoPauseWithZeroPeriod) {
    ScratchDir dir;
    dir.write("dev", "");
    pid_t pid = spawn({applet_path("watchdog"), "-F", "-t", "0", dir.file("dev")}, dir.file("err"));
    pause_secs(0.5);
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_status(pid), 0);
    // Any pause at all would allow a few dozen writes at most; an emulated
    // processor still manages hundreds.
    EXPECT_GT(dir.read("dev").size(), 100u);
}

TEST(Watchdog, Daemon) {
    ScratchDir dir;
    dir.write("dev", "");
    const std::string dev = dir.file("dev");
    RunOptions opts;
    // Started away from the root directory, so that a working directory of "/" later on must be
    // the daemon's own doing.
    opts.cwd = dir.path;
    RunResult r = run_applet("watchdog", {"-t", "100ms", dev}, opts);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(r.status, 0);
    pid_t pid = wait_for_holder(dev);
    ASSERT_NE(pid, 0) << "no daemon holds the device";
    std::string proc = "/proc/" + std::to_string(pid);
    char link[4096];
    ssize_t n = readlink((proc + "/cwd").c_str(), link, sizeof link);
    EXPECT_EQ(std::string(link, n > 0 ? n : 0), "/");
    for (const char* fd : {"/fd/0", "/fd/1", "/fd/2"}) {
        n = readlink((proc + fd).c_str(), link, sizeof link);
        EXPECT_EQ(std::string(link, n > 0 ? n : 0), "/dev/null") << fd;
    }
    // Splitting at white space works because the program name in the second field has no space;
    // the sixth field is then the session id.
    std::ifstream stat(proc + "/stat");
    std::string field;
    std::vector<std::string> fields;
    while (stat >> field) fields.push_back(field);
    ASSERT_GE(fields.size(), 6u);
    EXPECT_EQ(fields[5], std::to_string(pid)) << "leads a session of its own";
    pause_secs(0.5);
    EXPECT_GE(dir.read("dev").size(), 3u);
    kill(pid, SIGTERM);
    EXPECT_TRUE(gone(pid));
    std::string last = dir.read("dev");
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back(), 'V');
}

// Both expected strings are written as strace prints them: the time-out as a pointed-to integer in
// brackets, the period as a timespec.
struct TraceCase {
    const char* name;
    std::vector<std::string> args;
    std::string kernel_timeout, period;
};

TEST(Watchdog, TimesGivenToKernelAndSleep) {
    REQUIRE_FEATURE(access("/usr/bin/strace", X_OK) == 0, "needs strace");
    // The kernel gets whole seconds, rounded down, but the period keeps milliseconds: 1500ms gives
    // [1] and a sleep of 750 ms, 999ms gives [0] and 499 ms. A -t alone leaves the time-out at 60.
    const TraceCase cases[] = {
        {"defaults", {}, "[60]", "{tv_sec=30, tv_nsec=0}"},
        {"-T 10", {"-T", "10"}, "[10]", "{tv_sec=5, tv_nsec=0}"},
        {"-T 1500ms", {"-T", "1500ms"}, "[1]", "{tv_sec=0, tv_nsec=750000000}"},
        {"-t 0", {"-t", "0"}, "[60]", "{tv_sec=0, tv_nsec=0}"},
        {"-t and -T", {"-t", "2", "-T", "3"}, "[3]", "{tv_sec=2, tv_nsec=0}"},
        {"-T 999ms", {"-T", "999ms"}, "[0]", "{tv_sec=0, tv_nsec=499000000}"},
        {"long period", {"-t", "5000000ms"}, "[60]", "{tv_sec=5000, tv_nsec=0}"},
    };
    run_cases(cases, [&](const TraceCase& c) {
        ScratchDir dir;
        dir.write("dev", "");
        std::vector<std::string> argv{"/usr/bin/strace", "-o", dir.file("trace"), "-e",
                                      "trace=ioctl,clock_nanosleep,nanosleep", applet_path("watchdog"), "-F"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back(dir.file("dev"));
        // The child is strace, so the signal must go to the process found holding the device.
        // strace passes on the exit status of the program it runs.
        pid_t tracer = spawn(argv, dir.file("err"));
        pid_t pid = wait_for_holder(dir.file("dev"));
        ASSERT_NE(pid, 0);
        // Waits up to 2 seconds for the first sleep to be traced; a signal sent earlier could end
        // the run before it.
        for (int i = 0; i < 20 && dir.read("trace").find("nanosleep") == std::string::npos; ++i) pause_secs(0.1);
        kill(pid, SIGTERM);
        EXPECT_EQ(wait_status(tracer), 0);
        std::string trace = dir.read("trace");
        EXPECT_NE(trace.find("ioctl(3, WDIOC_SETOPTIONS, "), std::string::npos) << trace;
        EXPECT_NE(trace.find("ioctl(3, WDIOC_SETTIMEOUT, " + c.kernel_timeout + ")"), std::string::npos)
            << trace;
        EXPECT_NE(trace.find(c.period), std::string::npos) << trace;
        EXPECT_EQ(dir.read("dev").back(), 'V');
    });
}
}  // namespace
