// procps/top.cpp: a periodically refreshed table of processes sorted by CPU
// use, under memory, CPU and load lines.
#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/io.h"
#include "core/messages.h"
#include "core/numbers.h"
#include "core/options.h"
#include "core/process.h"
#include "core/strings.h"
#include "core/wrappers.h"
#include "procps/procscan.h"
#include "procps/top.h"

namespace {
constexpr char opt_spec[] = "d:n:b";
constexpr OptionSpec options = option_spec(opt_spec, "-");
constexpr auto OPT_d = option_bit(opt_spec, 'd');
constexpr auto OPT_n = option_bit(opt_spec, 'n');
constexpr auto OPT_b = option_bit(opt_spec, 'b');

// The screen top assumes: a serial console has no size to ask for.
constexpr unsigned SCREEN_LINES = 24;
constexpr unsigned SCREEN_WIDTH = 79;

// What one process leaves behind for the next sample: its running tick total, and the PID to find
// it by.
struct TickRecord {
    unsigned ticks, pid;
};

TopEntry* entries;
unsigned entry_count;
CpuJiffies jif, prev_jif;
TickRecord* history;
unsigned history_count;
unsigned total_pcpu;

// What a shown sample needs, and what the first sample, which only
// starts the CPU counts, needs: its owners are never shown, so their
// directories are not looked at.
constexpr unsigned SHOWN_FIELDS =
    WANT_PID | WANT_PPID | WANT_IDS | WANT_COMM | WANT_STATE | WANT_VSZ | WANT_SYS_TICKS | WANT_USER_TICKS;
constexpr unsigned TICKS_ONLY = WANT_PID | WANT_SYS_TICKS | WANT_USER_TICKS;

void collect(unsigned fields) {
    ProcInfo* p = nullptr;
    entry_count = 0;
    while ((p = scan_next_process(p, fields))) {
        entries = (TopEntry*)grow_vector(entries, (sizeof(TopEntry) << 8) | 4, entry_count);
        TopEntry* e = &entries[entry_count++];
        e->vsz = p->vsz;
        e->ticks = p->utime + p->stime;
        e->pcpu = 0;
        e->pid = p->pid;
        e->ppid = p->ppid;
        e->uid = p->uid;
        std::memcpy(e->state, p->state, sizeof e->state);
        std::memcpy(e->comm, p->comm, sizeof e->comm);
    }
}

// The history is left alone here: the next take_sample still compares against it.
void release_entries() {
    std::free(entries);
    entries = nullptr;
    entry_count = 0;
}

// Runs after collect and before the sort, because the history it saves must keep /proc order. The
// relative file name relies on the chdir in top_main.
void take_sample() {
    FILE* f = must_fopen("stat", "r");
    // Saved before parse_cpu_line overwrites jif; display shows the difference between the two.
    prev_jif = jif;
    char line[256];
    if (!std::fgets(line, sizeof line, f) || !parse_cpu_line(line, &jif)) report_error_exit("can't read /proc/stat");
    std::fclose(f);

    TickRecord* now = (TickRecord*)must_malloc((entry_count + 1) * sizeof *now);
    // Where the next search starts: just past the last match. With history PIDs 1, 2, 5, 9 and a
    // table of 1, 2, 9, the first two match at once, and 9 steps over the vanished 5. A PID
    // without a record is compared with the whole history and leaves the position unchanged.
    unsigned at = 0;
    total_pcpu = 0;
    for (unsigned i = 0; i < entry_count; ++i) {
        TopEntry* e = &entries[i];
        now[i] = {e->ticks, e->pid};
        // Both samples are in /proc order, so the search usually succeeds
        // at its first step.
        for (unsigned k = 0; k < history_count; ++k) {
            unsigned j = (at + k) % history_count;
            if (history[j].pid == e->pid) {
                e->pcpu = e->ticks - history[j].ticks;
                total_pcpu += e->pcpu;
                at = j + 1;
                break;
            }
        }
    }
    // The old records can go only now, after every entry has been looked up in them.
    std::free(history);
    history = now;
    history_count = entry_count;
}

// Largest first by CPU ticks, then size, then total ticks. The values are compared, not
// subtracted, because an unsigned difference would wrap and lose its sign.
int compare_entries(const void* a, const void* b) {
    const TopEntry* x = (const TopEntry*)a;
    const TopEntry* y = (const TopEntry*)b;
    if (x->pcpu != y->pcpu) return x->pcpu < y->pcpu ? 1 : -1;
    if (x->vsz != y->vsz) return x->vsz < y->vsz ? 1 : -1;
    if (x->ticks != y->ticks) return x->ticks < y->ticks ? 1 : -1;
    return 0;
}

// Header lines are cut at the screen width, never wrapped.
void print_head_line(size_t size, const char* fmt, ...) KX_PRINTF(2, 3);
// size counts the terminating zero, as vsnprintf does, so a size of 79 prints at most 78
// characters.
void print_head_line(size_t size, const char* fmt, ...) {
    char head[80];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(head, size < sizeof head ? size : sizeof head, fmt, ap);
    va_end(ap);
    std::printf("%s\n", head);
}

// Modulo 2^32, so the result holds across a wrap of the low word: from 0xFFFFFFFE to 0x100000005
// gives 7.
uint32_t low_diff(unsigned long long now, unsigned long long before) { return (uint32_t)now - (uint32_t)before; }

void display(unsigned lines, unsigned width, bool batch) {
    FILE* f = must_fopen("meminfo", "r");
    TopScreen s = {};
    s.mem = read_meminfo_from(f);
    std::fclose(f);
    char load[80];
    // One byte is kept back for the terminator; a failed or empty read gives an empty load text.
    ssize_t n = read_small_file("loadavg", load, sizeof load - 1);
    load[n > 0 ? n : 0] = '\0';
    load[std::strcspn(load, "\n")] = '\0';
    s.now = &jif;
    s.prev = &prev_jif;
    s.load = load;
    s.entries = entries;
    s.entry_count = entry_count;
    s.total_pcpu = total_pcpu;
    print_top_screen(&s, lines, width, batch, cmdline_to_text);
}

// Shifts as the device's 32-bit shifter does them: a count of 32 or more
// leaves nothing.
uint32_t shift_left(uint32_t v, int n) { return n < 0 || n >= 32 ? 0 : v << n; }
uint32_t shift_right(uint32_t v, int n) { return n < 0 || n >= 32 ? 0 : v >> n; }
}  // namespace

