// shell/jobs.cpp: jobs, forks, waits and the shell's signal handling.
#include "shell/jobs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Tracks jobs from fork to final status and sets how the shell reacts to signals. new_job takes a
// slot, fork_for_job adds a process to it per fork, wait_one files wait statuses and derives the
// job's state, and await_job or print_job releases a finished job. The slots form one table, and
// older_job links the jobs in use, starting at current_job. Growing the table can move it, so a
// Job pointer kept across new_job may be stale. new_job, release_job and wait_one hold interrupts
// while they change the table, because signal_catcher otherwise acts on an untrapped SIGINT at
// once.
Job* job_records;
// A job's number is its slot index plus one, so slot 0 is printed as [1].
int job_slots;
// Head of the order: %+ names this job and %- the next one along older_job.
Job* current_job;
int job_control_on;
int terminal_fd = -1;
int untracked_children;

namespace {
bool job_running(Job* job) { return job->state == JS_ACTIVE; }

// Used in a forked child, whose copied table describes the parent's children, not its own.
void free_all_jobs() {
    for (int i = 0; i < job_slots; ++i)
        if (job_records[i].in_use) release_job(&job_records[i]);
    untracked_children = 0;
}

// With only set the name must have no arguments: trap matches, trap -p does not.
bool node_is_command(SyntaxNode* node, const char* name, bool only) {
    if (!node || node->kind != CMD_SIMPLE || !node->simple.args) return false;
    if (only && node->simple.args->word.next) return false;
    return std::strcmp(node->simple.args->word.text, name) == 0;
}

bool root_shell() { return shell->subshell_depth == 0; }
}  // namespace

// Returns a zeroed job at the head of the order with no process in it. proc_count is the room
// reserved, so it must cover every fork made for the job.
Job* new_job(int proc_count) {
    hold_interrupts();
    Job* job = nullptr;
    for (int i = 0; i < job_slots; ++i) {
        Job* j = &job_records[i];
        if (!j->in_use) {
            job = j;
            break;
        }
        // A finished job whose status was collected may lose its slot, but not under job control.
        if (j->state == JS_FINISHED && j->collected && !job_control_on) {
            release_job(j);
            job = j;
            break;
        }
    }
    if (!job) {
        Job* old = job_records;
        job_records = (Job*)shell_realloc(job_records, (job_slots + 4) * sizeof(Job));
        // The table moved: every pointer into it follows.
        ptrdiff_t shift = (char*)job_records - (char*)old;
        auto moved = [&](Job* p) { return p ? (Job*)((char*)p + shift) : nullptr; };
        // The table grows only when every slot is in use, so each one holds valid pointers to
        // shift.
        if (old && shift) {
            for (int i = 0; i < job_slots; ++i) {
                Job* j = &job_records[i];
                // A job with one process points into its own record, which has moved; a procs
                // array on the heap has not.
                if (j->procs == &((Job*)((char*)j - shift))->first_proc) j->procs = &j->first_proc;
                j->older_job = moved(j->older_job);
            }
            current_job = moved(current_job);
        }
        for (int i = job_slots; i < job_slots + 4; ++i) job_records[i].in_use = 0;
        job = &job_records[job_slots];
        job_slots += 4;
    }
    std::memset(job, 0, sizeof *job);
    job->job_controlled = job_control_on ? 1 : 0;
    job->in_use = 1;
    // release_job tells the built-in entry from a heap array by comparing this address.
    job->procs = proc_count > 1 ? (JobProc*)shell_malloc(proc_count * sizeof(JobProc)) : &job->first_proc;
    job->older_job = current_job;
    current_job = job;
    release_interrupts();
    return job;
}

// Leaves procs and proc_count in a state where a second call frees nothing again. The text
// &shell->empty is shared and must not go to shell_free.
void release_job(Job* job) {
    hold_interrupts();
    for (int i = 0; i < job->proc_count; ++i)
        if (job->procs[i].command && job->procs[i].command != &shell->empty) shell_free(job->procs[i].command);
    if (job->procs != &job->first_proc) shell_free(job->procs);
    job->procs = &job->first_proc;
    job->proc_count = 0;
    job->in_use = 0;
    update_job_order(job, ORDER_REMOVE);
    release_interrupts();
}

