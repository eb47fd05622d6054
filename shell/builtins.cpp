// shell/builtins.cpp: the builtin table, options and `set`, and the
// control, variable, trap and job builtins.
#include "shell/builtins.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/signames.h"
// eval and the dot command run their text through the command loop.
#include "shell/shell.h"
#include "text/scripting.h"

#ifndef KX_BANNER
// Holds the builtin lookup, the option parsers and the handlers for control flow, variables, traps
// and jobs. run_builtin enters a handler with arg_cursor on the first operand; handlers with
// options call next_builtin_option until it returns 0, which leaves arg_cursor on what remains.
// break_cmd and return_cmd do not jump: they set unwind_request and return, and the tree walker
// leaves its loops and functions when it sees the request. exit_cmd and errors raise a fault
// instead, which goes to the nearest recovery point.
#define KX_BANNER "Kestrix"
#endif

namespace {
// The first character of an entry is not part of the command's name, so lookups and help use name
// + 1. Entries must be sorted by that remainder in strcmp order, because builtin_search halves the
// table.
const BuiltinEntry builtin_table[] = {
#define BUILTIN(name, handler) {name, handler},
#include "shell/builtin_list.h"
#undef BUILTIN
};
constexpr int BUILTIN_COUNT = sizeof builtin_table / sizeof builtin_table[0];

// The interactive flag last applied, plus one. The initial 0 thus matches no state, and the first
// apply_option_changes always sets the signals.
int is_interactive_level;
bool banner_shown;

int option_index_by_letter(int c) {
    for (int i = 0; i < SHELL_OPTION_COUNT; ++i)
        if (option_table[i][0] && option_table[i][0] == c) return i;
    return -1;
}

int option_index_by_name(const char* name) {
    for (int i = 0; i < SHELL_OPTION_COUNT; ++i)
        if (std::strcmp(option_table[i] + 1, name) == 0) return i;
    return -1;
}

// Orders by name, taking '=' as the end of the text. Plain strcmp would put A1=x before A=x,
// because '1' sorts below '='; here A comes first.
int compare_var_texts(const void* a, const void* b) {
    const unsigned char* x = *(const unsigned char* const*)a;
    const unsigned char* y = *(const unsigned char* const*)b;
    for (;; ++x, ++y) {
        int cx = *x == '=' ? 0 : *x, cy = *y == '=' ? 0 : *y;
        if (cx != cy || !cx) return cx - cy;
    }
}

// The optional number operand of break, continue, return, shift and exit.
bool number_operand(int* value) {
    // Without an operand *value is left alone, so the caller's preset serves as the default.
    if (!arg_cursor || !*arg_cursor) return false;
    *value = parse_shell_number(*arg_cursor);
    return true;
}
}  // namespace

// Indexed by the SHOPT_ constants, so the order must match them. "eerrexit" is letter e with the
// name errexit; "\0vi" has a name but no letter.
const char* const option_table[SHELL_OPTION_COUNT] = {
    "eerrexit", "fnoglob",  "Iignoreeof", "iinteractive", "mmonitor", "nnoexec",  "sstdin",
    "xxtrace",  "vverbose", "Cnoclobber", "aallexport",   "bnotify",  "unounset", "\0vi",
};
int command_string_given;

const BuiltinEntry* builtin_search(const char* name) {
    int lo = 0, hi = BUILTIN_COUNT - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = std::strcmp(name, builtin_table[mid].name + 1);
        if (c == 0) return &builtin_table[mid];
        if (c < 0) hi = mid - 1;
        else lo = mid + 1;
    }
    return nullptr;
}

// Returns the next option letter, or 0 at the end of the options. Letters may share a word: for
// -lp the first call takes the word, returns l and leaves option_cursor on p; the second returns p
// without moving arg_cursor. option_cursor must be null at the start, which run_builtin sees to.
int next_builtin_option(const char* spec) {
    if (!option_cursor || !*option_cursor) {
        char* a = *arg_cursor;
        // A lone - is an operand and stays unread, while -- is consumed and ends the options.
        if (!a || a[0] != '-' || !a[1]) return 0;
        ++arg_cursor;
        if (a[1] == '-' && !a[2]) return 0;
        option_cursor = a + 1;
    }
    int c = (unsigned char)*option_cursor++;
    const char* s = c == ':' ? nullptr : std::strchr(spec, c);
    if (!s) raise_error_message("illegal option -%c", c);
    if (s[1] == ':') {
        if (*option_cursor) {
            option_value = option_cursor;
            option_cursor = nullptr;
        } else if (*arg_cursor) {
            option_value = *arg_cursor++;
        } else {
            raise_error_message("no arg for -%c option", c);
        }
    }
    return c;
}

