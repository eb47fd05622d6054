// shell/expand.cpp: word expansion.
//
// A word is expanded into the arena's string under construction. Quoting
// information survives as MARK_LITERAL and MARK_DQ_EDGE while later steps
// (splitting, globbing, pattern matching) still need it. Only text that
// came out of an expansion is ever split: those stretches are recorded as
// split regions, by offset, since the string may move while it grows.
#include "shell/expand.h"

#include <glob.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fnmatch.h>

#include "core/io.h"
// Command substitution runs its tree in a child of the evaluator.
#include "shell/eval.h"

int last_status;
int last_subst_status;

namespace {
// A half-open stretch [begin, end) counted from the start of the string under construction. With
// nul_only set, just the NUL bytes between the parameters of "$@" separate fields and IFS is
// ignored.
struct SplitRegion {
    size_t begin, end;
    bool nul_only;
};

// Write position in the string under construction. Arena calls that may grow the string return the
// new position, so their result must be stored back here and no pointer into the string may be
// kept across them.
char* out;
// Next command tree of the word. The text holds only a mark for each substitution, so trees are
// paired with marks purely by order, and text that is skipped has to advance this cursor too.
NodeListItem* subst_cursor;
// Regions are appended in text order, which split_fields and drop_regions_from rely on. The count
// is reset for each word while the memory is kept.
SplitRegion* regions;
size_t region_count, region_cap;

// Scratch buffers on the heap for values and operands; kept between words.
struct Scratch {
    char* p;
    size_t cap;
};
Scratch value_buf, operand_buf, result_buf, pattern_buf, literal_buf, ends_buf;

// Grows the buffer when needed and never shrinks it. The old contents survive growth but may move,
// so a pointer from an earlier call on the same buffer must be replaced by the returned one.
char* scratch(Scratch* s, size_t n) {
    if (n > s->cap) {
        s->p = (char*)shell_realloc(s->p, n);
        s->cap = n;
    }
    return s->p;
}

size_t out_len() { return (size_t)(out - arena->next_free); }

void note_split_region(size_t begin, size_t end, bool nul_only) {
    // An empty stretch has nothing to split, but an empty nul_only one is kept: it is how "$@"
    // with a single empty parameter still yields one empty field in split_fields.
    if (begin == end && !nul_only) return;
    if (region_count == region_cap) {
        region_cap = region_cap ? region_cap * 2 : 8;
        regions = (SplitRegion*)shell_realloc(regions, region_cap * sizeof(SplitRegion));
    }
    regions[region_count++] = {begin, end, nul_only};
}

// Used before text from offset on is discarded or rewritten; a region left behind would describe
// bytes that no longer exist. Looking from the end is enough because regions are in order.
void drop_regions_from(size_t offset) {
    while (region_count && regions[region_count - 1].end > offset) --region_count;
}

bool is_mark(unsigned char c) { return c >= MARK_FIRST && c <= MARK_LAST; }

void append_escaped(const char* s, size_t n, int context, bool keep_marks) {
    // Each byte may gain a mark in front of it, hence twice the length.
    out = arena_reserve(2 * n, out);
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)s[i];
        // NUL bytes, which command output may contain, are dropped: in the finished string a NUL
        // ends the text or separates the parameters of "$@".
        if (c == 0) continue;
        if (keep_marks) {
            int cls = char_class(c, context);
            if (cls == CH_MARK_BYTE || cls == CH_ESCAPE) *out++ = (char)MARK_LITERAL;
        }
        *out++ = (char)c;
    }
}

const char* ifs_value() {
    const char* ifs = var_lookup("IFS");
    // An unset IFS means blank, tab and newline; one that is set but empty is returned as it is
    // and so splits nothing.
    return ifs ? ifs : " \t\n";
}

const char* expand_text(const char* s, unsigned flags, WordItem* assigns, bool in_q);

// Skips an operand that is not expanded, up to and past its MARK_PARAM_END.
const char* skip_operand(const char* p) {
    // Counts open operands. A nested expansion with an operand has its own MARK_PARAM_END, which
    // must not be taken for ours; a VAROP_PLAIN one has no end mark and leaves the depth alone.
    int depth = 1;
    for (;;) {
        unsigned char c = (unsigned char)*p++;
        switch (c) {
        // Stays on the terminator so that the caller's loop sees the end of the text as well.
        case 0: return p - 1;
        case MARK_LITERAL:
            if (*p) ++p;
            break;
        case MARK_PARAM:
            if (((unsigned char)*p++ & VAROP_KIND_MASK) != VAROP_PLAIN) ++depth;
            while (*p && *p != '=') ++p;
            if (*p) ++p;
            break;
        case MARK_PARAM_END:
            if (--depth == 0) return p;
            break;
        case MARK_SUBST:
        case MARK_SUBST_DQ:
            // The skipped command is not run, but its tree must still be passed over. In
            // ${x:-$(a)}$(b) with x set, the second mark would otherwise run the tree of $(a).
            if (subst_cursor) subst_cursor = subst_cursor->next;
            break;
        }
    }
}

