// shell/parser.cpp: the recursive-descent parser.
#include "shell/parser.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "core/numbers.h"

// Turns the lexer's tokens into a tree of command nodes and packs such trees into one block of
// memory. Parsing descends from parse_command through lists, and-or chains and pipelines to single
// commands. It looks one token ahead: a token that belongs to the caller is handed back by setting
// token_pushed_back, and kw_mode is set before a read to say how the next word may be taken.
// Here-document operators queue up and their bodies are read once the line ends. Parsed nodes live
// in the arena, so a tree that must outlive a rewind is measured and copied with tree_copy.
SyntaxNode end_of_input_node;
// The encoded form of a quoted $@, given to a for loop that has no "in" list. The closing NUL is
// written out because the array is copied with arena_strdup.
const char dollar_at_text[] = {(char)MARK_PARAM, (char)(VAROP_PLAIN | VAROP_IN_DQUOTES), '@', '=', '\0'};

namespace {
// Builtin names with their class digit, from the one builtin list.
constexpr const char* builtin_names[] = {
#define BUILTIN(name, handler) name,
#include "shell/builtin_list.h"
#undef BUILTIN
};
constexpr int BUILTIN_SPECIAL = 1;

// Shared by parse_command_node and parse_list. A fault skips their decrements, so parse_command
// sets it back to 0 before each parse.
int parse_depth;

// Binary search, so the builtin list must stay sorted by name in strcmp order. Each entry begins
// with its class digit, which is why the comparison starts at offset 1. Only the lowest bit of the
// digit counts here: '3' gives 3 & 1 = 1, special, while '2' gives 0.
bool is_special_builtin(const char* name) {
    int lo = 0, hi = (int)(sizeof builtin_names / sizeof *builtin_names) - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int cmp = std::strcmp(name, builtin_names[mid] + 1);
        if (cmp == 0) return (builtin_names[mid][0] - '0') & BUILTIN_SPECIAL;
        if (cmp < 0) hi = mid - 1;
        else lo = mid + 1;
    }
    return false;
}

// Reserved words are words too where a pattern is expected.
bool is_word_token(int t) { return t == TOK_WORD || t >= FIRST_KEYWORD; }

// The marker without its quote marks and escapes.
char* plain_marker(const char* text) {
    // Marks are only ever dropped, so the result cannot be longer than the input and this size is
    // enough.
    char* out = (char*)arena_take(std::strlen(text) + 1);
    char* q = out;
    for (const unsigned char* s = (const unsigned char*)text; *s; ++s) {
        if (*s == MARK_DQ_EDGE) continue;
        // The byte after a literal mark is copied whatever its value, even if it equals a mark
        // itself. A literal mark at the very end has nothing to protect and is copied as it
        // stands.
        if (*s == MARK_LITERAL && s[1]) ++s;
        *q++ = (char)*s;
    }
    *q = '\0';
    return out;
}

void parse_redir_target(SyntaxNode* r, HeredocRecord* here) {
    if (next_token() != TOK_WORD) raise_unexpected_token(-1);
    int kind = r->kind;
    if (kind == REDIR_HEREDOC_EXPAND || kind == REDIR_HEREDOC_LITERAL) {
        size_t len = std::strlen(token_text);
        // The length is taken with quote marks and escapes still in the text, so they count
        // towards the limit: 79 bytes pass, 80 are refused.
        bool bad = len == 0 || len > 79;
        for (const unsigned char* s = (const unsigned char*)token_text; *s && !bad; ++s) {
            // Steps over the escaped byte so that a literal character with the value of a mark is
            // not taken for an expansion. Real expansions make the marker invalid.
            if (*s == MARK_LITERAL && s[1]) ++s;
            else if (*s == MARK_PARAM || *s == MARK_PARAM_END || *s == MARK_SUBST || *s == MARK_SUBST_DQ) bad = true;
        }
        if (bad) raise_syntax_error("illegal eof marker for << redirection");
        // Quoting any part of the marker decides how the body is read later: <<'E' becomes the
        // literal kind, <<E the expanding one. The kind has to be settled before
        // read_pending_heredocs looks at it.
        r->kind = word_quoted ? REDIR_HEREDOC_LITERAL : REDIR_HEREDOC_EXPAND;
        here->end_marker = plain_marker(token_text);
        here->next = nullptr;
        // Added at the end, because the bodies follow in the input in the order of their
        // operators: after "cat <<A <<B" the body of A comes first.
        HeredocRecord** tail = &pending_heredocs;
        while (*tail) tail = &(*tail)->next;
        *tail = here;
    } else if (kind == REDIR_DUP_OUT || kind == REDIR_DUP_IN) {
        const char* text = token_text;
        char* end;
        int saved = errno;
        uint32_t v = str_to_ulong(text, &end, 10);
        // A leading digit and the INT_MAX ceiling keep a parsed descriptor from being negative, so
        // it cannot be confused with the -1 stored for a lone "-". A word that is neither, such as
        // an expansion, is kept as the target.
        bool number = errno == 0 && text[0] >= '0' && text[0] <= '9' && v <= INT_MAX;
        errno = saved;
        if (number) r->redir.dup_fd = (int)v;
        else if (text[0] == '-' && text[1] == '\0') r->redir.dup_fd = -1;
        else r->redir.target = new_word(token_text, word_substs);
    } else {
        r->redir.target = new_word(token_text, word_substs);
    }
}

