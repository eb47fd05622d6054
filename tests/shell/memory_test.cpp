// Tests of the shell's arena, heap, faults, interrupt holding and message
// format.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "tests/harness.h"
#include "tests/shell/front_helpers.h"

namespace {
// Signal numbers index these arrays directly, so 65 entries cover 0 to 64. With 64 entries the
// last valid index would be 63, and a write for signal 64 would land outside the array.
static_assert(sizeof(ShellState::signal_state) == 65, "signal 64 has its own entry");
static_assert(sizeof(ShellState::signal_seen) == 65, "signal 64 has its own entry");
static_assert(sizeof(ShellState::trap_action) / sizeof(char*) == 65, "EXIT plus signals 1..64");
// The link to another block sits at the front of a heap block and the usable space follows it. A
// header that is a multiple of 8 keeps that space 8-aligned whenever the block itself is.
static_assert(ARENA_BLOCK_HEADER >= sizeof(void*) && ARENA_BLOCK_HEADER % 8 == 0, "room for the link word");

// Runs fn under a recovery point in a child; a fault gives 100 + its kind.
RunResult with_recovery(const std::function<int()>& fn) {
    // The tests return small codes of their own, 0 for success and 1 to 6 for the check that
    // failed, so a result of 100 or more can be told apart as a fault.
    return run_in_child([&] {
        front_setup(nullptr);
        RecoveryPoint rp;
        // A fault comes back here as a second, nonzero return from sigsetjmp. The second argument
        // of 0 means the signal mask is not saved, so the jump does not restore it either; code
        // that unwinds out of a signal handler has to unblock signals itself.
        if (sigsetjmp(rp.target.env, 0) != 0) {
            recovery_remove(&rp);
            return 100 + shell->fault_kind;
        }
        recovery_install(&rp);
        int status = fn();
        recovery_remove(&rp);
        return status;
    });
}

// Sizes round up to multiples of 8. If a is at offset 0, the one byte takes 8 and puts b at 8, the
// nine bytes take 16 and put c at 24, and the empty request takes nothing, so d has the same
// address as c.
TEST(ShellArena, TakeRoundsAndAligns) {
    RunResult r = with_recovery([] {
        char* a = (char*)arena_take(1);
        char* b = (char*)arena_take(9);
        char* c = (char*)arena_take(0);
        char* d = (char*)arena_take(8);
        if ((uintptr_t)a % 8 || b - a != 8 || c - b != 16 || d != c) return 1;
        // A request larger than what is left starts a block of its own.
        char* big = (char*)arena_take(5000);
        if ((uintptr_t)big % 8 || arena->current_block == &arena->first_link) return 2;
        std::memset(big, 1, 5000);
        char* z = (char*)arena_take_zeroed(100);
        for (int i = 0; i < 100; ++i)
            if (z[i]) return 3;
        // Giving back a pointer moves next_free to it, so the space from z onward is free again
        // and the next request would start at z.
        arena_give_back(z);
        if (arena->next_free != z) return 4;
        return 0;
    });
    EXPECT_EQ(r.status, 0);
}

// Marks are rewound innermost first. Rewinding one takes it off the chain, so after inner is done
// the head must be outer, and after outer the chain must be empty.
TEST(ShellArena, MarksRewindBlocks) {
    RunResult r = with_recovery([] {
        ArenaMark outer, inner;
        arena_mark(&outer);
        char* start = arena->next_free;
        size_t left = arena->bytes_left;
        arena_take(100);
        arena_mark(&inner);
        // Fifty pieces of 1000 bytes cannot fit in the first block, so the rewinds below have heap
        // blocks to drop and not just a pointer to move back. Filling the pieces makes sure the
        // space handed out can really be written.
        for (int i = 0; i < 50; ++i) std::memset(arena_take(1000), i, 1000);
        arena_rewind(&inner);
        if (arena->mark_chain != &outer) return 1;
        arena_rewind(&outer);
        if (arena->next_free != start || arena->bytes_left != left || arena->current_block != &arena->first_link)
            return 2;
        // bytes_left is the distance from next_free to block_end. The rewind has to restore the
        // three together, or a later request would misjudge the room in the block.
        if (arena->block_end != start + left || arena->mark_chain) return 3;
        ArenaMark unused = {};
        arena_rewind(&unused);  // never set: ignored
        return arena->next_free == start ? 0 : 4;
    });
    EXPECT_EQ(r.status, 0);
}

// Growing a string can move its heap block to a new address. A mark that points into that block
// must be moved along with it, or the later rewind would go back to freed memory.
TEST(ShellArena, GrowingStringWithLiveMarks) {
    RunResult r = with_recovery([] {
        ArenaMark before;
        arena_mark(&before);
        arena_take(480);  // nearly fills the first block
        // A fresh heap block that the string will own from its start.
        arena_take(600);
        // 600 is already a multiple of 8, so next_free - 600 is exactly where the piece began.
        // Giving it back leaves the new block current but empty.
        arena_give_back(arena->next_free - 600);
        ArenaMark at_block;
        arena_mark(&at_block);
        ArenaBlock* block = arena->current_block;
        if (block == &arena->first_link || arena->next_free != (char*)block + ARENA_BLOCK_HEADER) return 1;
        char* p = arena_begin_string();
        // The result must be stored back in p, because adding a character may move the whole
        // string and leave the old pointer stale.
        for (int i = 0; i < 100000; ++i) p = arena_putc('a' + i % 26, p);
        p = arena_putc('\0', p);
        char* s = arena_commit(p);
        for (int i = 0; i < 100000; ++i)
            if (s[i] != 'a' + i % 26) return 2;
        // The block was resized in place; the mark followed it.
        if (at_block.block != arena->current_block || at_block.next_free != s) return 3;
        // An allocation after the commit must land behind the long string, and it gives the rewind
        // below something to discard.
        char* q = arena_strdup("after");
        if (std::strcmp(q, "after")) return 4;
        arena_rewind(&at_block);
        if (arena->next_free != s) return 5;
        arena_rewind(&before);
        return arena->current_block == &arena->first_link ? 0 : 6;
    });
    EXPECT_EQ(r.status, 0);
}

// The first block is storage inside the arena itself and cannot be resized as a heap block can. A
// string that outgrows it, here 6 characters plus 3000 digits, has to be copied to a heap block
// with its start intact.
TEST(ShellArena, GrowingStringInTheFirstBlockMoves) {
    RunResult r = with_recovery([] {
        char* p = arena_begin_string();
        p = arena_put_str("start-", p);
        std::string expect = "start-";
        for (int i = 0; i < 3000; ++i) {
            char c = (char)('0' + i % 10);
            p = arena_put_bytes(&c, 1, p);
            expect += c;
        }
        p = arena_putc('\0', p);
        char* s = arena_commit(p);
        return expect == s ? 0 : 1;
    });
    EXPECT_EQ(r.status, 0);
}

TEST(ShellArena, FlushFdStreamsLargeStrings) {
    RunResult r = with_recovery([] {
        FILE* sink = tmpfile();
        if (!sink) return 1;
        int fd = fileno(sink);
        // While flush_fd names a descriptor, a growing string is written out there when it fills
        // up instead of being enlarged without end.
        arena->flush_fd = fd;
        char* p = arena_begin_string();
        std::string expect;
        for (int i = 0; i < 200000; ++i) {
            p = arena_putc('a' + i % 7, p);
            expect += (char)('a' + i % 7);
        }
        // Setting -1 turns flushing off, so what remains in the arena stays there to be measured
        // and written by hand.
        arena->flush_fd = -1;
        size_t rest = arena_string_length(p);
        // The string never grew far beyond the flush size.
        if (arena->bytes_left > 8192) return 2;
        // The unflushed tail begins at next_free, since the string was not committed. The file
        // then holds the flushed pieces followed by this tail, which together must equal the
        // 200000 characters.
        if (write(fd, arena->next_free, rest) != (ssize_t)rest) return 3;
        lseek(fd, 0, SEEK_SET);
        std::string got;
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) got.append(buf, n);
        return got == expect ? 0 : 4;
    });
    EXPECT_EQ(r.status, 0);
}

