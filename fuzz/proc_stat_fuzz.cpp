// Fuzzes the parser of /proc/PID/stat lines.
#include <cstring>
#include <string>

#include "fuzz/fuzz.h"
#include "procps/procscan.h"

// Parses the whole input as one stat text into a zeroed ProcInfo; an exit ends only that input's
// run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The copy adds the terminating NUL that the raw bytes lack.
    std::string text((const char*)data, size);
    ProcInfo p;
    std::memset(&p, 0, sizeof p);
    p.page_to_kb_shift = 2;
    run_guarded([&] { parse_stat_text(&p, text.c_str()); });
    return 0;
}
