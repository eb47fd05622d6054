// procps/procscan.cpp: the /proc process scanner, the command line for
// display, the search by name and the user-name cache.
#include "procps/procscan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/io.h"
#include "core/numbers.h"
#include "core/strings.h"
#include "core/wrappers.h"

namespace {
struct IdName {
    uint32_t id;
    char name[12];
};

// Entries are in order of first use and searched linearly; count is also the index of the next
// free slot.
struct IdNameCache {
    IdName* entries;
    unsigned count;
};

IdNameCache user_cache, group_cache;

// Reads up to n bytes of an open /proc file and closes it. The kernel
// makes these files whole at the first read, so one read gets all there
// is: the second read that would only find the end is left out, as it
// costs as much as the first when thousands of processes are read.
ssize_t read_proc_fd(int fd, char* buf, size_t n) {
    if (fd < 0) return -1;
    ssize_t got = read_retry(fd, buf, n);
    close(fd);
    return got;
}

// Reads a small file of the process directory (proc_fd is /proc) into
// buf (size bytes, NUL-terminated); the byte count, or -1 when the file
// is gone.
ssize_t read_proc_file(int proc_fd, unsigned pid, const char* name, char* buf, size_t size) {
    char path[3 * sizeof(unsigned) + 16];
    std::snprintf(path, sizeof path, "%u/%s", pid, name);
    ssize_t n = read_proc_fd(openat(proc_fd, path, O_RDONLY), buf, size - 1);
    buf[n > 0 ? n : 0] = '\0';
    return n;
}

// One blank-separated decimal field; a leading '-' is reported in *negative.
// False at the end of the text.
bool next_field(const char** pos, unsigned long long* value, bool* negative) {
    // The position moves only on success, to just past the field. Characters after the digits are
    // skipped up to the next blank, so "12x 7" yields 12 and then 7.
    const char* p = *pos;
    while (*p == ' ') ++p;
    if (!*p || *p == '\n') return false;
    bool neg = *p == '-';
    if (neg) ++p;
    unsigned long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) v = v * 10 + (unsigned)(*p - '0');
    while (*p && *p != ' ' && *p != '\n') ++p;
    *pos = p;
    if (value) *value = v;
    if (negative) *negative = neg;
    return true;
}

void read_map_sums(ProcInfo* p) {
    char path[sizeof "/proc//smaps" + 3 * sizeof(unsigned)];
    std::snprintf(path, sizeof path, "/proc/%u/smaps", p->pid);
    FILE* f = std::fopen(path, "r");
    if (!f) return;
    read_map_sums_from(p, f);
    std::fclose(f);
}

void release_cursor(ProcInfo* p) {
    closedir(p->dir);
    std::free(p->argv0);
    std::free(p->exe);
    std::free(p);
}

// A hit costs no lookup. A miss appends an entry and may move the array, so a returned name should
// be used before the next miss.
const char* cached_name(IdNameCache* cache, uint32_t id, const char* (*lookup)(uid_t)) {
    for (unsigned i = 0; i < cache->count; ++i)
        if (cache->entries[i].id == id) return cache->entries[i].name;
    cache->entries = (IdName*)grow_vector(cache->entries, sizeof(IdName) << 8, cache->count);
    IdName* e = &cache->entries[cache->count++];
    e->id = id;
    copy_bounded(e->name, lookup(id), sizeof e->name);
    return e->name;
}
}  // namespace

// Values are added to the fields and never reset here, so the caller must supply zeroed sums. Each
// line is either one of the four counters, a mapping header, or skipped.
void read_map_sums_from(ProcInfo* p, FILE* f) {
    static constexpr struct {
        char name[16];
        size_t field;
    } sums[] = {
        {"Shared_Clean:", offsetof(ProcInfo, shared_clean)},
        {"Shared_Dirty:", offsetof(ProcInfo, shared_dirty)},
        {"Private_Clean:", offsetof(ProcInfo, private_clean)},
        {"Private_Dirty:", offsetof(ProcInfo, private_dirty)},
    };
    char line[1024];
    while (std::fgets(line, sizeof line, f)) {
        bool summed = false;
        for (const auto& s : sums) {
            size_t len = std::strlen(s.name);
            if (!std::strncmp(line, s.name, len)) {
                *(unsigned long*)((char*)p + s.field) += std::strtoul(line + len, nullptr, 10);
                summed = true;
                break;
            }
        }
        // A mapping header has a '-' in its address range; other lines without one are dropped
        // before the costlier scan.
        if (summed || !std::strchr(line, '-')) continue;
        unsigned long long start, end;
        char perms[5];
        int path_at = 0;
        // %n is not counted in the result, so 3 stands for start, end and perms, and path_at stays
        // 0 if the scan stops early. For "00400000-00452000 r-xp ..." the size comes to 328 KiB.
        if (std::sscanf(line, "%llx-%llx %4s %*s %*s %*s %n", &start, &end, perms, &path_at) < 3 || !path_at) continue;
        char* map_path = line + path_at;
        map_path[std::strcspn(map_path, "\n")] = '\0';
        unsigned long size = end > start ? (unsigned long)((end - start) / 1024) : 0;
        // Device mappings are not memory of the process, but /dev/zero is.
        if (std::strncmp(map_path, "/dev/", 5) != 0 || !std::strcmp(map_path, "/dev/zero")) {
            if (perms[1] == 'w')
                p->mapped_rw += size;
            else if (perms[1] == '-')
                p->mapped_ro += size;
        }
        if (!std::strcmp(map_path, "[stack]")) p->stack += size;
    }
}

