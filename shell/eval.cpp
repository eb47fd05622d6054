// shell/eval.cpp: the tree walker, functions, the command cache and
// program execution.
#include "shell/eval.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fnmatch.h>

#include "core/io.h"
// Command lookup searches the builtin table.
#include "shell/builtins.h"
// Traps run as commands, and a PATH element marked %func is a file of
// function definitions read in this shell: both go through the command loop.
#include "shell/shell.h"

// Walks parsed command trees and runs them: eval_node dispatches by kind, simple commands are
// expanded, looked up through the command cache or PATH, then run as a function, a builtin or a
// program in a child. Results travel in last_status. Control leaves a command in two ways: faults,
// caught where state has to be put back, and unwind_request, which break, continue, return and
// errexit set and which every loop and list here tests after each step. eval_init has to run
// before any command, as it fills the entries and the PATH index that lookup compares with.
int unwind_request;
// How many enclosing loops a pending break or continue still has to pass; loop_skip counts it
// down, one for each loop.
int unwind_levels;
int loop_depth;
int function_depth;
// Raised for every function call and checked by check_call_room, so that deep recursion ends in an
// error message and not in a stack overflow.
int call_nesting;
char** arg_cursor;
char* option_value;
char* option_cursor;
// Position of the %builtin element in the current PATH, counted from 0, or -1 when there is none.
// Cached builtins depend on it, so it changes only after cache_clear_from has used the old value.
int builtin_path_index = -1;
// Set by each path_next call to the text after the % of the element just returned, or null. It
// points into the path string itself, so it has to be read before the next call and while that
// string lives.
const char* path_element_tag;

