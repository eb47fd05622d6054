// shell/jobcontrol.cpp: job control on a terminal: the shell's own process
// group, handing the terminal to foreground jobs and taking it back, and
// the command texts of jobs. Part of the job layer (shell/jobs.h).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "shell/jobs.h"

namespace {
// Moves the terminal between the shell and its jobs by process group. switch_job_control puts the
// shell in a group of its own and remembers here the group that held the terminal before, to hand
// it back when job control ends. A fork for a controlled job goes through jobctl_parent_fork and
// jobctl_child_fork, one on each side; await_job takes the terminal back with
// jobctl_reclaim_terminal, and fg_bg_cmd restarts stopped jobs. The second half turns a syntax
// tree back into command text for the job's processes.
pid_t startup_pgrp;

// The first process of a job leads its group. Both sides of a fork ask before the new child is
// counted, so for a job with no process yet the child itself becomes the leader.
pid_t job_group(Job* job, pid_t child) { return job->proc_count ? job->procs[0].pid : child; }

void set_terminal_group(pid_t group) {
    if (tcsetpgrp(terminal_fd, group) < 0) raise_error_message("can't set tty process group (%m)");
}

int open_terminal() {
    int fd = open("/dev/tty", O_RDWR);
    if (fd < 0) {
        for (int cand = 2; cand >= 0; --cand)
            if (isatty(cand)) {
                fd = cand;
                break;
            }
        if (fd < 0) return -1;
    }
    // Moved to 10 or above, clear of the low descriptors that commands redirect by number;
    // close-on-exec keeps it out of the programs they run.
    int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    // A fallback descriptor from 0 to 2 is one of the shell's standard streams and has to stay
    // open.
    if (fd > 2) close(fd);
    return high;
}

void job_control_signals() {
    set_signal_disposition(SIGTSTP);
    set_signal_disposition(SIGTTOU);
    set_signal_disposition(SIGTTIN);
}
}  // namespace

void switch_job_control(bool on) {
    if (shell->subshell_depth || (on ? 1 : 0) == job_control_on) return;
    if (!on) {
        if (terminal_fd >= 0) {
            tcsetpgrp(terminal_fd, startup_pgrp);
            setpgid(0, startup_pgrp);
        }
        job_control_on = 0;
        job_control_signals();
        if (terminal_fd >= 0) close(terminal_fd);
        terminal_fd = -1;
        return;
    }
    int fd = open_terminal();
    pid_t group = -1;
    if (fd >= 0) {
        // A shell started in the background waits until it is brought to
        // the front rather than fight over the terminal.
        while ((group = tcgetpgrp(fd)) >= 0 && group != getpgrp()) killpg(0, SIGTTIN);
    }
    if (group < 0) {
        warn_message("can't access tty; job control turned off");
        shell->option_flags[SHOPT_MONITOR] = 0;
        if (fd >= 0) close(fd);
        job_control_on = 0;
        terminal_fd = -1;
        return;
    }
    startup_pgrp = group;
    job_control_signals();
    terminal_fd = fd;
    setpgid(0, shell->shell_pid);
    job_control_on = 1;
    set_terminal_group(shell->shell_pid);
}

void jobctl_parent_fork(Job* job, pid_t child, int mode) {
    if (mode == SPAWN_UNTRACKED || !job->job_controlled) return;
    // The child makes the same call, because either side may run first and both go on to rely on
    // the group being there.
    setpgid(child, job_group(job, child));
}

void jobctl_child_fork(Job* job, int mode, bool from_root) {
    if (!job || mode == SPAWN_UNTRACKED || !job->job_controlled || !from_root) return;
    pid_t group = job_group(job, getpid());
    setpgid(0, group);
    // Done while SIGTTOU is still ignored, as inherited from the shell. With the default
    // disposition restored further down, this call from a background group would stop the child.
    if (mode == SPAWN_FOREGROUND && terminal_fd >= 0 && tcsetpgrp(terminal_fd, group) < 0)
        raise_error_message("can't set tty process group (%m)");
    job_control_on = 0;
    set_signal_disposition(SIGTSTP);
    set_signal_disposition(SIGTTOU);
}

void jobctl_reclaim_terminal(Job* job) {
    if (!job->job_controlled || terminal_fd < 0 || shell->subshell_depth) return;
    set_terminal_group(shell->shell_pid);
}

