// Unit tests of the process and signal helpers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "core/messages.h"
#include "core/process.h"
#include "tests/harness.h"

namespace {
TEST(Process, DetachKeepsStdFdsOpen) {
    // The verdict travels in the exit status, as descriptor 1 is closed here.
    RunResult r = run_in_child([] {
        close(0);
        close(1);
        ensure_std_fds();
        return fcntl(0, F_GETFD) != -1 && fcntl(1, F_GETFD) != -1 ? 0 : 1;
    });
    EXPECT_EQ(r.status, 0);
}

TEST(Process, SignalSets) {
    RunResult r = run_in_child([] {
        // The set uses bit N for signal N, not N - 1.
        install_sigaction_set((1u << SIGUSR1) | (1u << SIGUSR2), remember_signal);
        raise(SIGUSR2);
        // raise returns after the handler has run, so last_signal is already set.
        return last_signal == SIGUSR2 ? 0 : 1;
    });
    EXPECT_EQ(r.status, 0);
}

TEST(Process, MonotonicClockMovesForward) {
    uint64_t a = mono_clock_usec();
    usleep(2000);
    uint64_t b = mono_clock_usec();
    // usleep may oversleep but not wake early without a signal; the ten-second ceiling leaves room
    // for a busy machine.
    EXPECT_GE(b - a, 2000u);
    EXPECT_LT(b - a, 10000000u);
}
}  // namespace
