// shell/builtin_times.cpp: `times`, the processor time used by the shell
// and by its finished children.
#include <sys/times.h>
#include <unistd.h>

#include <cstdio>

#include "shell/builtins.h"

int times_cmd(int, char**) {
    struct tms t;
    times(&t);
    long rate = sysconf(_SC_CLK_TCK);
    if (rate <= 0) rate = 100;
    const clock_t ticks[] = {t.tms_utime, t.tms_stime, t.tms_cutime, t.tms_cstime};
    for (int i = 0; i < 4; ++i) {
        long whole = (long)ticks[i] / rate;
        long millis = (long)ticks[i] % rate * 1000 / rate;
        std::printf("%ldm%ld.%.3lds%c", whole / 60, whole % 60, millis, i % 2 ? '\n' : ' ');
    }
    return 0;
}
