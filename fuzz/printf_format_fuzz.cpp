// Fuzzes printf's format handling and echo's escapes. An odd first byte
// picks echo; the rest, split at NUL bytes, is the argument list (for
// printf the format and its arguments).
#include "fuzz/fuzz.h"
#include "text/scripting.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size) return 0;
    // A width or precision in the millions is honest work, not a fault.
    if (has_long_number(data, size)) return 0;
    bool echo = data[0] & 1;
    FuzzArgv a(echo ? "echo" : "printf", data + 1, size - 1, 200);
    run_guarded([&] { echo ? echo_main(a.count(), a.get()) : printf_main(a.count(), a.get()); });
    return 0;
}