TEST(ShellArena, ExhaustionIsAShellError) {
    RunResult r = with_recovery([] {
        current_command_name = nullptr;
        // Rounding this size up to a multiple of 8 would wrap round to 0, and a request for 0
        // bytes succeeds. The overflow therefore has to be caught before the rounded size is used.
        arena_take(SIZE_MAX - 3);
        return 0;
    });
    EXPECT_EQ(r.err, "sh: memory exhausted\n");
    EXPECT_EQ(r.status, 100 + FAULT_ERROR);

#ifndef __SANITIZE_ADDRESS__  // the sanitizer's allocator aborts instead of failing
    r = with_recovery([] {
        current_command_name = nullptr;
        shell_malloc(SIZE_MAX - 4096);  // no machine has this much, 32-bit or not
        return 0;
    });
    EXPECT_EQ(r.err, "sh: memory exhausted\n");
    EXPECT_EQ(r.status, 100 + FAULT_ERROR);
#endif
}

TEST(ShellFaults, ParseShellNumber) {
    // The rows sit on both sides of INT_MAX, and the 20-digit one is too long even for 64 bits. An
    // empty text, a sign, a leading blank and a trailing letter are refused too. In the error rows
    // value plays no part, because the fault leaves before the comparison.
    struct {
        const char* text;
        int value;
        const char* err;
    } cases[] = {
        {"0", 0, ""},
        {"42", 42, ""},
        {"007", 7, ""},
        {"2147483647", INT_MAX, ""},
        {"2147483648", 0, "sh: Illegal number: 2147483648\n"},
        {"99999999999999999999", 0, "sh: Illegal number: 99999999999999999999\n"},
        {"", 0, "sh: Illegal number: \n"},
        {"-1", 0, "sh: Illegal number: -1\n"},
        {"1a", 0, "sh: Illegal number: 1a\n"},
        {" 1", 0, "sh: Illegal number:  1\n"},
    };
    run_cases(cases, [&](const auto& c) {
        RunResult r = with_recovery([&] {
            current_command_name = nullptr;
            return parse_shell_number(c.text) == c.value ? 0 : 1;
        });
        EXPECT_EQ(r.err, c.err) << c.text;
        EXPECT_EQ(r.status, *c.err ? 100 + FAULT_ERROR : 0) << c.text;
    });
}

