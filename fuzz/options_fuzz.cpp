// Fuzzes the option parser with arbitrary argument vectors against the spec
// and rule strings of the applets; the first byte picks the applet.
#include <getopt.h>

#include "core/options.h"
#include "core/wrappers.h"
#include "fuzz/fuzz.h"

namespace {
struct SpecRow {
    const char *spec, *rules;
};
const SpecRow rows[] = {
    {"Ft:T:", "=1"},
    {"wfas", nullptr},
    {"dfisF:v", nullptr},
    {"laentuwxrWp", nullptr},
    {"qvc:s:w:W:I:46", "=1:q--v:v--q:c+:w+:W+"},
    {"A:ne", nullptr},
    {"gpl:r:", "g:p:g--p:p--g:"},
    {"csqO:P:Y:U:t:T:", "-1"},
    {"d:n:b", "-"},
    {"cs:n:", "s+:n+"},
    {"+o:n:qQs:Tu", nullptr},
    {"o:t:rwanfvsiO:", "?2o::"},
    {"fldnravdt:i", nullptr},
    {"txC:f:Opvk", "--:tt:vv:?:X::T::t:x:t--x:x--t"},
    {"R", "-2"},
    {"pdRfilsLarPHv", "-2:l--s:s--l:Pd:rRd:Rd:apdR:HL"},
    {"b:c:f:d:sn", "b--bcf:c--bcf:f--bcf"},
    {"Rs:ud:r:I::D:", "d--s:s--d:R--I:I--R"},
    {"sfnbS:", nullptr},
    {"Cadil1gnsxQAk", nullptr},
    {"m:p", nullptr},
    {"fiRrv", "f-i:i-f"},
    {"lnqvscFiHhe:f:Lorm:aI", "H-h:c-n:q-n:l-n:e::f::m+"},
    {"d:nfwi", "d+"},
    {"!qv", "q--v:v--q"},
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
