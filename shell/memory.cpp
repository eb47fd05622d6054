// shell/memory.cpp: the scratch arena, the shell heap, interrupt holding,
// faults and the shell's message format.
#include "shell/memory.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/io.h"
#include "core/wrappers.h"
// Messages show the line number unless the terminal is being read.
#include "shell/input.h"

// Provides the memory and the error paths that the rest of the shell runs on. Arena memory is
// taken in sequence and released in bulk by rewinding to a mark, while one unfinished string at a
// time may grow at next_free. Heap calls and arena changes run with interrupts held, so that a
// jump cannot leave them half done. Errors and interrupts both end in raise_fault, which jumps to
// the innermost recovery point. memory_init must run before anything else here.
ShellState* shell;
ScratchArena* arena;
const char* current_command_name;
int token_line;

namespace {
const char msg_exhausted[] = "memory exhausted";

char* block_space(ArenaBlock* block) { return (char*)block + ARENA_BLOCK_HEADER; }

size_t round8(size_t n) {
    // Without this check, adding 7 could wrap and turn a huge request into a tiny one.
    if (n > SIZE_MAX - 7) raise_error_message(msg_exhausted);
    return (n + 7) & ~size_t(7);
}

// Starts a new block of at least `need` bytes of space; the rest of the
// current block is abandoned.
void start_block(size_t need) {
    size_t space = need < ARENA_MIN_SPACE ? ARENA_MIN_SPACE : need;
    if (space > SIZE_MAX - ARENA_BLOCK_HEADER) raise_error_message(msg_exhausted);
    // An interrupt handled midway could jump out with the new block linked but next_free still
    // pointing into the old one.
    hold_interrupts();
    ArenaBlock* block = (ArenaBlock*)shell_malloc(ARENA_BLOCK_HEADER + space);
    block->prev = arena->current_block;
    arena->current_block = block;
    arena->next_free = block_space(block);
    arena->bytes_left = space;
    arena->block_end = arena->next_free + space;
    release_interrupts();
}

// Makes more room for the string under construction, which holds `len`
// bytes; returns its new length (0 after flushing it to flush_fd).
size_t grow_string(size_t len) {
    ScratchArena* a = arena;
    // A flush_fd of -1 turns this off. After a flush the string restarts empty at the same
    // next_free.
    if (a->flush_fd >= 0 && len >= 1024) {
        // Large here-documents stream out instead of growing without bound.
        write_all(a->flush_fd, a->next_free, len);
        return 0;
    }
    if (a->bytes_left > SIZE_MAX / 2) raise_error_message(msg_exhausted);
    size_t cap = a->bytes_left * 2;
    // Doubling alone would do nothing for a full block: 0 bytes left gives 128, 40 gives 80 + 128
    // = 208, and 200 gives 400.
    if (cap < 128) cap += 128;
    ArenaBlock* old = a->current_block;
    // The first block is embedded in the ScratchArena, so it cannot be passed to realloc.
    if (a->next_free == block_space(old) && old != &a->first_link) {
        // The string owns the whole block: resize it in place. Marks that
        // recorded the block must follow it if it moves.
        if (cap > SIZE_MAX - ARENA_BLOCK_HEADER) raise_error_message(msg_exhausted);
        hold_interrupts();
        // Kept as an integer because the old pointer may not be used once realloc has moved the
        // block.
        uintptr_t old_space = (uintptr_t)block_space(old);
        ArenaBlock* block = (ArenaBlock*)shell_realloc(old, ARENA_BLOCK_HEADER + cap);
        for (ArenaMark* m = a->mark_chain; m; m = m->prev) {
            if (m->block == old) {
                m->block = block;
                m->next_free = block_space(block) + ((uintptr_t)m->next_free - old_space);
            }
        }
        a->current_block = block;
        a->next_free = block_space(block);
        a->bytes_left = cap;
        a->block_end = a->next_free + cap;
        release_interrupts();
    } else {
        char* from = a->next_free;
        char* to = (char*)arena_take(cap);  // cap > bytes_left: a new block
        std::memcpy(to, from, len);
        // Takes the space back at once: the string is still unfinished and must begin at next_free
        // with the whole block available.
        arena_give_back(to);
    }
    return len;
}

// Composes the shell's message line: shell name, then for a current
// command its name (when it differs) and the line, then the text.
void print_message(const char* fmt, va_list ap) {
    // This hold is still in force on return. warn_message releases it; the other callers go on to
    // raise_fault.
    hold_interrupts();
    char* text = nullptr;
    if (vasprintf(&text, fmt, ap) < 0) text = nullptr;
    // Large enough for the longest prefix: 102 characters for the cut name with its separator,
    // plus 18 for the line part with an 11-character number, plus the terminator.
    char where[128];
    where[0] = '\0';
    const char* name = shell->shell_name ? shell->shell_name : prog_name;
    if (current_command_name) {
        size_t used = 0;
        if (std::strcmp(current_command_name, name) != 0)
            used = snprintf(where, sizeof where, "%.100s: ", current_command_name);
        if (!shell_option(SHOPT_INTERACTIVE) || input_source_fd() != 0)
            snprintf(where + used, sizeof where - used, "line %d: ", token_line);
    }
    const char* saved = prog_name;
    prog_name = name;
    report_error("%s%s", where, text ? text : fmt);
    prog_name = saved;
    std::free(text);
    std::fflush(stdout);
    std::fflush(stderr);
}
}  // namespace