namespace {
constexpr int CACHE_CHAINS = 31;

// Room kept free below the deepest call for the work a command does
// without nesting (name lookups, globbing, the line editor).
constexpr size_t STACK_RESERVE = 128 * 1024;
// The stack's upper end as the shell found it, and how far below it calls
// may still start; 0 when the stack is unlimited.
uintptr_t stack_top;
size_t stack_room;

// Measures the room for nested calls once at startup. With a limit of 8 MiB, calls may start up to
// 8388608 - 131072 = 8257536 bytes below the top.
void note_stack() {
    struct rlimit rl;
    stack_room = 0;
    // Leaving stack_room at 0 turns the check off. A limit no larger than the reserve ends here
    // too, as the subtraction below would wrap around.
    if (getrlimit(RLIMIT_STACK, &rl) < 0 || rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur <= STACK_RESERVE) return;
    // The environment strings lie at the top of the stack, above every
    // frame; what they take counts against the limit too.
    uintptr_t top = (uintptr_t)__builtin_frame_address(0);
    for (char** e = environ; e && *e; ++e) {
        uintptr_t end = (uintptr_t)*e + std::strlen(*e) + 1;
        // Only strings that lie above this frame and within the limit's distance count; an
        // environment string stored elsewhere, such as on the heap, would give a false top.
        if (end > top && end - top < rl.rlim_cur) top = end;
    }
    stack_top = top;
    stack_room = rl.rlim_cur - STACK_RESERVE;
}

bool stack_nearly_full() {
    if (!stack_room) return false;
    uintptr_t here = (uintptr_t)__builtin_frame_address(0);
    // The stack grows downwards, so the distance used is the top minus this frame's address.
    return here < stack_top && stack_top - here > stack_room;
}

// PATH is read for every command: straight from its record.
const char* path_value() {
    // The record holds the text as NAME=value, so the value starts after the first '='. Null means
    // PATH is unset, which callers have to handle.
    const ShellVar* v = &vars->builtin_vars[BV_PATH];
    if (v->flags & VAR_NO_VALUE) return nullptr;
    const char* eq = std::strchr(v->text, '=');
    return eq ? eq + 1 : nullptr;
}

// Only export, readonly and local expand their arguments as assignments.
bool may_be_assign_builtin(const char* name) { return *name == 'e' || *name == 'r' || *name == 'l'; }
CachedCommand* cache[CACHE_CHAINS];

// Stands in as the handler for a command without words, such as a lone assignment: its status is
// that of the last command substitution, or 0 as run_simple_command clears it first.
int no_command_cmd(int, char**) { return last_subst_status; }
const BuiltinEntry no_command = {"0", no_command_cmd};
// Kept from eval_init so that a resolved command can be recognised as exec or command by comparing
// pointers, not names.
const BuiltinEntry* exec_entry;
const BuiltinEntry* command_entry;

unsigned cache_hash(const char* name) {
    const unsigned char* p = (const unsigned char*)name;
    // The first character is weighted by 16 and then added again with the rest: for "cd" that is
    // 1584 + 99 + 100 = 1783, and 1783 % 31 gives chain 16.
    unsigned h = (unsigned)*p << 4;
    while (*p) h += *p++;
    return (h & 0x7fff) % CACHE_CHAINS;
}

// Compares only as many characters as the word has, because a tag is not terminated: it runs on
// into the rest of PATH, as in "func:/usr/bin".
bool tag_is(const char* tag, const char* word) {
    size_t n = std::strlen(word);
    return std::strncmp(tag, word, n) == 0;
}

// Returns true when the loop has to be left.
bool loop_skip() {
    if (unwind_request == UNWIND_CONTINUE) {
        // With `continue 2` the inner loop counts down to 1 and is left; the outer one reaches 0,
        // clears the request and goes on with its next round.
        if (--unwind_levels == 0) {
            unwind_request = 0;
            return false;
        }
        return true;
    }
    if (unwind_request == UNWIND_BREAK) {
        // The loop that brings the count to 0 is left as well, but the request ends with it, so
        // commands after that loop run normally.
        if (--unwind_levels == 0) unwind_request = 0;
        return true;
    }
    // A return or errexit request leaves each loop without being cleared, for the function call or
    // the outer levels to deal with.
    return unwind_request != 0;
}

// Expands and applies a list with saving; 1 when that failed with an
// error (the message has been printed). A level is pushed either way, so
// that the caller's undo_redirs always matches.
int redirect_catching(SyntaxNode* list, int flags) {
    if (!list) {
        // A command without redirections still counts as a level. Counting it is cheaper than
        // pushing one, and undo_redirs can be called without asking whether there were any.
        vars->pending_empty_redirs++;
        return 0;
    }
    // Tells after a fault which of the two steps failed. It is volatile because it is changed
    // inside the guarded body and read after control has left it by a fault.
    volatile bool applying = false;
    bool faulted = catch_any_fault([&] {
        expand_redir_targets(list);
        applying = true;
        apply_redirs(list, flags);
    });
    if (!faulted) return 0;
    // When expansion failed, apply_redirs never ran and pushed no level, so the level is counted
    // here for the caller's undo.
    if (!applying) vars->pending_empty_redirs++;
    // Only plain errors become a return value; exit, interrupt and the other kinds go on to the
    // outer handlers.
    if (shell->fault_kind != FAULT_ERROR) raise_fault(shell->fault_kind);
    check_pending_interrupt();
    return 1;
}

void run_simple_command(SyntaxNode* node, int flags);
void run_pipeline(SyntaxNode* node, int flags);
void run_subshell(SyntaxNode* node, int flags);

// Runs while and until loops, which differ only in how the condition's status is read. The result
// is the status of the last body run, or 0 when the body never ran, so it is kept apart from the
// status of the condition.
void run_loop(SyntaxNode* node, int flags) {
    loop_depth++;
    int status = 0;
    for (;;) {
        eval_node(node->loop.cond, EVAL_CONDITION);
        if (unwind_request) {
            if (loop_skip()) break;
            continue;
        }
        bool stop = node->kind == CMD_WHILE ? last_status != 0 : last_status == 0;
        if (stop) break;
        // Only the condition flag is handed down. EVAL_THEN_EXIT would make eval_node raise the
        // exit fault after the first round.
        eval_node(node->loop.body, flags & EVAL_CONDITION);
        status = last_status;
        if (unwind_request && loop_skip()) break;
    }
    loop_depth--;
    last_status = status;
}

// Expands all words before the first round, so that changes the body makes to variables do not
// alter the list. The words live in the arena until the loop ends, which is why the rewind comes
// last.
void run_for(SyntaxNode* node, int flags) {
    ArenaMark mark;
    arena_mark(&mark);
    WordList words;
    word_list_init(&words);
    for (SyntaxNode* w = node->for_node.words; w && !unwind_request; w = w->word.next)
        expand_word(w, &words, XP_SPLIT_AND_GLOB | XP_HOME_DIR | XP_NOTE_REGIONS);
    // Gives an empty list the status 0 and hides the status of substitutions in the words from the
    // body.
    last_status = 0;
    loop_depth++;
    for (WordItem* item = words.first; item && !unwind_request; item = item->next) {
        var_set(node->for_node.var, item->text, 0);
        eval_node(node->for_node.body, flags & EVAL_CONDITION);
        if (unwind_request && loop_skip()) break;
    }
    loop_depth--;
    arena_rewind(&mark);
}

// Tries the items in order and runs only the first that matches. Patterns are expanded one at a
// time, so those after the match are never expanded and their substitutions never run.
void run_case(SyntaxNode* node, int flags) {
    ArenaMark mark;
    arena_mark(&mark);
    // The patterns and the chosen body still see the status of the command
    // before the case (`case $? in`): substitutions in the words leave it.
    int before = last_status;
    char* subject = expand_to_text(node->case_node.subject, XP_HOME_DIR);
    last_status = before;
    for (SyntaxNode* item = node->case_node.items; item && !unwind_request; item = item->case_item.next) {
        for (SyntaxNode* p = item->case_item.patterns; p; p = p->word.next) {
            char* pattern = prepare_pattern(expand_to_text(p, XP_HOME_DIR | XP_AS_PATTERN), false);
            last_status = before;
            if (fnmatch(pattern, subject, 0) == 0) {
                // A matching item without a body gives status 0, as does a case in which nothing
                // matches.
                if (!unwind_request && item->case_item.body) eval_node(item->case_item.body, flags);
                else last_status = 0;
                arena_rewind(&mark);
                return;
            }
        }
    }
    last_status = 0;
    arena_rewind(&mark);
}

void run_redirected(SyntaxNode* node, int flags) {
    ArenaMark mark;
    arena_mark(&mark);
    if (redirect_catching(node->redirected.redirs, RD_REMEMBER)) {
        // The undo is needed even on failure, since redirect_catching leaves a level behind either
        // way.
        undo_redirs(false, false);
        last_status = 1;
        arena_rewind(&mark);
        return;
    }
    // The body runs without EVAL_THEN_EXIT, because the redirections have to be undone after it.
    // The level is taken back on both ways out: by the cleanup when a fault passes through, by the
    // next statement otherwise.
    cleanup_on_fault([&] { eval_node(node->redirected.body, flags & EVAL_CONDITION); },
                     [] { undo_redirs(false, false); });
    undo_redirs(false, false);
    arena_rewind(&mark);
}

bool is_chain_kind(int kind) { return kind == CMD_SEQUENCE || kind == CMD_AND || kind == CMD_OR; }

// The and-or lists of a script or a body, and the commands of an and-or
// list, hang each on the left side of the next: a list of n elements is a
// left spine of n - 1 pairs. The spine is walked with a stack of its own in
// the arena, innermost pair first, so that the length of a list costs
// memory, not stack. Each pair is finished as its own evaluation would
// finish it: the right side runs, then what evaluating the pair leaves to
// do (traps, the interrupt hold), with a signal fault stopping that pair
// only. The outermost pair is finished by the caller.
void run_chain(SyntaxNode* node, int flags) {
    ArenaMark mark;
    arena_mark(&mark);
    size_t depth = 0;
    for (SyntaxNode* n = node; n && is_chain_kind(n->kind); n = n->pair.left) ++depth;
    // Holds the pairs from the outermost at index 0 to the innermost at depth - 1, so running the
    // list in order means walking the array backwards.
    SyntaxNode** spine = (SyntaxNode**)arena_take(depth * sizeof *spine);
    // Pairs below the first and-or pair are tested conditions.
    size_t first_test = depth;
    {
        SyntaxNode* n = node;
        for (size_t i = 0; i < depth; ++i, n = n->pair.left) {
            spine[i] = n;
            if (n->kind != CMD_SEQUENCE && first_test == depth) first_test = i;
        }
    }
    // Gives the flags for the right side of pair i, and with i equal to depth for the leftmost
    // command. For `a && b; c` the spine is the sequence, then the and pair, so first_test is 1: a
    // (index 2) is a tested condition, b (index 1) is not and can trigger errexit, and c (index 0)
    // gets the caller's flags.
    auto flags_at = [&](size_t i) {
        if (i == 0) return flags;
        return (flags & EVAL_CONDITION) || i > first_test ? (int)EVAL_CONDITION : 0;
    };
    int saved_hold = shell->hold_count;
    for (size_t i = depth; i-- > 0;) {
        SyntaxNode* pair = spine[i];
        bool faulted = catch_any_fault([&] {
            if (i == depth - 1) {
                eval_node(pair->pair.left, flags_at(depth));
            } else {
                // The pair below has run: what its evaluation leaves to do.
                if (shell->signal_waiting) run_traps();
                // A fault in the pair below may have left interrupts held; the count goes back to
                // what it was at the start of the list before a pending interrupt is looked at.
                shell->hold_count = saved_hold;
                check_pending_interrupt();
            }
            // For an and pair the right side runs when the status is 0, for an or pair when it is
            // not, and for a sequence regardless. A skipped right side leaves last_status as it
            // was, so in `false && a || b` b still sees the failure.
            bool run_right = pair->kind == CMD_SEQUENCE || (last_status == 0) == (pair->kind == CMD_AND);
            if (!unwind_request && run_right) eval_node(pair->pair.right, flags_at(i));
        });
        if (faulted && shell->fault_kind != FAULT_SIGNAL) raise_fault(shell->fault_kind);
    }
    arena_rewind(&mark);
}

// An elif chain is a CMD_IF in the else-part of another; it is followed in
// a loop, as the outer if has nothing left to do once the inner one runs.
void run_if(SyntaxNode* node, int flags) {
    // Each round tests one condition. An if whose condition fails without an else-part gives
    // status 0, not the status of the condition.
    for (;;) {
        eval_node(node->if_node.cond, EVAL_CONDITION);
        if (unwind_request) return;
        SyntaxNode* next = last_status == 0 ? node->if_node.then_part : node->if_node.else_part;
        if (!next) {
            last_status = 0;
            return;
        }
        // Only an if in the else-part continues the loop; one that is the then-part is evaluated
        // as a normal nested command.
        if (next == node->if_node.then_part || next->kind != CMD_IF) {
            eval_node(next, flags);
            return;
        }
        node = next;
    }
}

// Evaluates by kind; true for the kinds that errexit applies to.
bool eval_kind(SyntaxNode* node, int flags) {
    switch (node->kind) {
    case CMD_SIMPLE: run_simple_command(node, flags); return true;
    case CMD_PIPELINE: run_pipeline(node, flags); return true;
    case CMD_REDIRECTED: run_redirected(node, flags); break;
    case CMD_BACKGROUND: run_subshell(node, flags); break;
    // A failed subshell is a failed step of the script, as a command is.
    case CMD_SUBSHELL: run_subshell(node, flags); return true;
    case CMD_AND:
    case CMD_OR:
    case CMD_SEQUENCE: run_chain(node, flags); break;
    case CMD_IF: run_if(node, flags); break;
    case CMD_WHILE:
    case CMD_UNTIL: run_loop(node, flags); break;
    case CMD_FOR: run_for(node, flags); break;
    case CMD_CASE: run_case(node, flags); break;
    case CMD_FUNCDEF:
        define_function(node->funcdef.name, node->funcdef.body);
        last_status = 0;
        break;
    case CMD_NOT:
        // The body counts as a tested condition, so a failure inside it does not set off errexit,
        // and the inverted status does not either, as this kind returns false.
        eval_node(node->not_node.body, EVAL_CONDITION);
        last_status = last_status == 0;
        break;
    }
    return false;
}

void write_trace(WordItem* assigns, int argc, char** argv) {
    const char* ps4 = var_lookup("PS4");
    char* p = arena_begin_string();
    if (ps4) p = arena_put_str(ps4, p);
    bool first = true;
    for (WordItem* a = assigns; a; a = a->next) {
        if (!first) p = arena_putc(' ', p);
        p = arena_put_str(a->text, p);
        first = false;
    }
    for (int i = 0; i < argc; ++i) {
        if (!first) p = arena_putc(' ', p);
        p = arena_put_str(argv[i], p);
        first = false;
    }
    p = arena_putc('\n', p);
    // Output still buffered for stdout goes out first, so that it appears before the trace line of
    // the next command. The line itself is written straight from the arena's free space and not
    // kept.
    std::fflush(stdout);
    write_all(vars->trace_fd, arena->next_free, arena_string_length(p));
}

// `command [-p] NAME ARG...` runs NAME as found without functions; a
// special builtin reached so loses its special properties, as the class
// of `command` is what counts. Returns how many words come before NAME
// (negated with -p), or 0 when the builtin itself is to run: for -v, -V,
// a bad option or no NAME.
int command_words(int argc, char** argv) {
    bool default_path = false;
    int i = 1;
    for (; i < argc; ++i) {
        const char* w = argv[i];
        if (w[0] != '-' || !w[1]) break;
        if (w[1] == '-' && !w[2]) {
            ++i;
            break;
        }
        for (const char* c = w + 1; *c; ++c) {
            // Any other letter, even beside a p, leaves the whole call to the builtin, which reads
            // its options itself.
            if (*c != 'p') return 0;
            default_path = true;
        }
    }
    if (i >= argc) return 0;
    return default_path ? -i : i;
}

// Runs one command in a fixed order: words, redirections, prefix assignments, trace, lookup,
// execution. All text is taken from the arena and given back at the end, where the redirections
// are undone too.
void run_simple_command(SyntaxNode* node, int flags) {
    ArenaMark mark;
    arena_mark(&mark);
    // Substitutions in the words, redirections or assignments may set this; clearing it makes a
    // plain `x=1` succeed.
    last_subst_status = 0;
    SyntaxNode* args = node->simple.args;
    WordList argl;
    word_list_init(&argl);
    expand_arguments(args, &argl);
    int argc = 0;
    for (WordItem* w = argl.first; w; w = w->next) ++argc;
    char** argv = (char**)arena_take((argc + 1) * sizeof(char*));
    {
        int i = 0;
        for (WordItem* w = argl.first; w; w = w->next) argv[i++] = w->text;
        argv[i] = nullptr;
    }
    // The last word is noted before `command` prefixes are stripped, and stored in _ only after
    // the command has run, so the command still sees the previous value.
    const char* remember = nullptr;
    if (shell_option(SHOPT_INTERACTIVE) && function_depth == 0 && argc >= 1) remember = argv[argc - 1];

    vars->trace_fd = 2;
    // The result is not acted on yet: whether a failed redirection ends only this command or
    // raises an error depends on the builtin class, known after lookup.
    int redir_failed = redirect_catching(node->simple.redirs, RD_REMEMBER | RD_TRACE_STDERR);

    WordList assigns;
    word_list_init(&assigns);
    for (SyntaxNode* a = node->simple.assigns; a; a = a->word.next)
        expand_word(a, &assigns, XP_HOME_AFTER_COLON, assigns.first);
    // A PATH= among the prefix assignments governs the lookup of this very command, and the last
    // one wins, though the variable itself has not been changed yet.
    const char* path = path_value();
    for (WordItem* a = assigns.first; a; a = a->next)
        if (const char* v = prefix_of(a->text, "PATH=")) path = v;
    if (!path) path = "";

    if (shell_option(SHOPT_XTRACE)) write_trace(assigns.first, argc, argv);

    CommandRef ref;
    ref.kind = REF_BUILTIN;
    ref.target.builtin = &no_command;
    bool special = false, is_exec = false, via_command = false;
    if (argc) {
        resolve_command(argv[0], &ref, RESOLVE_WARN, path);
        // Repeats for nested forms such as `command command ls`; each round drops the words before
        // the name and looks the name up again without functions.
        while (ref.kind == REF_BUILTIN && ref.target.builtin == command_entry) {
            int skip = command_words(argc, argv);
            if (!skip) break;
            if (skip < 0) {
                skip = -skip;
                path = DEFAULT_COMMAND_PATH;
            }
            argc -= skip;
            argv += skip;
            via_command = true;
            resolve_command(argv[0], &ref, RESOLVE_WARN | RESOLVE_NO_FUNCTIONS, path);
        }
        // The lookup has already printed its message. Status 127 is the usual one for a command
        // that was not found.
        if (ref.kind == REF_NONE) {
            std::fflush(stderr);
            last_status = 127;
            goto done;
        }
        if (ref.kind == REF_BUILTIN) {
            special = !via_command && (builtin_class(ref.target.builtin) & BC_SPECIAL);
            is_exec = ref.target.builtin == exec_entry;
        }
    }
    if (redir_failed) {
        // A failed redirection on a special builtin raises an error; for any other command it only
        // gives status 1.
        if (special) raise_fault(FAULT_ERROR);
        last_status = 1;
        goto done;
    }
    switch (ref.kind) {
    case REF_FUNCTION:
        var_set_list(assigns.first, 0);
        if (current_job || untracked_children) reap_finished();
        call_function(ref.target.func, argc, argv, flags);
        break;
    case REF_PROGRAM:
        // With EVAL_THEN_EXIT the process has nothing left to do, so the program can replace it
        // without a fork, unless an exit trap is set and still has to run here.
        if (!(flags & EVAL_THEN_EXIT) || shell->trap_action[0]) {
            hold_interrupts();
            Job* job = new_job(1);
            // A nonzero result is the parent, which waits and leaves the switch; the child goes on
            // to the exec below.
            if (fork_for_job(job, node, SPAWN_FOREGROUND) != 0) {
                last_status = await_job(job);
                release_interrupts();
                break;
            }
            release_interrupts();
        }
        var_set_list(assigns.first, VAR_EXPORTED | VAR_SCRATCH_TEXT);
        // Ends by raising a fault when nothing could be executed, so control does not run on into
        // the default case.
        exec_program(argv, path, ref.target.index);
    default: {
        const BuiltinEntry* b = ref.target.builtin;
        // The flags decide what becomes of prefix assignments. A special builtin, or no command at
        // all, gets 0 and a plain assignment; exec with a program to run exports them; an ordinary
        // builtin gets VAR_PROBE_ONLY and finds the words through prefix_assignments.
        unsigned vflags = 0;
        if (is_exec) vflags = argc > 1 ? (unsigned)VAR_EXPORTED : 0u;
        else if (!special && argc) vflags = VAR_PROBE_ONLY;
        var_set_list(assigns.first, vflags);
        prefix_assignments = assigns.first;
        if (current_job || untracked_children) reap_finished();
        // Faults come back as a return value here and not as a jump, so prefix_assignments is
        // cleared whatever the builtin did.
        int faulted = run_builtin(b, argc, argv);
        prefix_assignments = nullptr;
        if (faulted) {
            // Maps the fault to a status: 130 for an interrupt, 128 plus the number for a signal
            // (143 for 15), 2 for an error. FAULT_EXEC keeps the status that exec_program set.
            int kind = shell->fault_kind;
            if (kind == FAULT_EXIT) raise_fault(kind);
            if (kind == FAULT_INTERRUPT) last_status = 130;
            else if (kind == FAULT_SIGNAL) last_status = 128 + shell->signal_waiting;
            else if (kind != FAULT_EXEC) last_status = 2;
            // An error in an ordinary builtin ends here with its status; one in a special builtin,
            // and an interrupt in either, goes on to the outer handlers.
            if (kind == FAULT_INTERRUPT || special) raise_fault(kind);
            check_pending_interrupt();
        }
    }
    }
done:
    // The flag sets exec apart from all other commands, since redirections given to exec stay in
    // force in the shell.
    undo_redirs(is_exec, is_exec);
    if (remember) var_set("_", remember, 0);
    arena_rewind(&mark);
}

// Starts one child per command, left to right, each joined to the next by a pipe. Interrupts are
// held until every child belongs to the job, so that none is lost halfway.
void run_pipeline(SyntaxNode* node, int flags) {
    int count = 0;
    for (NodeListItem* it = node->pipeline.commands; it; it = it->next) ++count;
    int mode = node->pipeline.background ? SPAWN_BACKGROUND : SPAWN_FOREGROUND;
    hold_interrupts();
    Job* job = new_job(count);
    int prev = -1;
    for (NodeListItem* it = node->pipeline.commands; it; it = it->next) {
        int p[2] = {-1, -1};
        if (it->next && pipe(p) < 0) {
            if (prev >= 0) close(prev);
            raise_error_message("pipe call failed");
        }
        if (fork_for_job(job, it->node, mode) == 0) {
            release_interrupts();
            // The read end of the new pipe belongs to the next command; this child only writes to
            // it.
            if (p[0] >= 0) close(p[0]);
            // For the first command prev is -1 and stdin stays as it is. When the pipe already
            // landed on descriptor 0 there is nothing to move, and closing it would lose the
            // input.
            if (prev > 0) {
                dup2(prev, 0);
                close(prev);
            }
            if (p[1] > 1) {
                dup2(p[1], 1);
                close(p[1]);
            }
            // Does not return: with EVAL_THEN_EXIT eval_node raises the exit fault, so the child
            // never goes on with the parent's loop.
            eval_node(it->node, flags | EVAL_THEN_EXIT);
        }
        // The parent drops its copies as it goes. A write end left open here would keep the
        // reading command from ever seeing end of file.
        if (prev >= 0) close(prev);
        if (p[1] >= 0) close(p[1]);
        prev = p[0];
    }
    if (mode == SPAWN_FOREGROUND) last_status = await_job(job);
    release_interrupts();
}

// Serves both ( ) and &. The redirection targets are expanded before the fork, the files are
// opened after it, and the body then runs with EVAL_THEN_EXIT, so this process ends with it.
void run_subshell(SyntaxNode* node, int flags) {
    bool bg = node->kind == CMD_BACKGROUND;
    SyntaxNode* redirs = node->redirected.redirs;
    expand_redir_targets(redirs);
    // A foreground subshell that is the last thing this process does needs no child of its own,
    // unless an exit trap is waiting to run.
    bool fork_needed = bg || !(flags & EVAL_THEN_EXIT) || shell->trap_action[0];
    hold_interrupts();
    if (fork_needed) {
        Job* job = new_job(1);
        if (fork_for_job(job, node, bg ? SPAWN_BACKGROUND : SPAWN_FOREGROUND) != 0) {
            last_status = bg ? 0 : await_job(job);
            release_interrupts();
            return;
        }
    }
    release_interrupts();
    flags |= EVAL_THEN_EXIT;
    // A background command is not tested by anyone, so errexit applies inside it again.
    if (bg) flags &= ~EVAL_CONDITION;
    // No RD_REMEMBER here: the process ends with the body, so there is nothing to restore.
    apply_redirs(redirs, 0);
    eval_node(node->redirected.body, flags);
}

// Returns only on failure, with the reason in errno for exec_program to read.
void try_exec(const char* file, char** argv, char** env) {
    execve(file, argv, env);
    if (errno != ENOEXEC) return;
    // A file without a known format is a script for the shell.
    int n = 0;
    while (argv[n]) ++n;
    // The script's path replaces argv[0] and /bin/sh goes in front: for n words that is n + 1
    // entries and the closing null, which the loop copies as argv[n].
    char** args = (char**)arena_take((n + 2) * sizeof(char*));
    args[0] = (char*)"/bin/sh";
    args[1] = (char*)file;
    for (int i = 1; i <= n; ++i) args[i + 1] = argv[i];
    execve("/bin/sh", args, env);
}

// A substitution whose command is `echo` with words that only read
// variables runs in this process: nothing it does outlives it, and its
// output, no longer than its words, fits the pipe before anyone reads.
// Anything else, or a value that splitting or globbing would change,
// goes to a child as usual.
constexpr size_t INLINE_ECHO_BYTES = 4096;  // what any pipe holds
constexpr int INLINE_ECHO_WORDS = 64;
const BuiltinEntry* echo_entry;
// Carries the status of an inline substitution from subst_start to subst_finish. There is a single
// slot, so each start has to be finished before the next inline one.
int inline_subst_status;

bool is_name_char(unsigned char c, bool first) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (!first && c >= '0' && c <= '9');
}

