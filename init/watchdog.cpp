// init/watchdog.cpp: keep a hardware watchdog from resetting the system by
// writing to its device periodically; disarm it (the magic close) when told
// to stop by a signal.
#include <fcntl.h>
#include <linux/watchdog.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>

#include "core/process.h"
#include "core/numbers.h"
#include "core/options.h"
#include "core/wrappers.h"

namespace {
constexpr char opt_spec[] = "Ft:T:";
constexpr OptionSpec options = option_spec(opt_spec, "=1");
constexpr auto OPT_F = option_bit(opt_spec, 'F');
constexpr auto OPT_t = option_bit(opt_spec, 't');
constexpr auto OPT_T = option_bit(opt_spec, 'T');

// A bare number is seconds; "ms" makes it milliseconds.
constexpr SizeSuffix time_suffixes[] = {{"ms", 1}, {"", 1000}, {"", 0}};

// The device always sits here, so the handler needs no state of its own.
constexpr int DEVICE_FD = 3;

constexpr uint32_t stop_signals = 1u << SIGHUP | 1u << SIGINT | 1u << SIGQUIT | 1u << SIGABRT | 1u << SIGUSR1 |
                                  1u << SIGUSR2 | 1u << SIGPIPE | 1u << SIGALRM | 1u << SIGTERM | 1u << SIGXCPU |
                                  1u << SIGXFSZ | 1u << SIGVTALRM;

// The magic close: a driver that sees 'V' before the device is closed
// disarms the watchdog instead of letting it fire.
void disarm_and_exit(int) {
    ignore_failure(write(DEVICE_FD, "V", 1));
    _exit(0);
}

// Periods beyond what a 32-bit microsecond count holds (over 71 minutes)
// must not wrap into a short one.
void sleep_ms(uint32_t ms) {
    struct timespec left = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left)) {
    }
}
}  // namespace

int watchdog_main(int, char** argv) {
    const char* period_text = nullptr;
    const char* timeout_text = nullptr;
    unsigned opts = parse_options(argv, options, &period_text, &timeout_text);

    // Bad values and a missing device are fatal, so they are found while the
    // caller still sees the messages and the status, before going into the
    // background.
    uint32_t timeout_ms = 60000;
    if (opts & OPT_T) timeout_ms = must_uint_sfx(timeout_text, time_suffixes);
    uint32_t period_ms = (opts & OPT_t) ? must_uint_sfx(period_text, time_suffixes) : timeout_ms / 2;
    must_move_fd(must_open(argv[optind], O_WRONLY), DEVICE_FD);

    if (!(opts & OPT_F)) detach_process(DETACH_GO_ROOT);
    install_signal_set(stop_signals, disarm_and_exit);

    int enable = WDIOS_ENABLECARD;
    try_ioctl(DEVICE_FD, WDIOC_SETOPTIONS, &enable, "WDIOC_SETOPTIONS");
    int timeout_secs = (int)(timeout_ms / 1000);
    try_ioctl(DEVICE_FD, WDIOC_SETTIMEOUT, &timeout_secs, "WDIOC_SETTIMEOUT");

    for (;;) {
        ignore_failure(write(DEVICE_FD, "", 1));
        sleep_ms(period_ms);
    }
}