// The copy takes n + 1 bytes, so buf must be terminated at buf[n]. The full form keeps the NULs
// between arguments and records the length; the short form keeps the first argument only, and its
// zero argv_len tells process_has_name that no second one can be looked up.
void keep_cmdline(ProcInfo* p, const char* buf, ssize_t n, bool full) {
    if (n <= 0) return;
    if (full) {
        p->argv_len = (uint16_t)n;
        p->argv0 = (char*)must_malloc((size_t)n + 1);
        std::memcpy(p->argv0, buf, (size_t)n + 1);
    } else {
        p->argv_len = 0;
        p->argv0 = must_strdup(buf);
    }
}

// comm holds at most 15 characters. A shorter comm that matches is the whole name, but a full one
// proves only a prefix: "update-manager-" also fits "update-manager-daemon", so the arguments or
// the executable path must confirm it.
bool process_has_name(const ProcInfo* p, const char* name) {
    if (!std::strncmp(p->comm, name, 15)) {
        if (std::strlen(p->comm) < 15) return true;
        if (p->argv0) {
            // A long script name is cut in comm; the interpreter's first
            // argument names the script whole.
            size_t first = std::strlen(p->argv0);
            if (first + 1 < p->argv_len && !std::strcmp(path_tail(p->argv0 + first + 1), name)) return true;
        }
    }
    if (p->argv0 && !std::strcmp(path_tail(p->argv0), name)) return true;
    return p->exe && !std::strcmp(path_tail(p->exe), name);
}

// The name may itself contain blanks and parentheses, so it runs from the first '(' to the last
// ')': "7 (a) b) S 1" gives "a) b". On false the fields may be partly filled, and the scanner
// skips that process.
bool parse_stat_text(ProcInfo* p, const char* text) {
    const char* open = std::strchr(text, '(');
    const char* close = std::strrchr(text, ')');
    if (!open || !close || close < open || !close[1] || !close[2]) return false;
    size_t len = (size_t)(close - open - 1);
    if (len > sizeof p->comm - 1) len = sizeof p->comm - 1;
    std::memcpy(p->comm, open + 1, len);
    p->comm[len] = '\0';
    char state = close[2];
    const char* pos = close + 3;
    unsigned long long v[20];
    bool nice_negative = false;
    for (int i = 0; i < 20; ++i)
        if (!next_field(&pos, &v[i], i == 15 ? &nice_negative : nullptr)) return false;
    // Fields after the state: ppid pgrp session tty_nr, six skipped, utime
    // stime, three skipped, nice, two skipped, starttime vsize rss.
    p->ppid = (unsigned)v[0];
    p->pgid = (unsigned)v[1];
    p->sid = (unsigned)v[2];
    unsigned tty = (unsigned)v[3];
    // The major number is in bits 8 to 19; the minor is split between bits 0 to 7 and 20 to 31.
    // For example, 0x8801 is major 136, minor 1.
    p->tty_major = (tty >> 8) & 0xfff;
    p->tty_minor = (tty & 0xff) | ((tty >> 12) & 0xfff00);
    p->utime = (unsigned)v[10];
    p->stime = (unsigned)v[11];
    // Only the sign of nice is shown; a magnitude beyond any long is no fault.
    int nice = v[15] == 0 ? 0 : nice_negative ? -1 : 1;
    p->start_time = (unsigned)v[18];
    p->vsz = (unsigned long)(v[19] >> 10);
    unsigned long long rss;
    if (!next_field(&pos, &rss, nullptr)) return false;
    // rss is counted in pages: with 4096-byte pages the shift is 2, so 300 pages become 1200 KiB.
    p->rss = (unsigned long)(rss << p->page_to_kb_shift);
    p->state[0] = state;
    // A process without memory that is not a zombie is a kernel thread.
    p->state[1] = p->vsz == 0 && state != 'Z' ? 'W' : ' ';
    p->state[2] = nice < 0 ? '<' : nice > 0 ? 'N' : ' ';
    p->state[3] = '\0';
    return true;
}