// Returns s unchanged, with nothing written, when no home directory applies; otherwise appends the
// directory and returns the position after the user name.
const char* try_tilde(const char* s, unsigned flags) {
    const char* p = s;
    if ((unsigned char)*p == MARK_LITERAL) {
        // Inside an operand in double quotes the enclosing quotes have marked the tilde, so a mark
        // is accepted there. Anywhere else a marked tilde was quoted and stays literal.
        if (!(flags & XP_IN_QUOTED_OPERAND)) return s;
        ++p;
    }
    if (*p != '~') return s;
    const char* name = ++p;
    for (;; ++p) {
        unsigned char c = (unsigned char)*p;
        // The end of an operand also ends the name. This test must come before is_mark, which
        // would otherwise reject ${x:-~} as a name with a mark in it.
        if (c == 0 || c == '/' || c == MARK_PARAM_END) break;
        if (c == ':' && (flags & XP_HOME_AFTER_COLON)) break;
        // A quote or an expansion within the name, as in ~"root" or ~$u, leaves the whole text as
        // written.
        if (is_mark(c)) return s;
    }
    const char* dir;
    if (p == name) {
        dir = var_lookup("HOME");
    } else {
        char user[256];
        size_t n = (size_t)(p - name);
        if (n >= sizeof user) return s;
        std::memcpy(user, name, n);
        user[n] = '\0';
        // getpwnam is a library call with static state, so an interrupt must not leave it halfway.
        // The directory it returns is copied out below before any other lookup.
        hold_interrupts();
        struct passwd* pw = getpwnam(user);
        dir = pw ? pw->pw_dir : nullptr;
        release_interrupts();
    }
    // An unset or empty HOME, or an unknown user, keeps the tilde as ordinary text.
    if (!dir || !*dir) return s;
    // The directory is one piece of the word: it is never split on IFS,
    // so a home with a blank or a colon in it stays whole.
    append_escaped(dir, std::strlen(dir), LEX_SQUOTE, flags & XP_MARK_SENSITIVE);
    return p;
}

// A parameter's value: its text (null when unset) and length; the
// positional parameters for $@ and $* are joined only when asked for.
struct ParamValue {
    const char* text;
    // -1 means unset, so 0 is a value that is set but empty. When params is true this is the
    // joined length, while text is just an empty string and must not be read as the value.
    long len;
    bool params;
};

// Shared by the numeric parameters and $-, and overwritten by the next such fetch. Its 24 bytes
// hold the 20 digits of a 64-bit number, or the 13 option letters, with the terminator.
char number_buf[24];

const char* utext(unsigned long v) {
    snprintf(number_buf, sizeof number_buf, "%lu", v);
    return number_buf;
}

// The separator of $* and $@: -1 for none.
int join_separator(char name, bool quoted, unsigned flags) {
    if (name == '@' && quoted && (flags & XP_SPLIT_AND_GLOB)) return 0;
    const char* ifs = var_lookup("IFS");
    if (!ifs) return ' ';
    if (*ifs) return (unsigned char)*ifs;
    // With nothing to split at, unquoted $@ and $* still give one field
    // per parameter: a NUL keeps them apart.
    return !quoted && (flags & XP_SPLIT_AND_GLOB) ? 0 : -1;
}

// Finds a value in three ways: special one-character names, positional numbers, then variables.
// '0' alone goes through the first branch, and longer numbers such as 10 through the second. The
// text is borrowed from where it lives, so it must be used before anything can change that place.
ParamValue fetch_param(const char* name, size_t nlen, WordItem* assigns, int sep) {
    ParamValue v = {nullptr, -1, false};
    PositionalParams* pp = &vars->params;
    char c = name[0];
    if (nlen == 1 && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && c != '_' && !(c >= '1' && c <= '9')) {
        switch (c) {
        case '!':
            // Without a background process text stays null, so $! counts as unset.
            if (shell->last_bg_pid) v.text = utext((unsigned long)shell->last_bg_pid);
            break;
        case '#': v.text = utext((unsigned long)pp->count); break;
        case '$': v.text = utext((unsigned long)shell->shell_pid); break;
        case '?': v.text = utext((unsigned long)(last_status & 0xff)); break;
        case '-': {
            // The index of a letter is its shell_option number, so the order must match the option
            // numbering. The letters come out from the last index to the first.
            static const char letters[] = "efIimnsxvCabu";
            char* q = number_buf;
            for (int i = 12; i >= 0; --i)
                if (shell_option(i)) *q++ = letters[i];
            *q = '\0';
            v.text = number_buf;
            break;
        }
        case '0': v.text = shell->shell_name; break;
        case '*':
        case '@': {
            v.params = true;
            long len = 0;
            // One byte is counted for each separator, a NUL one included: "a" and "bc" joined with
            // a blank give 1 + 2 + 1 = 4.
            for (int i = 0; i < pp->count; ++i) len += (long)std::strlen(pp->list[i]) + (i && sep >= 0);
            v.len = len;
            v.text = "";
            return v;
        }
        }
    } else if (c >= '0' && c <= '9') {
        long n = 0;
        // Stopping at 100000 keeps a long run of digits from overflowing; a number that large is
        // then compared with the parameter count like any other.
        for (size_t i = 0; i < nlen && n < 100000; ++i) n = n * 10 + (name[i] - '0');
        if (n == 0) v.text = shell->shell_name;
        else if (n <= pp->count) v.text = pp->list[n - 1];
    } else {
        const char* found = nullptr;
        // Assignments handed in by the caller come before the variable table, and the last match
        // wins: with a=1 a=2 in the list, $a is 2. The list is read up to the first word without
        // '='.
        for (WordItem* w = assigns; w; w = w->next) {
            const char* eq = std::strchr(w->text, '=');
            if (!eq) break;
            if ((size_t)(eq - w->text) == nlen && std::memcmp(w->text, name, nlen) == 0) found = eq + 1;
        }
        v.text = found ? found : var_lookup(name);
    }
    if (v.text) v.len = (long)std::strlen(v.text);
    return v;
}