int parse_option_words(bool from_command_line) {
    if (from_command_line) shell->command_string = nullptr;
    while (char* w = *arg_cursor) {
        if (w[0] != '-' && w[0] != '+') break;
        ++arg_cursor;
        unsigned char value = w[0] == '-';
        // A lone `+` is a word of no options, not the end of them.
        if (w[0] == '-' && (!w[1] || (w[1] == '-' && !w[2]))) {
            if (!from_command_line) {
                if (!w[1]) {
                    shell->option_flags[SHOPT_XTRACE] = 0;
                    shell->option_flags[SHOPT_VERBOSE] = 0;
                } else if (!*arg_cursor) {
                    char* none[] = {nullptr};
                    params_replace(none);
                }
            }
            break;
        }
        if (from_command_line && std::strcmp(w, "--login") == 0) {
            shell->login_shell = 1;
            continue;
        }
        for (const char* p = w + 1; *p; ++p) {
            if (*p == 'c' && from_command_line) {
                command_string_given = value;
                continue;
            }
            if (*p == 'l' && from_command_line) {
                shell->login_shell = 1;
                continue;
            }
            if (*p == 'o') {
                const char* name = *arg_cursor;
                if (!name) {
                    for (int i = 0; i < SHELL_OPTION_COUNT; ++i) {
                        bool on = shell_option(i);
                        if (value) std::printf("%-16s%s\n", option_table[i] + 1, on ? "on" : "off");
                        else std::printf("set %co %s\n", on ? '-' : '+', option_table[i] + 1);
                    }
                    continue;
                }
                int i = option_index_by_name(name);
                if (i < 0) {
                    warn_message("illegal option %co %s", w[0], name);
                    return 1;
                }
                ++arg_cursor;
                shell->option_flags[i] = value;
                continue;
            }
            int i = option_index_by_letter((unsigned char)*p);
            if (i < 0) raise_error_message("illegal option %c%c", w[0], *p);
            shell->option_flags[i] = value;
        }
    }
    return 0;
}

void apply_option_changes() {
    int level = shell->option_flags[SHOPT_INTERACTIVE] + 1;
    if (level != is_interactive_level) {
        is_interactive_level = level;
        set_signal_disposition(SIGINT);
        set_signal_disposition(SIGQUIT);
        set_signal_disposition(SIGTERM);
        if (shell_option(SHOPT_INTERACTIVE) && !banner_shown) {
            banner_shown = true;
            std::printf("\n\n%s built-in shell (ash)\nEnter 'help' for a list of built-in commands.\n\n", KX_BANNER);
            std::fflush(stdout);
        }
    }
    switch_job_control(shell_option(SHOPT_MONITOR));
    shell->option_flags[SHOPT_VI] = 0;
}

void print_variables(const char* prefix, unsigned on, unsigned off) {
    ArenaMark mark;
    arena_mark(&mark);
    char** list = var_collect(on, off);
    size_t n = 0;
    while (list[n]) ++n;
    qsort(list, n, sizeof(char*), compare_var_texts);
    for (size_t i = 0; i < n; ++i) {
        const char* t = list[i];
        const char* eq = std::strchr(t, '=');
        // The count includes the '=', so for A=b the part A= is printed as it is and only b is
        // quoted. A text without '=' is printed whole.
        int name_len = eq ? (int)(eq - t + 1) : (int)std::strlen(t);
        std::printf("%s%s%.*s%s\n", prefix, *prefix ? " " : "", name_len, t, eq ? quote_for_reuse(eq + 1) : "");
    }
    arena_rewind(&mark);
}

int true_cmd(int, char**) { return 0; }
int false_cmd(int, char**) { return 1; }

