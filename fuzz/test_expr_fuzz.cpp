// Fuzzes test's expression evaluator. The input, split at NUL bytes, is the
// argument list; an odd first byte runs it as "[" with its closing bracket.
#include "fuzz/fuzz.h"
#include "text/scripting.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size) return 0;
    bool bracket = data[0] & 1;
    FuzzArgv a(bracket ? "[" : "test", data + 1, size - 1, 200);
    if (bracket) {
        a.words.push_back("]");
        a.ptrs.clear();
        for (std::string& w : a.words) a.ptrs.push_back(w.data());
        a.ptrs.push_back(nullptr);
    }
    run_guarded([&] { test_main(a.count(), a.get()); });
    return 0;
}