// Appends the text of one word at *end (below limit); false when the
// word needs the full expansion.
bool inline_word(const char* w, char** end, const char* limit, const char* ifs) {
    char* q = *end;
    bool quoted = false;
    for (const unsigned char* p = (const unsigned char*)w; *p; ++p) {
        const char* add = (const char*)p;
        size_t n = 1;
        if (*p == MARK_DQ_EDGE) {
            quoted = !quoted;
            continue;
        } else if (*p == MARK_LITERAL) {
            // The mark makes the next character literal: it is copied as it is and skips the
            // pattern check below.
            if (!*++p) return false;
            add = (const char*)p;
        } else if (*p == MARK_PARAM) {
            // After the mark come a byte with the operator and quoting bits, the name and a
            // closing '='. Only a plain reference to a named variable is handled; operators such
            // as defaults, and $1 or $?, go to the full expansion.
            int kind = *++p;
            if ((kind & VAROP_KIND_MASK) != VAROP_PLAIN || !is_name_char(p[1], true)) return false;
            const char* name = (const char*)++p;
            while (*p != '=') {
                if (!is_name_char(*p, false)) return false;
                ++p;
            }
            char saved[64];
            size_t len = (size_t)((const char*)p - name);
            // The name has to fit the buffer with its NUL, so one of 64 characters or more goes to
            // a child.
            if (len >= sizeof saved) return false;
            std::memcpy(saved, name, len);
            saved[len] = '\0';
            add = var_lookup(saved);
            if (!add) add = "";
            n = std::strlen(add);
            // Outside quotes an empty value would remove the word, a character from IFS could
            // split it and a pattern character could match files, so these three cases are
            // refused. Inside double quotes the value is used as it is.
            if (!(kind & VAROP_IN_DQUOTES) && (!n || std::strpbrk(add, ifs) || std::strpbrk(add, "*?[\\")))
                return false;
        } else if (*p >= MARK_FIRST && *p <= MARK_LAST) {
            return false;
        } else if (!quoted && std::strchr("*?[~\\", *p)) {
            return false;
        }
        if ((size_t)(limit - q) <= n) return false;
        std::memcpy(q, add, n);
        q += n;
    }
    *q++ = '\0';
    *end = q;
    return true;
}

