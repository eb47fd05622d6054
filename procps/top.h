// procps/top.h: top's readers of /proc/stat and /proc/meminfo and the
// screen it draws from what they read, apart from the files.
#pragma once
#include <cstdio>

#include "procps/procscan.h"

// One process of the current sample.
struct TopEntry {
    unsigned long vsz;
    unsigned ticks;
    unsigned pcpu;
    unsigned pid, ppid;
    unsigned uid;
    char state[4];
    char comm[16];
};

// The "cpu" line of /proc/stat.
struct CpuJiffies {
    unsigned long long usr, nic, sys, idle, iowait, irq, softirq, steal;
    unsigned long long total, busy;
};

// KiB figures of /proc/meminfo.
struct MemFigures {
    unsigned long total, used, free, shared, buffers, cached;
};

// What one screen shows.
struct TopScreen {
    MemFigures mem;
    const CpuJiffies* now;
    const CpuJiffies* prev;
    const char* load;  // the load line's text, one line
    const TopEntry* entries;
    unsigned entry_count;
    unsigned total_pcpu;
};

// The command column of a row: at most width bytes into buf (width + 1).
using CommandTextFn = void (*)(char* buf, unsigned width, unsigned pid, const char* comm);

// Fills *j (sums included) from the first line of /proc/stat; false when
// it is not a cpu line with at least four counters.
bool parse_cpu_line(const char* line, CpuJiffies* j);

// The figures of /proc/meminfo, open in f, in either of its forms; zero
// when it has neither.
MemFigures read_meminfo_from(FILE* f);

// Draws the screen: the head lines, the column header and at most
// lines - 4 rows (entries sorted already), each cut at width.
void print_top_screen(const TopScreen* s, unsigned lines, unsigned width, bool batch, CommandTextFn command_text);
