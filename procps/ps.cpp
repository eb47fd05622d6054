// procps/ps.cpp: list every process in one fixed format.
#include <cstdio>

#include "core/numbers.h"
#include "procps/procscan.h"

namespace {
// Lines stay within 79 columns whatever the terminal, so scripts that read
// ps output see the same table everywhere.
constexpr int LINE_WIDTH = 79;
}  // namespace

int ps_main(int, char**) {
    std::printf("  PID USER       VSZ STAT COMMAND\n");
    ProcInfo* p = nullptr;
    while ((p = scan_next_process(p, WANT_PID | WANT_IDS | WANT_COMM | WANT_STATE | WANT_VSZ))) {
        char vsz[6];
        format_5col(p->vsz, vsz, " mgtpezy");
        vsz[5] = '\0';
        int n = std::printf("%5u %-8.8s %s %s  ", p->pid, uid_to_name_cached(p->uid), vsz, p->state);
        char line[LINE_WIDTH + 1];
        unsigned width = n > 0 && n < LINE_WIDTH ? (unsigned)(LINE_WIDTH - n) : 0;
        cmdline_to_text(line, width, p->pid, p->comm);
        std::puts(line);
    }
    return 0;
}
