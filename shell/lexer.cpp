// shell/lexer.cpp: the token reader and the word reader.
#include "shell/lexer.h"

#include <cstdio>
#include <cstring>

// A command substitution in a word is parsed where the word is read.
#include "shell/parser.h"
#include "text/escape.h"

// Turns shell input into tokens, and words into strings in which special bytes mark quotes,
// parameters and substitutions. next_token applies kw_mode to what next_raw_token delivers; that
// one handles blanks, comments and operators itself and passes the rest to read_word. read_word
// picks an action for each character by its class in the current quoting context, and returns a
// word or a redirection. Results come back in globals such as token_text, word_quoted, word_substs
// and token_redir, so a caller must take them before reading on. A command substitution calls the
// parser in the middle of a word, so the unfinished word lives in a WordState, not in globals.
int kw_mode;
// When set, the next read returns current_token again; the word globals still describe that token.
int token_pushed_back;
int current_token;
char* token_text;
int word_quoted;
NodeListItem* word_substs;
SyntaxNode* token_redir;
HeredocRecord* pending_heredocs;
HeredocRecord* heredoc_in_progress;
int prompting;
// Set while the text of a backquoted substitution is parsed; read_word then accepts a quote left
// open at the end.
int in_old_backquote;

// Byte 0 says whether the token ends a command list and the text starts at byte 1. Two separate
// literals keep a digit in the text from joining the escape.
const char* const token_names[TOKEN_KINDS] = {
#define TOKEN(kind, ends, text) (ends ? "\1" text : "\0" text),
#include "shell/token_list.h"
#undef TOKEN
};