// Serves continue too, told apart by the first letter of argv[0]. Inside two loops break 5 is cut
// down to 2; outside a loop the count becomes 0 and nothing is requested.
int break_cmd(int, char** argv) {
    int n = 1;
    if (number_operand(&n) && n <= 0) raise_error_message("Illegal number: %s", *arg_cursor);
    if (n > loop_depth) n = loop_depth;
    if (n > 0) {
        unwind_levels = n;
        unwind_request = argv[0][0] == 'c' ? UNWIND_CONTINUE : UNWIND_BREAK;
    }
    return 0;
}

int return_cmd(int, char**) {
    int n = last_status;
    number_operand(&n);
    // Outside a function the request ends a sourced file, and dot_cmd clears it there.
    unwind_request = function_depth ? UNWIND_RETURN : UNWIND_SOURCED;
    return n;
}

int exit_cmd(int, char**) {
    if (warn_stopped_jobs()) return 0;
    int n = last_status;
    if (number_operand(&n)) last_status = n;
    raise_fault(FAULT_EXIT);
}

int eval_cmd(int argc, char** argv) {
    if (argc < 2) return last_status;
    const char* text = argv[1];
    // Several operands are joined with single spaces, so eval a 'b c' runs a b c. A single operand
    // is used in place.
    if (argc > 2) {
        char* p = arena_begin_string();
        for (int i = 1; i < argc; ++i) {
            if (i > 1) p = arena_putc(' ', p);
            p = arena_put_str(argv[i], p);
        }
        p = arena_putc('\0', p);
        text = arena_commit(p);
    }
    run_string(text, ~UNWIND_ERREXIT);
    return last_status;
}

int exec_cmd(int argc, char** argv) {
    if (argc < 2) return 0;
    // Both options go off and are applied before the exec, so that the new program does not start
    // with the signal and terminal setup of an interactive shell.
    shell->option_flags[SHOPT_INTERACTIVE] = 0;
    shell->option_flags[SHOPT_MONITOR] = 0;
    apply_option_changes();
    const char* path = var_lookup_for_builtin("PATH");
    exec_program(argv + 1, path ? path : "", 0);
}

int export_cmd(int, char** argv) {
    unsigned flag = argv[0][0] == 'r' ? VAR_FROZEN : VAR_EXPORTED;
    bool list = false;
    while (next_builtin_option("p")) list = true;
    if (list || !*arg_cursor) {
        print_variables(argv[0], flag, 0);
        return 0;
    }
    for (char** a = arg_cursor; *a; ++a) {
        const char* eq = std::strchr(*a, '=');
        if (eq) {
            var_set(*a, eq + 1, flag);
            continue;
        }
        // An existing variable gets the flag and keeps its value. An unknown name goes to var_set
        // without a value, so that the flag is on record before one is assigned.
        ShellVar* v = var_find(*a);
        if (v) {
            hold_interrupts();
            v->flags |= flag;
            release_interrupts();
        } else {
            var_set(*a, nullptr, flag);
        }
    }
    return 0;
}

int local_cmd(int, char**) {
    local_declare(arg_cursor);
    return 0;
}

int set_cmd(int argc, char**) {
    if (argc < 2) {
        print_variables("", 0, VAR_NO_VALUE);
        return 0;
    }
    // Held so that an interrupt cannot leave options stored but not applied, or parameters half
    // replaced.
    hold_interrupts();
    int rc = parse_option_words(false);
    if (rc == 0) {
        apply_option_changes();
        if (*arg_cursor) params_replace(arg_cursor);
    }
    release_interrupts();
    return rc;
}

// With parameters a b c, shift 2 moves 3 - 2 + 1 = 2 pointers down: c and the closing null.
int shift_cmd(int, char**) {
    int n = 1;
    number_operand(&n);
    PositionalParams* p = &vars->params;
    if (n > p->count) return 0;
    hold_interrupts();
    // Strings are freed only when the list is owned; in a function the list is the caller's argv.
    if (p->owned)
        for (int i = 0; i < n; ++i) shell_free(p->list[i]);
    // Shifting moves the strings down; an array the function owns stays
    // the same allocation.
    std::memmove(p->list, p->list + n, (p->count - n + 1) * sizeof(char*));
    p->count -= n;
    p->getopts_index = 1;
    p->getopts_offset = -1;
    release_interrupts();
    return 0;
}

