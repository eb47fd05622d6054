// Fuzzes hexdump's format language: the bytes up to the first NUL are a
// format string, the rest is the data it dumps.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz.h"
#include "text/dump.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (has_long_number(data, size)) return 0;
    const uint8_t* nul = (const uint8_t*)std::memchr(data, 0, size);
    if (!nul) return 0;
    std::string format((const char*)data, nul - data);
    int fd = memfd_create("hexdump-input", 0);
    if (fd < 0) return 0;
    size_t rest = size - (nul - data) - 1;
    if (rest && write(fd, nul + 1, rest) != (ssize_t)rest) {
        close(fd);
        return 0;
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    char* operands[] = {path.data(), nullptr};
    DumpJob job;
    run_guarded([&] {
        dump_job_init(&job);
        job.operands = operands;
        job.length = 4096;
        add_format_text(&job, format.c_str());
        build_print_items(&job);
        display_input(&job);
        flush_dump_output(&job);
    });
    // The big buffers go back; the small format records are left.
    std::free(job.in_buf);
    std::free(job.out_buf);
    std::free(job.current);
    std::free(job.saved);
    std::free(job.scratch);
    close(fd);
    return 0;
}
