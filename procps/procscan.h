// procps/procscan.h: the process table scanner and its companions (command
// line for display, search by name, user-name cache), shared by ps, top,
// kill/killall and renice.
#pragma once
#include <dirent.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>

// What scan_next_process reads for each process. Every flag of the stat
// group makes the whole stat line be parsed, so asking for one of them
// fills them all.
enum : unsigned {
    WANT_PID = 0x1,
    WANT_PPID = 0x2,
    WANT_PGID = 0x4,
    WANT_SID = 0x8,
    WANT_IDS = 0x10,
    WANT_COMM = 0x20,
    WANT_FIRST_ARG = 0x80,
    WANT_EXE_PATH = 0x100,
    WANT_STATE = 0x200,
    WANT_VSZ = 0x400,
    WANT_RSS = 0x800,
    WANT_SYS_TICKS = 0x1000,
    WANT_USER_TICKS = 0x2000,
    WANT_TTY = 0x4000,
    WANT_MAP_SUMS = 0x8000,
    WANT_FULL_CMDLINE = 0x10000,
    WANT_START_TIME = 0x40000,
    WANT_STAT_GROUP = WANT_PPID | WANT_PGID | WANT_SID | WANT_COMM | WANT_STATE | WANT_VSZ | WANT_RSS | WANT_SYS_TICKS |
                      WANT_USER_TICKS | WANT_TTY | WANT_START_TIME,
};

// The cursor over /proc and the record of the process it stands on. Sizes
// are unsigned long so that a 64-bit host's large mappings do not wrap; on
// the device that is the 32-bit word.
struct ProcInfo {
    DIR* dir;
    uint8_t page_shift;
    uint8_t page_to_kb_shift;
    uint16_t argv_len;
    char* argv0;
    char* exe;
    // Cleared before each process is filled: from here to the end.
    unsigned long vsz;
    unsigned long rss;
    unsigned stime, utime;
    unsigned start_time;
    unsigned pid, ppid, pgid, sid;
    unsigned uid, gid;
    unsigned tty_major, tty_minor;
    unsigned long mapped_rw, mapped_ro;
    unsigned long shared_clean, shared_dirty, private_clean, private_dirty;
    unsigned long stack;
    char state[4];
    char comm[16];
};

// The next process, or null when /proc has no more (the cursor is then
// released). The first call passes null. A process that vanishes while it
// is read, or whose files are not of the expected shape, is skipped.
ProcInfo* scan_next_process(ProcInfo* cursor, unsigned flags);

// The command line of pid as one line of at most width bytes (buf holds
// width + 1), or "[comm]" when it has none.
void cmdline_to_text(char* buf, unsigned width, unsigned pid, const char* comm);

// New zero-terminated array of the PIDs of processes called name.
unsigned* pids_matching_name(const char* name);

// The name of a user, cached for the life of the process or until the
// caches are cleared.
const char* uid_to_name_cached(unsigned uid);
void clear_name_caches();

// Parses the text of /proc/PID/stat into p (comm, state and the numeric
// fields); false when the text is not of the expected shape.
bool parse_stat_text(ProcInfo* p, const char* text);

// Adds the sizes of the mappings and the Shared_/Private_ sums of the text
// of /proc/PID/smaps, open in f, to p.
void read_map_sums_from(ProcInfo* p, FILE* f);

// Keeps n bytes of /proc/PID/cmdline (buf is terminated after them) in p:
// all arguments when full, else the first.
void keep_cmdline(ProcInfo* p, const char* buf, ssize_t n, bool full);

// Turns the n bytes of a command line read into buf (n at most width, or
// negative when none could be read) into cmdline_to_text's one line.
void cmdline_bytes_to_text(char* buf, ssize_t n, unsigned width, const char* comm);

// True when p, read with WANT_COMM, WANT_EXE_PATH and WANT_FULL_CMDLINE,
// is a process called name.
bool process_has_name(const ProcInfo* p, const char* name);

// kill's entry serves the kill and killall applets and the shell's kill
// builtin; it never ends the process on a failure of kill itself.
int kill_main(int argc, char** argv);

// top's share arithmetic, done as on the device in 32-bit words.
struct ShareScale {
    uint32_t scale;
    int shift;
};
ShareScale cpu_share_scale(uint32_t busy_diff, uint32_t total_diff, uint32_t total_pcpu);
unsigned cpu_share(uint32_t pcpu, ShareScale s);
ShareScale mem_share_scale(unsigned long mem_total_kb);
unsigned mem_share(unsigned long vsz_kb, ShareScale s);
