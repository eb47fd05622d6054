// shell/lexer.h: tokens, the word encoding and the word reader.
//
// A word's text is ordinary bytes plus the MARK_ control bytes below; the
// expansion layer interprets them. Input bytes that are themselves 0x81 to
// 0x88 are stored behind MARK_LITERAL.
#pragma once
#include "shell/input.h"
#include "shell/tree.h"

enum : int {
#define TOKEN(kind, ends, text) kind,
#include "shell/token_list.h"
#undef TOKEN
    TOKEN_KINDS
};
constexpr int FIRST_KEYWORD = TOK_BANG;

// Word-encoding bytes (0x86 and 0x87 are reserved and never produced).
enum : unsigned char {
    MARK_LITERAL = 0x81,    // the next byte is literal (quoted)
    MARK_PARAM = 0x82,      // kind byte, name, '=', [operand, MARK_PARAM_END]
    MARK_PARAM_END = 0x83,  // end of a substitution operand
    MARK_SUBST = 0x84,      // command substitution outside double quotes
    MARK_SUBST_DQ = 0x85,   // command substitution inside double quotes
    MARK_DQ_EDGE = 0x88,    // an opening or closing quote
};
constexpr unsigned char MARK_FIRST = 0x81;
constexpr unsigned char MARK_LAST = 0x88;

// The substitution-kind byte: the kind in the low four bits plus flags.
enum : unsigned char {
    VAROP_PLAIN = 1,
    VAROP_DEFAULT = 2,
    VAROP_ALTERNATE = 3,
    VAROP_ERROR = 4,
    VAROP_ASSIGN = 5,
    VAROP_TRIM_SUFFIX = 6,
    VAROP_TRIM_SUFFIX_LONG = 7,
    VAROP_TRIM_PREFIX = 8,
    VAROP_TRIM_PREFIX_LONG = 9,
    VAROP_LENGTH = 10,
    VAROP_SLICE = 12,
    VAROP_REPLACE = 13,
    VAROP_REPLACE_ALL = 14,
    VAROP_KIND_MASK = 0x0f,
    VAROP_COLON = 0x10,
    VAROP_IN_DQUOTES = 0x80,
};

// Contexts of the word reader and character classes.
enum : int { LEX_PLAIN, LEX_DQUOTE, LEX_SQUOTE };
enum : int {
    CH_PLAIN,
    CH_NEWLINE,
    CH_ESCAPE,
    CH_SINGLE_OPEN,
    CH_DOUBLE_OPEN,
    CH_QUOTE_CLOSE,
    CH_BACKTICK,
    CH_DOLLAR,
    CH_BRACE_CLOSE,
    CH_END_OF_INPUT,
    CH_MARK_BYTE,
    CH_WORD_BREAK,
};
int char_class(int c, int context);

// kw_mode bits.
enum : int { KW_ALIAS = 1, KW_KEYWORDS = 2, KW_SKIP_NEWLINES = 4 };

struct HeredocRecord {
    HeredocRecord* next;
    SyntaxNode* redir;
    char* end_marker;
    int drop_tabs;
};

extern int kw_mode;
extern int token_pushed_back;
extern int current_token;
extern char* token_text;
extern int word_quoted;
extern NodeListItem* word_substs;
extern SyntaxNode* token_redir;
extern HeredocRecord* pending_heredocs;
extern HeredocRecord* heredoc_in_progress;
extern int prompting;
extern int in_old_backquote;
// token_line is in shell/memory.h (messages show it); prompt_due is in
// shell/input.h (select_prompt clears it).

// Flag byte then message text of every kind, and the 16 reserved words.
extern const char* const token_names[TOKEN_KINDS];
bool token_ends_list(int kind);
// The kind's text as messages show it: bare for end of file, newline,
// redirection and word; in double quotes for the others.
const char* token_display(int kind, char* buf, size_t size);
int keyword_kind(const char* text);  // -1 when not a reserved word

int next_raw_token();
int next_token();
bool peek_ends_list();
int read_word(int first_char, int context, const char* end_marker, int drop_tabs);
[[noreturn]] void raise_syntax_error(const char* text);