bool parse_cpu_line(const char* line, CpuJiffies* j) {
    *j = {};
    // Counters the line does not have keep the zero set above, so four are enough.
    if (line[0] != 'c' || std::sscanf(line, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &j->usr, &j->nic, &j->sys,
                                      &j->idle, &j->iowait, &j->irq, &j->softirq, &j->steal) < 4)
        return false;
    j->total = j->usr + j->nic + j->sys + j->idle + j->iowait + j->irq + j->softirq + j->steal;
    // Waiting for I/O counts as not busy: "cpu 100 0 50 800 50" gives a total of 1000 and 150
    // busy.
    j->busy = j->total - j->idle - j->iowait;
    return true;
}

// Reads the figures by name, so that lines added by newer kernels between
// them do not throw the reading off.
MemFigures read_meminfo_from(FILE* f) {
    MemFigures m = {};
    char line[128];
    char unit[16];
    // The first line decides the form. When it is not MemTotal it has already been consumed, so
    // the else branch reads the second line, below the old table's heading.
    if (std::fgets(line, sizeof line, f) && std::sscanf(line, "MemTotal: %lu %15s", &m.total, unit) == 2) {
        static constexpr struct {
            char name[12];
            unsigned long MemFigures::*field;
        } rows[] = {
            {"MemFree:", &MemFigures::free},
            {"MemShared:", &MemFigures::shared},
            {"Buffers:", &MemFigures::buffers},
            {"Cached:", &MemFigures::cached},
        };
        // One bit per row found; four rows make the full mask 15, and reading stops there. A
        // figure that never turns up stays 0. Names must match from the start of the line, so
        // "SwapCached:" is not taken for "Cached:".
        unsigned seen = 0;
        while (seen != (1u << std::size(rows)) - 1 && std::fgets(line, sizeof line, f)) {
            for (unsigned i = 0; i < std::size(rows); ++i) {
                size_t len = std::strlen(rows[i].name);
                if (!(seen & (1u << i)) && !std::strncmp(line, rows[i].name, len)) {
                    m.*rows[i].field = std::strtoul(line + len, nullptr, 10);
                    seen |= 1u << i;
                }
            }
        }
        m.used = m.total - m.free;
    } else if (std::fgets(line, sizeof line, f) && std::sscanf(line, "Mem: %lu %lu %lu %lu %lu %lu", &m.total, &m.used,
                                                               &m.free, &m.shared, &m.buffers, &m.cached) == 6) {
        // The old table form gives bytes.
        for (unsigned long* v : {&m.total, &m.used, &m.free, &m.shared, &m.buffers, &m.cached}) *v /= 1024;
    }
    return m;
}

