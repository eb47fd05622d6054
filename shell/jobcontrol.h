// shell/jobcontrol.h: job control on a terminal: process groups, who owns
// the terminal, and the moves of fg and bg.
#pragma once
#include "shell/jobs.h"

// The parent's side of a fork: the child joins its job's process group.
void jobctl_parent_fork(Job* job, pid_t child, int mode);
// The child's side, before job control is switched off in it: it joins
// the group and takes the terminal when it runs in the foreground.
void jobctl_child_fork(Job* job, int mode, bool from_root);
// After a foreground job stopped or ended: the terminal comes back.
void jobctl_reclaim_terminal(Job* job);
// The command text of a job's process, on the heap.
char* jobctl_command_text(SyntaxNode* node);