// Unlinks the job if it is listed, then links it in again unless the mode is ORDER_REMOVE. With A
// suspended and B running, ORDER_AFTER_STOPPED places C as A, C, B.
void update_job_order(Job* job, int mode) {
    Job** link = &current_job;
    while (*link && *link != job) link = &(*link)->older_job;
    if (*link) *link = job->older_job;
    if (mode == ORDER_REMOVE) return;
    link = &current_job;
    if (mode == ORDER_AFTER_STOPPED)
        while (*link && (*link)->state == JS_SUSPENDED) link = &(*link)->older_job;
    job->older_job = *link;
    *link = job;
}

// Relies on raise_error_message not returning: the last check reads found without a null test.
Job* find_job(const char* text, bool need_job_control) {
    Job* found = nullptr;
    if (!text || !std::strcmp(text, "%") || !std::strcmp(text, "%%") || !std::strcmp(text, "%+")) {
        found = current_job;
        if (!found) raise_error_message("No current job");
    } else if (!std::strcmp(text, "%-")) {
        found = current_job ? current_job->older_job : nullptr;
        if (!found) raise_error_message("No previous job");
    } else if (text[0] != '%') {
        raise_error_message("%s: no such job", text);
    } else {
        const char* t = text + 1;
        bool digits = *t && std::strspn(t, "0123456789") == std::strlen(t);
        // Fewer than eight digits keep atoi within int. A number out of range, such as %0, falls
        // through to the search by command text.
        if (digits && std::strlen(t) < 8 && std::atoi(t) >= 1 && std::atoi(t) <= job_slots) {
            found = &job_records[std::atoi(t) - 1];
            if (!found->in_use) raise_error_message("%s: no such job", text);
        } else {
            bool contains = *t == '?';
            if (contains) ++t;
            // %vi wants a command that starts with vi, %?vi one that contains it. The search goes
            // on after a match, because a second match is an error.
            for (Job* j = current_job; j; j = j->older_job) {
                const char* cmd = j->procs[0].command ? j->procs[0].command : "";
                bool m = contains ? std::strstr(cmd, t) != nullptr : std::strncmp(cmd, t, std::strlen(t)) == 0;
                if (!m) continue;
                if (found) raise_error_message("%s: ambiguous", text);
                found = j;
            }
            if (!found) raise_error_message("%s: no such job", text);
        }
    }
    if (need_job_control && !found->job_controlled) raise_error_message("job %s not created under job control", text);
    return found;
}