// Nothing visible changes before all words have been read, so a false return at any earlier point
// leaves the caller free to fork.
bool inline_echo(SyntaxNode* tree, int p[2]) {
    if (!tree || tree->kind != CMD_SIMPLE || tree->simple.assigns || tree->simple.redirs || !tree->simple.args) return false;
    if (std::strcmp(tree->simple.args->word.text, "echo") != 0) return false;
    // Each of these needs the general path: a trace line has to be written, an unset variable has
    // to be an error, or stdout already carries an error that would be blamed on this echo.
    if (shell_option(SHOPT_XTRACE) || shell_option(SHOPT_NOUNSET) || std::ferror(stdout)) return false;
    CachedCommand* c = cache_lookup("echo", false);
    // A function named echo overrides the builtin. A pipe end on descriptor 0 to 2 means a
    // standard descriptor was closed, and swapping descriptor 1 would then clash with the pipe.
    if ((c && c->kind == REF_FUNCTION) || p[0] <= 2 || p[1] <= 2) return false;
    if (!echo_entry) echo_entry = builtin_search("echo");
    const char* ifs = var_lookup("IFS");
    if (!ifs) ifs = " \t\n";
    char text[INLINE_ECHO_BYTES];
    char* argv[INLINE_ECHO_WORDS + 1];
    char* end = text;
    int argc = 0;
    for (SyntaxNode* a = tree->simple.args; a; a = a->word.next) {
        if (argc == INLINE_ECHO_WORDS) return false;
        argv[argc++] = end;
        if (!inline_word(a->word.text, &end, text + sizeof text, ifs)) return false;
    }
    argv[argc] = nullptr;
    // Text buffered earlier belongs to the real stdout; without this flush it would end up in the
    // substitution's result.
    std::fflush(stdout);
    int saved = fcntl(1, F_DUPFD_CLOEXEC, 10);
    // EBADF means stdout was closed to begin with, which is fine: it is closed again at the end
    // and not restored.
    if (saved < 0 && errno != EBADF) return false;
    dup2(p[1], 1);
    // The status that $? shows must not change merely because the substitution ran in this
    // process; its own status is handed over separately.
    int status = last_status;
    run_builtin(echo_entry, argc, argv);
    inline_subst_status = last_status;
    last_status = status;
    if (saved >= 0) {
        dup2(saved, 1);
        close(saved);
    } else {
        close(1);
    }
    return true;
}

}  // namespace