// Reads a redirection token's target; the lexer's node and here-document
// record are taken before the next token can replace them.
void take_redir(SyntaxNode*** tail) {
    SyntaxNode* r = token_redir;
    HeredocRecord* here = heredoc_in_progress;
    **tail = r;
    *tail = &r->redir.next;
    parse_redir_target(r, here);
}

SyntaxNode* parse_command_node();

SyntaxNode* parse_simple() {
    SyntaxNode *args = nullptr, *assigns = nullptr, *redirs = nullptr;
    SyntaxNode **arg_tail = &args, **assign_tail = &assigns, **redir_tail = &redirs;
    // Assignments count as such only before the first ordinary word; redirections do not end that
    // stretch. "A=1 cmd B=2" puts A=1 in assigns, and cmd and B=2 in args.
    bool assignments_allowed = true, in_brackets = false;
    int words = 0;
    for (;;) {
        // KW_KEYWORDS is left out, since a reserved word has no special meaning inside a simple
        // command. Aliases are asked for only until the command word has been read.
        kw_mode = assignments_allowed ? KW_ALIAS : 0;
        int t = next_token();
        if ((t == TOK_AND_IF || t == TOK_OR_IF) && in_brackets) {
            // Inside [[ ... ]] the operators are the test's -a and -o.
            SyntaxNode* w = new_word(arena_strdup(t == TOK_AND_IF ? "-a" : "-o"), nullptr);
            *arg_tail = w;
            arg_tail = &w->word.next;
            ++words;
            continue;
        }
        switch (t) {
        case TOK_WORD: {
            SyntaxNode* w = new_word(token_text, word_substs);
            if (assignments_allowed && looks_like_assignment(token_text)) {
                *assign_tail = w;
                assign_tail = &w->word.next;
            } else {
                *arg_tail = w;
                arg_tail = &w->word.next;
                assignments_allowed = false;
                ++words;
                if (!std::strcmp(token_text, "[[")) in_brackets = true;
                else if (!std::strcmp(token_text, "]]")) in_brackets = false;
            }
            continue;
        }
        case TOK_REDIR:
            take_redir(&redir_tail);
            continue;
        case TOK_LPAREN:
            // Exactly one word, with no assignment or redirection before it, can be a function
            // name. In other cases the parenthesis is pushed back below and ends the command,
            // which leaves the callers to deal with it.
            if (words == 1 && !assigns && !redirs) {
                if (next_token() != TOK_RPAREN) raise_unexpected_token(TOK_RPAREN);
                const char* name = args->word.text;
                if (!valid_name(name) || is_special_builtin(name)) raise_syntax_error("bad function name");
                SyntaxNode* f = new_node(CMD_FUNCDEF, sizeof(NodeFuncdef));
                f->funcdef.name = args->word.text;
                f->funcdef.name_substs = args->word.substs;
                // The body may start on a later line and is a single command of any form.
                // Redirections after it are taken by that command's own parse, not by the
                // definition.
                kw_mode = KW_ALIAS | KW_KEYWORDS | KW_SKIP_NEWLINES;
                f->funcdef.body = parse_command_node();
                return f;
            }
            break;
        }
        token_pushed_back = 1;
        break;
    }
    // parse_command_node comes here only on a word or a redirection, so at least one of the three
    // lists has an entry. args can still be null, as in "A=1" or ">file".
    SyntaxNode* n = new_node(CMD_SIMPLE, sizeof(NodeSimple));
    n->simple.assigns = assigns;
    n->simple.args = args;
    n->simple.redirs = redirs;
    return n;
}

