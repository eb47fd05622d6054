// init/init.h: the job table of init, shared with its tests.
#pragma once
#include <sys/types.h>

#include <cstdint>

// Action kinds: the bit of the word at the same position in the table file's
// action names.
enum : uint8_t {
    INIT_SYSINIT = 0x01,
    INIT_WAIT = 0x02,
    INIT_ONCE = 0x04,
    INIT_RESPAWN = 0x08,
    INIT_ASKFIRST = 0x10,
    INIT_CTRLALTDEL = 0x20,
    INIT_SHUTDOWN = 0x40,
    INIT_RESTART = 0x80,
};

struct InitEntry {
    InitEntry* next;
    pid_t pid;           // running process of a respawn or askfirst job, 0 when none
    uint8_t kind;        // one INIT_ bit
    char terminal[32];   // empty: init's own console
    char command[256];
};

extern InitEntry* init_entries;    // in table order
extern const char* init_log_device; // none: log lines go to standard error
extern int init_log_fd;

// Writes one log line: 1 the log device, 2 the console, 3 both.
void init_message(unsigned where, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Appends an entry, or moves an existing one with the same command and
// terminal to the end with its new kind (keeping its process).
void add_init_entry(uint8_t kind, const char* command, const char* terminal);
// Reads a table file into the list; the built-in table when it cannot be opened.
void load_inittab(const char* path);