// Starts a command substitution and returns the descriptor to read its output from. The job is
// null when the output is already waiting in the pipe; subst_finish has to be given the same job
// for the status.
int subst_start(SyntaxNode* tree, Job** jobp) {
    int p[2];
    if (pipe(p) < 0) raise_error_message("pipe call failed");
    if (inline_echo(tree, p)) {
        close(p[1]);
        *jobp = nullptr;
        return p[0];
    }
    Job* job = new_job(1);
    if (fork_for_job(job, tree, SPAWN_UNTRACKED) == 0) {
        release_interrupts();
        close(p[0]);
        if (p[1] != 1) {
            dup2(p[1], 1);
            close(p[1]);
        }
        // The child starts with errexit off, so a failing step inside the substitution does not
        // cut it short.
        shell->option_flags[SHOPT_ERREXIT] = 0;
        eval_node(tree, EVAL_THEN_EXIT);
        _exit(last_status);
    }
    // Without this the reader would hold a write end itself and wait for an end of file that never
    // comes.
    close(p[1]);
    *jobp = job;
    return p[0];
}

int subst_finish(Job* job) { return job ? await_job(job) : inline_subst_status; }

// Words are normally split and globbed. After a builtin of the assignment class, words of the form
// name=value are not, so `export a=$x` keeps a value with spaces whole. The builtin is recognised
// by the command word as written, before expansion.
void expand_arguments(SyntaxNode* args, WordList* list) {
    bool assign_builtin = false;
    if (args && may_be_assign_builtin(args->word.text)) {
        const BuiltinEntry* b = builtin_search(args->word.text);
        assign_builtin = b && (builtin_class(b) & BC_ASSIGN);
    }
    for (SyntaxNode* a = args; a; a = a->word.next) {
        if (assign_builtin && a != args && looks_like_assignment(a->word.text))
            expand_word(a, list, XP_HOME_AFTER_COLON);
        else
            expand_word(a, list, XP_SPLIT_AND_GLOB | XP_HOME_DIR);
    }
}

