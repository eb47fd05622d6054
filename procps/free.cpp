// procps/free.cpp: memory and swap totals in KiB.
#include <sys/sysinfo.h>

#include <cstdio>
#include <cstring>

#include "core/applets.h"

// Takes one sysinfo snapshot, scales six of its fields to KiB in place, then prints them as a
// table whose used column is total minus free. Operands without a leading '-' are ignored.
int free_main(int, char** argv) {
    struct sysinfo info;
    std::memset(&info, 0, sizeof info);
    sysinfo(&info);
    unsigned long unit = info.mem_unit ? info.mem_unit : 1;
    unsigned long* values[] = {&info.totalram,  &info.freeram,   &info.sharedram,
                               &info.bufferram, &info.totalswap, &info.freeswap};
    // A unit of 1 means the fields are bytes, so 2097152 becomes 2048. Otherwise each field counts
    // blocks: with a unit of 4096 it is multiplied by 4.
    for (unsigned long* v : values) *v = unit == 1 ? *v >> 10 : *v * (unit / 1024);
    for (char** a = argv + 1; *a; ++a)
        if (**a == '-') print_usage_and_fail();
    long total = (long)info.totalram, free = (long)info.freeram;
    long swap_total = (long)info.totalswap, swap_free = (long)info.freeswap;
    std::printf("%6s%13s%13s%13s%13s%13s\n", "", "total", "used", "free", "shared", "buffers");
    std::printf("%6s%13ld%13ld%13ld%13ld%13ld\n", "Mem:", total, total - free, free, (long)info.sharedram,
                (long)info.bufferram);
    std::printf("%6s%13ld%13ld%13ld\n", "Swap:", swap_total, swap_total - swap_free, swap_free);
    std::printf("%6s%13ld%13ld%13ld\n", "Total:", total + swap_total, (total + swap_total) - swap_free - free,
                swap_free + free);
    return 0;
}
