// shell/main.cpp: the sh/ash entry: start-up, the command loops, strings
// run as commands, the top-level recovery point and the exit path.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/builtins.h"
#include "shell/shell.h"

namespace {
// Runs a shell from process start to exit. ash_main sets up memory, variables and options, then
// run_stages runs the profiles and either the command string or the command loop. Both loops parse
// one command at a time, evaluate it and rewind the arena. A fault that no inner recovery point
// absorbs returns to ash_main, which either resumes the stages or exits. Ordinary ends go through
// run_exit_trap_and_exit, which runs the exit trap first.
int startup_stage;
ArenaMark top_mark;

void run_exit_trap_and_exit [[noreturn]] ();

bool is_terminal(int fd) { return isatty(fd) == 1; }
}  // namespace

// Returns 0 at end of input, or the UNWIND_ERREXIT bit when a command asked to unwind; other
// unwind bits are cleared and not reported.
int read_eval_loop(int top) {
    int eofs = 0;
    for (;;) {
        ArenaMark mark;
        arena_mark(&mark);
        if (job_control_on) print_jobs(stderr, PJ_CHANGED_ONLY);
        SyntaxNode* n = parse_command(shell_option(SHOPT_INTERACTIVE) && top);
        if (n == END_OF_INPUT) {
            arena_rewind(&mark);
            // Only the top loop can refuse end of input. It does so at most 50 times in a row, so
            // a terminal that has gone away cannot keep it spinning: the 51st end returns.
            if (!top || eofs >= 50) return 0;
            if (warn_stopped_jobs()) {
                ++eofs;
                continue;
            }
            if (!shell_option(SHOPT_IGNOREEOF) || !shell_option(SHOPT_INTERACTIVE)) return 0;
            std::fputs("\nUse \"exit\" to leave shell.\n", stderr);
            std::fflush(stderr);
            ++eofs;
            continue;
        }
        if (!shell_option(SHOPT_NOEXEC)) {
            eofs = 0;
            // Integer halving lets the warning state fade over commands: 2 becomes 1, then 0.
            shell->stopped_warning /= 2;
            eval_node(n, 0);
        }
        // The tree n lives in the arena, so it must not be used after this rewind.
        arena_rewind(&mark);
        if (unwind_request) {
            int r = unwind_request & UNWIND_ERREXIT;
            unwind_request = 0;
            return r;
        }
    }
}

// Runs text until it ends or a command asks to unwind. Only the unwind bits in keep_mask stay
// pending and are returned; a mask of 0 drops them all.
int run_string(const char* text, int keep_mask) {
    push_string_source(text);
    int last = 0;
    bool faulted = catch_any_fault([] {
        for (;;) {
            ArenaMark mark;
            arena_mark(&mark);
            SyntaxNode* n = parse_command(0);
            if (n == END_OF_INPUT) {
                arena_rewind(&mark);
                break;
            }
            eval_node(n, 0);
            arena_rewind(&mark);
            if (unwind_request) break;
        }
    });
    pop_input();
    // The fault was caught only so that pop_input could run; it now continues to the next recovery
    // point outwards.
    if (faulted) raise_fault(shell->fault_kind);
    last = unwind_request;
    unwind_request = last & keep_mask;
    return unwind_request;
}

void source_file(const char* path) {
    push_file(path, IN_PUSH);
    read_eval_loop(0);
    pop_input();
}