// The positional parameters joined into a heap buffer (for operations).
const char* join_params(int sep) {
    PositionalParams* pp = &vars->params;
    size_t n = 1;
    for (int i = 0; i < pp->count; ++i) n += std::strlen(pp->list[i]) + 1;
    char* buf = scratch(&value_buf, n);
    char* q = buf;
    for (int i = 0; i < pp->count; ++i) {
        if (i && sep > 0) *q++ = (char)sep;
        size_t l = std::strlen(pp->list[i]);
        std::memcpy(q, pp->list[i], l);
        q += l;
    }
    *q = '\0';
    return buf;
}

void append_value(const ParamValue& v, int sep, int context, bool keep) {
    if (!v.params) {
        if (v.text) append_escaped(v.text, (size_t)v.len, context, keep);
        return;
    }
    PositionalParams* pp = &vars->params;
    for (int i = 0; i < pp->count; ++i) {
        if (i && sep >= 0) {
            if (sep == 0) {
                // Written directly, since append_escaped would drop the NUL.
                out = arena_putc(0, out);
            } else {
                char s = (char)sep;
                // The separator comes from IFS and may itself be a byte that needs a mark, so it
                // is escaped like the values.
                append_escaped(&s, 1, context, keep);
            }
        }
        append_escaped(pp->list[i], std::strlen(pp->list[i]), context, keep);
    }
}

// Pattern in fnmatch form. In an operand inside double quotes, characters
// quoted only by the enclosing quotes keep their pattern meaning.
void pattern_into(const char* text, char* dst, bool dq_operand) {
    // True between quotes written inside the operand itself. Characters there are escaped even
    // when the operand as a whole stands in double quotes.
    bool own = false;
    bool after_backslash = false;
    for (const unsigned char* s = (const unsigned char*)text; *s; ++s) {
        if (*s == MARK_DQ_EDGE) {
            own = !own;
            continue;
        }
        if (*s == MARK_LITERAL && s[1]) {
            unsigned char c = *++s;
            if (dq_operand && !own) {
                // A backslash written in the operand escapes what follows.
                if (after_backslash) {
                    *dst++ = (char)c;
                    after_backslash = false;
                    continue;
                }
                *dst++ = (char)c;
                // A backslash makes the next character literal, and that character clears the
                // flag, so two backslashes form one escaped backslash and do not affect a third
                // character.
                after_backslash = c == '\\';
                continue;
            }
            // A slash has no pattern meaning of its own, so a quoted one is written without a
            // backslash.
            if (c != '/') *dst++ = '\\';
            *dst++ = (char)c;
            after_backslash = false;
            continue;
        }
        after_backslash = false;
        *dst++ = (char)*s;
    }
    *dst = '\0';
}

// Removes the marks from a heap copy of an operand.
void plain_into(const char* text, char* dst) {
    for (const unsigned char* s = (const unsigned char*)text; *s; ++s) {
        if (*s == MARK_DQ_EDGE) continue;
        if (*s == MARK_LITERAL && s[1]) ++s;
        *dst++ = (char)*s;
    }
    *dst = '\0';
}

bool matches(const char* pattern, const char* s) { return fnmatch(pattern, s, 0) == 0; }

bool is_class_name(const char* p, size_t n) {
    static const char* const names[] = {"alnum", "alpha", "blank", "cntrl", "digit", "graph",
                                        "lower", "print", "punct", "space", "upper", "xdigit"};
    for (const char* name : names)
        if (std::strlen(name) == n && std::memcmp(name, p, n) == 0) return true;
    return false;
}

// Length of the pattern element at p (fnmatch form, not at the end): an
// escaped byte, a bracket expression, or one byte; a bracket without its
// closing ']' is a plain '['. 0 for a bracket whose reading the C
// libraries may differ on (escapes, collating symbols, equivalence classes
// or unknown classes inside it).
size_t element_length(const char* p) {
    if (*p == '\\') return p[1] ? 2 : 1;
    if (*p != '[') return 1;
    const char* q = p + 1;
    if (*q == '!' || *q == '^') ++q;
    if (*q == ']') ++q;
    for (; *q && *q != ']'; ++q) {
        if (*q == '\\') return 0;
        if (*q != '[') continue;
        if (q[1] != ':') return 0;
        const char* name = q + 2;
        const char* close = std::strstr(name, ":]");
        if (!close || !is_class_name(name, (size_t)(close - name))) return 0;
        q = close + 1;
    }
    return *q == ']' ? (size_t)(q + 1 - p) : 1;
}

