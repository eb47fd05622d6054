// shell/memory.h: the shell's foundation: the global state record, the
// scratch arena with marks and the growing string, the shell heap, faults
// with recovery points, interrupt holding and the error-message format.
//
// Faults are non-local jumps (sigsetjmp/siglongjmp), not C++ exceptions: an
// interrupt that arrives while nothing is held unwinds straight out of the
// signal handler, and throwing from a handler is not safe. The price is a
// rule for every shell frame a fault can cross: it must not own anything
// with a destructor (no std::string, no RAII holders). Memory that must be
// reclaimed lives in the arena (released by rewinding a mark) or is linked
// into its owner with interrupts held before anything can fault.
#pragma once
#include <setjmp.h>
#include <sys/types.h>

#include <cstddef>

#include "core/messages.h"

// Signals 1..64 index these tables directly, so they have 65 entries.
constexpr int SHELL_NSIG = 65;
constexpr int SHELL_OPTION_COUNT = 14;

// Positions in option_flags, in the order of the option table.
enum : int {
    SHOPT_ERREXIT,      // e
    SHOPT_NOGLOB,       // f
    SHOPT_IGNOREEOF,    // I
    SHOPT_INTERACTIVE,  // i
    SHOPT_MONITOR,      // m
    SHOPT_NOEXEC,       // n
    SHOPT_STDIN,        // s
    SHOPT_XTRACE,       // x
    SHOPT_VERBOSE,      // v
    SHOPT_NOCLOBBER,    // C
    SHOPT_ALLEXPORT,    // a
    SHOPT_NOTIFY,       // b
    SHOPT_NOUNSET,      // u
    SHOPT_VI,           // (no letter)
};

// Disposition state per signal (signal_state).
enum : unsigned char {
    DISP_UNKNOWN = 0,
    DISP_DEFAULT = 1,
    DISP_CAUGHT = 2,
    DISP_IGNORED = 3,
    DISP_FORCED_IGNORE = 4,
};

// Fault kinds (value 2 is not used).
enum : int {
    FAULT_INTERRUPT = 0,
    FAULT_ERROR = 1,
    FAULT_EXEC = 3,
    FAULT_EXIT = 4,
    FAULT_SIGNAL = 5,
};

// Where raise_fault jumps to.
struct FaultTarget {
    sigjmp_buf env;
};

struct ArenaMark;

struct ShellState {
    pid_t shell_pid;
    int subshell_depth;
    const char* command_string;
    char* logical_cwd;
    char* physical_cwd;
    const char* shell_name;
    FaultTarget* fault_target;
    volatile int hold_count;
    volatile int interrupt_waiting;
    volatile int signal_waiting;
    int fault_kind;
    int login_shell;
    char empty;
    unsigned char option_flags[SHELL_OPTION_COUNT];
    volatile unsigned char signal_state[SHELL_NSIG];
    volatile unsigned char signal_seen[SHELL_NSIG];
    char* trap_action[SHELL_NSIG];  // 0 = EXIT, 1..64 = signals
    char** trap_view;
    pid_t last_bg_pid;
    int stopped_warning;
};

// One arena block: the link to the previous block, then its space. The
// space starts at an 8-aligned offset whatever the size of a pointer.
struct ArenaBlock {
    ArenaBlock* prev;
};
constexpr size_t ARENA_BLOCK_HEADER = (sizeof(ArenaBlock) + 7) & ~size_t(7);
constexpr size_t ARENA_MIN_SPACE = 504;

struct ArenaMark {
    ArenaBlock* block;
    char* next_free;
    size_t bytes_left;
    ArenaMark* prev;
};

struct ScratchArena {
    ArenaBlock* current_block;
    ArenaMark* mark_chain;
    char* next_free;
    char* block_end;
    size_t bytes_left;
    int flush_fd;
    // The built-in first block: a null link, then its space.
    alignas(8) ArenaBlock first_link;
    alignas(8) char first_space[ARENA_MIN_SPACE];
};

extern ShellState* shell;
extern ScratchArena* arena;

// The name used in messages besides shell_name: the script or dot-file
// being read, or the builtin being run (null when none).
extern const char* current_command_name;
// Line at which the lexer last started a token; shown in messages.
extern int token_line;

// Allocates and initialises the state and arena records.
void memory_init();
bool shell_option(int index);