// Returns the pid in the parent and 0 in the child. When fork fails the job is already released,
// so the caller must not use it again.
pid_t fork_for_job(Job* job, SyntaxNode* node, int mode) {
    // Output still buffered would be written twice.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        if (job) release_job(job);
        raise_error_message("can't fork");
    }
    if (pid > 0) {
        if (!job) {
            while (untracked_children > 0 && waitpid(-1, nullptr, WNOHANG) > 0) --untracked_children;
            ++untracked_children;
            return pid;
        }
        // new_job put the job at the head; in the background it ranks behind the stopped jobs, so
        // %+ still names a stopped one.
        if (mode == SPAWN_BACKGROUND) {
            shell->last_bg_pid = pid;
            update_job_order(job, ORDER_AFTER_STOPPED);
        }
        // Runs before the process is counted, so proc_count is 0 for the job's first process here
        // and in the child.
        jobctl_parent_fork(job, pid, mode);
        JobProc* p = &job->procs[job->proc_count++];
        p->pid = pid;
        p->status = -1;
        p->command = job_control_on && node ? jobctl_command_text(node) : &shell->empty;
        return pid;
    }
    // The child.
    bool from_root = root_shell();
    // From here root_shell() is false, so set_signal_disposition no longer applies the main
    // shell's special cases; from_root keeps the earlier answer.
    shell->subshell_depth++;
    pop_all_input();
    if (base_input.fd > 0) {
        close(base_input.fd);
        base_input.fd = 0;
    }
    // Keeps the parent's actions reachable through trap_view after the loop below has cleared
    // them.
    if (mode == SPAWN_UNTRACKED && node_is_command(node, "trap", true)) {
        char** copy = (char**)shell_zalloc(SHELL_NSIG * sizeof(char*));
        for (int i = 0; i < SHELL_NSIG; ++i)
            if (shell->trap_action[i]) copy[i] = shell_strdup(shell->trap_action[i]);
        shell->trap_view = copy;
    }
    // Empty actions stay, so a signal ignored by trap is still ignored in the child. Entry 0 is no
    // signal and has no disposition.
    for (int i = 0; i < SHELL_NSIG; ++i) {
        char* a = shell->trap_action[i];
        if (!a || !*a) continue;
        if (shell->trap_view == shell->trap_action) shell_free(a);
        shell->trap_action[i] = nullptr;
        if (i) set_signal_disposition(i);
    }
    bool own_group = job && job->job_controlled && from_root && mode != SPAWN_UNTRACKED;
    jobctl_child_fork(job, mode, from_root);
    job_control_on = 0;
    if (mode == SPAWN_BACKGROUND && !own_group) {
        ignore_signal_hard(SIGINT);
        ignore_signal_hard(SIGQUIT);
        if (job && job->proc_count == 0) {
            close(0);
            // open returns the lowest free descriptor, which is 0 right after the close.
            if (open("/dev/null", O_RDONLY) != 0) raise_error_message("can't open '%s'", "/dev/null");
        }
    }
    // Signals ignored hard just above stay ignored: set_signal_disposition leaves
    // DISP_FORCED_IGNORE alone.
    if (from_root) {
        set_signal_disposition(SIGINT);
        set_signal_disposition(SIGQUIT);
        set_signal_disposition(SIGTERM);
    }
    // A jobs command in the child lists the parent's table, so only the child's own job goes.
    if (node_is_command(node, "jobs", false)) {
        if (job) release_job(job);
    } else {
        free_all_jobs();
    }
    return 0;
}

// Collects one child and files its status with the job that owns the pid. One running process
// keeps the job active; otherwise one stopped process makes it suspended; otherwise it is
// finished. Returns what waitpid returned: the pid, 0 if nothing was ready, or -1 with errno.
pid_t wait_one(bool nonblocking, Job* job) {
    int status;
    pid_t pid = waitpid(-1, &status, (nonblocking ? WNOHANG : 0) | (job_control_on ? WUNTRACED : 0));
    if (pid <= 0) return pid;
    hold_interrupts();
    Job* matched = nullptr;
    for (int i = 0; i < job_slots; ++i) {
        Job* j = &job_records[i];
        // The pids of a finished job may already belong to new processes.
        if (!j->in_use || j->state == JS_FINISHED) continue;
        bool running = false, stopped = false, here = false;
        for (int k = 0; k < j->proc_count; ++k) {
            JobProc* p = &j->procs[k];
            if (p->pid == pid) {
                p->status = status;
                here = true;
            }
            if (p->status == -1) running = true;
            else if (WIFSTOPPED(p->status)) {
                stopped = true;
                j->suspend_status = p->status;
            }
        }
        if (!here) continue;
        matched = j;
        unsigned char state = running ? JS_ACTIVE : stopped ? JS_SUSPENDED : JS_FINISHED;
        if (state != JS_ACTIVE) j->news_pending = 1;
        if (state != j->state) {
            j->state = state;
            if (state == JS_SUSPENDED) update_job_order(j, ORDER_FRONT);
        }
        break;
    }
    // A stopped child still exists, so only an end lowers the count.
    if (!matched && !WIFSTOPPED(status) && untracked_children > 0) --untracked_children;
    release_interrupts();
    // A signal text is printed at once only for the job being awaited; for other jobs news_pending
    // marks the change.
    if (matched && matched == job) {
        char text[STATUS_TEXT_SIZE];
        status_text(text, sizeof text, status, true);
        if (*text) {
            std::fflush(stdout);
            std::fprintf(stderr, "%s\n", text);
            std::fflush(stderr);
        }
    }
    return pid;
}

void reap_finished() {
    while (wait_one(true, nullptr) > 0) {
    }
}