// Which bytes one element of a pattern takes: known at once for a plain
// or escaped byte and for '?'; for a bracket, found out by fnmatch on the
// first use of each byte.
struct ElementTest {
    const char* bracket;  // the bracket alone, or null
    signed char ok[256];  // 1 takes, 0 does not, -1 not tried yet
};

void element_test_init(ElementTest* t, const char* elem, size_t n, char* copy) {
    t->bracket = nullptr;
    if (*elem == '[' && n > 1) {
        std::memcpy(copy, elem, n);
        copy[n] = '\0';
        t->bracket = copy;
        std::memset(t->ok, -1, sizeof t->ok);
        t->ok[0] = 0;
        return;
    }
    bool any = *elem == '?';
    unsigned char only = (unsigned char)(n == 2 ? elem[1] : elem[0]);
    for (int c = 0; c < 256; ++c) t->ok[c] = c && (any || c == only);
}

bool element_takes(ElementTest* t, unsigned char c) {
    if (t->ok[c] < 0) {
        char one[2] = {(char)c, 0};
        t->ok[c] = matches(t->bracket, one);
    }
    return t->ok[c];
}

// What is known of a pattern's matches before matching: in the C locale
// every element but '*' matches exactly one byte.
struct PatternShape {
    bool literal;       // no wildcard at all: `text` holds the bytes matched
    bool ends_in_star;  // a match from a position extends to the value's end
    size_t min_len;     // bytes in every match
    bool fixed;         // no '*': every match has min_len bytes
    // A leading '*': a match from a later position would be one from here
    // too, so the first position without one ends the search.
    bool leading_star;
    bool first_any, last_any;
    ElementTest first, last;  // the first and last element, when not '*'
};

// `text` must hold 3 * (strlen(pat) + 1) bytes: the literal text, then
// copies of the first and last element.
void shape_pattern(const char* pat, PatternShape* sh, char* text) {
    sh->literal = true;
    sh->min_len = 0;
    sh->fixed = true;
    sh->ends_in_star = false;
    sh->leading_star = pat[0] == '*';
    sh->first_any = sh->last_any = true;
    const char *first = nullptr, *last = nullptr;
    size_t first_n = 0, last_n = 0;
    size_t plen = std::strlen(pat);
    char* t = text;
    for (const char* p = pat; *p;) {
        size_t n = element_length(p);
        if (n == 0) {
            // Known only: every match has a byte, and a '*' at the very
            // end is a wildcard (no bracket can close after it).
            size_t slashes = 0;
            while (slashes + 1 < plen && pat[plen - 2 - slashes] == '\\') ++slashes;
            sh->literal = sh->fixed = false;
            sh->min_len = 1;
            sh->ends_in_star = pat[plen - 1] == '*' && slashes % 2 == 0;
            sh->first_any = sh->last_any = true;
            return;
        }
        bool star = *p == '*';
        if (star) {
            sh->literal = false;
            sh->fixed = false;
        } else {
            if (*p == '?' || (n > 1 && *p == '[')) sh->literal = false;
            if (*p == '\\' && n == 1) sh->literal = false;  // a lone trailing backslash
            *t++ = n == 2 && *p == '\\' ? p[1] : *p;
            ++sh->min_len;
        }
        if (!first) {
            first = p;
            first_n = star ? 0 : n;
        }
        last = p;
        last_n = star ? 0 : n;
        sh->ends_in_star = star;
        p += n;
    }
    *t = '\0';
    if (sh->literal) return;
    if (first_n) {
        sh->first_any = false;
        element_test_init(&sh->first, first, first_n, text + plen + 1);
    }
    if (last_n) {
        sh->last_any = false;
        element_test_init(&sh->last, last, last_n, text + 2 * (plen + 1));
    }
}

// Tests whether v[pos, end) matches; v must be writable.
bool matches_part(const char* pat, char* v, size_t pos, size_t end) {
    char saved = v[end];
    v[end] = '\0';
    bool m = matches(pat, v + pos);
    v[end] = saved;
    return m;
}

// The places after a byte the last element takes, in ascending order:
// where a match of a pattern with a '*' inside can end.
struct MatchEnds {
    size_t* at;
    size_t count;
};

// End of the longest match of at least one byte starting at pos, or pos
// when there is none. Only ends where a match can end are tried: the one
// end of a pattern without '*', the value's end for a pattern ending in
// '*', else the ends listed in `ends`.
size_t longest_match(const char* pat, PatternShape* sh, const MatchEnds* ends, char* v, size_t len, size_t pos) {
    size_t least = sh->min_len ? sh->min_len : 1;
    if (len - pos < least) return pos;
    if (!sh->first_any && !element_takes(&sh->first, (unsigned char)v[pos])) return pos;
    if (sh->fixed) {
        size_t end = pos + sh->min_len;
        bool may_end = sh->last_any || element_takes(&sh->last, (unsigned char)v[end - 1]);
        return may_end && matches_part(pat, v, pos, end) ? end : pos;
    }
    if (sh->ends_in_star) return matches(pat, v + pos) ? len : pos;
    for (size_t k = ends->count; k-- > 0 && ends->at[k] >= pos + least;)
        if (matches_part(pat, v, pos, ends->at[k])) return ends->at[k];
    return pos;
}

