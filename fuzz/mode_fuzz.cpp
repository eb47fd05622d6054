// Fuzzes the octal and symbolic mode parser.
#include <string>

#include "files/fileops.h"
#include "fuzz/fuzz.h"

// Gives parse_mode_text a starting mode built from the first two bytes and the remaining bytes as
// text.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    std::string text((const char*)data + 2, size - 2);
    mode_t mode = (mode_t)(data[0] | data[1] << 8) & 07777;
    // The same bit is 0200 in mode, so directory starts always include owner write.
    if (data[0] & 0x80) mode |= S_IFDIR;
    run_guarded([&] { parse_mode_text(text.c_str(), &mode); });
    return 0;
}