void memory_init() {
    // shell_zalloc cannot be used yet, as it counts its hold inside the very structure being
    // created.
    shell = (ShellState*)must_zalloc(sizeof(ShellState));
    // Points at an empty string rather than null, so the directory can be read before it is known.
    shell->logical_cwd = &shell->empty;
    shell->physical_cwd = &shell->empty;
    shell->trap_view = shell->trap_action;
    arena = (ScratchArena*)must_zalloc(sizeof(ScratchArena));
    arena->current_block = &arena->first_link;
    arena->next_free = arena->first_space;
    arena->bytes_left = ARENA_MIN_SPACE;
    arena->block_end = arena->first_space + ARENA_MIN_SPACE;
    arena->flush_fd = -1;
}

// Any value other than 1 counts as off, including the 2 that ash_main uses during option parsing.
bool shell_option(int index) { return shell->option_flags[index] == 1; }

// Takes whole multiples of 8 bytes, starting a new block when the current one is too short. An
// unfinished string also begins at next_free, so it must be committed first or this memory
// overlaps it.
void* arena_take(size_t n) {
    size_t need = round8(n);
    if (need > arena->bytes_left) start_block(need);
    char* p = arena->next_free;
    arena->next_free += need;
    arena->bytes_left -= need;
    return p;
}

void* arena_take_zeroed(size_t n) {
    void* p = arena_take(n);
    std::memset(p, 0, n);
    return p;
}

// Returns p and everything taken after it. p must come from the current block, since both the
// count and next_free are computed within it.
void arena_give_back(void* p) {
    arena->bytes_left += arena->next_free - (char*)p;
    arena->next_free = (char*)p;
}

// The mark is linked by address, so it must stay alive until it is rewound or the chain is reset
// past it.
void arena_mark(ArenaMark* mark) {
    mark->block = arena->current_block;
    mark->next_free = arena->next_free;
    mark->bytes_left = arena->bytes_left;
    mark->prev = arena->mark_chain;
    arena->mark_chain = mark;
}

// Frees the blocks started since the mark and also unlinks any newer marks. A mark whose block is
// null is ignored.
void arena_rewind(ArenaMark* mark) {
    if (!mark->block) return;
    hold_interrupts();
    ScratchArena* a = arena;
    a->mark_chain = mark->prev;
    while (a->current_block != mark->block && a->current_block != &a->first_link) {
        ArenaBlock* prev = a->current_block->prev;
        std::free(a->current_block);
        a->current_block = prev;
    }
    a->next_free = mark->next_free;
    // This is the count from when the mark was made. If the block has been enlarged since, the
    // extra space stays unused, and block_end is set to match.
    a->bytes_left = mark->bytes_left;
    a->block_end = a->next_free + a->bytes_left;
    release_interrupts();
}

char* arena_strdup(const char* s) {
    size_t n = std::strlen(s) + 1;
    char* p = (char*)arena_take(n);
    std::memcpy(p, s, n);
    return p;
}

// Reserves nothing; the string becomes permanent only through arena_commit.
char* arena_begin_string() { return arena->next_free; }

// Ensures room for n more bytes after p. The string may move or be flushed, so callers must
// continue from the returned pointer and drop older ones. One growth may not be enough, hence the
// loop.
char* arena_reserve(size_t n, char* p) {
    size_t len = p - arena->next_free;
    while (n > arena->bytes_left - len) len = grow_string(len);
    return arena->next_free + len;
}

char* arena_putc(int c, char* p) {
    if (p >= arena->block_end) p = arena_reserve(1, p);
    *p++ = (char)c;
    return p;
}

char* arena_put_bytes(const void* src, size_t n, char* p) {
    p = arena_reserve(n, p);
    std::memcpy(p, src, n);
    return p + n;
}

char* arena_put_str(const char* s, char* p) { return arena_put_bytes(s, std::strlen(s), p); }

// Keeps the string and returns its start; no terminator is added. A 13-byte string uses 16 bytes,
// but the rounding is capped at what the block has left.
char* arena_commit(char* p) {
    char* start = arena->next_free;
    size_t need = (size_t)(p - start);
    need = (need + 7) & ~size_t(7);
    if (need > arena->bytes_left) need = arena->bytes_left;
    arena->next_free += need;
    arena->bytes_left -= need;
    return start;
}