void jobctl_resume(Job* job, bool foreground) {
    hold_interrupts();
    if (job->state != JS_FINISHED) {
        job->state = JS_ACTIVE;
        pid_t group = job->procs[0].pid;
        if (foreground) set_terminal_group(group);
        killpg(group, SIGCONT);
        for (int k = 0; k < job->proc_count; ++k)
            if (job->procs[k].status != -1 && WIFSTOPPED(job->procs[k].status)) job->procs[k].status = -1;
    }
    release_interrupts();
}

namespace {
struct TextBuf {
    char* text;
    size_t len, cap;
};

void put(TextBuf* b, const char* s, size_t n) {
    // The extra byte holds the terminator. With 10 bytes stored and 5 to add, 16 are needed; if
    // they do not fit, 32 are allocated.
    if (b->len + n + 1 > b->cap) {
        b->cap = (b->len + n + 1) * 2;
        b->text = (char*)shell_realloc(b->text, b->cap);
    }
    std::memcpy(b->text + b->len, s, n);
    b->len += n;
    b->text[b->len] = '\0';
}
void puts_text(TextBuf* b, const char* s) { put(b, s, std::strlen(s)); }

// The operator text of a substitution kind, after its name.
constexpr const char* param_op_text[VAROP_KIND_MASK + 1] = {
    "", "", "-", "+", "?", "=", "%", "%%", "#", "##", "", "", ":", "/", "//", "",
};

// Renders an encoded word; `open` is whether a double quote is open in
// the text shown so far.
const char* render_text(TextBuf* b, const char* w, bool* open, bool operand) {
    for (const unsigned char* p = (const unsigned char*)w; *p; ++p) {
        char c = (char)*p;
        switch (*p) {
        case MARK_LITERAL:
            if (!p[1]) return (const char*)p + 1;
            c = (char)*++p;
            put(b, &c, 1);
            break;
        case MARK_DQ_EDGE:
            put(b, "\"", 1);
            *open = !*open;
            break;
        case MARK_SUBST: puts_text(b, "$(...)"); break;
        case MARK_SUBST_DQ: puts_text(b, "\"$(...)\""); break;
        case MARK_PARAM: {
            int kind = *++p;
            bool in_dq = kind & VAROP_IN_DQUOTES;
            if (in_dq != *open) {
                put(b, "\"", 1);
                *open = in_dq;
            }
            int op = kind & VAROP_KIND_MASK;
            puts_text(b, op == VAROP_LENGTH ? "${#" : "${");
            while (p[1] && p[1] != '=') put(b, (const char*)++p, 1);
            if (p[1]) ++p;
            if (op == VAROP_PLAIN) {
                puts_text(b, "}");
                break;
            }
            if ((kind & VAROP_COLON) && op != VAROP_SLICE) puts_text(b, ":");
            puts_text(b, param_op_text[op]);
            // The operand starts outside any quote of its own; a quote it
            // leaves open is closed before the brace.
            bool inner = false;
            p = (const unsigned char*)render_text(b, (const char*)p + 1, &inner, true) - 1;
            puts_text(b, inner ? "\"}" : "}");
            break;
        }
        case MARK_PARAM_END:
            if (operand) return (const char*)p + 1;
            break;
        default:
            if (std::strchr("\"$'\\", c)) put(b, "\\", 1);
            put(b, &c, 1);
        }
    }
    return w + std::strlen(w);
}

void render_word(TextBuf* b, const char* w) {
    bool open = false;
    render_text(b, w, &open, false);
    if (open) put(b, "\"", 1);
}

void render_words(TextBuf* b, SyntaxNode* w, const char* sep) {
    for (; w; w = w->word.next) {
        render_word(b, w->word.text);
        if (w->word.next) puts_text(b, sep);
    }
}

// What a listing shows of each kind around its parts, from the node list.
struct KindText {
    const char* open;
    const char* mid;
    const char* mid2;
    const char* close;
};
constexpr KindText kind_texts[NODE_KINDS] = {
#define NODE(kind, record, member, fields, open, mid, mid2, close) {open, mid, mid2, close},
#include "shell/node_list.h"
#undef NODE
};

void render_redirs(TextBuf* b, SyntaxNode* r) {
    for (; r; r = r->redir.next) {
        char fd[16];
        snprintf(fd, sizeof fd, " %d", r->redir.fd);
        const char* op = kind_texts[r->kind].open;
        switch (r->kind) {
        case REDIR_HEREDOC_LITERAL:
        case REDIR_HEREDOC_EXPAND: puts_text(b, op); continue;
        case REDIR_DUP_OUT:
        case REDIR_DUP_IN:
            puts_text(b, fd);
            puts_text(b, op);
            if (r->redir.target) {
                render_word(b, r->redir.target->word.text);
            } else if (r->redir.dup_fd < 0) {
                puts_text(b, "-");
            } else {
                snprintf(fd, sizeof fd, "%d", r->redir.dup_fd);
                puts_text(b, fd);
            }
            continue;
        }
        puts_text(b, fd);
        puts_text(b, op);
        if (r->redir.target) render_word(b, r->redir.target->word.text);
    }
}

void render_node(TextBuf* b, SyntaxNode* n);

bool is_chain_kind(int kind) { return kind == CMD_SEQUENCE || kind == CMD_AND || kind == CMD_OR; }

// A long list is a left spine of pairs: the spine is walked down to count
// it, then the texts are added innermost first through a stack of its own,
// so that a long list costs memory, not stack.
void render_chain(TextBuf* b, SyntaxNode* n) {
    size_t depth = 0;
    for (SyntaxNode* p = n; p && is_chain_kind(p->kind); p = p->pair.left) ++depth;
    SyntaxNode** spine = (SyntaxNode**)shell_malloc(depth * sizeof *spine);
    for (size_t i = 0; i < depth; ++i, n = n->pair.left) spine[i] = n;
    render_node(b, spine[depth - 1]->pair.left);
    for (size_t i = depth; i-- > 0;) {
        SyntaxNode* p = spine[i];
        puts_text(b, kind_texts[p->kind].mid);
        render_node(b, p->pair.right);
    }
    shell_free(spine);
}

void render_node(TextBuf* b, SyntaxNode* n) {
    if (!n) return;
    const KindText* t = &kind_texts[n->kind];
    puts_text(b, t->open);
    switch (n->kind) {
    case CMD_SIMPLE:
        render_words(b, n->simple.args, " ");
        render_redirs(b, n->simple.redirs);
        break;
    case CMD_PIPELINE:
        for (NodeListItem* it = n->pipeline.commands; it; it = it->next) {
            render_node(b, it->node);
            if (it->next) puts_text(b, " | ");
        }
        break;
    case CMD_SUBSHELL:
    case CMD_REDIRECTED:
    case CMD_BACKGROUND: render_node(b, n->redirected.body); break;
    case CMD_AND:
    case CMD_OR:
    case CMD_SEQUENCE: render_chain(b, n); break;
    case CMD_IF: {
        // An elif is a nested if: the chain is walked, not recursed, and
        // each level is closed at the end.
        size_t depth = 0;
        for (;;) {
            render_node(b, n->if_node.cond);
            puts_text(b, t->mid);
            render_node(b, n->if_node.then_part);
            SyntaxNode* e = n->if_node.else_part;
            if (!e) break;
            puts_text(b, t->mid2);
            if (e->kind != CMD_IF) {
                render_node(b, e);
                break;
            }
            puts_text(b, t->open);
            ++depth;
            n = e;
        }
        while (depth--) puts_text(b, t->close);
        break;
    }
    case CMD_WHILE:
    case CMD_UNTIL:
        render_node(b, n->loop.cond);
        puts_text(b, t->mid);
        render_node(b, n->loop.body);
        break;
    case CMD_FOR:
        puts_text(b, n->for_node.var);
        puts_text(b, t->mid);
        render_words(b, n->for_node.words, " ");
        puts_text(b, t->mid2);
        render_node(b, n->for_node.body);
        break;
    case CMD_CASE:
        render_word(b, n->case_node.subject->word.text);
        puts_text(b, t->mid);
        for (SyntaxNode* it = n->case_node.items; it; it = it->case_item.next) {
            if (it->case_item.patterns) render_word(b, it->case_item.patterns->word.text);
            puts_text(b, ") ");
            render_node(b, it->case_item.body);
            puts_text(b, ";; ");
        }
        break;
    case CMD_FUNCDEF: render_word(b, n->funcdef.name); break;
    case CMD_NOT: render_node(b, n->not_node.body); break;
    }
    puts_text(b, t->close);
}
}  // namespace

char* jobctl_command_text(SyntaxNode* node) {
    TextBuf b = {nullptr, 0, 0};
    // Appending nothing still allocates the buffer, so a null tree gives an empty heap string and
    // not a null pointer. release_job frees the text.
    puts_text(&b, "");
    render_node(&b, node);
    return b.text;
}
