// fuzz/fuzz_common.cpp: the exit hook and the helpers of fuzz/fuzz.h.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "core/messages.h"
#include "fuzz/fuzz.h"

// Turns exit into a jump back to run_guarded, and holds the helpers that screen, silence and split
// input. With fuzz_exit_jump null, exit really ends the process.
std::jmp_buf* fuzz_exit_jump;

extern "C" [[noreturn]] void __real_exit(int status);
extern "C" [[noreturn]] void __wrap_exit(int status) {
    // The jump bypasses exit's own flush; buffered output would otherwise linger into later runs.
    std::fflush(stdout);
    if (fuzz_exit_jump) std::longjmp(*fuzz_exit_jump, 1);
    __real_exit(status);
}

bool has_long_number(const uint8_t* data, size_t size, int digits) {
    int run = 0;
    for (size_t i = 0; i < size; ++i) {
        run = data[i] >= '0' && data[i] <= '9' ? run + 1 : 0;
        if (run >= digits) return true;
    }
    return false;
}

void fuzz_quiet() {
    report_sinks = 0;
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    prog_name = "fuzz";
}

FuzzArgv::FuzzArgv(const char* name, const uint8_t* data, size_t size, size_t max_words) {
    words.emplace_back(name);
    std::string cur;
    for (size_t i = 0; i < size && words.size() < max_words; ++i) {
        if (data[i] == 0) {
            words.push_back(cur);
            cur.clear();
        } else {
            cur += (char)data[i];
        }
    }
    // Bytes "a", NUL, NUL, "b" give "a", an empty word and "b"; a final NUL adds no extra word.
    if (!cur.empty() && words.size() < max_words) words.push_back(cur);
    // Pointers are taken only once words is complete, since growing the vector can move its
    // strings.
    for (std::string& w : words) ptrs.push_back(w.data());
    ptrs.push_back(nullptr);
}