void* shell_malloc(size_t n) {
    hold_interrupts();
    // malloc(0) may return null, which would be mistaken for exhaustion, so at least one byte is
    // requested.
    void* p = std::malloc(n ? n : 1);
    release_interrupts();
    if (!p) raise_error_message(msg_exhausted);
    return p;
}

void* shell_zalloc(size_t n) {
    hold_interrupts();
    void* p = std::calloc(1, n ? n : 1);
    release_interrupts();
    if (!p) raise_error_message(msg_exhausted);
    return p;
}

void* shell_realloc(void* p, size_t n) {
    hold_interrupts();
    // A size of 0 could free p and return null, so it is raised to 1.
    void* q = std::realloc(p, n ? n : 1);
    release_interrupts();
    if (!q) raise_error_message(msg_exhausted);
    return q;
}

char* shell_strdup(const char* s) {
    size_t n = std::strlen(s) + 1;
    char* p = (char*)shell_malloc(n);
    std::memcpy(p, s, n);
    return p;
}

void shell_free(void* p) {
    hold_interrupts();
    std::free(p);
    release_interrupts();
}

void hold_interrupts() { shell->hold_count = shell->hold_count + 1; }

// Holds nest, and only the outermost release acts on a waiting interrupt. That release may jump
// away instead of returning.
void release_interrupts() {
    shell->hold_count = shell->hold_count - 1;
    if (shell->hold_count == 0 && shell->interrupt_waiting) handle_interrupt();
}

// Drops all nested holds at once, including the one raise_fault took before its jump.
void reset_interrupt_hold() {
    shell->hold_count = 0;
    if (shell->interrupt_waiting) handle_interrupt();
}

void check_pending_interrupt() {
    if (shell->hold_count == 0 && shell->interrupt_waiting) handle_interrupt();
}

void handle_interrupt() {
    shell->interrupt_waiting = 0;
    sigset_t none;
    sigemptyset(&none);
    // Unblocks every signal, since this may run inside a signal handler and the jump out would
    // otherwise leave that signal blocked.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int kind = FAULT_SIGNAL;
    if (shell->signal_seen[SIGINT] && !shell->trap_action[SIGINT]) {
        if (shell->subshell_depth || !shell_option(SHOPT_INTERACTIVE)) {
            // A subshell or non-interactive shell dies from SIGINT itself, so its parent sees a
            // death by signal rather than an ordinary exit status.
            signal(SIGINT, SIG_DFL);
            raise(SIGINT);
        }
        kind = FAULT_INTERRUPT;
    }
    raise_fault(kind);
}

void raise_fault(int kind) {
    // Keeps a second interrupt from starting another jump; recovery_remove or reset_interrupt_hold
    // undoes it on the other side.
    hold_interrupts();
    shell->fault_kind = kind;
    if (!shell->fault_target) _exit(2);  // nothing to unwind to
    siglongjmp(shell->fault_target->env, 1);
}

void raise_error_message(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    print_message(fmt, ap);
    va_end(ap);
    raise_fault(FAULT_ERROR);
}

void raise_message_fault(int kind, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    print_message(fmt, ap);
    va_end(ap);
    raise_fault(kind);
}

// The one message function that returns; the release balances the hold taken in print_message.
void warn_message(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    print_message(fmt, ap);
    va_end(ap);
    release_interrupts();
}

int parse_shell_number(const char* text) {
    const char* s = text;
    unsigned long value = 0;
    do {
        // The subtraction is unsigned, so characters below '0' wrap to large values. One test thus
        // rejects letters, a minus sign and the terminator of an empty string.
        unsigned d = (unsigned char)*s - '0';
        if (d > 9) raise_error_message("Illegal number: %s", text);
        value = value * 10 + d;
        // Anything above the largest int is refused rather than wrapped.
        if (value > INT_MAX) raise_error_message("Illegal number: %s", text);
    } while (*++s);
    return (int)value;
}

// Returns the part of s after prefix, or null on a mismatch: "foobar" with "foo" gives "bar". If s
// is shorter, its terminator mismatches and stops the loop.
const char* prefix_of(const char* s, const char* prefix) {
    while (*prefix)
        if (*s++ != *prefix++) return nullptr;
    return s;
}

// Saves the outer state and makes rp the innermost target. Points nest, so they must be removed in
// reverse order.
void recovery_install(RecoveryPoint* rp) {
    rp->saved_target = shell->fault_target;
    rp->saved_hold = shell->hold_count;
    rp->saved_marks = arena->mark_chain;
    shell->fault_target = &rp->target;
}

void recovery_remove(RecoveryPoint* rp) {
    shell->fault_target = rp->saved_target;
    shell->hold_count = rp->saved_hold;
    // Forgets marks made since the install, whose stack frames may be gone. Arena memory itself is
    // not freed here; that waits for the rewind of an earlier mark.
    arena->mark_chain = rp->saved_marks;
}
