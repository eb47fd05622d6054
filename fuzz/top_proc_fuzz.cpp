// Fuzzes top's readers of /proc/stat and /proc/meminfo with the screen it
// draws from them. The input holds, split at NUL bytes: the previous and
// the current /proc/stat, /proc/meminfo, /proc/loadavg, and /proc/PID/stat
// lines of the processes, one a line. The processes are all new since a
// sample that saw them at 0 ticks. Command lines are not read: the command
// column shows the name, so /proc does not steer a run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz.h"
#include "procps/procscan.h"
#include "procps/top.h"

namespace {
void name_only(char* buf, unsigned width, unsigned, const char* comm) {
    std::snprintf(buf, (size_t)width + 1, "[%s]", comm);
}

// The file as top reads it: through stdio, from its first byte.
FILE* open_text(const std::string& text) {
    if (text.empty()) return fmemopen(nullptr, 1, "w+");
    return fmemopen((void*)text.data(), text.size(), "r");
}

bool read_cpu_sample(const std::string& text, CpuJiffies* j) {
    FILE* f = open_text(text);
    if (!f) return false;
    char line[256];
    bool ok = std::fgets(line, sizeof line, f) && parse_cpu_line(line, j);
    std::fclose(f);
    return ok;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts(5);
    size_t k = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && k < parts.size() - 1)
            ++k;
        else
            parts[k] += (char)data[i];
    }
    CpuJiffies prev, now;
    if (!read_cpu_sample(parts[0], &prev) || !read_cpu_sample(parts[1], &now)) return 0;

    TopScreen s = {};
    FILE* f = open_text(parts[2]);
    if (!f) return 0;
    s.mem = read_meminfo_from(f);
    std::fclose(f);

    char load[80];
    size_t n = parts[3].size() < sizeof load - 1 ? parts[3].size() : sizeof load - 1;
    std::memcpy(load, parts[3].data(), n);
    load[n] = '\0';
    load[std::strcspn(load, "\n")] = '\0';
    s.load = load;

    std::vector<TopEntry> entries;
    const std::string& procs = parts[4];
    for (size_t at = 0; at < procs.size() && entries.size() < 64;) {
        size_t end = procs.find('\n', at);
        end = end == std::string::npos ? procs.size() : end + 1;
        std::string line = procs.substr(at, end - at);
        at = end;
        ProcInfo p;
        std::memset(&p, 0, sizeof p);
        p.page_to_kb_shift = 2;
        if (!parse_stat_text(&p, line.c_str())) continue;
        TopEntry e = {};
        e.vsz = p.vsz;
        e.ticks = p.utime + p.stime;
        e.pcpu = e.ticks;
        e.pid = (unsigned)std::strtoul(line.c_str(), nullptr, 10);
        e.ppid = p.ppid;
        std::memcpy(e.state, p.state, sizeof e.state);
        std::memcpy(e.comm, p.comm, sizeof e.comm);
        s.total_pcpu += e.pcpu;
        entries.push_back(e);
    }
    s.now = &now;
    s.prev = &prev;
    s.entries = entries.data();
    s.entry_count = (unsigned)entries.size();
    run_guarded([&] {
        print_top_screen(&s, 24, 79, false, name_only);
        print_top_screen(&s, ~0u, 79, true, name_only);
    });
    clear_name_caches();
    return 0;
}