// The result points just behind the prefix inside the given string, or is null when there is no
// match. An empty prefix matches and gives the whole string, and case matters.
TEST(ShellFaults, PrefixOf) {
    EXPECT_STREQ(prefix_of("PATH=/bin", "PATH="), "/bin");
    EXPECT_STREQ(prefix_of("abc", ""), "abc");
    EXPECT_EQ(prefix_of("PAT", "PATH"), nullptr);
    EXPECT_EQ(prefix_of("path", "PATH"), nullptr);
}

TEST(ShellFaults, MessageFormat) {
    // The line number appears when a command is current and the shell is not interactive. A
    // command name equal to the shell's own is not repeated, so "sh" gives one "sh:" while "cd"
    // gives "sh: cd:".
    struct {
        const char* name;
        const char* command;
        int interactive;
        const char* err;
    } cases[] = {
        {"no command", nullptr, 0, "sh: oops 7\n"},
        {"the script itself", "sh", 0, "sh: line 12: oops 7\n"},
        {"a builtin", "cd", 0, "sh: cd: line 12: oops 7\n"},
        {"interactive on descriptor 0", "cd", 1, "sh: cd: oops 7\n"},
        {"interactive, no command", nullptr, 1, "sh: oops 7\n"},
    };
    run_cases(cases, [&](const auto& c) {
        RunResult r = with_recovery([&] {
            current_command_name = c.command;
            shell->option_flags[SHOPT_INTERACTIVE] = (unsigned char)c.interactive;
            token_line = 12;
            warn_message("oops %d", 7);
            // This output proves that a warning returns to its caller, unlike the raising
            // functions used further down.
            printf("after\n");
            return 0;
        });
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "after\n");
        EXPECT_EQ(r.status, 0);
    });
    // An interactive shell reading a string still shows the line.
    RunResult r = with_recovery([] {
        push_string_source("x");
        shell->option_flags[SHOPT_INTERACTIVE] = 1;
        current_command_name = "eval";
        token_line = 3;
        raise_error_message("bad %s", "thing");
        return 0;
    });
    EXPECT_EQ(r.err, "sh: eval: line 3: bad thing\n");
    EXPECT_EQ(r.status, 100 + FAULT_ERROR);
    // Output written before the message comes first.
    r = with_recovery([] {
        current_command_name = nullptr;
        printf("out ");
        // The caller picks the fault kind here, so the status is 100 + FAULT_EXEC, whereas
        // raise_error_message above ends in FAULT_ERROR.
        raise_message_fault(FAULT_EXEC, "%s: %s", "cmd", "not found");
        return 0;
    });
    EXPECT_EQ(r.out, "out ");
    EXPECT_EQ(r.err, "sh: cmd: not found\n");
    EXPECT_EQ(r.status, 100 + FAULT_EXEC);
}