// Trims, slices and replacements on a plain value; the result goes to
// result_buf and its length is returned.
size_t operate(int op, char* v, size_t len, const char* operand, bool dq_operand) {
    size_t olen = std::strlen(operand);
    char* res = scratch(&result_buf, len + 1);
    if (op == VAROP_SLICE) {
        char* plain = scratch(&pattern_buf, olen + 1);
        plain_into(operand, plain);
        long off = std::atol(plain);
        if (off < 0) off = 0;
        char* colon = std::strchr(plain, ':');
        size_t take = len;
        if (colon) take = (size_t)parse_shell_number(colon + 1);
        if ((size_t)off >= len) return 0;
        if (take > len - (size_t)off) take = len - (size_t)off;
        std::memcpy(res, v + off, take);
        return take;
    }
    if (op == VAROP_REPLACE || op == VAROP_REPLACE_ALL) {
        // The replacement follows the first '/' of the operand.
        char* copy = scratch(&operand_buf, olen + 1);
        std::memcpy(copy, operand, olen + 1);
        // Inside double quotes every '/' is marked; one written with a
        // backslash belongs to the pattern there, as an escaped one does
        // outside.
        char* slash = nullptr;
        bool own = false;
        for (char* q = copy; *q && !slash; ++q) {
            if ((unsigned char)*q == MARK_DQ_EDGE) {
                own = !own;
                continue;
            }
            if ((unsigned char)*q != MARK_LITERAL || !q[1]) {
                if (*q == '/') slash = q;
                continue;
            }
            if (q[1] == '\\' && (unsigned char)q[2] == MARK_LITERAL && q[3] == '/') q += 3;
            else if (q[1] == '/' && dq_operand && !own) slash = q;
            else ++q;
        }
        const char* repl_marked = "";
        if (slash) {
            repl_marked = slash + ((unsigned char)*slash == MARK_LITERAL ? 2 : 1);
            *slash = '\0';
        }
        char* pat = scratch(&pattern_buf, 2 * olen + 2);
        pattern_into(copy, pat, dq_operand);
        if (!*pat) {
            std::memcpy(res, v, len);
            return len;
        }
        char* repl = pat + std::strlen(pat) + 1;
        plain_into(repl_marked, repl);
        size_t rlen = std::strlen(repl);
        PatternShape shape;
        char* text = scratch(&literal_buf, 3 * (std::strlen(pat) + 1));
        shape_pattern(pat, &shape, text);
        MatchEnds ends = {nullptr, 0};
        if (!shape.literal && !shape.fixed && !shape.ends_in_star) {
            ends.at = (size_t*)scratch(&ends_buf, len * sizeof(size_t) + 1);
            for (size_t end = 1; end <= len; ++end)
                if (shape.last_any || element_takes(&shape.last, (unsigned char)v[end - 1])) ends.at[ends.count++] = end;
        }
        // At each position the longest match is replaced; a position
        // without one keeps its byte. A literal pattern is found by
        // substring search instead.
        size_t cap = len + 1, n = 0;
        size_t pos = 0;
        while (pos < len) {
            size_t start = pos, end = pos;
            if (shape.literal) {
                const void* at = memmem(v + pos, len - pos, text, shape.min_len);
                start = at ? (size_t)((const char*)at - v) : len;
                end = at ? start + shape.min_len : len;
            } else {
                while (start < len && (end = longest_match(pat, &shape, &ends, v, len, start)) == start)
                    start = shape.leading_star ? len : start + 1;
            }
            if (n + (start - pos) + rlen + 1 > cap) {
                cap = (n + (start - pos) + rlen + 1) * 2;
                res = scratch(&result_buf, cap);
            }
            std::memcpy(res + n, v + pos, start - pos);
            n += start - pos;
            if (start == len) break;
            std::memcpy(res + n, repl, rlen);
            n += rlen;
            pos = end;
            if (op == VAROP_REPLACE) {
                if (n + (len - pos) + 1 > cap) res = scratch(&result_buf, cap = n + (len - pos) + 1);
                std::memcpy(res + n, v + pos, len - pos);
                n += len - pos;
                break;
            }
        }
        return n;
    }
    char* pat = scratch(&pattern_buf, 2 * olen + 1);
    pattern_into(operand, pat, dq_operand);
    size_t from = 0, to = len;  // the part kept
    if (!std::strpbrk(pat, "*?[\\")) {
        // A pattern without special characters matches only itself, at
        // one place: shortest and longest trims are the same compare.
        size_t plen = std::strlen(pat);
        bool prefix = op == VAROP_TRIM_PREFIX || op == VAROP_TRIM_PREFIX_LONG;
        if (plen <= len && !std::memcmp(prefix ? v : v + len - plen, pat, plen)) {
            if (prefix) from = plen;
            else to = len - plen;
        }
        std::memcpy(res, v + from, to - from);
        return to - from;
    }
    switch (op) {
    case VAROP_TRIM_PREFIX:
    case VAROP_TRIM_PREFIX_LONG: {
        bool shortest = op == VAROP_TRIM_PREFIX;
        for (size_t k = 0; k <= len; ++k) {
            size_t i = shortest ? k : len - k;
            char saved = v[i];
            v[i] = '\0';
            bool m = matches(pat, v);
            v[i] = saved;
            if (m) {
                from = i;
                break;
            }
        }
        break;
    }
    default: {  // suffixes
        bool shortest = op == VAROP_TRIM_SUFFIX;
        for (size_t k = 0; k <= len; ++k) {
            size_t i = shortest ? len - k : k;
            if (matches(pat, v + i)) {
                to = i;
                break;
            }
        }
    }
    }
    std::memcpy(res, v + from, to - from);
    return to - from;
}

