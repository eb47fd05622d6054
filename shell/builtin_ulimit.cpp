// shell/builtin_ulimit.cpp: `ulimit`, the resource limits of the shell and
// of everything it starts.
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "shell/builtins.h"

namespace {
// Reads option letters that pick a resource and its soft or hard side, then prints limits or sets
// one. The table drives the work: a letter leads to a row, and the row gives the resource number,
// the unit shift and the label. Each row letter must also stand in this option string, or
// next_builtin_option refuses it before find_limit is asked.
constexpr char opt_spec[] = "HSatfdscmlpnvw";

enum : unsigned { LIMIT_SOFT = 1, LIMIT_HARD = 2 };

// Values are shown and given in units of 2^shift bytes (or plain counts).
struct LimitRow {
    char letter;
    int resource;
    // 9 means units of 512 bytes and 10 units of 1024; 0 leaves the number as it is.
    int shift;
    const char* label;
};

constexpr LimitRow limit_table[] = {
    {'t', RLIMIT_CPU, 0, "time(seconds)"},
    {'f', RLIMIT_FSIZE, 9, "file(blocks)"},
    {'d', RLIMIT_DATA, 10, "data(kb)"},
    {'s', RLIMIT_STACK, 10, "stack(kb)"},
    {'c', RLIMIT_CORE, 9, "coredump(blocks)"},
    {'m', RLIMIT_RSS, 10, "memory(kb)"},
    {'l', RLIMIT_MEMLOCK, 10, "locked memory(kb)"},
    {'p', RLIMIT_NPROC, 0, "process"},
    {'n', RLIMIT_NOFILE, 0, "nofiles"},
    {'v', RLIMIT_AS, 10, "vmemory(kb)"},
    {'w', RLIMIT_LOCKS, 0, "locks"},
};

const LimitRow* find_limit(int letter) {
    for (const LimitRow& row : limit_table)
        if (row.letter == letter) return &row;
    return nullptr;
}

void show_limit(const LimitRow* row, unsigned which) {
    struct rlimit lim;
    getrlimit(row->resource, &lim);
    // With both bits set, which is the default, the soft limit is shown.
    rlim_t value = which == LIMIT_HARD ? lim.rlim_max : lim.rlim_cur;
    if (value == RLIM_INFINITY) std::printf("unlimited\n");
    else std::printf("%lld\n", (long long)(value >> row->shift));
}

// A value that does not fit, even after scaling to bytes, is refused
// rather than wrapped into some other limit.
rlim_t parse_limit(const char* text, int shift) {
    if (std::strncmp(text, "unlimited", 9) == 0) return RLIM_INFINITY;
    if (!*text) raise_error_message("bad number");
    rlim_t value = 0;
    // The largest number that can be shifted back without losing bits or turning into
    // RLIM_INFINITY.
    const rlim_t top = (RLIM_INFINITY - 1) >> shift;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') raise_error_message("bad number");
        rlim_t digit = (rlim_t)(*p - '0');
        // Tested before multiplying, so that nothing overflows: with a top of 25, value 2 and
        // digit 6 give (25 - 6) / 10 = 1, and 2 > 1 refuses 26.
        if (value > (top - digit) / 10) raise_error_message("bad number");
        value = value * 10 + digit;
    }
    return value << shift;
}
}  // namespace

int ulimit_cmd(int, char**) {
    unsigned which = LIMIT_SOFT | LIMIT_HARD;
    bool all = false;
    const LimitRow* row = find_limit('f');
    while (int c = next_builtin_option(opt_spec)) {
        if (c == 'H') which = LIMIT_HARD;
        else if (c == 'S') which = LIMIT_SOFT;
        else if (c == 'a') all = true;
        else row = find_limit(c);
    }
    const char* text = *arg_cursor;
    if (text && (all || arg_cursor[1])) raise_error_message("too many arguments");
    if (all) {
        for (const LimitRow& r : limit_table) {
            std::printf("%-20s ", r.label);
            show_limit(&r, which);
        }
        return 0;
    }
    if (!text) {
        show_limit(row, which);
        return 0;
    }
    rlim_t value = parse_limit(text, row->shift);
    struct rlimit lim;
    // setrlimit writes both sides, so the side that was not chosen must first be read to keep its
    // value.
    getrlimit(row->resource, &lim);
    if (which & LIMIT_HARD) lim.rlim_max = value;
    if (which & LIMIT_SOFT) lim.rlim_cur = value;
    if (setrlimit(row->resource, &lim) != 0) raise_error_message("error setting limit (%s)", std::strerror(errno));
    return 0;
}