// Returns null for "for x in; do", which is an empty list and differs from a loop without "in".
// The newline or semicolon that ends the list is consumed.
SyntaxNode* parse_word_list_for() {
    SyntaxNode *words = nullptr, **tail = &words;
    while (next_token() == TOK_WORD) {
        SyntaxNode* w = new_word(token_text, word_substs);
        *tail = w;
        tail = &w->word.next;
    }
    if (current_token != TOK_NEWLINE && current_token != TOK_SEMI) raise_unexpected_token(-1);
    return words;
}

SyntaxNode* parse_case() {
    if (next_token() != TOK_WORD) raise_unexpected_token(TOK_WORD);
    SyntaxNode* n = new_node(CMD_CASE, sizeof(NodeCase));
    n->case_node.subject = new_word(token_text, word_substs);
    kw_mode = KW_ALIAS | KW_KEYWORDS | KW_SKIP_NEWLINES;
    if (next_token() != TOK_IN) raise_unexpected_token(TOK_IN);
    SyntaxNode** item_tail = &n->case_node.items;
    // KW_ALIAS is absent here so that patterns are not replaced by aliases; KW_KEYWORDS is needed
    // to notice esac.
    kw_mode = KW_KEYWORDS | KW_SKIP_NEWLINES;
    int t = next_token();
    while (t != TOK_ESAC) {
        if (t == TOK_LPAREN) t = next_token();
        SyntaxNode* item = new_node(CMD_CASE_ITEM, sizeof(NodeCaseItem));
        *item_tail = item;
        item_tail = &item->case_item.next;
        SyntaxNode** pattern_tail = &item->case_item.patterns;
        for (;;) {
            if (!is_word_token(t)) raise_unexpected_token(TOK_WORD);
            // A reserved word used as a pattern brings no substitutions of its own, so word_substs
            // is used only for a plain word.
            SyntaxNode* w = new_word(token_text, t == TOK_WORD ? word_substs : nullptr);
            *pattern_tail = w;
            pattern_tail = &w->word.next;
            if (next_token() != TOK_PIPE) break;
            t = next_token();
        }
        if (current_token != TOK_RPAREN) raise_unexpected_token(TOK_RPAREN);
        // A nested list may be empty, so the body is null for an item such as "a) ;;".
        item->case_item.body = parse_list(LIST_NESTED);
        kw_mode = KW_KEYWORDS | KW_SKIP_NEWLINES;
        t = next_token();
        // The last item may leave out its ";;": in "case x in a) b;; c) d; esac" the second body
        // runs straight into esac.
        if (t != TOK_ESAC) {
            if (t != TOK_DSEMI) raise_unexpected_token(TOK_DSEMI);
            kw_mode = KW_KEYWORDS | KW_SKIP_NEWLINES;
            t = next_token();
        }
    }
    return n;
}