// The common frame around every command: runs it, then applies errexit or pending traps, ends the
// process if asked to, and restores the interrupt hold. A null node runs nothing but still goes
// through the later steps, so EVAL_THEN_EXIT ends the process even then.
void eval_node(SyntaxNode* node, int flags) {
    int saved_hold = shell->hold_count;
    volatile bool errexit_subject = false;
    // A signal fault ends only this node; its trap runs below.
    if (node && catch_any_fault([&] { errexit_subject = eval_kind(node, flags); }) && shell->fault_kind != FAULT_SIGNAL)
        raise_fault(shell->fault_kind);
    // errexit is only noted in unwind_request, which loops, lists and ifs test, so that each can
    // leave in order. A condition never sets it.
    if (errexit_subject && shell_option(SHOPT_ERREXIT) && !(flags & EVAL_CONDITION) && last_status)
        unwind_request |= UNWIND_ERREXIT;
    else if (shell->signal_waiting)
        run_traps();
    // This is why callers that have work to do afterwards strip EVAL_THEN_EXIT before evaluating a
    // child node.
    if (flags & EVAL_THEN_EXIT) raise_fault(FAULT_EXIT);
    // A fault can jump out of a section that held interrupts; restoring the count undoes such a
    // leftover before pending interrupts are checked.
    shell->hold_count = saved_hold;
    check_pending_interrupt();
}

void run_traps() {
    // Cleared before the scan, so a signal that arrives while a trap runs sets it again and is
    // picked up by a later call.
    shell->signal_waiting = 0;
    int saved = last_status;
    for (int i = 1; i < SHELL_NSIG; ++i) {
        if (!shell->signal_seen[i]) continue;
        // An interrupt without a trap keeps its seen mark; other signals without an action are
        // simply cleared.
        if (i == SIGINT && !shell->trap_action[i]) continue;
        shell->signal_seen[i] = 0;
        if (!shell->trap_action[i]) continue;
        int r = run_string(shell->trap_action[i], UNWIND_ERREXIT);
        // A trap does not disturb $?: every action starts from, and the interrupted script
        // continues with, the status from before.
        last_status = saved;
        if (r & UNWIND_ERREXIT) raise_fault(FAULT_EXIT);
    }
}

// Copies the body into one heap block with its header, because the function outlives the tree it
// was parsed into. The header size is rounded up to a multiple of 8 for alignment: 12 would become
// 16.
void define_function(const char* name, SyntaxNode* body) {
    hold_interrupts();
    size_t head = (sizeof(FuncBody) + 7) & ~size_t(7);
    size_t n = tree_size(body);
    char* block = (char*)shell_malloc(head + n);
    FuncBody* f = (FuncBody*)block;
    // The count holds the references beyond the cache's own: 0 means that only the cache entry
    // holds it.
    f->refs = 0;
    f->tree = body ? tree_copy(body, block + head) : nullptr;
    CachedCommand* c = cache_lookup(name, true);
    if (c->kind == REF_FUNCTION) release_function(c->target.func);
    c->kind = REF_FUNCTION;
    c->target.func = f;
    c->stale = 0;
    release_interrupts();
}

void release_function(FuncBody* body) {
    // A function redefined while it runs is kept: its count is 1 during the call, the redefinition
    // takes it to 0, and the end of the call takes it to -1 and frees it.
    if (--body->refs < 0) shell_free(body);
}

void check_call_room(const char* what) {
    if (call_nesting >= CALL_MAX_NESTING || stack_nearly_full()) raise_error_message("%s", what);
}

// Runs a function body in this shell with its own positional parameters, getopts state and list of
// locals. All of these are put back even when a fault passes through, which is raised again only
// at the end.
void call_function(FuncBody* body, int argc, char** argv, int flags) {
    check_call_room("function calls nested too deeply");
    PositionalParams saved = vars->params;
    LocalSave* saved_locals = local_saves;
    hold_interrupts();
    call_nesting++;
    local_saves = nullptr;
    // Holds the body for the length of the call, in case it redefines or unsets its own function.
    body->refs++;
    function_depth++;
    PositionalParams* p = &vars->params;
    // The words belong to the caller's argv, so params_free must not release them; the name in
    // argv[0] is left out of the list.
    p->owned = 0;
    p->count = argc - 1;
    p->list = argv + 1;
    p->getopts_index = 1;
    p->getopts_offset = -1;
    release_interrupts();
    bool faulted = catch_any_fault([&] { eval_node(body->tree, flags & EVAL_CONDITION); });
    hold_interrupts();
    function_depth--;
    call_nesting--;
    release_function(body);
    // Works on the list in local_saves, so it has to run before the caller's list is put back in
    // the next statement.
    locals_restore();
    local_saves = saved_locals;
    params_free(&vars->params);
    vars->params = saved;
    release_interrupts();
    // A return ends at the function it was given in; an errexit request stays set and goes on to
    // the caller.
    unwind_request &= ~UNWIND_RETURN;
    if (faulted) raise_fault(shell->fault_kind);
}