ProcInfo* scan_next_process(ProcInfo* p, unsigned flags) {
    if (!p) {
        p = (ProcInfo*)must_zalloc(sizeof *p);
        p->dir = must_opendir("/proc");
        unsigned size = (unsigned)getpagesize();
        uint8_t shift = 0;
        while (size >>= 1) ++shift;
        p->page_shift = shift;
        p->page_to_kb_shift = (uint8_t)(shift - 10);
    }
    for (;;) {
        struct dirent* d = readdir(p->dir);
        if (!d) {
            release_cursor(p);
            return nullptr;
        }
        int saved = errno;
        unsigned long pid = str_to_ulong(d->d_name, nullptr, 10);
        bool numeric = errno == 0;
        errno = saved;
        if (!numeric) continue;
        std::memset(&p->vsz, 0, sizeof *p - offsetof(ProcInfo, vsz));
        p->pid = (unsigned)pid;
        if (!(flags & ~WANT_PID)) return p;

        char buf[1024];
        // Names are taken relative to the open /proc, which spares the
        // kernel looking it up again for every file.
        int proc_fd = dirfd(p->dir);
        if (flags & WANT_IDS) {
            struct stat st;
            if (fstatat(proc_fd, d->d_name, &st, 0) != 0) continue;
            p->uid = st.st_uid;
            p->gid = st.st_gid;
        }
        if (flags & WANT_STAT_GROUP) {
            if (read_proc_file(proc_fd, p->pid, "stat", buf, sizeof buf) <= 0 || !parse_stat_text(p, buf)) continue;
        }
        if (flags & WANT_MAP_SUMS) read_map_sums(p);
        if (flags & WANT_EXE_PATH) {
            std::free(p->exe);
            std::snprintf(buf, sizeof buf, "/proc/%u/exe", p->pid);
            p->exe = readlink_alloc(buf);
        }
        if (flags & (WANT_FIRST_ARG | WANT_FULL_CMDLINE)) {
            std::free(p->argv0);
            p->argv0 = nullptr;
            ssize_t n = read_proc_file(proc_fd, p->pid, "cmdline", buf, sizeof buf);
            keep_cmdline(p, buf, n, (flags & WANT_FULL_CMDLINE) != 0);
        }
        return p;
    }
}

void cmdline_to_text(char* buf, unsigned width, unsigned pid, const char* comm) {
    char path[sizeof "/proc//cmdline" + 3 * sizeof(unsigned)];
    std::snprintf(path, sizeof path, "/proc/%u/cmdline", pid);
    cmdline_bytes_to_text(buf, read_proc_fd(open(path, O_RDONLY), buf, width), width, comm);
}

void cmdline_bytes_to_text(char* buf, ssize_t n, unsigned width, const char* comm) {
    // The terminator of the last argument is not a separator: without this
    // every command line would end in a blank.
    while (n > 0 && buf[n - 1] == '\0') --n;
    if (n <= 0) {
        // A process names itself (and a zombie has no command line left):
        // its name gets the same treatment, so that no control code in it
        // reaches the operator's terminal.
        std::snprintf(buf, (size_t)width + 1, "[%s]", comm);
        n = (ssize_t)std::strlen(buf);
    }
    buf[n] = '\0';
    // The NUL separators become blanks, and so does every other byte a
    // terminal would act on (escape sequences, DEL, C1 controls); valid
    // UTF-8 text stays as it is.
    for (size_t i = 0; i < (size_t)n;) {
        bool control;
        size_t len = next_terminal_char(buf + i, (size_t)n - i, &control);
        if (control) std::memset(buf + i, ' ', len);
        i += len;
    }
}

// Returns a zero-terminated array that the caller frees. It is never null: without a match it
// holds just the terminator.
unsigned* pids_matching_name(const char* name) {
    unsigned* pids = nullptr;
    unsigned count = 0;
    ProcInfo* p = nullptr;
    while ((p = scan_next_process(p, WANT_PID | WANT_COMM | WANT_EXE_PATH | WANT_FULL_CMDLINE))) {
        if (!process_has_name(p, name)) continue;
        // The element size sits above the low eight bits of the second argument. Room for one
        // element past count is needed for the final zero.
        pids = (unsigned*)grow_vector(pids, (sizeof(unsigned) << 8) | 2, count);
        pids[count++] = p->pid;
    }
    if (!pids) pids = (unsigned*)must_zalloc(sizeof *pids);
    pids[count] = 0;
    return pids;
}

const char* uid_to_name_cached(unsigned uid) { return cached_name(&user_cache, uid, user_name_or_id); }

// Names handed out earlier by uid_to_name_cached become invalid here. Resetting both caches to
// null and zero lets them fill again and makes a second call harmless.
void clear_name_caches() {
    std::free(user_cache.entries);
    std::free(group_cache.entries);
    user_cache = {};
    group_cache = {};
}
