// Fuzzes what the process scanner reads from /proc beside the stat line:
// the text of /proc/PID/smaps, and /proc/PID/cmdline as it is kept for the
// search by name and turned into the command column. The first byte picks
// the file (bit 0: smaps); for a command line the second byte is the
// column's width and the third the length of the name searched for, which
// follows; then a stat line (the process's comm) and the command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz.h"
#include "procps/procscan.h"

namespace {
void fuzz_smaps(const uint8_t* data, size_t size) {
    ProcInfo p;
    std::memset(&p, 0, sizeof p);
    FILE* f = size ? fmemopen((void*)data, size, "r") : nullptr;
    if (!f) return;
    run_guarded([&] { read_map_sums_from(&p, f); });
    std::fclose(f);
}

void fuzz_cmdline(const uint8_t* data, size_t size) {
    if (size < 2) return;
    unsigned width = data[0];
    size_t name_len = data[1] % 32;
    data += 2;
    size -= 2;
    if (name_len > size) name_len = size;
    std::string name((const char*)data, name_len);
    data += name_len;
    size -= name_len;
    const uint8_t* nl = (const uint8_t*)std::memchr(data, '\n', size);
    size_t stat_len = nl ? (size_t)(nl - data) + 1 : size;
    std::string stat((const char*)data, stat_len);
    data += stat_len;
    size -= stat_len;

    ProcInfo p;
    std::memset(&p, 0, sizeof p);
    p.page_to_kb_shift = 2;
    parse_stat_text(&p, stat.c_str());

    // As /proc/PID/cmdline is read: at most 1023 bytes, terminated.
    char buf[1024];
    ssize_t n = (ssize_t)(size < sizeof buf - 1 ? size : sizeof buf - 1);
    std::memcpy(buf, data, (size_t)n);
    buf[n] = '\0';
    for (bool full : {false, true}) {
        p.argv0 = nullptr;
        p.argv_len = 0;
        run_guarded([&] {
            keep_cmdline(&p, buf, n, full);
            process_has_name(&p, name.c_str());
        });
        std::free(p.argv0);
    }
    p.argv0 = nullptr;
    p.exe = buf;
    process_has_name(&p, name.c_str());

    // As cmdline_to_text reads it: at most width bytes into width + 1.
    char* line = (char*)std::malloc((size_t)width + 1);
    ssize_t got = (ssize_t)(size < width ? size : width);
    std::memcpy(line, data, (size_t)got);
    cmdline_bytes_to_text(line, got, width, p.comm);
    std::free(line);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size) return 0;
    if (data[0] & 1)
        fuzz_smaps(data + 1, size - 1);
    else
        fuzz_cmdline(data + 1, size - 1);
    return 0;
}
