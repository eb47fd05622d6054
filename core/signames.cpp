// core/signames.cpp: the signal-name table, indexed by signal number.
#include "core/signames.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>

#include "core/numbers.h"

namespace {
// Maps signal numbers to names and back through one table whose index is the signal number, so the
// order of the entries is the mapping itself.
constexpr char names[32][7] = {
    "EXIT", "HUP",  "INT",    "QUIT", "ILL",  "TRAP", "ABRT", "BUS",  "FPE",    "KILL", "USR1",
    "SEGV", "USR2", "PIPE",   "ALRM", "TERM", "STKFLT", "CHLD", "CONT", "STOP", "TSTP", "TTIN",
    "TTOU", "URG",  "XCPU",   "XFSZ", "VTALRM", "PROF", "WINCH", "POLL", "PWR",  "SYS",
};
}  // namespace

const char* signal_name(int n) {
    if (n >= 0 && n < 32) return names[n];
    return itoa_static(n);
}

int signal_number(const char* text) {
    int saved = errno;
    uint32_t n = str_to_ulong(text, nullptr, 10);
    // str_to_ulong reports through errno, where 0 means the whole text was a number; the caller's
    // errno is put back afterwards.
    bool numeric = errno == 0;
    errno = saved;
    if (numeric) return (int)n;
    if (!strncasecmp(text, "SIG", 3)) text += 3;
    for (int i = 0; i < 32; ++i)
        if (!strcasecmp(text, names[i])) return i;
    return -1;
}

void list_signal_names() {
    for (int i = 1; i < 32; ++i) std::printf("%s\n", names[i]);
}