namespace {
constexpr int KEYWORD_COUNT = TOKEN_KINDS - FIRST_KEYWORD;
static_assert(KEYWORD_COUNT == 16, "the reserved words are the last 16 kinds");

// The class of every byte in each context; bytes not named here are plain.
struct ClassTable {
    unsigned char cls[3][256];
};
// Later settings override earlier ones: every byte starts as plain, and the mark bytes come last,
// so that one found in the input is treated as data and not as a mark.
constexpr ClassTable make_class_table() {
    ClassTable t{};
    for (int ctx = 0; ctx < 3; ++ctx) {
        auto set = [&](const char* chars, int plain, int dquote, int squote) {
            for (const char* c = chars; *c; ++c)
                t.cls[ctx][(unsigned char)*c] = (unsigned char)(ctx == LEX_PLAIN ? plain : ctx == LEX_DQUOTE ? dquote : squote);
        };
        for (int c = 0; c < 256; ++c) t.cls[ctx][c] = CH_PLAIN;
        set("\t &;<>|()", CH_WORD_BREAK, CH_PLAIN, CH_PLAIN);
        set("\n", CH_NEWLINE, CH_NEWLINE, CH_NEWLINE);
        set("!*-/:=?[]~", CH_PLAIN, CH_MARK_BYTE, CH_MARK_BYTE);
        set("\"", CH_DOUBLE_OPEN, CH_QUOTE_CLOSE, CH_PLAIN);
        set("$", CH_DOLLAR, CH_DOLLAR, CH_PLAIN);
        set("'", CH_SINGLE_OPEN, CH_PLAIN, CH_QUOTE_CLOSE);
        set("\\", CH_ESCAPE, CH_ESCAPE, CH_MARK_BYTE);
        set("`", CH_BACKTICK, CH_BACKTICK, CH_PLAIN);
        set("}", CH_BRACE_CLOSE, CH_BRACE_CLOSE, CH_PLAIN);
        for (int c = MARK_FIRST; c <= MARK_LAST; ++c) t.cls[ctx][c] = CH_MARK_BYTE;
    }
    return t;
}
constexpr ClassTable class_table = make_class_table();

// The ending character "&>" that the word reader records.
constexpr int ENDING_AND_GT = 0x100 + '>';

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_name_start(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(int c) { return is_name_start(c) || is_digit(c); }
// strchr also finds the terminating zero, so 0 has to be ruled out first.
bool is_special_param(int c) { return c > 0 && std::strchr("!#$*-?@", c); }

// State of one word being read.
struct WordState {
    char* p;  // end of the string under construction
    int context;
    bool in_dquotes;
    // Set by a quote or a backslash. Such a word is neither a keyword nor a descriptor number.
    bool quoted;
    bool heredoc;
    // A here-document body read in single-quote context: its bytes are stored without marks.
    bool literal_doc;
    bool ansi_quote;
    // Levels of ${...} whose operand is still being read. param_nesting_in_dq counts those opened
    // inside double quotes.
    int param_nesting;
    int param_nesting_in_dq;
    NodeListItem* substs;
    // The link the next substitution goes into, which keeps the list in the order of the marks in
    // the text.
    NodeListItem** subst_tail;
    // A partly matching here-document end line is pushed back from here;
    // it is read again while this word is still being built.
    char end_line[80];
};

// The end pointer is replaced at each byte because growing may move the string; positions inside
// it are kept as offsets.
void put(WordState& w, int c) { w.p = arena_putc(c, w.p); }

// Runs at the start of a here-document body and of every body line.
int heredoc_end_check(WordState& w, int c, const char* marker, int drop_tabs) {
    // Leading tabs go from every body line, the end line included.
    if (drop_tabs)
        while (c == '\t') c = read_char();
    if (c == INPUT_EOF || (char)c != marker[0]) return c;
    int n = 0;
    bool at_end = false;
    // c already matched the marker's first character, so only the rest is compared. With the
    // marker EOF, c is 'E' and the buffer gets "OF\n": n is 3, which is rest, 2, plus the newline.
    while (n < 79) {
        int d = read_char();
        if (d == INPUT_EOF) {
            at_end = true;
            break;
        }
        w.end_line[n++] = (char)d;
        if (d == '\n') break;
    }
    size_t rest = std::strlen(marker + 1);
    bool whole_line = (size_t)n == rest + 1 && w.end_line[n - 1] == '\n';
    // The marker as the last line of the input ends the body too: text
    // from $(...) or a generator reaches eval without its final newline.
    bool last_line = at_end && (size_t)n == rest;
    if ((whole_line || last_line) && std::memcmp(w.end_line, marker + 1, rest) == 0) {
        if (whole_line) input->line++;
        prompt_due = prompting;
        // read_word takes this as the end of its input, which closes the body.
        return INPUT_EOF;
    }
    if (n == 0) return c;
    // Not the end line after all: what was read ahead goes back, newline included, so the line is
    // counted when it is read again.
    push_text(w.end_line, n);
    return c;
}

// A backslash inside $'...': the escapes of printf's %b, plus \' and \".
void ansi_escape(WordState& w) {
    int c = read_char();
    char buf[5];
    int n = 0;
    if (c > 0 && std::strchr("nrbtfav\\", c)) {
        buf[n++] = (char)c;
    } else if (c >= '0' && c <= '7') {
        buf[n++] = (char)c;
        // At most three octal digits belong to the escape; the first other character goes back.
        for (int i = 0; i < 2; ++i) {
            int d = read_char();
            if (d < '0' || d > '7') {
                unread_char();
                break;
            }
            buf[n++] = (char)d;
        }
    } else if (c == 'x') {
        buf[n++] = 'x';
        for (int i = 0; i < 2; ++i) {
            int d = read_char();
            if (!(is_digit(d) || (d >= 'a' && d <= 'f') || (d >= 'A' && d <= 'F'))) {
                unread_char();
                break;
            }
            buf[n++] = (char)d;
        }
        if (n == 1) {  // \x without a digit stays as it is
            put(w, MARK_LITERAL);
            put(w, '\\');
            put(w, 'x');
            return;
        }
    } else if (c == '\'' || c == '"') {
        put(w, MARK_LITERAL);
        put(w, c);
        return;
    } else {
        // An unknown escape keeps its backslash, and the character after it is read again as
        // ordinary text.
        put(w, MARK_LITERAL);
        put(w, '\\');
        unread_char();
        return;
    }
    buf[n] = '\0';
    const char* q = buf;
    int value = decode_escape(&q);
    // A NUL byte would end the word's text early; it is dropped.
    if (value & 0xff) {
        put(w, MARK_LITERAL);
        put(w, value & 0xff);
    }
    while (*q) put(w, *q++);  // digits the decoder did not use
}

// Handles bytes that must be marked to stay literal. The backslash has this class only in
// single-quote context, where ansi_quote tells $'...' from '...'.
void mark_byte(WordState& w, int c) {
    if (c == '\\' && w.ansi_quote) {
        ansi_escape(w);
        return;
    }
    if (!w.literal_doc) put(w, MARK_LITERAL);
    put(w, c);
}

void escaped_char(WordState& w) {
    int c = read_char();
    if (c == INPUT_EOF) {
        put(w, MARK_LITERAL);
        put(w, '\\');
        unread_char();
        return;
    }
    // A backslash before a newline joins the two lines. Neither is stored and the word does not
    // become quoted.
    if (c == '\n') {
        input->line++;
        if (prompting) select_prompt(2);
        return;
    }
    // In double quotes a backslash escapes only itself, a backquote, a dollar sign and, outside
    // here-documents, a double quote. Before anything else it is text: "a\b" keeps all three
    // characters.
    if (w.in_dquotes && c != '\\' && c != '`' && c != '$' && (w.heredoc || c != '"')) {
        put(w, MARK_LITERAL);
        put(w, '\\');
    }
    // An unquoted operand's text is split on IFS: an escaped byte there
    // keeps its mark, so that `${x-a\ b}` stays one field.
    if (char_class(c, LEX_SQUOTE) == CH_MARK_BYTE || (w.param_nesting && !w.in_dquotes)) put(w, MARK_LITERAL);
    put(w, c);
    w.quoted = true;
}

// Reads a parameter name starting with c and stores it; returns the
// character after it (already read), or INPUT_EOF - 1 when c starts no name.
int read_param_name(WordState& w, int c) {
    if (is_name_start(c)) {
        do {
            put(w, c);
            c = read_char();
        } while (is_name_char(c));
        return c;
    }
    if (is_digit(c)) {
        do {
            put(w, c);
            c = read_char();
        } while (is_digit(c));
        return c;
    }
    // A special parameter is one character long, so whatever follows is the returned character.
    if (is_special_param(c)) {
        put(w, c);
        return read_char();
    }
    return INPUT_EOF - 1;
}

int op_kind(int c) {
    switch (c) {
    case '}': return VAROP_PLAIN;
    case '-': return VAROP_DEFAULT;
    case '+': return VAROP_ALTERNATE;
    case '?': return VAROP_ERROR;
    case '=': return VAROP_ASSIGN;
    }
    return 0;
}

// Stores MARK_PARAM, a kind byte, the name and '='. An operand is left to read_word's loop, which
// closes it with MARK_PARAM_END. ${x:-a} gives the mark, VAROP_DEFAULT with VAROP_COLON, "x=",
// then "a" and the end mark.
void param_subst(WordState& w, int c) {
    put(w, MARK_PARAM);
    // The kind is known only after the name and operator, so a byte is reserved here and filled in
    // by its offset.
    size_t kind_at = arena_string_length(w.p);
    put(w, 0);
    int kind = VAROP_PLAIN;
    if (c != '{') {
        read_param_name(w, c);
        unread_char();
        put(w, '=');
    } else {
        c = read_char();
        bool length = false;
        if (c == '#') {
            c = read_char();
            if (c == '}') {  // ${#} is $#
                put(w, '#');
                put(w, '=');
                // The closing brace has been read, so zero skips the name and operator below.
                c = 0;
            } else {
                length = true;
            }
        }
        if (c) {
            int next = read_param_name(w, c);
            if (next == INPUT_EOF - 1) raise_syntax_error("bad substitution");
            put(w, '=');
            if (length) {
                kind = VAROP_LENGTH;
                // The brace goes back, so that read_word closes this level as it does for an
                // operand.
                unread_char();
            } else {
                int d;
                // A doubled character selects the other form: ${x##p} trims the longest prefix,
                // ${x#p} the shortest. After a single one, the extra character goes back as the
                // start of the operand.
                switch (next) {
                case '#':
                case '%':
                    d = read_char();
                    if (d == next) {
                        kind = next == '#' ? VAROP_TRIM_PREFIX_LONG : VAROP_TRIM_SUFFIX_LONG;
                    } else {
                        kind = next == '#' ? VAROP_TRIM_PREFIX : VAROP_TRIM_SUFFIX;
                        unread_char();
                    }
                    break;
                case '/':
                    d = read_char();
                    if (d == '/') {
                        kind = VAROP_REPLACE_ALL;
                    } else {
                        kind = VAROP_REPLACE;
                        unread_char();
                    }
                    break;
                case ':':
                    d = read_char();
                    // ${x:1}, ${x:$n} and ${x::2} are slices. The character just read belongs to
                    // the offset or its separator, so it goes back.
                    if (d == ':' || d == '$' || is_digit(d)) {
                        kind = VAROP_SLICE;
                        unread_char();
                    } else if (op_kind(d)) {
                        // The colon forms such as ${x:-y} and ${x:=y}.
                        kind = op_kind(d) | VAROP_COLON;
                    } else {
                        raise_syntax_error("bad substitution");
                    }
                    break;
                default:
                    kind = op_kind(next);
                    if (!kind) raise_syntax_error("bad substitution");
                }
            }
        }
    }
    if (w.in_dquotes) kind |= VAROP_IN_DQUOTES;
    arena->next_free[kind_at] = (char)kind;
    // For $x and ${x} nothing more is to come. Every other form opens a level that read_word must
    // see closed by a brace.
    if ((kind & VAROP_KIND_MASK) != VAROP_PLAIN) {
        // Expansion recurses once per level: a limit, as for commands.
        if (w.param_nesting >= PARSE_MAX_DEPTH) raise_syntax_error("substitutions nested too deeply");
        w.param_nesting++;
        if (w.in_dquotes) w.param_nesting_in_dq++;
    }
}

// The text of a backquoted substitution, with its backslashes resolved.
char* collect_backquote(bool in_dquotes) {
    char* p = arena_begin_string();
    for (;;) {
        int c = read_char();
        // Tested before the backslash case, so an escaped backquote is stored and does not end the
        // text.
        if (c == '`') break;
        if (c == '\\') {
            c = read_char();
            if (c == '\n') {
                input->line++;
                if (prompting) select_prompt(2);
                continue;
            }
            // Only these characters lose their backslash here; before others it stays for the
            // parse of the collected text.
            if (c != '\\' && c != '`' && c != '$' && !(in_dquotes && c == '"')) p = arena_putc('\\', p);
        }
        if (c == INPUT_EOF) {
            // The error then names the line where the input ran out, not the one where the word
            // began.
            token_line = input->line;
            raise_syntax_error("EOF in backquote substitution");
        }
        if (c == '\n') {
            input->line++;
            if (prompting) select_prompt(2);
        }
        p = arena_putc(c, p);
    }
    p = arena_putc('\0', p);
    return arena_commit(p);
}

void command_subst(WordState& w, bool old_style) {
    // The nested parse uses the arena, so the word so far waits on the heap.
    size_t len = arena_string_length(w.p);
    char* saved = (char*)shell_malloc(len + 1);
    std::memcpy(saved, arena->next_free, len);
    NodeListItem* item = nullptr;
    SyntaxNode* tree = nullptr;
    cleanup_on_fault(
        [&] {
            // One item for each substitution mark, so the n-th mark in the text belongs to the
            // n-th item. Its node is filled in after the parse.
            item = new_item(nullptr);
            *w.subst_tail = item;
            w.subst_tail = &item->next;

            // Here-documents of the enclosing line wait until it ends; those
            // the substitution leaves unread join them.
            HeredocRecord* outer_heredocs = pending_heredocs;
            pending_heredocs = nullptr;
            int saved_backquote = in_old_backquote;
            if (old_style) {
                // The old style has no nested syntax of its own: the text up to the closing
                // backquote is collected first and then parsed as a separate input.
                char* text = collect_backquote(w.in_dquotes);
                int saved_prompting = prompting;
                push_string_source(text);
                // The text is already complete, so reading its lines must not ask for more.
                prompting = 0;
                in_old_backquote = 1;
                tree = parse_list(LIST_NESTED);
                pop_input();
                // The parse may have pushed back the token that ended it. That token belongs to
                // the source just popped and must not come out in the outer line.
                token_pushed_back = 0;
                prompting = saved_prompting;
            } else {
                // The new style is parsed straight from the current input, and the list has to end
                // at the closing parenthesis.
                in_old_backquote = 0;
                tree = parse_list(LIST_NESTED);
                if (next_token() != TOK_RPAREN) raise_unexpected_token(TOK_RPAREN);
            }
            in_old_backquote = saved_backquote;
            HeredocRecord* inner = pending_heredocs;
            pending_heredocs = outer_heredocs;
            if (inner) {
                HeredocRecord** tail = &pending_heredocs;
                while (*tail) tail = &(*tail)->next;
                *tail = inner;
            }
        },
        [&] { shell_free(saved); });
    item->node = tree;
    // The parse has used the arena, so the word starts again as a new string with the saved bytes
    // at its front.
    w.p = arena_put_bytes(saved, len, arena_begin_string());
    shell_free(saved);
    put(w, w.in_dquotes ? MARK_SUBST_DQ : MARK_SUBST);
}

// Decides by the character after the dollar sign. One that starts no expansion goes back, and the
// dollar sign is stored as text.
void dollar(WordState& w) {
    int c = read_char();
    if (c == '(') {
        if (read_char() == '(') raise_syntax_error("you disabled math support for $((arith)) syntax");
        unread_char();
        command_subst(w, false);
    } else if (c == '\'' && w.context == LEX_PLAIN) {
        // Inside double quotes $' is plain text.
        w.ansi_quote = true;
        // The quote goes back, so read_word opens a single-quoted part with it; ansi_quote then
        // makes mark_byte decode the escapes.
        unread_char();
    } else if (c == '{' || is_name_start(c) || is_digit(c) || is_special_param(c)) {
        param_subst(w, c);
    } else {
        put(w, '$');
        unread_char();
    }
}

// An empty string passes, which lets a bare > or < take its default descriptor.
bool all_digits(const char* s, size_t len) {
    for (size_t i = 0; i < len; ++i)
        if (!is_digit((unsigned char)s[i])) return false;
    return true;
}

// The redirection operator after an optional descriptor number.
int read_redir_op(const char* digits, size_t len, int ending) {
    int fd = -1;
    // digits still points at the uncommitted word, so the number is worked out before
    // arena_take_zeroed can use that space.
    if (len) {
        fd = 0;
        for (size_t i = 0; i < len; ++i) fd = fd * 10 + (digits[i] - '0');
    }
    SyntaxNode* n = (SyntaxNode*)arena_take_zeroed(sizeof(NodeRedir));
    // Without a number, > stands for descriptor 1 and < for 0.
    int dflt = 1;
    int kind;
    if (ending == '>') {
        int c = read_char();
        if (c == '>') kind = REDIR_APPEND;
        else if (c == '|') kind = REDIR_CLOBBER;
        else if (c == '&') kind = REDIR_DUP_OUT;
        else {
            kind = REDIR_OUT;
            unread_char();
        }
    } else if (ending == ENDING_AND_GT) {
        kind = REDIR_OUT_BOTH;
    } else {
        dflt = 0;
        int c = read_char();
        if (c == '<') {
            kind = REDIR_HEREDOC_EXPAND;
            // The end marker is the word after the operator and is not known yet, so the record
            // waits in heredoc_in_progress.
            HeredocRecord* h = (HeredocRecord*)arena_take_zeroed(sizeof(HeredocRecord));
            h->redir = n;
            if (read_char() == '-') h->drop_tabs = 1;
            else unread_char();
            heredoc_in_progress = h;
        } else if (c == '>') {
            kind = REDIR_INOUT;
        } else if (c == '&') {
            kind = REDIR_DUP_IN;
        } else {
            kind = REDIR_IN;
            unread_char();
        }
    }
    n->redir.kind = kind;
    n->redir.fd = len ? fd : dflt;
    n->redir.dup_fd = -1;
    token_redir = n;
    return TOK_REDIR;
}
}  // namespace

// The end of input is not a byte and gets its own class. The mask keeps the index within 0 to 255.
int char_class(int c, int context) {
    if (c == INPUT_EOF) return CH_END_OF_INPUT;
    return class_table.cls[context][c & 0xff];
}

bool token_ends_list(int kind) { return token_names[kind][0] == 1; }

// Returns either static text or buf, so the result is good only as long as buf is. Kinds before
// TOK_SEMI are shown without quotes.
const char* token_display(int kind, char* buf, size_t size) {
    const char* text = token_names[kind] + 1;
    if (kind < TOK_SEMI) return text;
    snprintf(buf, size, "\"%s\"", text);
    return buf;
}

// Halves the range at each step, so the reserved words must stand in strcmp order in the token
// list. Returns -1 for any other text.
int keyword_kind(const char* text) {
    int lo = 0, hi = KEYWORD_COUNT - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int cmp = std::strcmp(text, token_names[FIRST_KEYWORD + mid] + 1);
        if (cmp == 0) return FIRST_KEYWORD + mid;
        if (cmp < 0) hi = mid - 1;
        else lo = mid + 1;
    }
    return -1;
}

