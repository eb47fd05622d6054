// procps/kill.cpp: kill and killall: send a signal to processes by PID or
// by name.
//
// The shell's kill builtin calls this entry inside the shell process, so
// nothing here may end the process: every failure is a warning counted in
// the returned status, and no state is kept between calls.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/applets.h"
#include "core/messages.h"
#include "core/numbers.h"
#include "core/signames.h"
#include "procps/procscan.h"

namespace {
// kill -l with operands: a number gives its name, a name its number.
int list_signals(char** args) {
    if (!*args) {
        list_signal_names();
        return 0;
    }
    for (; *args; ++args) {
        const char* arg = *args;
        if (*arg >= '0' && *arg <= '9') {
            int saved = errno;
            uint32_t n = str_to_ulong(arg, nullptr, 10);
            bool bad = errno != 0;
            errno = saved;
            if (bad) {
                report_error("unknown signal '%s'", arg);
                return 1;
            }
            // Exit statuses of killed processes are 128 + the signal.
            std::printf("%s\n", signal_name((int)(n & 127)));
        } else {
            int n = signal_number(arg);
            if (n < 0) {
                report_error("unknown signal '%s'", arg);
                return 1;
            }
            std::printf("%d\n", n);
        }
    }
    return 0;
}

int kill_by_name(char** names, int sig, bool quiet) {
    int failures = 0;
    pid_t self = getpid();
    for (; *names; ++names) {
        unsigned* pids = pids_matching_name(*names);
        if (!pids[0]) {
            ++failures;
            if (!quiet) report_error("%s: no process killed", *names);
        }
        for (unsigned* p = pids; *p; ++p) {
            if ((pid_t)*p == self) continue;
            if (kill((pid_t)*p, sig) != 0) {
                ++failures;
                if (!quiet) report_errno("cannot kill pid %u", *p);
            }
        }
        std::free(pids);
    }
    return failures;
}

int kill_by_pid(char** args, int sig) {
    int failures = 0;
    for (; *args; ++args) {
        const char* arg = *args;
        if (*arg == ' ' || *arg == '\t') ++arg;
        // The converter works in the 32-bit process-id range: a number
        // beyond it is refused rather than cut down to another PID (on a
        // 64-bit host -4294967297 would otherwise become -1, everyone).
        int saved = errno;
        int32_t pid = str_to_long(arg, nullptr, 10);
        bool bad = errno != 0;
        errno = saved;
        if (bad) {
            report_error("bad pid '%s'", *args);
            ++failures;
            continue;
        }
        if (kill((pid_t)pid, sig) != 0) {
            report_errno("cannot kill pid %d", (int)pid);
            ++failures;
        }
    }
    return failures;
}
}  // namespace

int kill_main(int argc, char** argv) {
    (void)argc;
    size_t name_len = std::strlen(argv[0]);
    bool killall = name_len >= 3 && argv[0][name_len - 3] == 'a';
    int sig = SIGTERM;
    bool quiet = false;
    char** arg = argv + 1;

    if (*arg && **arg == '-') {
        if (!std::strcmp(*arg, "-l")) return list_signals(arg + 1);
        bool signal_given = true;
        if (killall && !std::strcmp(*arg, "-q")) {
            quiet = true;
            ++arg;
            if (!*arg) print_usage_and_fail();
            signal_given = **arg == '-';
        }
        if (signal_given) {
            const char* text = *arg + 1;
            if (!std::strcmp(text, "s") && arg[1]) text = *++arg;
            sig = signal_number(text);
            if (sig < 0) {
                report_error("bad signal name '%s'", text);
                return 1;
            }
            ++arg;
        }
    }
    if (!*arg) {
        report_error("you need to specify whom to kill");
        return 1;
    }
    return killall ? kill_by_name(arg, sig, quiet) : kill_by_pid(arg, sig);
}
