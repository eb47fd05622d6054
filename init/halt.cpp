// init/halt.cpp: halt, poweroff and reboot. Normally they ask init to stop
// the system, so that its shutdown jobs run and processes end in order;
// with -f they go to the kernel at once.
#include <signal.h>
#include <sys/reboot.h>
#include <unistd.h>

#include <cstring>

#include "core/messages.h"
#include "core/options.h"

namespace {
constexpr char opt_spec[] = "d:nfwi";
constexpr OptionSpec options = option_spec(opt_spec, "d+");
constexpr auto OPT_n = option_bit(opt_spec, 'n');
constexpr auto OPT_f = option_bit(opt_spec, 'f');
constexpr auto OPT_w = option_bit(opt_spec, 'w');

// One row per applet, found by the first letter of its name in "hpr".
struct PowerAction {
    int init_signal;
    unsigned kernel_command;
};
constexpr char action_letters[] = "hpr";
constexpr PowerAction actions[] = {
    {SIGUSR1, RB_HALT_SYSTEM},
    {SIGUSR2, RB_POWER_OFF},
    {SIGTERM, RB_AUTOBOOT},
};
}  // namespace

int halt_main(int, char** argv) {
    const char* letter = prog_name[0] ? std::strchr(action_letters, prog_name[0]) : nullptr;
    const PowerAction& action = actions[letter ? letter - action_letters : 0];

    int delay = 0;
    unsigned opts = parse_options(argv, options, &delay);
    // sleep() hands back what is left when a signal cut the wait short.
    for (unsigned left = delay; left;) left = sleep(left);
    if (opts & OPT_w) return 0;

    if (!(opts & OPT_n)) sync();
    int r = (opts & OPT_f) ? reboot(action.kernel_command) : kill(1, action.init_signal);
    if (r) report_errno_exit(nullptr);
    return 0;
}