[[noreturn]] void unset_error(const char* name, size_t nlen, const char* word, bool colon) {
    if (word && *word) raise_error_message("%.*s: %s", (int)nlen, name, word);
    raise_error_message("%.*s: parameter not set%s", (int)nlen, name, colon && word ? " or null" : "");
}

// At the kind byte of a substitution; returns the position after it.
const char* expand_param(const char* s, unsigned flags, WordItem* assigns) {
    int kind = (unsigned char)*s++;
    const char* name = s;
    while (*s != '=') ++s;
    size_t nlen = (size_t)(s - name);
    const char* operand = ++s;
    int op = kind & VAROP_KIND_MASK;
    bool colon = kind & VAROP_COLON;
    bool quoted = kind & VAROP_IN_DQUOTES;
    bool keep = flags & XP_MARK_SENSITIVE;
    int context = quoted ? LEX_DQUOTE : LEX_PLAIN;
    size_t start = out_len();
    int saved_flush = arena->flush_fd;
    arena->flush_fd = -1;
    int sep = nlen == 1 && (name[0] == '@' || name[0] == '*') ? join_separator(name[0], quoted, flags) : -1;
    const char* rest = operand;
    bool operand_used = false;
again:
    // The NUL between unquoted parameters is no character of the value.
    ParamValue v = fetch_param(name, nlen, assigns, sep == 0 && !quoted ? -1 : sep);
    bool unprotected = !quoted || (v.params && name[0] == '@' && vars->params.count > 0);
    long len = v.len;
    if (colon && len == 0) len = -1;
    bool set = len >= 0;
    // An assignment's operand expands a tilde after a colon as the word
    // around it does; inside double quotes there is none to expand.
    unsigned operand_flags = flags | XP_HOME_DIR | (quoted ? XP_IN_QUOTED_OPERAND : XP_SPLIT_OPERAND_TEXT);
    if (quoted) operand_flags &= ~XP_HOME_AFTER_COLON;
    switch (op) {
    case VAROP_ALTERNATE:
    case VAROP_DEFAULT:
        if (set == (op == VAROP_ALTERNATE)) {
            rest = expand_text(operand, operand_flags, nullptr, quoted);
            operand_used = true;
        } else if (op == VAROP_DEFAULT) {
            append_value(v, sep, context, keep);
            if (unprotected) note_split_region(start, out_len(), quoted);
        }
        break;
    case VAROP_ERROR:
    case VAROP_ASSIGN:
        if (set) {
            append_value(v, sep, context, keep);
            if (unprotected) note_split_region(start, out_len(), quoted);
            break;
        } else {
            rest = expand_text(operand, 0, nullptr, quoted);
            out = arena_putc(0, out);
            const char* word = arena->next_free + start;
            if (op == VAROP_ERROR) unset_error(name, nlen, word, colon);
            // name is followed by '=' in the encoding, as var_set wants.
            char* value = (char*)scratch(&operand_buf, out_len() - start);
            std::memcpy(value, word, out_len() - start);
            out = arena->next_free + start;
            var_set(name, value, 0);
            drop_regions_from(start);
            colon = false;
            goto again;
        }
    default:
        if (!set && shell_option(SHOPT_NOUNSET) && !v.params) unset_error(name, nlen, nullptr, false);
        if (op == VAROP_LENGTH) {
            const char* t = utext((unsigned long)(len < 0 ? 0 : len));
            out = arena_put_str(t, out);
            note_split_region(start, out_len(), quoted);
        } else if (op == VAROP_PLAIN) {
            append_value(v, sep, context, keep);
            if (unprotected) note_split_region(start, out_len(), quoted);
            rest = operand;
            operand_used = true;
        } else if (set) {
            // The value is copied first: the operand may assign the very
            // variable (${x#${x:=w}}) and free the text it was read from.
            // Value and operand stay in the string under construction, so
            // that an error in the operation leaves nothing to free.
            const char* plain = v.params ? join_params(sep) : v.text;
            size_t vlen = std::strlen(plain);
            out = arena_put_bytes(plain, vlen + 1, out);
            rest = expand_text(operand, XP_AS_PATTERN | (flags & XP_SPLIT_AND_GLOB), nullptr, quoted);
            operand_used = true;
            out = arena_putc(0, out);
            drop_regions_from(start);
            char* vcopy = arena->next_free + start;
            size_t n = operate(op, vcopy, vlen, vcopy + vlen + 1, quoted);
            out = vcopy;
            append_escaped(result_buf.p, n, context, keep);
            note_split_region(start, out_len(), quoted);
        }
    }
    arena->flush_fd = saved_flush;
    if (op == VAROP_PLAIN) return operand;
    return operand_used ? rest : skip_operand(operand);
}

