// shell/expand.h: word expansion: tilde, parameters, command substitution,
// field splitting, pathname expansion and removal of the quoting marks.
#pragma once
#include "shell/parser.h"

enum : unsigned {
    XP_SPLIT_AND_GLOB = 0x001,
    XP_HOME_DIR = 0x002,
    XP_HOME_AFTER_COLON = 0x004,
    XP_REDIR_TARGET = 0x008,
    XP_AS_PATTERN = 0x010,
    XP_NOTE_REGIONS = 0x020,
    XP_SPLIT_OPERAND_TEXT = 0x080,
    XP_IN_QUOTED_OPERAND = 0x100,
    XP_MARK_SENSITIVE = XP_SPLIT_AND_GLOB | XP_REDIR_TARGET | XP_AS_PATTERN,
};

// A list of words under construction: items are appended at `tail`.
struct WordList {
    WordItem* first;
    WordItem** tail;
};
inline void word_list_init(WordList* l) {
    l->first = nullptr;
    l->tail = &l->first;
}

// Status of the last command ($?) and of the last command substitution.
extern int last_status;
extern int last_subst_status;

// Expands one CMD_WORD node. With a null list the text is left as the
// string under construction in the arena (here-documents) and its end is
// returned; otherwise the words are appended to the list.
// `assigns` are the prefix assignments expanded so far, which a name sees
// before the variable table.
char* expand_word(SyntaxNode* word, WordList* list, unsigned flags, WordItem* assigns = nullptr);
// One word, expanded with the given flags (no splitting), in the arena.
char* expand_to_text(SyntaxNode* word, unsigned flags);
// Removes MARK_LITERAL (keeping the escaped byte) and MARK_DQ_EDGE in place.
char* remove_marks(char* text);
// Turns an expanded pattern with its marks into the fnmatch form in the
// arena: escaped characters get a backslash. With `dq_operand` only the
// characters quoted inside the operand itself are made literal.
char* prepare_pattern(const char* text, bool dq_operand);
// The single-quoted form of a text in the arena, for output that the shell
// can read back.
char* quote_for_reuse(const char* text);