// Arena.
void* arena_take(size_t n);
void* arena_take_zeroed(size_t n);
void arena_give_back(void* p);
void arena_mark(ArenaMark* mark);
void arena_rewind(ArenaMark* mark);
char* arena_strdup(const char* s);

// Growing string: the string under construction starts at next_free and is
// not allocated until arena_commit. Every routine takes the current end p
// and returns it, possibly moved.
char* arena_begin_string();
char* arena_reserve(size_t n, char* p);
char* arena_putc(int c, char* p);
char* arena_put_bytes(const void* src, size_t n, char* p);
char* arena_put_str(const char* s, char* p);
char* arena_commit(char* p);  // returns the start of the committed string
inline size_t arena_string_length(const char* p) { return (size_t)(p - arena->next_free); }

// Heap: raise "memory exhausted" instead of returning null; interrupts are
// held around the C library calls, so an interrupt never unwinds from
// inside the allocator.
void* shell_malloc(size_t n);
void* shell_zalloc(size_t n);
void* shell_realloc(void* p, size_t n);
char* shell_strdup(const char* s);
void shell_free(void* p);

// Interrupt holding.
void hold_interrupts();
void release_interrupts();
void reset_interrupt_hold();
// Processes an interrupt that arrived while held, when nothing is held now.
void check_pending_interrupt();
// The interrupt handler; also entered from the signal handler when nothing
// is held. Never returns.
[[noreturn]] void handle_interrupt();

// Faults and messages.
[[noreturn]] void raise_fault(int kind);
[[noreturn]] void raise_error_message(const char* fmt, ...) KX_PRINTF(1, 2);
[[noreturn]] void raise_message_fault(int kind, const char* fmt, ...) KX_PRINTF(2, 3);
void warn_message(const char* fmt, ...) KX_PRINTF(1, 2);
int parse_shell_number(const char* text);
const char* prefix_of(const char* s, const char* prefix);

// Recovery points. Work runs under one through the helpers below; the
// pattern inside them (sigsetjmp must stand alone in the if):
//
//     RecoveryPoint rp;
//     if (sigsetjmp(rp.target.env, 0) == 0) {
//         recovery_install(&rp);
//         ... work that may fault ...
//         recovery_remove(&rp);
//     } else {
//         recovery_remove(&rp);
//         ... clean up, then either raise_fault(shell->fault_kind) to pass
//         the fault on, or absorb it and call check_pending_interrupt() ...
//     }
//
// Locals changed by the work and read after a fault must be volatile.
// recovery_remove restores the previous target, the hold count and the
// arena's mark chain (marks set in the frames the fault skipped are dead
// and must not be touched again). So holds taken inside the work are
// released inside it, and a mark set inside it is rewound after a fault
// before the arena is used again.
struct RecoveryPoint {
    FaultTarget target;
    FaultTarget* saved_target;
    int saved_hold;
    ArenaMark* saved_marks;
};
void recovery_install(RecoveryPoint* rp);
void recovery_remove(RecoveryPoint* rp);

// Runs fn under a recovery point of its own. True when a fault ended fn:
// its kind is in shell->fault_kind, and the caller cleans up, then passes
// it on with raise_fault(shell->fault_kind) or absorbs it.
template <typename F>
bool catch_any_fault(F fn) {
    RecoveryPoint rp;
    if (sigsetjmp(rp.target.env, 0) == 0) {
        recovery_install(&rp);
        fn();
        recovery_remove(&rp);
        return false;
    }
    recovery_remove(&rp);
    return true;
}

// Runs fn; when a fault ends it, cleanup runs and the fault goes on to the
// enclosing point.
template <typename F, typename C>
void cleanup_on_fault(F fn, C cleanup) {
    if (!catch_any_fault(fn)) return;
    cleanup();
    raise_fault(shell->fault_kind);
}

// Runs fn under a recovery point of its own. An error fault in fn ends only
// fn: the result is 1, after a pending interrupt is taken. Any other fault
// goes on to the enclosing point. 0 when fn returns.
template <typename F>
int catch_error_fault(F fn) {
    if (!catch_any_fault(fn)) return 0;
    if (shell->fault_kind != FAULT_ERROR) raise_fault(shell->fault_kind);
    check_pending_interrupt();
    return 1;
}
