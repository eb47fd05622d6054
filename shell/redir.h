// shell/redir.h: applying redirections to the shell's own descriptors,
// remembering what they replaced, and putting it back.
#pragma once
#include "shell/expand.h"

enum : int { RD_REMEMBER = 1, RD_TRACE_STDERR = 2 };

constexpr int SLOT_VACANT = -2;
constexpr int SLOT_WAS_CLOSED = -3;
constexpr int SLOT_KEEP_ON_DROP = 1 << 30;

struct RedirSave {
    RedirSave* next;
    int saved_empty_count;
    int slot_count;
    int slots[][2];  // descriptor, what to do with it on restore
};

void expand_redir_targets(SyntaxNode* list);
void apply_redirs(SyntaxNode* list, int flags);
// Returns 1 when applying failed with an error (the message is printed).
int apply_redirs_catching(SyntaxNode* list, int flags);
void undo_redirs(bool drop, bool keep_hidden);
void forget_redirs(bool drop);
// dup2 with `exact`, else the lowest free descriptor >= to; -2 for EMFILE.
int dup_fd_above(int from, int to, bool exact);