void print_top_screen(const TopScreen* s, unsigned lines, unsigned width, bool batch, CommandTextFn command_text) {
    const MemFigures& m = s->mem;
    const CpuJiffies& now = *s->now;
    const CpuJiffies& prev = *s->prev;
    if (!batch) std::fputs("\x1b[H\x1b[J", stdout);
    print_head_line(width, "Mem: %luK used, %luK free, %luK shrd, %luK buff, %luK cached", m.used, m.free, m.shared,
                    m.buffers, m.cached);

    uint32_t total_diff = low_diff(now.total, prev.total);
    if (!total_diff) total_diff = 1;
    auto share = [&](unsigned long long cur, unsigned long long before) {
        // Rounded down: 30 of 400 jiffies show as 7%. Steal time is in the total but has no
        // column, so the line can add up to less than 100.
        return (unsigned)(low_diff(cur, before) * 100u / total_diff);
    };
    print_head_line(width, "CPU:%4u%% usr%4u%% sys%4u%% nic%4u%% idle%4u%% io%4u%% irq%4u%% sirq",
                    share(now.usr, prev.usr), share(now.sys, prev.sys), share(now.nic, prev.nic),
                    share(now.idle, prev.idle), share(now.iowait, prev.iowait), share(now.irq, prev.irq),
                    share(now.softirq, prev.softirq));

    print_head_line(width, "Load average: %s", s->load);

    // No newline here: each row starts with one instead, so a full screen of 24 lines ends without
    // scrolling.
    std::printf(batch ? "%.*s" : "\x1b[7m%.*s\x1b[0m", (int)width, "  PID  PPID USER     STAT   VSZ %MEM %CPU COMMAND");

    ShareScale mem = mem_share_scale(m.total);
    ShareScale cpu = cpu_share_scale(low_diff(now.busy, prev.busy), total_diff, s->total_pcpu);
    // Four lines go to the heads and the column header, leaving 20 rows of 24.
    unsigned rows = lines > 4 ? lines - 4 : 0;
    if (rows > s->entry_count) rows = s->entry_count;
    // Room for the leading newline, width characters and the terminator.
    char* line = (char*)must_malloc(width + 2);
    for (unsigned i = 0; i < rows; ++i) {
        const TopEntry* e = &s->entries[i];
        char vsz[24];
        // Both forms fill seven columns: 99999 is printed as it is, 100000 becomes 97m.
        if (e->vsz < 100000)
            std::snprintf(vsz, sizeof vsz, "%7ld", (long)e->vsz);
        else
            std::snprintf(vsz, sizeof vsz, "%6ldm", (long)(e->vsz / 1024));
        int used =
            std::snprintf(line, width + 2, "\n%5u%6u %-8.8s %s%s%4u%%%4u%% ", e->pid, e->ppid,
                          uid_to_name_cached(e->uid), e->state, vsz, mem_share(e->vsz, mem), cpu_share(e->pcpu, cpu));
        // snprintf returns the length it wanted, not what fitted. The clamp keeps room at 1 or
        // more, and at 1 the command is left out.
        if (used < 0 || (unsigned)used > width + 1) used = (int)width + 1;
        unsigned room = width + 2 - (unsigned)used;
        if (room > 1) command_text(line + used, room - 1, e->pid, e->comm);
        std::fputs(line, stdout);
    }
    std::free(line);
    std::putchar(batch ? '\n' : '\r');
    std::fflush(stdout);
}