// Runs a handler and returns whether it faulted, leaving the caller to decide what to do. The
// command name and the option cursors are saved because a builtin can run further commands, and so
// further builtins.
int run_builtin(const BuiltinEntry* entry, int argc, char** argv) {
    const char* saved_name = current_command_name;
    char** saved_cursor = arg_cursor;
    char* saved_option = option_cursor;
    int faulted = catch_any_fault([&] {
        if (argc) current_command_name = argv[0];
        arg_cursor = argv + 1;
        option_cursor = nullptr;
        last_status = entry->handler(argc, argv);
    });
    // Output that could not be written fails the builtin and is reported
    // under its name (echo clears the flag itself: its failure shows in its
    // status alone). An interrupt that comes while the message is written
    // waits until the saved state is back.
    const int write_err = stdout_write_error();
    std::fflush(stderr);
    hold_interrupts();
    if (write_err) {
        // Turns success into 1 while a status that already tells of a failure stays nonzero.
        last_status |= 1;
        warn_message("write error: %s", std::strerror(write_err));
    }
    current_command_name = saved_name;
    arg_cursor = saved_cursor;
    option_cursor = saved_option;
    release_interrupts();
    return faulted;
}

// Replaces the process with the program and comes back only as a FAULT_EXEC. The start index is
// the PATH position where the lookup found the file, so earlier elements are not tried again.
void exec_program(char** argv, const char* path, int start_index) {
    forget_redirs(true);
    char** env = var_collect(VAR_EXPORTED, VAR_NO_VALUE);
    int err = ENOENT;
    if (std::strchr(argv[0], '/')) {
        try_exec(argv[0], argv, env);
        err = errno;
    } else {
        const char* cursor = path;
        int index = 0;
        while (char* cand = path_next(&cursor, argv[0])) {
            // Elements with a % tag hold builtins or function files, not programs, but they still
            // count in the index, as they do in resolve_command.
            if (index++ < start_index || path_element_tag) continue;
            try_exec(cand, argv, env);
            // A missing file in one directory does not hide a more telling error from another:
            // with EACCES first and ENOENT later, the status is 126 and not 127.
            if (errno != ENOENT && errno != ENOTDIR) err = errno;
        }
    }
    last_status = err == ENOENT ? 127 : err == EACCES ? 126 : 2;
    raise_message_fault(FAULT_EXEC, "%s: %s", argv[0], err == ENOENT || err == ENOTDIR ? "not found" : strerror(err));
}

// Returns the candidates for a name one by one, in arena memory. For "/bin:/lib%func" and ls these
// are /bin/ls without a tag, then /lib/ls with the tag func. A null cursor marks the end, not an
// empty string, so a trailing colon still gives one more, empty element.
char* path_next(const char** cursor, const char* name) {
    const char* p = *cursor;
    if (!p) return nullptr;
    const char* end = strchrnul(p, ':');
    const char* pct = (const char*)std::memchr(p, '%', (size_t)(end - p));
    size_t dirlen = (size_t)((pct ? pct : end) - p);
    size_t nlen = std::strlen(name);
    // The two extra bytes are for the slash and the NUL.
    char* cand = (char*)arena_take(dirlen + nlen + 2);
    std::memcpy(cand, p, dirlen);
    char* q = cand + dirlen;
    // An empty element means the current directory, so the name stays without a slash in front.
    if (dirlen) *q++ = '/';
    std::memcpy(q, name, nlen + 1);
    path_element_tag = pct ? pct + 1 : nullptr;
    *cursor = *end ? end + 1 : nullptr;
    return cand;
}

// Finds the record of a name, or with create appends an empty one of kind REF_NONE to its chain.
// The caller then fills in the kind and target.
CachedCommand* cache_lookup(const char* name, bool create) {
    CachedCommand** slot = &cache[cache_hash(name)];
    while (*slot) {
        if (std::strcmp((*slot)->name, name) == 0) return *slot;
        slot = &(*slot)->next;
    }
    if (!create) return nullptr;
    hold_interrupts();
    size_t n = std::strlen(name);
    CachedCommand* c = (CachedCommand*)shell_zalloc(sizeof(CachedCommand) + n);
    std::memcpy(c->name, name, n + 1);
    c->kind = REF_NONE;
    *slot = c;
    release_interrupts();
    return c;
}

void cache_visit(void (*visit)(const CachedCommand* entry)) {
    for (CachedCommand* head : cache)
        for (CachedCommand* c = head; c; c = c->next) visit(c);
}

void cache_delete(const char* name) {
    hold_interrupts();
    for (CachedCommand** slot = &cache[cache_hash(name)]; *slot; slot = &(*slot)->next) {
        CachedCommand* c = *slot;
        // The slot points at the link that leads to the record, so the head of a chain and a later
        // record are unlinked in the same way.
        if (std::strcmp(c->name, name) != 0) continue;
        *slot = c->next;
        if (c->kind == REF_FUNCTION) release_function(c->target.func);
        shell_free(c);
        break;
    }
    release_interrupts();
}

// Drops what was found at PATH position first or later. Functions stay, as they do not depend on
// PATH, and so do builtins when PATH has no %builtin element and the index is -1.
void cache_clear_from(int first) {
    hold_interrupts();
    for (CachedCommand*& head : cache) {
        CachedCommand** slot = &head;
        while (CachedCommand* c = *slot) {
            if ((c->kind == REF_PROGRAM && c->target.index >= first) ||
                (c->kind == REF_BUILTIN && builtin_path_index >= first)) {
                *slot = c->next;
                shell_free(c);
            } else {
                slot = &c->next;
            }
        }
    }
    release_interrupts();
}

// PATH elements may be relative, so after a change of directory a cached program may no longer be
// the right one. Builtins are affected only when other elements are searched before them, and
// never those of the BC_EARLY class. Records are marked, not removed, and resolve_command searches
// again.
void cache_mark_stale_after_cd() {
    for (CachedCommand* head : cache)
        for (CachedCommand* c = head; c; c = c->next)
            if (c->kind == REF_PROGRAM || (c->kind == REF_BUILTIN && builtin_path_index > 0 &&
                                           !(builtin_class(c->target.builtin) & BC_EARLY)))
                c->stale = 1;
}