TEST(ShellFaults, NestedRecoveryPoints) {
    RunResult r = with_recovery([] {
        ArenaMark outer;
        arena_mark(&outer);
        // stage changes between sigsetjmp and the jump back. Without volatile its value after the
        // jump would be indeterminate.
        volatile int stage = 0;
        RecoveryPoint rp;
        int held = shell->hold_count;
        if (sigsetjmp(rp.target.env, 0) == 0) {
            recovery_install(&rp);
            hold_interrupts();
            hold_interrupts();
            ArenaMark dead;  // set in a frame the fault leaves
            arena_mark(&dead);
            arena_take(2000);
            stage = 1;
            raise_fault(FAULT_SIGNAL);
        }
        recovery_remove(&rp);
        if (stage != 1 || shell->fault_kind != FAULT_SIGNAL) return 1;
        // The fault skipped the releases for two holds, so unwinding must put the count back to
        // what it was when the point was installed. Otherwise interrupts would stay held for good.
        if (shell->hold_count != held) return 2;
        if (arena->mark_chain != &outer) return 3;
        arena_rewind(&outer);
        // Passing a fault on reaches the outer point.
        RecoveryPoint inner;
        if (sigsetjmp(inner.target.env, 0) == 0) {
            recovery_install(&inner);
            raise_fault(FAULT_EXIT);
        }
        recovery_remove(&inner);
        // With inner removed, the current recovery point is the one in with_recovery. Raising
        // before the removal would jump back to inner again.
        raise_fault(shell->fault_kind);
        return 0;
    });
    EXPECT_EQ(r.status, 100 + FAULT_EXIT);
}

// Holds nest. The count goes 1, 2, 1, 0, and the waiting interrupt runs when it reaches 0, not at
// the first release. The second part goes from 2 to 0 in a single reset, which must also run what
// is waiting.
TEST(ShellFaults, HeldInterruptRunsOnRelease) {
    RunResult r = with_recovery([] {
        hold_interrupts();
        shell->interrupt_waiting = 1;
        hold_interrupts();
        release_interrupts();
        printf("still held\n");
        release_interrupts();  // runs the handler: a signal fault
        return 0;
    });
    EXPECT_EQ(r.out, "still held\n");
    EXPECT_EQ(r.status, 100 + FAULT_SIGNAL);

    r = with_recovery([] {
        hold_interrupts();
        hold_interrupts();
        shell->interrupt_waiting = 1;
        reset_interrupt_hold();
        return 0;
    });
    EXPECT_EQ(r.status, 100 + FAULT_SIGNAL);
}

// In the tests below handle_interrupt leaves by a fault or ends the process, so the last line is
// reached when interrupts are held, and the release then finds the flag.
void catcher(int signo) {
    shell->signal_seen[signo] = 1;
    if (shell->hold_count == 0) handle_interrupt();
    shell->interrupt_waiting = 1;
}

