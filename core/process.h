// core/process.h: detaching, waiting for children, signal installers and
// the monotonic clock.
#pragma once
#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>

enum : unsigned {
    DETACH_GO_ROOT = 1,
    DETACH_CLOSE_STDIO = 2,
    DETACH_SHUT_HIGHER_FDS = 4,
    DETACH_NO_FORK = 8,
};
void detach_process(unsigned flags);
void ensure_std_fds();
pid_t waitpid_retry(pid_t pid, int* status, int options);
pid_t reap_one_nohang(int* status);
void install_signal_set(uint32_t mask, void (*handler)(int));
void install_sigaction_set(uint32_t mask, void (*handler)(int));
void set_sigaction(int sig, const struct sigaction* act);
void block_all_signals(int how);
void remember_signal(int sig);
void mono_clock_read(struct timespec* ts);
uint64_t mono_clock_usec();
