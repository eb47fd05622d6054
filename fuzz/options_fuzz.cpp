// Fuzzes the option parser with arbitrary argument vectors against the spec
// and rule strings of the applets (collected from their sources at build
// time); the first byte picks the row.
#include <getopt.h>

#include "core/options.h"
#include "core/wrappers.h"
#include "fuzz/fuzz.h"

namespace {
struct SpecRow {
    const char *spec, *rules;
};
const SpecRow rows[] = {
#include "option_specs.h"
};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet();
    opterr = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size) return 0;
    const SpecRow& row = rows[data[0] % (sizeof rows / sizeof rows[0])];
    FuzzArgv argv("applet", data + 1, size - 1);
    run_guarded([&] {
        opt_rules = row.rules;
        // Every destination is big enough for a string pointer, a list head or an int.
        void* slots[8] = {};
        parse_options(argv.get(), row.spec, &slots[0], &slots[1], &slots[2], &slots[3], &slots[4], &slots[5],
                      &slots[6], &slots[7]);
    });
    return 0;
}