SyntaxNode* parse_command_node() {
    if (++parse_depth > PARSE_MAX_DEPTH) raise_syntax_error("commands nested too deeply");
    SyntaxNode* n;
    // The token that must end the compound command, checked once after the switch; -1 means that
    // the branch has already consumed it.
    int close;
    switch (next_token()) {
    case TOK_IF: {
        n = new_node(CMD_IF, sizeof(NodeIf));
        n->if_node.cond = parse_list(LIST_BODY);
        if (next_token() != TOK_THEN) raise_unexpected_token(TOK_THEN);
        n->if_node.then_part = parse_list(LIST_BODY);
        // Each elif becomes an if node in the else part of the one before, and a single fi closes
        // the whole chain. "if a; then b; elif c; then d; else e; fi" gives if(a, b, if(c, d, e)).
        SyntaxNode* last = n;
        while (next_token() == TOK_ELIF) {
            SyntaxNode* e = new_node(CMD_IF, sizeof(NodeIf));
            last->if_node.else_part = e;
            last = e;
            e->if_node.cond = parse_list(LIST_BODY);
            if (next_token() != TOK_THEN) raise_unexpected_token(TOK_THEN);
            e->if_node.then_part = parse_list(LIST_BODY);
        }
        if (current_token == TOK_ELSE) last->if_node.else_part = parse_list(LIST_BODY);
        else token_pushed_back = 1;
        close = TOK_FI;
        break;
    }
    case TOK_WHILE:
    case TOK_UNTIL:
        // The loop type has to be taken from current_token now, since parsing the condition
        // replaces it.
        n = new_node(current_token == TOK_WHILE ? CMD_WHILE : CMD_UNTIL, sizeof(NodeLoop));
        n->loop.cond = parse_list(LIST_BODY);
        if (next_token() != TOK_DO) raise_unexpected_token(TOK_DO);
        n->loop.body = parse_list(LIST_BODY);
        close = TOK_DONE;
        break;
    case TOK_FOR:
        if (next_token() != TOK_WORD || word_quoted || !valid_name(token_text))
            raise_syntax_error("bad for loop variable");
        n = new_node(CMD_FOR, sizeof(NodeFor));
        n->for_node.var = token_text;
        kw_mode = KW_ALIAS | KW_KEYWORDS;
        if (next_token() == TOK_IN) {
            n->for_node.words = parse_word_list_for();
        } else {
            // Without "in" the loop runs over the positional parameters. A semicolon after the
            // name is consumed; another token, such as do or a newline, is pushed back for the
            // read below.
            n->for_node.words = new_word(arena_strdup(dollar_at_text), nullptr);
            if (current_token != TOK_SEMI) token_pushed_back = 1;
        }
        kw_mode = KW_ALIAS | KW_KEYWORDS | KW_SKIP_NEWLINES;
        if (next_token() != TOK_DO) raise_unexpected_token(TOK_DO);
        n->for_node.body = parse_list(LIST_BODY);
        close = TOK_DONE;
        break;
    case TOK_CASE:
        n = parse_case();
        close = -1;
        break;
    case TOK_LPAREN:
        n = new_node(CMD_SUBSHELL, sizeof(NodeRedirected));
        n->redirected.body = parse_list(LIST_BODY);
        close = TOK_RPAREN;
        break;
    case TOK_LBRACE:
        // Braces get no node of their own; the list stands for the group. It cannot be null,
        // because a LIST_BODY list demands at least one command.
        n = parse_list(LIST_BODY);
        close = TOK_RBRACE;
        break;
    case TOK_WORD:
    case TOK_REDIR:
        // parse_simple reads the first token again itself. The early return skips the closing
        // token and the trailing redirections, which parse_simple gathers on its own.
        token_pushed_back = 1;
        n = parse_simple();
        --parse_depth;
        return n;
    default:
        raise_unexpected_token(-1);
    }
    if (close >= 0 && next_token() != close) raise_unexpected_token(close);

    // Redirections after a compound command.
    kw_mode = KW_ALIAS | KW_KEYWORDS;
    SyntaxNode *redirs = nullptr, **tail = &redirs;
    while (next_token() == TOK_REDIR) take_redir(&tail);
    token_pushed_back = 1;
    if (redirs) {
        if (n->kind != CMD_SUBSHELL) {
            SyntaxNode* r = new_node(CMD_REDIRECTED, sizeof(NodeRedirected));
            r->redirected.body = n;
            n = r;
        }
        n->redirected.redirs = redirs;
    }
    --parse_depth;
    return n;
}

// A "!" negates the whole pipeline: "! a | b" becomes not(pipeline(a, b)). A single command is
// returned without a pipeline node. Only one "!" is accepted, since a second one reaches
// parse_command_node, which raises an error.
SyntaxNode* parse_pipeline() {
    bool negate = false;
    if (next_token() == TOK_BANG) {
        negate = true;
        kw_mode = KW_ALIAS | KW_KEYWORDS;
    } else {
        token_pushed_back = 1;
    }
    SyntaxNode* n = parse_command_node();
    if (next_token() == TOK_PIPE) {
        SyntaxNode* p = new_node(CMD_PIPELINE, sizeof(NodePipeline));
        NodeListItem* item = new_item(n);
        p->pipeline.commands = item;
        do {
            kw_mode = KW_ALIAS | KW_KEYWORDS | KW_SKIP_NEWLINES;
            item->next = new_item(parse_command_node());
            item = item->next;
        } while (next_token() == TOK_PIPE);
        n = p;
    }
    token_pushed_back = 1;
    if (negate) {
        SyntaxNode* no = new_node(CMD_NOT, sizeof(NodeNot));
        no->not_node.body = n;
        n = no;
    }
    return n;
}

// And and or have equal rank and group to the left, so "a && b || c" becomes or(and(a, b), c). A
// line break is allowed after either operator but not before it.
SyntaxNode* parse_and_or() {
    SyntaxNode* n = parse_pipeline();
    for (;;) {
        int t = next_token();
        if (t != TOK_AND_IF && t != TOK_OR_IF) {
            token_pushed_back = 1;
            return n;
        }
        kw_mode = KW_ALIAS | KW_KEYWORDS | KW_SKIP_NEWLINES;
        n = new_pair(t == TOK_AND_IF ? CMD_AND : CMD_OR, n, parse_pipeline());
    }
}

}  // namespace