void raise_syntax_error(const char* text) { raise_error_message("syntax error: %s", text); }

// Reads a word, or a here-document body when end_marker is given; c is its first character,
// already read. For 2>f the text is "2" and the ending '>', which makes a redirection of
// descriptor 2. For a2>f the word a2 is returned and the > goes back for the next token.
int read_word(int c, int context, const char* end_marker, int drop_tabs) {
    WordState w;
    w.p = arena_begin_string();
    w.context = context;
    w.in_dquotes = context == LEX_DQUOTE;
    w.quoted = false;
    w.heredoc = end_marker != nullptr;
    w.literal_doc = w.heredoc && context == LEX_SQUOTE;
    w.ansi_quote = false;
    w.param_nesting = 0;
    w.param_nesting_in_dq = 0;
    w.substs = nullptr;
    w.subst_tail = &w.substs;
    token_line = input->line;
    int ending = INPUT_EOF;
    bool push_amp = false;
    // The body may be empty, so its first line is checked before anything is stored.
    if (w.heredoc) c = heredoc_end_check(w, c, end_marker, drop_tabs);
    for (;;) {
        switch (char_class(c, w.context)) {
        case CH_PLAIN:
            put(w, c);
            break;
        case CH_NEWLINE:
            if (w.context == LEX_PLAIN) {
                ending = c;
                goto end_of_word;
            }
            put(w, c);
            input->line++;
            if (prompting) select_prompt(2);
            c = read_char();
            if (w.heredoc) c = heredoc_end_check(w, c, end_marker, drop_tabs);
            // c already holds the first character of the next line, or the end, so the read at the
            // bottom of the loop is skipped.
            continue;
        case CH_MARK_BYTE:
            mark_byte(w, c);
            break;
        case CH_ESCAPE:
            escaped_char(w);
            break;
        case CH_SINGLE_OPEN:
            w.context = LEX_SQUOTE;
            if (!w.heredoc) put(w, MARK_DQ_EDGE);
            break;
        case CH_DOUBLE_OPEN:
            w.context = LEX_DQUOTE;
            w.in_dquotes = true;
            if (!w.heredoc) put(w, MARK_DQ_EDGE);
            break;
        case CH_QUOTE_CLOSE:
            // In a body a quote outside any ${...} is plain text and leaves the context alone.
            if (w.heredoc && w.param_nesting == 0) {
                put(w, c);
                w.ansi_quote = false;
                break;
            }
            w.quoted = true;
            w.ansi_quote = false;
            // In "${x-"a"}" the quotes around a must not end the outer quoting, so the context
            // changes only when no level was opened inside double quotes.
            if (w.param_nesting_in_dq == 0) {
                w.context = LEX_PLAIN;
                w.in_dquotes = false;
            }
            if (!w.heredoc) put(w, MARK_DQ_EDGE);
            break;
        case CH_BRACE_CLOSE:
            // Without an open level a brace is an ordinary character, as in a}b.
            if (w.param_nesting == 0) {
                put(w, c);
            } else {
                w.param_nesting--;
                if (w.param_nesting_in_dq > 0) w.param_nesting_in_dq--;
                put(w, MARK_PARAM_END);
            }
            break;
        case CH_DOLLAR:
            dollar(w);
            break;
        case CH_BACKTICK:
            command_subst(w, true);
            break;
        case CH_WORD_BREAK:
            // Inside an operand blanks and operators do not end the word: ${x-a b} is one word.
            if (w.param_nesting > 0) {
                put(w, c);
                break;
            }
            ending = c;
            if (c == '&') {
                if (read_char() == '>') {
                    ending = ENDING_AND_GT;
                } else {
                    // Two characters to give back: the one after '&' goes
                    // back in place, the '&' itself as pushed text.
                    unread_char();
                    push_amp = true;
                }
            }
            goto end_of_word;
        case CH_END_OF_INPUT:
            goto end_of_word;
        }
        c = read_char();
    }
end_of_word:
    // A here-document is read in a quoted context from the start, so for it an open context is no
    // error.
    if (w.context != LEX_PLAIN && !in_old_backquote && !w.heredoc) raise_syntax_error("unterminated quoted string");
    if (w.param_nesting != 0) {
        token_line = input->line;
        raise_syntax_error("missing '}'");
    }
    // The terminator counts in the string length, which is why the length below is one less.
    put(w, '\0');
    if (!w.heredoc) {
        size_t len = arena_string_length(w.p) - 1;
        // Nine digits still fit an int. A quoted number, as in "2">f, stays a word. An empty word
        // ends up here too, which is how a bare redirection operator is read.
        if ((ending == '<' || ending == '>' || ending == ENDING_AND_GT) && !w.quoted && len <= 9 &&
            all_digits(arena->next_free, len))
            return read_redir_op(arena->next_free, len, ending);
        // What ended the word goes back for the next token. &> returns as pushed text; after a
        // lone & the character behind it is already back, so the & is pushed in front of it.
        if (ending == ENDING_AND_GT) push_text("&>", 2);
        else if (push_amp) push_text("&", 1);
        else unread_char();
    }
    // Set only at the end, because words read inside a substitution write the same globals.
    token_text = arena_commit(w.p);
    word_quoted = w.quoted;
    word_substs = w.substs;
    return TOK_WORD;
}

