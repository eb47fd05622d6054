// shell/jobs.h: the job table, forking and waiting, status texts, the
// shell's signal dispositions and its signal handler (shell/jobs.cpp), and
// job control on a terminal (shell/jobcontrol.cpp).
#pragma once
#include <cstdio>

#include "shell/redir.h"

enum : unsigned char { JS_ACTIVE = 0, JS_SUSPENDED = 1, JS_FINISHED = 2 };
enum : int { SPAWN_FOREGROUND = 0, SPAWN_BACKGROUND = 1, SPAWN_UNTRACKED = 2 };
enum : int { ORDER_FRONT = 0, ORDER_AFTER_STOPPED = 1, ORDER_REMOVE = 2 };
enum : int { PJ_PGID_ONLY = 1, PJ_EACH_PROCESS = 2, PJ_CHANGED_ONLY = 4 };

struct JobProc {
    pid_t pid;
    int status;  // wait status, -1 while running
    char* command;
};

struct Job {
    JobProc first_proc;
    JobProc* procs;
    int suspend_status;
    unsigned short proc_count;
    unsigned char state;
    unsigned char interrupted : 1, job_controlled : 1, collected : 1, in_use : 1, news_pending : 1;
    Job* older_job;
};

extern Job* job_records;
extern int job_slots;
extern Job* current_job;
extern int job_control_on;
extern int terminal_fd;
extern int untracked_children;

Job* new_job(int proc_count);
void release_job(Job* job);
void update_job_order(Job* job, int mode);
Job* find_job(const char* text, bool need_job_control);
pid_t fork_for_job(Job* job, SyntaxNode* node, int mode);
pid_t wait_one(bool nonblocking, Job* job);
int await_job(Job* job);
int job_status(Job* job);
// Text for a wait status; `size` must hold the longest signal text plus
// " (core dumped)".
void status_text(char* buffer, size_t size, int wait_status, bool signal_only);
constexpr size_t STATUS_TEXT_SIZE = 128;
void print_job(FILE* stream, Job* job, int mode);
void print_jobs(FILE* stream, int mode);
int warn_stopped_jobs();
void switch_job_control(bool on);
void set_signal_disposition(int signo);
void ignore_signal_hard(int signo);
void signal_catcher(int signo);
// Reaps finished children without blocking.
void reap_finished();

// Job control. The parent's side of a fork: the child joins its job's
// process group.
void jobctl_parent_fork(Job* job, pid_t child, int mode);
// The child's side, before job control is switched off in it: it joins
// the group and takes the terminal when it runs in the foreground.
void jobctl_child_fork(Job* job, int mode, bool from_root);
// After a foreground job stopped or ended: the terminal comes back.
void jobctl_reclaim_terminal(Job* job);
// fg and bg: a job not yet finished runs again, given the terminal when it
// goes to the foreground.
void jobctl_resume(Job* job, bool foreground);
// The command text of a job's process, on the heap.
char* jobctl_command_text(SyntaxNode* node);
