// Fuzzes route's readers of /proc/net/route and /proc/net/ipv6_route with
// the listing they print. The first byte picks the table (bit 0: IPv6) and
// the extended IPv4 columns (bit 1); the rest is the table's text. Addresses
// stay numeric, so no lookup steers a run.
#include <cstdio>

#include "fuzz/fuzz.h"
#include "net/route_table.h"
#include "net/sockets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    FILE* f = fmemopen((void*)(data + 1), size - 1, "r");
    if (!f) return 0;
    bool inet6 = data[0] & 1;
    bool extended = data[0] & 2;
    run_guarded([&] {
        if (inet6)
            print_ipv6_route_table(f);
        else
            print_ipv4_route_table(f, DISPLAY_NUMERIC, extended);
    });
    std::fclose(f);
    std::fflush(stdout);
    return 0;
}