int next_raw_token() {
    if (token_pushed_back) {
        token_pushed_back = 0;
        return current_token;
    }
    // The second prompt waits until another token is really wanted.
    if (prompt_due) select_prompt(2);
    token_line = input->line;
    for (;;) {
        int c = read_char();
        switch (c) {
        case ' ':
        case '\t':
            continue;
        case '#':
            do c = read_char();
            while (c != '\n' && c != INPUT_EOF);
            // The newline that ends a comment is a token of its own, so it is read again.
            unread_char();
            continue;
        case '\\':
            if (read_char() == '\n') {
                input->line++;
                token_line = input->line;
                if (prompting) select_prompt(2);
                continue;
            }
            // Not a line continuation: the character goes back and read_word handles the backslash
            // as an escape.
            unread_char();
            return current_token = read_word(c, LEX_PLAIN, nullptr, 0);
        case '\n':
            input->line++;
            prompt_due = prompting;
            return current_token = TOK_NEWLINE;
        case INPUT_EOF:
            return current_token = TOK_EOF;
        case '(':
            return current_token = TOK_LPAREN;
        case ')':
            return current_token = TOK_RPAREN;
        case '&':
        case '|':
        case ';': {
            int d = read_char();
            if (d == c) return current_token = c == '&' ? TOK_AND_IF : c == '|' ? TOK_OR_IF : TOK_DSEMI;
            unread_char();
            // &> with no number before it: read_word gets the & and reads the > again.
            if (c == '&' && d == '>') return current_token = read_word(c, LEX_PLAIN, nullptr, 0);
            return current_token = c == '&' ? TOK_AMP : c == '|' ? TOK_PIPE : TOK_SEMI;
        }
        default:
            return current_token = read_word(c, LEX_PLAIN, nullptr, 0);
        }
    }
}

// kw_mode applies to this one token and is cleared at the end, so a caller sets it before each
// call that needs it.
int next_token() {
    int t;
    for (;;) {
        t = next_raw_token();
        if (t == TOK_NEWLINE && (kw_mode & KW_SKIP_NEWLINES)) {
            // Here-document bodies begin right after this newline and must be read before the next
            // token, or they would be taken for commands.
            read_pending_heredocs();
            continue;
        }
        break;
    }
    if (t == TOK_WORD && !word_quoted && (kw_mode & KW_KEYWORDS)) {
        // A word that was pushed back is tested again, so one first read without KW_KEYWORDS can
        // still become a keyword. Storing the kind in current_token keeps it for the next
        // push-back.
        int k = keyword_kind(token_text);
        if (k >= 0) current_token = t = k;
    }
    kw_mode = 0;
    return t;
}

// The peek uses up kw_mode: newlines it skipped are gone and a keyword it recognized stays one
// when the token is read again.
bool peek_ends_list() {
    int t = next_token();
    token_pushed_back = 1;
    return token_ends_list(t);
}
