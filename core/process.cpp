// core/process.cpp: detaching, waiting for children, signal installers and
// the monotonic clock.
#include "core/process.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/messages.h"
#include "core/wrappers.h"

void detach_process(unsigned flags) {
    if (flags & DETACH_GO_ROOT) must_chdir("/");
    if (flags & DETACH_CLOSE_STDIO) {
        close(0);
        close(1);
        close(2);
    }
    int fd = open("/dev/null", O_RDWR);
    if (fd < 0) fd = must_open("/", O_RDONLY);
    while (fd == 0 || fd == 1) fd = dup(fd);
    if (!(flags & DETACH_NO_FORK)) {
        if (must_fork()) std::exit(0);
        setsid();
        must_dup2(fd, 0);
        must_dup2(fd, 1);
        must_dup2(fd, 2);
    }
    if (fd > 2) {
        close(fd);
        if (flags & DETACH_SHUT_HIGHER_FDS)
            while (--fd > 2) close(fd);
    }
}

void ensure_std_fds() { detach_process(DETACH_NO_FORK); }

pid_t waitpid_retry(pid_t pid, int* status, int options) {
    pid_t r;
    do r = waitpid(pid, status, options);
    while (r < 0 && errno == EINTR);
    return r;
}

pid_t reap_one_nohang(int* status) { return waitpid_retry(-1, status, WNOHANG); }

void install_signal_set(uint32_t mask, void (*handler)(int)) {
    for (int sig = 0; mask; ++sig, mask >>= 1)
        if (mask & 1) signal(sig, handler);
}

void install_sigaction_set(uint32_t mask, void (*handler)(int)) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = handler;
    for (int sig = 0; mask; ++sig, mask >>= 1)
        if (mask & 1) sigaction(sig, &sa, nullptr);
}

void set_sigaction(int sig, const struct sigaction* act) { sigaction(sig, act, nullptr); }

void block_all_signals(int how) {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(how, &all, nullptr);
}

void remember_signal(int sig) { last_signal = sig; }

void mono_clock_read(struct timespec* ts) {
    // A 32-bit system with a 64-bit time_t has its own call for that layout.
#ifdef SYS_clock_gettime64
    constexpr long call = sizeof(ts->tv_sec) == 8 ? SYS_clock_gettime64 : SYS_clock_gettime;
#else
    constexpr long call = SYS_clock_gettime;
#endif
    if (syscall(call, CLOCK_MONOTONIC, ts)) report_error_exit("clock_gettime(MONOTONIC) failed");
}

uint64_t mono_clock_usec() {
    struct timespec ts;
    mono_clock_read(&ts);
    return (uint64_t)ts.tv_sec * 1000000u + ts.tv_nsec / 1000;
}