int unset_cmd(int, char**) {
    int mode = 0;
    while (int c = next_builtin_option("vf")) mode = c;
    int status = 0;
    for (char** a = arg_cursor; *a; ++a) {
        if (mode == 'f') {
            CachedCommand* c = cache_lookup(*a, false);
            if (c && c->kind == REF_FUNCTION) cache_delete(*a);
            continue;
        }
        int r = var_unset(*a);
        if (r == 1) status = 1;
        // A result of 2 from var_unset lets a plain unset try the name as a function; -v rules
        // that out.
        if (r == 2 && mode != 'v') {
            CachedCommand* c = cache_lookup(*a, false);
            if (c && c->kind == REF_FUNCTION) cache_delete(*a);
        }
    }
    return status;
}

int help_cmd(int, char**) {
    std::printf("Built-in commands:\n------------------\n");
    int col = 0;
    for (int i = 0; i < BUILTIN_COUNT; ++i) {
        const char* name = builtin_table[i].name + 1;
        col += std::printf("%c%s", col == 0 ? '\t' : ' ', name);
        if (col > 60) {
            std::printf("\n");
            col = 0;
        }
    }
    std::printf("\n\n");
    return 0;
}

int dot_cmd(int, char**) {
    var_set_list(prefix_assignments, 0);
    const char* file = *arg_cursor;
    if (!file) return 0;
    const char* found = file;
    if (!std::strchr(file, '/')) {
        struct stat st;
        found = nullptr;
        if (stat(file, &st) == 0 && S_ISREG(st.st_mode)) found = file;
        const char* path = var_lookup("PATH");
        const char* cursor = path ? path : "";
        while (!found) {
            char* cand = path_next(&cursor, file);
            if (!cand) break;
            if (!path_element_tag && stat(cand, &st) == 0 && S_ISREG(st.st_mode)) found = cand;
        }
        if (!found) raise_error_message("%s: not found", file);
    }
    check_call_room("dot files nested too deeply");
    push_file(found, IN_PUSH);
    call_nesting++;
    PositionalParams saved = vars->params;
    bool new_params = arg_cursor[1] != nullptr;
    if (new_params) {
        vars->params.owned = 0;
        params_replace(arg_cursor + 1);
    }
    const char* saved_name = current_command_name;
    current_command_name = found;
    int saved_line = token_line;
    bool faulted = catch_any_fault([] {
        last_status = 0;
        read_eval_loop(0);
    });
    pop_input();
    call_nesting--;
    if (new_params) {
        params_free(&vars->params);
        vars->params = saved;
    }
    current_command_name = saved_name;
    token_line = saved_line;
    if (unwind_request & UNWIND_SOURCED) unwind_request &= ~UNWIND_SOURCED;
    if (faulted) raise_fault(shell->fault_kind);
    return last_status;
}

int kill_cmd(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "-l") != 0) {
        for (int i = 1; i < argc; ++i) {
            // A %job operand is rewritten in place as a negative number, which stands for a
            // process group: a job whose first process is 1234 becomes " -1234". Other operands
            // pass through unchanged.
            if (argv[i][0] != '%') continue;
            Job* job = find_job(argv[i], false);
            char* t = (char*)arena_take(24);
            snprintf(t, 24, " -%u", (unsigned)job->procs[0].pid);
            argv[i] = t;
        }
    }
    return kill_main(argc, argv);
}

int trap_cmd(int, char**) {
    while (next_builtin_option("")) {
    }
    char** a = arg_cursor;
    if (!*a) {
        for (int i = 0; i < SHELL_NSIG; ++i) {
            const char* act = shell->trap_view[i];
            if (!act) continue;
            std::printf("trap -- %s %s\n", quote_for_reuse(act), signal_name(i));
        }
        return 0;
    }
    const char* action = nullptr;
    // A single word is a signal whose trap is reset. With more words the first is the action: -
    // resets, while an empty string is stored as an action of its own.
    if (a[1]) {
        action = std::strcmp(a[0], "-") == 0 ? nullptr : a[0];
        ++a;
    }
    for (; *a; ++a) {
        int sig = signal_number(*a);
        if (sig < 0 || sig >= SHELL_NSIG) raise_error_message("%s: bad trap", *a);
        hold_interrupts();
        char* copy = action ? shell_strdup(action) : nullptr;
        if (shell->trap_action[sig]) shell_free(shell->trap_action[sig]);
        shell->trap_action[sig] = copy;
        // Number 0 is the exit trap, which has no signal behind it.
        if (sig) set_signal_disposition(sig);
        release_interrupts();
    }
    return 0;
}