// The full mask blocks other signals while the handler runs, which is what the unwinding test
// needs to see undone. signal_state is set by hand to keep the shell's record in step with the
// real disposition.
void install_catcher() {
    struct sigaction sa = {};
    sa.sa_handler = catcher;
    sigfillset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    shell->signal_state[SIGINT] = DISP_CAUGHT;
}

TEST(ShellFaults, InterruptUnwindsFromTheHandler) {
    // Interactive: the signal handler unwinds straight to the recovery
    // point with an interrupt fault, and signals are unblocked again.
    RunResult r = with_recovery([] {
        shell->option_flags[SHOPT_INTERACTIVE] = 1;
        install_catcher();
        int fds[2];
        if (pipe(fds)) return 1;
        RecoveryPoint rp;
        if (sigsetjmp(rp.target.env, 0) == 0) {
            recovery_install(&rp);
            alarm(1);
            struct sigaction sa = {};
            // SIGINT arrives while the SIGALRM handler is still running, so the jump abandons two
            // handlers at once. That is why both signals are checked in the mask afterwards.
            sa.sa_handler = [](int) { kill(getpid(), SIGINT); };
            sigaction(SIGALRM, &sa, nullptr);
            char c;
            read(fds[0], &c, 1);  // blocks until the interrupt
            return 2;
        }
        recovery_remove(&rp);
        sigset_t now;
        // With a null set this changes nothing and just reads the current mask.
        sigprocmask(SIG_BLOCK, nullptr, &now);
        if (sigismember(&now, SIGINT) || sigismember(&now, SIGALRM)) return 3;
        return shell->fault_kind == FAULT_INTERRUPT ? 0 : 4;
    });
    EXPECT_EQ(r.status, 0);

    // Held: the interrupt waits for the release.
    r = with_recovery([] {
        shell->option_flags[SHOPT_INTERACTIVE] = 1;
        install_catcher();
        hold_interrupts();
        raise(SIGINT);
        printf("held\n");
        release_interrupts();
        return 0;
    });
    EXPECT_EQ(r.out, "held\n");
    EXPECT_EQ(r.status, 100 + FAULT_INTERRUPT);

    // A non-interactive shell dies of the signal.
    r = with_recovery([] {
        install_catcher();
        raise(SIGINT);
        return 0;
    });
    // Death by a signal is reported as 128 plus its number, which is 130 for SIGINT.
    EXPECT_EQ(r.status, 128 + SIGINT);

    // With a trap the interrupt is only a signal fault.
    r = with_recovery([] {
        install_catcher();
        shell->trap_action[SIGINT] = (char*)"echo";
        raise(SIGINT);
        return 0;
    });
    EXPECT_EQ(r.status, 100 + FAULT_SIGNAL);
}

TEST(ShellFaults, HeapRoutines) {
    RunResult r = with_recovery([] {
        char* s = shell_strdup("abc");
        s = (char*)shell_realloc(s, 100);
        char* z = (char*)shell_zalloc(64);
        for (int i = 0; i < 64; ++i)
            if (z[i]) return 1;
        // A hold count of 0 shows that none of the heap routines left interrupts held behind them.
        bool ok = !std::strcmp(s, "abc") && shell->hold_count == 0;
        shell_free(s);
        shell_free(z);
        return ok ? 0 : 2;
    });
    EXPECT_EQ(r.status, 0);
}

// The directories start out pointing at the shared empty value and not at null. Entry 64 is then
// written in the three signal arrays, and fields that should be unaffected are checked afterwards.
TEST(ShellFaults, StateStartsEmpty) {
    RunResult r = with_recovery([] {
        if (shell->logical_cwd != &shell->empty || shell->physical_cwd != &shell->empty) return 1;
        if (shell->trap_view != shell->trap_action || arena->flush_fd != -1) return 2;
        shell->signal_state[64] = DISP_IGNORED;
        shell->signal_seen[64] = 1;
        shell->trap_action[64] = (char*)"x";
        return shell->trap_action[0] == nullptr && shell->stopped_warning == 0 ? 0 : 3;
    });
    EXPECT_EQ(r.status, 0);
}
}  // namespace