// Gives a factor and shift so that pcpu * scale >> shift is a percentage without a division per
// row. 6400 is 100 << 6, matching the starting shift. With 50 busy of 100 jiffies and 50 process
// ticks, scaling up ends at 1310720000 with shift 18; dividing by 5000 gives 262144, and scaling
// down leaves {256, 8}, so 10 ticks show as 10%.
ShareScale cpu_share_scale(uint32_t busy_diff, uint32_t total_diff, uint32_t total_pcpu) {
    // The machine may have been busy with work no process is charged for
    // (interrupts); the shares then add up to the busy fraction.
    if (total_pcpu < busy_diff) total_pcpu = busy_diff;
    uint32_t scale = (busy_diff & 0xffff) * 6400u;
    // From a scale of 1 the loop below ends at shift 36, which is why cpu_share needs shifts that
    // accept 32 and more.
    if (!scale) scale = 1;
    int shift = 6;
    // Scale up as far as 32 bits allow, so the division below keeps
    // precision; then down so that pcpu times the factor cannot overflow.
    do {
        shift += 2;
        scale *= 4;
    } while (scale <= 0x3FFFFFFF);
    uint32_t divisor = (total_diff & 0xffff) * total_pcpu;
    scale /= divisor ? divisor : 1;
    // The shift never goes below 2 so that the rounding term exists.
    while (scale > 1023 && shift > 2) {
        scale /= 4;
        shift -= 2;
    }
    return {scale, shift};
}

unsigned cpu_share(uint32_t pcpu, ShareScale s) {
    // Adding half of the divisor rounds to the nearest percent.
    return shift_right(pcpu * s.scale + shift_left(1, s.shift - 1), s.shift);
}

// 209715200 is 100 << 21. For 131072 KiB the scale goes from 1600 to 400 and the shift from 21 to
// 19, so a process of 32768 KiB gets 25%. Even a total of 1 KiB leaves a shift of 1, enough for
// the rounding term.
ShareScale mem_share_scale(unsigned long mem_total_kb) {
    uint32_t scale = (uint32_t)(209715200 / (mem_total_kb ? mem_total_kb : 1));
    int shift = 21;
    while (scale > 511) {
        scale /= 4;
        shift -= 2;
    }
    return {scale, shift};
}

unsigned mem_share(unsigned long vsz_kb, ShareScale s) {
    // The product is formed in 64 bits, as a large size times the scale may not fit in 32. Sizes
    // are address space, so a share can exceed 100.
    return (unsigned)(((unsigned long long)vsz_kb * s.scale + (1ull << (s.shift - 1))) >> s.shift);
}

int top_main(int, char** argv) {
    char* interval_text = nullptr;
    char* count_text = nullptr;
    unsigned opts = parse_options(argv, options, &interval_text, &count_text);
    // Options may be written without dashes (top b n1 d3); a value given as
    // a word of its own then carries the dash the parser put in front.
    unsigned interval = 5, count = 0;
    if (opts & OPT_d) interval = must_u16(interval_text + (*interval_text == '-'));
    if (opts & OPT_n) count = must_uint(count_text + (*count_text == '-'));
    bool batch = opts & OPT_b;
    must_chdir("/proc");

    bool first = true;
    for (unsigned screens = 0;;) {
        uint64_t began = first ? mono_clock_usec() : 0;
        collect(first ? TICKS_ONLY : SHOWN_FIELDS);
        if (!entry_count) {
            report_error("no process info in /proc");
            break;
        }
        if (first) {
            // Two samples are needed for shares: the first screen must not
            // wait a whole interval. Each process is read 100 ms after it
            // was first read: the time the first reading took is part of
            // the wait.
            first = false;
            take_sample();
            uint64_t spent = mono_clock_usec() - began;
            if (spent < 100000) usleep((useconds_t)(100000 - spent));
            release_entries();
            continue;
        }
        take_sample();
        std::qsort(entries, entry_count, sizeof *entries, compare_entries);
        display(batch ? UINT_MAX : SCREEN_LINES, SCREEN_WIDTH, batch);
        release_entries();
        clear_name_caches();
        if (count && ++screens >= count) break;
        sleep(interval);
    }
    std::putchar('\n');
    return 0;
}