namespace {
// A profile that cannot be opened is skipped silently. An errexit request inside one ends the
// whole shell, not just the profile.
void source_profile(const char* path) {
    if (push_file(path, IN_PUSH | IN_MAY_FAIL) < 0) return;
    const char* saved_name = current_command_name;
    current_command_name = path;
    int r = read_eval_loop(0);
    pop_input();
    current_command_name = saved_name;
    if (r & UNWIND_ERREXIT) run_exit_trap_and_exit();
}

void run_exit_trap_and_exit() {
    // Taken before the trap runs, so commands in the trap do not change the exit status unless the
    // trap itself raises FAULT_EXIT.
    int status = last_status;
    bool faulted = catch_any_fault([] {
        char* action = shell->trap_action[0];
        if (action) {
            // Cleared before it runs, so an exit inside the action cannot start the same action
            // again.
            shell->trap_action[0] = nullptr;
            run_string(action, 0);
            shell_free(action);
        }
        std::fflush(stdout);
    });
    if (faulted && shell->fault_kind == FAULT_EXIT) status = last_status;
    std::fflush(stdout);
    std::fflush(stderr);
    switch_job_control(false);
    // _exit skips stdio's own flushing, hence the explicit flushes above. The mask keeps the low
    // byte: 256 becomes 0 and -1 becomes 255.
    _exit(status & 0xff);
}

// Start-up resumes after the stage a fault interrupted.
void run_stages(char** argv0_login, const char* profile_path) {
    (void)argv0_login;
    if (startup_stage < 1 && shell->login_shell) {
        // Each stage is recorded before it runs. If /etc/profile faults, the next call finds 1
        // here and goes on with the user's profile instead of reading /etc/profile again.
        startup_stage = 1;
        source_profile("/etc/profile");
    }
    if (startup_stage < 2 && shell->login_shell) {
        startup_stage = 2;
        if (profile_path) source_profile(profile_path);
    }
    if (startup_stage < 3) {
        startup_stage = 3;
        const char* env = var_lookup("ENV");
        if (shell_option(SHOPT_INTERACTIVE) && env && *env) source_profile(env);
    }
    if (startup_stage < 4) {
        startup_stage = 4;
        if (shell->command_string) {
            // Without the stdin option, a command string is the only input, so the base source is
            // detached from its descriptor.
            if (!shell_option(SHOPT_STDIN)) base_input.fd = -1;
            run_string(shell->command_string, 0);
        }
        if (shell_option(SHOPT_STDIN) || !shell->command_string) read_eval_loop(1);
    } else {
        read_eval_loop(1);
    }
}
}  // namespace

void finish_shell [[noreturn]] () { run_exit_trap_and_exit(); }