namespace {
// Counts colons up to the tag: "/bin:%builtin:/usr/bin" gives 1, and a path without the tag gives
// -1.
int builtin_element_index(const char* path) {
    int index = 0;
    for (const char* p = path; *p; ++p) {
        if (*p == ':') ++index;
        else if (*p == '%' && tag_is(p + 1, "builtin")) return index;
    }
    return -1;
}
}  // namespace

// Finds the first element that differs and drops only the cache records from there on. From
// "/bin:/usr/bin" to "/bin:/opt" the common part holds one colon, so records at index 1 and up go
// and those of /bin stay. It reads the old value from the variable, so it has to run before the
// new one is stored.
void on_path_assigned(const char* new_value) {
    const char* old = var_lookup("PATH");
    if (!old) old = "";
    const char* a = old;
    const char* b = new_value;
    int first = 0;
    while (*a && *a == *b) {
        if (*a == ':') ++first;
        ++a;
        ++b;
    }
    // Equal values drop nothing. If one value merely continues the other with a colon, the last
    // shared element is complete and is kept as well.
    if (!*a && !*b) first = 9999;
    else if ((!*a && *b == ':') || (!*b && *a == ':')) ++first;
    int new_index = builtin_element_index(new_value);
    // A %builtin element that appears, or one that disappears, changes the order in which builtins
    // and programs are found, so the clearing may have to start earlier.
    if (builtin_path_index < 0 && new_index >= 0 && new_index < first) first = new_index;
    if (builtin_path_index >= 0 && new_index < 0) first = 0;
    // Has to come before the new index is stored, as it judges cached builtins by the old one.
    cache_clear_from(first);
    builtin_path_index = new_index;
}

namespace {
// Stores what a lookup along the current PATH found, in the record it found
// stale when there was one.
void remember_command(CachedCommand* entry, const char* name, const CommandRef* ref) {
    CachedCommand* c = entry ? entry : cache_lookup(name, true);
    c->kind = ref->kind;
    c->target = ref->target;
    c->stale = 0;
}
}  // namespace

// Looks a name up in this order: cache, builtins that come before PATH, then PATH element by
// element. Only lookups along the current PATH are stored, since an index into another path would
// mean nothing later.
void resolve_command(const char* name, CommandRef* ref, int mode, const char* path) {
    if (std::strchr(name, '/')) {
        ref->kind = REF_PROGRAM;
        // A name with a slash is used as a path and not searched for; -1 marks that no PATH
        // position belongs to it. Whether it exists is left to the exec unless the mode asks for a
        // check.
        ref->target.index = -1;
        struct stat st;
        if ((mode & RESOLVE_STAT_SLASHED) && stat(name, &st) < 0) ref->kind = REF_NONE;
        return;
    }
    const char* current_path = path_value();
    // Equal pointers are the usual case and spare the string comparison.
    bool updating = current_path && (path == current_path || std::strcmp(path, current_path) == 0);
    if (!updating) {
        mode |= RESOLVE_OTHER_PATH;
        if (builtin_element_index(path) >= 0) mode |= RESOLVE_OTHER_PATH_BUILTINS;
    }
    CachedCommand* entry = cache_lookup(name, false);
    if (entry) {
        bool excluded = (entry->kind == REF_FUNCTION && (mode & RESOLVE_NO_FUNCTIONS)) ||
                        (entry->kind == REF_PROGRAM && (mode & RESOLVE_OTHER_PATH)) ||
                        (entry->kind == REF_BUILTIN && (mode & RESOLVE_OTHER_PATH_BUILTINS));
        if (excluded) {
            entry = nullptr;
            // The record is still in use for what it holds, such as a function skipped by
            // `command`; storing this result would overwrite it.
            updating = false;
        } else if (!entry->stale && entry->kind != REF_NONE) {
            ref->kind = entry->kind;
            ref->target = entry->target;
            return;
        }
    }
    const BuiltinEntry* b = builtin_search(name);
    if (b) {
        // A builtin is taken without searching when its class says so, or when no PATH element
        // comes before the builtins: an index of -1 or 0, or another path without a %builtin
        // element.
        bool at_once = (builtin_class(b) & BC_EARLY) ||
                       (!updating ? !(mode & RESOLVE_OTHER_PATH_BUILTINS) : builtin_path_index <= 0);
        if (at_once) {
            ref->kind = REF_BUILTIN;
            ref->target.builtin = b;
            // Cached too, so that the next lookup is one comparison.
            if (updating) remember_command(entry, name, ref);
            return;
        }
    }
    int err = ENOENT;
    const char* cursor = path;
    int index = -1;
    while (char* cand = path_next(&cursor, name)) {
        ++index;
        bool func_element = false;
        if (path_element_tag) {
            if (tag_is(path_element_tag, "builtin")) {
                // The element is reached in its turn, so programs in earlier directories have
                // already had their chance.
                if (!b) continue;
                ref->kind = REF_BUILTIN;
                ref->target.builtin = b;
                return;
            }
            if (!tag_is(path_element_tag, "func") || (mode & RESOLVE_NO_FUNCTIONS)) continue;
            func_element = true;
        }
        struct stat st;
        if (stat(cand, &st) < 0) {
            // Keeps an error that says more than "not found" for the message, while the search
            // goes on.
            if (errno != ENOENT && errno != ENOTDIR) err = errno;
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            err = EACCES;
            continue;
        }
        if (func_element) {
            // The file defines the function in this shell.
            source_file(cand);
            CachedCommand* c = cache_lookup(name, false);
            // Sourcing is expected to leave a function of this name in the cache; a file that does
            // not define it is an error, not a reason to search on.
            if (!c || c->kind != REF_FUNCTION) raise_error_message("%s not defined in %s", name, cand);
            ref->kind = REF_FUNCTION;
            ref->target = c->target;
            return;
        }
        ref->kind = REF_PROGRAM;
        ref->target.index = index;
        if (updating) remember_command(entry, name, ref);
        return;
    }
    // The name was known before the change of directory but is gone now, so its stale record is
    // removed.
    if (updating && entry && entry->stale) cache_delete(name);
    if (mode & RESOLVE_WARN) warn_message("%s: %s", name, err == ENOENT ? "not found" : strerror(err));
    ref->kind = REF_NONE;
}

// Needs the variables to be set up already. The PATH index is worked out here once by hand, as
// on_path_assigned only sees later assignments.
void eval_init() {
    note_stack();
    vars->builtin_vars[BV_PATH].on_change = on_path_assigned;
    exec_entry = builtin_search("exec");
    command_entry = builtin_search("command");
    builtin_path_index = builtin_element_index(var_lookup("PATH") ? var_lookup("PATH") : "");
}