// Reports current_token, so it must be called before another token is read. Pass -1 when no single
// token was expected. The two names need separate buffers because both appear in one message.
void raise_unexpected_token(int expected) {
    char found[32], wanted[32];
    const char* f = token_display(current_token, found, sizeof found);
    if (expected >= 0)
        raise_error_message("syntax error: unexpected %s (expecting %s)", f,
                            token_display(expected, wanted, sizeof wanted));
    raise_error_message("syntax error: unexpected %s", f);
}

void read_pending_heredocs() {
    HeredocRecord* h = pending_heredocs;
    // The queue is detached first, so a here-document found inside a command substitution in one
    // of these bodies starts a new queue instead of joining the one being walked.
    pending_heredocs = nullptr;
    for (; h; h = h->next) {
        if (prompting) select_prompt(2);
        int literal = h->redir->kind == REDIR_HEREDOC_LITERAL;
        read_word(read_char(), literal ? LEX_SQUOTE : LEX_DQUOTE, h->end_marker, h->drop_tabs);
        h->redir->redir.target = new_word(token_text, word_substs);
    }
}

// Has three outcomes: END_OF_INPUT at the end, null for an empty line, and otherwise the tree of
// one complete command line. A caller must tell null from the end of input.
SyntaxNode* parse_command(int interactive) {
    token_pushed_back = 0;
    kw_mode = 0;
    // Records of a line that failed to parse point into rewound memory.
    pending_heredocs = nullptr;
    heredoc_in_progress = nullptr;
    in_old_backquote = 0;
    parse_depth = 0;
    prompting = interactive;
    if (prompting) select_prompt(1);
    prompt_due = 0;
    int t = next_token();
    if (t == TOK_EOF) return END_OF_INPUT;
    if (t == TOK_NEWLINE) return nullptr;
    token_pushed_back = 1;
    return parse_list(LIST_TOP);
}

namespace {
SyntaxNode* parse_list_body(int mode) {
    kw_mode = KW_ALIAS | KW_KEYWORDS | KW_SKIP_NEWLINES;
    if (mode == LIST_NESTED && peek_ends_list()) return nullptr;
    SyntaxNode* list = nullptr;
    for (;;) {
        SyntaxNode* n = parse_and_or();
        int t = next_token();
        if (t == TOK_AMP) {
            if (n->kind == CMD_PIPELINE) {
                n->pipeline.background = 1;
            } else if (n->kind == CMD_REDIRECTED) {
                n->kind = CMD_BACKGROUND;
            } else {
                SyntaxNode* b = new_node(CMD_BACKGROUND, sizeof(NodeRedirected));
                b->redirected.body = n;
                n = b;
            }
        }
        list = list ? new_pair(CMD_SEQUENCE, list, n) : n;
        switch (t) {
        case TOK_AMP:
        case TOK_SEMI:
            t = next_token();
            [[fallthrough]];
        case TOK_NEWLINE:
            if (t == TOK_NEWLINE) {
                read_pending_heredocs();
                if (mode == LIST_TOP) return list;
            } else {
                // At end of input a pending document gets its empty body.
                if (t == TOK_EOF && pending_heredocs) read_pending_heredocs();
                token_pushed_back = 1;
            }
            kw_mode = KW_ALIAS | KW_KEYWORDS | KW_SKIP_NEWLINES;
            if (peek_ends_list()) {
                // A command line has no enclosing construct that a `}` or `fi`
                // could close: only the end of input ends it here.
                if (mode == LIST_TOP && current_token != TOK_EOF) raise_unexpected_token(-1);
                return list;
            }
            break;
        case TOK_EOF:
            if (pending_heredocs) read_pending_heredocs();
            else unread_char();
            return list;
        default:
            if (mode == LIST_TOP) raise_unexpected_token(-1);
            token_pushed_back = 1;
            return list;
        }
    }
}

}  // namespace

// Lists nest through compound commands and through command substitutions
// (which the lexer reaches without a command level), so both count.
SyntaxNode* parse_list(int mode) {
    if (++parse_depth > PARSE_MAX_DEPTH) raise_syntax_error("commands nested too deeply");
    SyntaxNode* list = parse_list_body(mode);
    --parse_depth;
    return list;
}