// Returns when the job has stopped or finished. A finished job is released, so the pointer must
// not be used afterwards. A wait broken off by a signal fails with EINTR and the loop waits again.
int await_job(Job* job) {
    hold_interrupts();
    while (job_running(job)) {
        pid_t pid = wait_one(false, job);
        if (pid < 0 && errno == ECHILD) {
            // Somebody else collected them; nothing will change any more.
            for (int k = 0; k < job->proc_count; ++k)
                if (job->procs[k].status == -1) job->procs[k].status = 0;
            job->state = JS_FINISHED;
        }
    }
    // Must come before release_job, and sets the interrupted flag tested below.
    int status = job_status(job);
    jobctl_reclaim_terminal(job);
    // Under job control Ctrl-C reached the job's group, not the shell, so the shell signals
    // itself. Interrupts are held, so the handler only records it and the release below still
    // runs.
    if (job->job_controlled && job->interrupted) raise(SIGINT);
    if (job->state == JS_FINISHED) release_job(job);
    release_interrupts();
    return status;
}

// The last process of a pipeline decides. Exit 3 gives 3; death by SIGINT, signal 2, gives 130.
int job_status(Job* job) {
    if (job->proc_count == 0) return 0;
    int st = job->procs[job->proc_count - 1].status;
    if (job->state == JS_SUSPENDED) st = job->suspend_status;
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    if (WIFSTOPPED(st)) return 128 + WSTOPSIG(st);
    if (WTERMSIG(st) == SIGINT) job->interrupted = 1;
    return 128 + WTERMSIG(st);
}

void status_text(char* buffer, size_t size, int st, bool signal_only) {
    buffer[0] = '\0';
    if (WIFEXITED(st)) {
        if (signal_only) return;
        if (WEXITSTATUS(st)) snprintf(buffer, size, "Done(%d)", WEXITSTATUS(st));
        else snprintf(buffer, size, "Done");
        return;
    }
    int sig = WIFSTOPPED(st) ? WSTOPSIG(st) : WTERMSIG(st);
    // Interrupts, broken pipes and stops pass without a message.
    if (signal_only && (sig == SIGINT || sig == SIGPIPE || WIFSTOPPED(st))) return;
    const char* text = strsignal(sig);
    snprintf(buffer, size, "%s%s", text ? text : "?", !WIFSTOPPED(st) && WCOREDUMP(st) ? " (core dumped)" : "");
}

void print_job(FILE* stream, Job* job, int mode) {
    // This form neither clears news_pending nor releases a finished job.
    if (mode & PJ_PGID_ONLY) {
        std::fprintf(stream, "%d\n", (int)job->procs[0].pid);
        return;
    }
    char line[STATUS_TEXT_SIZE + 64];
    int n = snprintf(line, sizeof line, "[%d]   ", (int)(job - job_records) + 1);
    // For job 1 the text is "[1]   " and n is 6, so the mark lands at index 3, right after the
    // bracket.
    if (job == current_job) line[n - 3] = '+';
    else if (current_job && job == current_job->older_job) line[n - 3] = '-';
    int pid_column = n;
    if (mode & PJ_EACH_PROCESS) n += snprintf(line + n, sizeof line - n, "%d ", (int)job->procs[0].pid);
    if (job->state == JS_ACTIVE) {
        snprintf(line + n, sizeof line - n, "Running");
    } else {
        int st = job->state == JS_SUSPENDED ? job->suspend_status : job->procs[job->proc_count - 1].status;
        status_text(line + n, sizeof line - n, st, false);
    }
    int len = (int)std::strlen(line);
    // Commands start at column 33, counted from 0: "[1]+  Running" has 13 characters and gets 20
    // blanks. Longer text gets one.
    std::fprintf(stream, "%s%*c%s", line, len < 33 ? 33 - len : 1, ' ', job->procs[0].command);
    for (int k = 1; k < job->proc_count; ++k) {
        if (mode & PJ_EACH_PROCESS) {
            // Each further process on a line of its own: its pid under the
            // first one, its command under the first command.
            len = snprintf(line, sizeof line, "%*c%d ", pid_column, ' ', (int)job->procs[k].pid);
            std::fprintf(stream, "\n%s%*c", line, len < 33 ? 33 - len : 1, ' ');
        } else {
            std::fputc(' ', stream);
        }
        std::fprintf(stream, "| %s", job->procs[k].command);
    }
    std::fputc('\n', stream);
    job->news_pending = 0;
    if (job->state == JS_FINISHED) release_job(job);
}

