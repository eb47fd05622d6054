// fuzz/fuzz.h: what every fuzz target shares.
//
// The product ends the process on bad input through exit (the fatal message
// path). In the fuzz build every call of exit is linked to fuzz_exit, which
// jumps back to the target while a guarded run is active: an orderly fatal
// exit is then an ordinary outcome, and only a crash, a hang or a sanitizer
// report is a finding.
#pragma once
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern std::jmp_buf* fuzz_exit_jump;

// Runs fn; returns false when it ended through exit.
template <typename F>
bool run_guarded(F fn) {
    std::jmp_buf here;
    fuzz_exit_jump = &here;
    bool finished = false;
    if (!setjmp(here)) {
        fn();
        finished = true;
    }
    fuzz_exit_jump = nullptr;
    return finished;
}

// True when the bytes hold a run of `digits` or more decimal digits. A
// format may ask for legitimately huge work (a width or an iteration count
// in the billions); targets that would spend minutes on such output skip it.
bool has_long_number(const uint8_t* data, size_t size, int digits = 7);

// The input from `at` on as records, each a 2-byte big-endian length and
// then that many bytes (fewer at the very end): datagrams, packets. fn(bytes,
// length) returns false to stop.
template <typename F>
void for_each_record(const uint8_t* data, size_t size, size_t at, F fn) {
    while (at + 2 <= size) {
        size_t len = (size_t)data[at] << 8 | data[at + 1];
        at += 2;
        if (len > size - at) len = size - at;
        if (!fn(data + at, len)) return;
        at += len;
    }
}

// Silences messages and standard output; call once from the target's init.
void fuzz_quiet();

// An argument vector from bytes split at NUL; argv[0] is `name`. The
// strings stay alive as long as the vector.
struct FuzzArgv {
    std::vector<std::string> words;
    std::vector<char*> ptrs;
    FuzzArgv(const char* name, const uint8_t* data, size_t size, size_t max_words = 64);
    char** get() { return ptrs.data(); }
    int count() const { return (int)ptrs.size() - 1; }
};