int ash_main(int argc, char** argv) {
    (void)argc;
    // Must come first: the allocators and the fault code all go through the shell and arena
    // pointers set here.
    memory_init();
    vars_init();
    shell->shell_name = argv[0];
    startup_stage = 0;
    // The outermost recovery point is set by hand: it is never removed, and
    // a fault that reaches it starts the command loop again from here.
    RecoveryPoint top;
    // The profile path is built before the recovery point can be entered.
    static char* profile_path;
    // Zero on the direct call, nonzero when raise_fault jumps here. The signal mask is not saved,
    // which is why handle_interrupt resets it before raising.
    if (sigsetjmp(top.target.env, 0) != 0) {
        // A fault nothing else absorbed.
        int kind = shell->fault_kind;
        unwind_request = 0;
        loop_depth = 0;
        // Drops the unread rest of the current input, so that what followed the failed command is
        // not run.
        input->line_left = 0;
        input->buf_left = 0;
        pop_all_input();
        token_pushed_back = 0;
        kw_mode = 0;
        forget_redirs(false);
        if (kind == FAULT_ERROR) last_status = 2;
        // Only an interactive shell that has reached its start-up stages and is not a subshell
        // goes on after a fault.
        if (kind == FAULT_EXIT || startup_stage == 0 || !shell_option(SHOPT_INTERACTIVE) || shell->subshell_depth)
            run_exit_trap_and_exit();
        if (kind == FAULT_INTERRUPT) {
            std::fputc('\n', stderr);
            std::fflush(stderr);
        }
        // The remaining marks may sit in stack frames the jump has abandoned, and grow_string
        // would write through them. The chain is emptied before the rewind, and top_mark is then
        // linked again.
        arena->mark_chain = nullptr;
        arena_rewind(&top_mark);
        arena_mark(&top_mark);
        shell->fault_target = &top.target;
        // Comes after fault_target is set, because a waiting interrupt is raised from inside this
        // call and needs a valid place to land.
        reset_interrupt_hold();
        run_stages(nullptr, profile_path);
        run_exit_trap_and_exit();
    }
    shell->fault_target = &top.target;
    eval_init();
    shell->shell_pid = getpid();
    // An ignored SIGCHLD is inherited across exec and would make the system discard the exit
    // status of children.
    signal(SIGCHLD, SIG_DFL);
    extern char** environ;
    vars_import_environ(environ);
    {
        char ppid[16];
        snprintf(ppid, sizeof ppid, "%u", (unsigned)getppid());
        var_set("PPID", ppid, 0);
    }
    const char* pwd = var_lookup("PWD");
    struct stat a, b;
    // The inherited PWD is kept only if it is absolute and names the same device and inode as the
    // current directory. This preserves a path that goes through symbolic links.
    if (pwd && pwd[0] == '/' && stat(pwd, &a) == 0 && stat(".", &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
        shell->logical_cwd = shell_strdup(pwd);
    } else {
        char* cwd = getcwd(nullptr, 0);
        if (cwd) {
            shell->logical_cwd = shell_strdup(cwd);
            free(cwd);
        }
    }
    if (*shell->logical_cwd) var_set("PWD", shell->logical_cwd, VAR_EXPORTED);
    // Bring the PATH hook's view of %builtin in line with the imported PATH.
    eval_init();
    arena_mark(&top_mark);
    // 2 means "not chosen yet", which lets the code below tell an option switched off on the
    // command line from one never mentioned.
    std::memset(shell->option_flags, 2, sizeof shell->option_flags);
    arg_cursor = argv + 1;
    if (argv[0][0] == '-') shell->login_shell = 1;
    if (parse_option_words(true)) raise_fault(FAULT_ERROR);
    if (!*arg_cursor) {
        if (command_string_given) raise_error_message("%s requires an argument", "-c");
        shell->option_flags[SHOPT_STDIN] = 1;
    }
    if (shell->option_flags[SHOPT_INTERACTIVE] == 2 && shell_option(SHOPT_STDIN) && is_terminal(0) && is_terminal(1))
        shell->option_flags[SHOPT_INTERACTIVE] = 1;
    // Monitor mode follows interactive mode unless it was given explicitly. If both are still 2,
    // the loop below turns both off.
    if (shell->option_flags[SHOPT_MONITOR] == 2) shell->option_flags[SHOPT_MONITOR] = shell->option_flags[SHOPT_INTERACTIVE];
    for (unsigned char& f : shell->option_flags)
        if (f == 2) f = 0;
    if (command_string_given) {
        shell->command_string = *arg_cursor++;
        // The word after the command string becomes the shell's name: with -c 'cmd' foo a b, the
        // name is foo and the parameters are a and b.
        if (*arg_cursor) {
            shell->shell_name = *arg_cursor;
            current_command_name = *arg_cursor;
            ++arg_cursor;
        }
    } else if (!shell_option(SHOPT_STDIN)) {
        push_file(*arg_cursor, 0);
        shell->shell_name = *arg_cursor;
        current_command_name = *arg_cursor;
        ++arg_cursor;
    }
    {
        PositionalParams* p = &vars->params;
        int n = 0;
        while (arg_cursor[n]) ++n;
        p->count = n;
        // Points straight into argv, so owned is 0.
        p->list = arg_cursor;
        p->owned = 0;
        p->getopts_index = 1;
        p->getopts_offset = -1;
    }
    apply_option_changes();
    if (shell->login_shell) {
        // The profile of the user, not of whatever directory the shell
        // was started in.
        const char* home = var_lookup("HOME");
        if (home && *home) {
            size_t n = std::strlen(home) + sizeof "/.profile";
            // The pointer is static because a local changed after sigsetjmp has no reliable value
            // after the jump, and the recovery branch needs it. sizeof counts the terminator: for
            // /root, 5 + 10 = 15 bytes.
            profile_path = (char*)shell_malloc(n);
            snprintf(profile_path, n, "%s/.profile", home);
        }
    }
    run_stages(nullptr, profile_path);
    run_exit_trap_and_exit();
}