void print_jobs(FILE* stream, int mode) {
    reap_finished();
    Job* j = current_job;
    while (j) {
        // print_job may release j, so the link is read first.
        Job* next = j->older_job;
        if (!(mode & PJ_CHANGED_ONLY) || j->news_pending) print_job(stream, j, mode & ~PJ_CHANGED_ONLY);
        j = next;
    }
}

int warn_stopped_jobs() {
    // Stopping moves a job to the front, so the head is the one to test. A nonzero stopped_warning
    // suppresses a repeat.
    if (shell->stopped_warning == 0 && current_job && current_job->state == JS_SUSPENDED) {
        std::fflush(stdout);
        std::fputs("You have stopped jobs.\n", stderr);
        std::fflush(stderr);
        shell->stopped_warning = 2;
        return 1;
    }
    return 0;
}

// Works out the wanted disposition from the trap and, in the main shell without a trap, from the
// shell's options, then installs it only if it differs from the recorded one.
void set_signal_disposition(int signo) {
    if (signo <= 0 || signo >= SHELL_NSIG) return;
    const char* trap = shell->trap_action[signo];
    int want = !trap ? DISP_DEFAULT : *trap ? DISP_CAUGHT : DISP_IGNORED;
    if (!trap && root_shell()) {
        bool interactive = shell_option(SHOPT_INTERACTIVE);
        switch (signo) {
        case SIGINT:
            if (interactive || shell->command_string || !shell_option(SHOPT_STDIN)) want = DISP_CAUGHT;
            break;
        case SIGQUIT: want = DISP_IGNORED; break;
        case SIGTERM:
            if (interactive) want = DISP_IGNORED;
            break;
        case SIGTSTP:
        case SIGTTOU:
            if (shell_option(SHOPT_MONITOR)) want = DISP_IGNORED;
            break;
        }
    }
    unsigned char state = shell->signal_state[signo];
    if (state == DISP_UNKNOWN) {
        struct sigaction old;
        if (sigaction(signo, nullptr, &old) < 0) return;
        if (old.sa_handler == SIG_IGN) {
            bool changeable = shell_option(SHOPT_MONITOR) && (signo == SIGTSTP || signo == SIGTTIN || signo == SIGTTOU);
            // A signal ignored when the shell started stays ignored, except the terminal stop
            // signals under job control.
            state = changeable ? DISP_IGNORED : DISP_FORCED_IGNORE;
        } else {
            state = DISP_DEFAULT;
        }
        shell->signal_state[signo] = state;
    }
    if (state == DISP_FORCED_IGNORE || state == want) return;
    struct sigaction act;
    // Zero flags mean no SA_RESTART, so a blocking call returns with EINTR when a signal is
    // caught.
    std::memset(&act, 0, sizeof act);
    sigfillset(&act.sa_mask);
    act.sa_handler = want == DISP_CAUGHT ? signal_catcher : want == DISP_IGNORED ? SIG_IGN : SIG_DFL;
    sigaction(signo, &act, nullptr);
    shell->signal_state[signo] = (unsigned char)want;
}

// Later calls of set_signal_disposition cannot undo this.
void ignore_signal_hard(int signo) {
    unsigned char s = shell->signal_state[signo];
    if (s != DISP_IGNORED && s != DISP_FORCED_IGNORE) signal(signo, SIG_IGN);
    shell->signal_state[signo] = DISP_FORCED_IGNORE;
}

// Runs as a signal handler. An untrapped SIGINT is acted on at once unless interrupts are held;
// any other caught signal is only noted for later.
void signal_catcher(int signo) {
    shell->signal_seen[signo] = 1;
    if (signo == SIGINT && !shell->trap_action[SIGINT]) {
        if (shell->hold_count == 0) {
            shell->signal_waiting = 0;
            handle_interrupt();
        }
        shell->interrupt_waiting = 1;
        return;
    }
    shell->signal_waiting = signo;
}