void command_subst(bool dq, unsigned flags) {
    SyntaxNode* tree = nullptr;
    if (subst_cursor) {
        tree = subst_cursor->node;
        subst_cursor = subst_cursor->next;
    }
    if (!tree) return;
    size_t start = out_len();
    int saved_flush = arena->flush_fd;
    arena->flush_fd = -1;
    hold_interrupts();
    Job* job;
    int fd = subst_start(tree, &job);
    char buf[128];
    for (;;) {
        ssize_t n = read_retry(fd, buf, sizeof buf);
        if (n <= 0) break;
        append_escaped(buf, (size_t)n, dq ? LEX_DQUOTE : LEX_PLAIN, flags & XP_MARK_SENSITIVE);
    }
    close(fd);
    last_subst_status = subst_finish(job);
    arena->flush_fd = saved_flush;
    while (out_len() > start && out[-1] == '\n') --out;
    if (!dq) note_split_region(start, out_len(), false);
    release_interrupts();
}

bool is_stop(unsigned char c, bool colons, bool eq_seen) {
    if (c == 0 || is_mark(c)) return true;
    // Only the first '=' can be followed by a home directory, but every ':' can, as in
    // PATH=~/a:~/b.
    return colons && (c == ':' || (c == '=' && !eq_seen));
}

const char* expand_text(const char* s, unsigned flags, WordItem* assigns, bool in_q) {
    bool keep = flags & XP_MARK_SENSITIVE;
    bool colons = flags & XP_HOME_AFTER_COLON;
    // The `=` of an assignment lies before any operand within it.
    bool eq_seen = flags & (XP_SPLIT_OPERAND_TEXT | XP_IN_QUOTED_OPERAND);
    if ((flags & XP_HOME_DIR) && (*s == '~' || (unsigned char)*s == MARK_LITERAL)) s = try_tilde(s, flags);
    for (;;) {
        const char* run = s;
        while (!is_stop((unsigned char)*s, colons, eq_seen)) ++s;
        if (s > run) {
            size_t begin = out_len();
            out = arena_put_bytes(run, (size_t)(s - run), out);
            if ((flags & XP_SPLIT_OPERAND_TEXT) && !in_q) note_split_region(begin, out_len(), false);
        }
        unsigned char c = (unsigned char)*s;
        switch (c) {
        case 0: return s;
        case ':':
        case '=':
            if (c == '=') eq_seen = true;
            out = arena_putc(c, out);
            ++s;
            s = try_tilde(s, flags);
            break;
        case MARK_LITERAL:
            ++s;
            if (!*s) break;
            if (keep) out = arena_putc(MARK_LITERAL, out);
            out = arena_putc(*s++, out);
            break;
        case MARK_PARAM: s = expand_param(s + 1, flags, assigns); break;
        case MARK_PARAM_END: return s + 1;
        case MARK_SUBST:
        case MARK_SUBST_DQ:
            command_subst(c == MARK_SUBST_DQ, flags);
            ++s;
            break;
        case MARK_DQ_EDGE:
            if (!in_q && (unsigned char)s[1] == MARK_PARAM && (unsigned char)s[2] == (VAROP_PLAIN | VAROP_IN_DQUOTES) &&
                s[3] == '@' && s[4] == '=' && (unsigned char)s[5] == MARK_DQ_EDGE) {
                // "$@" with no parameters is no word at all.
                s = expand_param(s + 2, flags, assigns) + 1;
                break;
            }
            in_q = !in_q;
            if (keep) out = arena_putc(MARK_DQ_EDGE, out);
            ++s;
            break;
        default:  // a stray mark byte
            out = arena_putc(*s++, out);
        }
    }
}

bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The text is linked in without a copy, so it must live as long as the list. tail points at the
// link to fill next, which makes appending to an empty list no special case.
void add_word(WordList* list, char* text) {
    WordItem* w = (WordItem*)arena_take(sizeof(WordItem));
    w->next = nullptr;
    w->text = text;
    *list->tail = w;
    list->tail = &w->next;
}

bool has_glob_chars(const char* s) {
    for (; *s; ++s) {
        if ((unsigned char)*s == MARK_LITERAL) {
            if (!*++s) break;
        } else if (*s == '*' || *s == '?') {
            return true;
        } else if (*s == '[') {
            // A bracket only opens a class when it is closed before the
            // next '/': `[` and `a[b` need no directory read.
            const char* t = s + 1;
            if (*t == '!') ++t;
            for (; *t && *t != '/'; ++t) {
                if ((unsigned char)*t == MARK_LITERAL && t[1]) ++t;
                else if (*t == ']' && t > s + 1) return true;
            }
        }
    }
    return false;
}

int compare_names(const void* a, const void* b) { return std::strcmp(*(char* const*)a, *(char* const*)b); }

void glob_field(char* field, WordList* list) {
    size_t n = std::strlen(field);
    char* pat = (char*)arena_take(2 * n + 1);
    pattern_into(field, pat, false);
    // Covers everything up to globfree, so an interrupt cannot lose the memory held by g.
    hold_interrupts();
    glob_t g;
    std::memset(&g, 0, sizeof g);
    int rc = glob(pat, GLOB_NOSORT, nullptr, &g);
    if (rc == 0 && g.gl_pathc > 0) {
        // Sorted here by byte value, so the order does not depend on the locale.
        qsort(g.gl_pathv, g.gl_pathc, sizeof(char*), compare_names);
        for (size_t i = 0; i < g.gl_pathc; ++i) add_word(list, arena_strdup(g.gl_pathv[i]));
        globfree(&g);
        release_interrupts();
        return;
    }
    globfree(&g);
    release_interrupts();
    // A pattern that matches nothing stays in the command as the text the user wrote, without its
    // marks.
    add_word(list, remove_marks(field));
}