// Waits for a child as wait_one does, but a trapped signal that comes at
// any moment ends the wait: the check of the signal and the sleep are one
// step (sigsuspend), so no signal can slip in between them and leave the
// shell asleep. SIGCHLD gets a handler that does nothing, so that it wakes
// the sleep; SA_RESTART keeps it from cutting other calls short.
static void on_child(int) {}

static pid_t wait_child_or_signal() {
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_child;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    struct sigaction old_child;
    sigaction(SIGCHLD, &sa, &old_child);
    pid_t pid;
    for (;;) {
        // On 0 the loop looks for a waiting signal before it sleeps; sigsuspend lets signals in
        // only while asleep.
        pid = wait_one(true, nullptr);
        if (pid != 0) break;
        if (shell->signal_waiting) {
            errno = EINTR;
            pid = -1;
            break;
        }
        sigsuspend(&old);
    }
    // The handler goes back before the mask, so that a SIGCHLD still pending meets the old
    // disposition.
    sigaction(SIGCHLD, &old_child, nullptr);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return pid;
}

int fg_bg_cmd(int, char** argv) {
    while (next_builtin_option("")) {
    }
    bool fg = argv[0][0] == 'f';
    int status = 0;
    do {
        Job* job = find_job(*arg_cursor, true);
        if (!fg) {
            update_job_order(job, ORDER_AFTER_STOPPED);
            std::printf("[%d] ", (int)(job - job_records) + 1);
        } else {
            update_job_order(job, ORDER_FRONT);
        }
        std::fputs(job->procs[0].command, stdout);
        for (int k = 1; k < job->proc_count; ++k) std::printf(" | %s", job->procs[k].command);
        std::putchar('\n');
        std::fflush(stdout);
        jobctl_resume(job, fg);
        status = fg ? await_job(job) : 0;
    } while (*arg_cursor && *++arg_cursor);
    return status;
}

int wait_cmd(int, char**) {
    while (next_builtin_option("")) {
    }
    // A signal already waiting ends the command at once. run_simple_command makes the status from
    // it, and eval_node then runs the trap.
    if (shell->signal_waiting) raise_fault(FAULT_SIGNAL);
    if (!*arg_cursor) {
        for (;;) {
            bool running = false;
            for (int i = 0; i < job_slots; ++i) {
                Job* j = &job_records[i];
                if (!j->in_use) continue;
                if (j->state == JS_ACTIVE) running = true;
                else j->collected = 1;
            }
            if (!running) break;
            pid_t pid = wait_child_or_signal();
            if (pid <= 0) {
                if (shell->signal_waiting) raise_fault(FAULT_SIGNAL);
                if (errno == ECHILD) break;
            }
        }
        return 0;
    }
    // 127 answers for a pid that belongs to no job. With several operands the last one decides.
    int status = 127;
    for (char** a = arg_cursor; *a; ++a) {
        Job* job = nullptr;
        if (**a == '%') {
            job = find_job(*a, false);
        } else {
            int pid = parse_shell_number(*a);
            for (int i = 0; i < job_slots && !job; ++i) {
                Job* j = &job_records[i];
                // A job is known by the pid of its last process: for a | b, that of b.
                if (j->in_use && j->proc_count && j->procs[j->proc_count - 1].pid == pid) job = j;
            }
            if (!job) {
                status = 127;
                continue;
            }
        }
        while (job->state == JS_ACTIVE) {
            pid_t pid = wait_child_or_signal();
            if (pid <= 0) {
                if (shell->signal_waiting) raise_fault(FAULT_SIGNAL);
                if (errno == ECHILD) break;
            }
        }
        job->collected = 1;
        status = job_status(job);
    }
    return status;
}

int jobs_cmd(int, char**) {
    int mode = 0;
    while (int c = next_builtin_option("lp")) mode |= c == 'l' ? PJ_EACH_PROCESS : PJ_PGID_ONLY;
    if (!*arg_cursor) {
        print_jobs(stdout, mode);
        return 0;
    }
    for (char** a = arg_cursor; *a; ++a) print_job(stdout, find_job(*a, false), mode);
    return 0;
}