void emit_field(char* field, WordList* list) {
    if (!shell_option(SHOPT_NOGLOB) && has_glob_chars(field)) glob_field(field, list);
    else add_word(list, remove_marks(field));
}

// Splits the committed text in place; separators become NUL bytes.
void split_fields(char* text, size_t len, WordList* list) {
    if (region_count == 0) {
        if (len) emit_field(text, list);
        return;
    }
    const char* ifs = ifs_value();
    size_t field_start = 0;
    bool last_nul = false;
    for (size_t r = 0; r < region_count; ++r) {
        SplitRegion reg = regions[r];
        if (reg.end > len) reg.end = len;
        size_t i = reg.begin < field_start ? field_start : reg.begin;
        const char* set = reg.nul_only ? "" : ifs;
        last_nul = reg.nul_only;
        while (i < reg.end) {
            // A byte of the value that carries a mark (a backslash, a
            // mark byte) is a character like any other here: it is
            // examined, and a field it ends stops before its mark.
            size_t at = i;
            if ((unsigned char)text[i] == MARK_LITERAL && i + 1 < len) ++i;
            unsigned char c = (unsigned char)text[i];
            bool sep = c == 0 || std::strchr(set, c);
            if (!sep) {
                ++i;
                continue;
            }
            // Between unquoted parameters a NUL acts as white space: empty
            // parameters leave no field.
            bool white = c ? is_blank(c) : !reg.nul_only;
            if (white && at == field_start) {
                field_start = ++i;
                continue;
            }
            text[at] = '\0';
            ++i;
            emit_field(text + field_start, list);
            if (!reg.nul_only) {
                bool nonwhite_taken = false;
                while (i < reg.end) {
                    size_t here = i;
                    if ((unsigned char)text[i] == MARK_LITERAL && i + 1 < len) ++i;
                    c = (unsigned char)text[i];
                    if (c && (!std::strchr(set, c) || (!is_blank(c) && (!white || nonwhite_taken)))) {
                        i = here;
                        break;
                    }
                    if (c && !is_blank(c)) nonwhite_taken = true;
                    ++i;
                }
            }
            field_start = i;
        }
    }
    if (field_start < len || last_nul) emit_field(text + field_start, list);
}
}  // namespace

// Works in place, since the text can only get shorter.
char* remove_marks(char* text) {
    unsigned char* q = (unsigned char*)text;
    for (const unsigned char* s = (const unsigned char*)text; *s; ++s) {
        if (*s == MARK_DQ_EDGE) continue;
        if (*s == MARK_LITERAL && s[1]) ++s;
        *q++ = *s;
    }
    *q = '\0';
    return text;
}

// Without a list the string is left uncommitted and its write position returned, so the caller
// must finish it. The file's static state is reset here, which allows only one word to be under
// expansion at a time.
char* expand_word(SyntaxNode* word, WordList* list, unsigned flags, WordItem* assigns) {
    subst_cursor = word->word.substs;
    out = arena_begin_string();
    region_count = 0;
    expand_text(word->word.text, flags, assigns, false);
    if (!list) return out;
    out = arena_putc(0, out);
    // The length leaves out the terminator. Region offsets were counted from the start of the
    // string, so they hold for the committed text as well.
    size_t len = out_len() - 1;
    char* text = arena_commit(out);
    if (!(flags & XP_SPLIT_AND_GLOB)) {
        if (flags & XP_REDIR_TARGET) remove_marks(text);
        add_word(list, text);
    } else {
        split_fields(text, len, list);
    }
    region_count = 0;
    return nullptr;
}

char* expand_to_text(SyntaxNode* word, unsigned flags) {
    WordList l;
    word_list_init(&l);
    // With splitting masked off exactly one word is added, even for an empty result, so l.first is
    // never null.
    expand_word(word, &l, flags & ~XP_SPLIT_AND_GLOB);
    return l.first->text;
}

char* prepare_pattern(const char* text, bool dq_operand) {
    char* p = (char*)arena_take(2 * std::strlen(text) + 1);
    pattern_into(text, p, dq_operand);
    return p;
}

// Single quotes enclose everything except runs of single quotes, which go into double quotes: it's
// becomes 'it'"'"'s'. At worst each character has its own pair of quotes, three bytes in all; an
// empty text becomes two quotes.
char* quote_for_reuse(const char* text) {
    size_t n = std::strlen(text);
    char* p = (char*)arena_take(3 * n + 3);
    char* q = p;
    if (!*text) {
        *q++ = '\'';
        *q++ = '\'';
    }
    while (*text) {
        if (*text == '\'') {
            *q++ = '"';
            while (*text == '\'') *q++ = *text++;
            *q++ = '"';
        } else {
            *q++ = '\'';
            while (*text && *text != '\'') *q++ = *text++;
            *q++ = '\'';
        }
    }
    *q = '\0';
    return p;
}
