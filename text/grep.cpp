// text/grep.cpp: print the lines of files that match any of a set of patterns.
//
// Input is read in large blocks rather than line by line. Every pattern
// that has a piece of text any matching line must contain (its "literal")
// lets whole runs of lines be passed over with one substring search through
// the block; only lines holding some literal go through the full test, which
// is the same one every line would get otherwise, so the results do not
// depend on the shortcut.
#include <fcntl.h>
#include <regex.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/applets.h"
#include "core/io.h"
#include "core/options.h"
#include "core/strings.h"
#include "core/wrappers.h"
#include "files/fileops.h"

namespace {
constexpr char opt_spec[] = "lnqvscFiHhe:f:Lorm:aI";
constexpr OptionSpec options = option_spec(opt_spec, "H-h:c-n:q-n:l-n:e::f::m+");
constexpr auto OPT_l = option_bit(opt_spec, 'l');
constexpr auto OPT_n = option_bit(opt_spec, 'n');
constexpr auto OPT_q = option_bit(opt_spec, 'q');
constexpr auto OPT_v = option_bit(opt_spec, 'v');
constexpr auto OPT_s = option_bit(opt_spec, 's');
constexpr auto OPT_c = option_bit(opt_spec, 'c');
constexpr auto OPT_F = option_bit(opt_spec, 'F');
constexpr auto OPT_i = option_bit(opt_spec, 'i');
constexpr auto OPT_H = option_bit(opt_spec, 'H');
constexpr auto OPT_h = option_bit(opt_spec, 'h');
constexpr auto OPT_e = option_bit(opt_spec, 'e');
constexpr auto OPT_f = option_bit(opt_spec, 'f');
constexpr auto OPT_L = option_bit(opt_spec, 'L');
constexpr auto OPT_o = option_bit(opt_spec, 'o');
constexpr auto OPT_r = option_bit(opt_spec, 'r');
constexpr auto OPT_m = option_bit(opt_spec, 'm');

struct GrepPattern {
    char* text;
    regex_t compiled;
    regmatch_t last_match;
    bool is_compiled;
    bool plain;            // matching is a plain substring search for text
    const char* literal;   // text every matching line contains (literal_len 0: none known)
    size_t literal_len;
    bool folded;           // literal is in lower case and letters match either case
    // A pattern of single characters, dots and bracket expressions, perhaps
    // anchored, matches a fixed number of characters; such a pattern is
    // tested here without regexec (elems null: not such a pattern).
    struct ByteSet* elems;
    size_t elem_count;
    const char* fixed_run;  // ordinary characters found at fixed_at in every match
    size_t fixed_at, fixed_len;
    bool anchor_start, anchor_end;
    const char* next_hit;  // next occurrence of literal in the current block, or null
    bool hit_known;        // next_hit is valid for the current block
};

GrepPattern* grep_patterns;
int grep_pattern_count;
int grep_invert;
int grep_regex_flags;
bool grep_show_names;
const char* grep_file_name;
int grep_max_count = -1;  // -1: no limit
bool grep_open_failed;
unsigned grep_opts;

bool use_prefilter;  // every pattern has a literal
bool all_compiled;

// State of the input being searched.
unsigned scan_line_no;  // number of the line about to be examined, kept only with -n
int scan_selected;
bool scan_stop;

const char stdin_name[] = "(standard input)";

// ---- patterns ----

// Finds where a bracket expression that opens at p ends (the character after
// its ']'), or null when it does not end.
const char* skip_bracket(const char* p) {
    const char* q = p + 1;
    if (*q == '^') ++q;
    if (*q == ']') ++q;
    while (*q && *q != ']') {
        if (q[0] == '[' && (q[1] == ':' || q[1] == '=' || q[1] == '.')) {
            char close[3] = {q[1], ']', '\0'};
            q = std::strstr(q + 2, close);
            if (!q) return nullptr;
            q += 2;
        } else {
            ++q;
        }
    }
    return *q ? q + 1 : nullptr;
}

// Looks for the longest run of ordinary characters outside any group that a
// match of the basic regular expression must contain. Anything not
// understood ends the current run, which can only make the run shorter, so
// the answer stays safe for any pattern. Alternation anywhere gives none.
void find_literal(GrepPattern* pat) {
    const char* s = pat->text;
    if (!std::strpbrk(s, "\\.[*^$")) {
        pat->plain = true;
        pat->literal = s;
        pat->literal_len = std::strlen(s);
        return;
    }
    size_t n = std::strlen(s);
    char* run = (char*)must_malloc(n + 1);
    char* best = (char*)must_malloc(n + 1);
    size_t run_len = 0, best_len = 0;
    int depth = 0;
    bool at_start = true;      // a '*' here is an ordinary character
    bool last_in_run = false;  // the previous atom is the last character of run
    auto end_run = [&] {
        if (run_len > best_len) {
            std::memcpy(best, run, run_len);
            best_len = run_len;
        }
        run_len = 0;
        last_in_run = false;
    };
    auto repeat_previous = [&] {  // a repetition makes the previous atom optional
        if (last_in_run) --run_len;
        end_run();
    };
    for (const char* p = s; *p;) {
        char c = *p++;
        bool ordinary = false;
        bool was_start = at_start;
        at_start = false;
        if (c == '\\') {
            char e = *p++;
            if (!e || e == '|') goto none;
            if (e == '(') {
                ++depth;
                end_run();
                at_start = true;
            } else if (e == ')') {
                if (--depth < 0) goto none;
                end_run();
            } else if (e == '{') {
                repeat_previous();
                p = std::strstr(p, "\\}");
                if (!p) goto none;
                p += 2;
            } else if (e == '+' || e == '?') {
                repeat_previous();
            } else if (std::strchr(".[]*^$\\/", e)) {
                ordinary = true;
                c = e;
            } else {
                end_run();
            }
        } else if (c == '[') {
            p = skip_bracket(p - 1);
            if (!p) goto none;
            end_run();
        } else if (c == '*') {
            if (was_start)
                ordinary = true;
            else
                repeat_previous();
        } else if (c == '^') {
            end_run();
            at_start = was_start;  // after a leading anchor '*' is still ordinary
        } else if (c == '.' || c == '$') {
            end_run();
        } else {
            ordinary = true;
        }
        if (ordinary) {
            if (depth == 0) {
                run[run_len++] = c;
                last_in_run = true;
            } else {
                last_in_run = false;
            }
        }
    }
    end_run();
    if (best_len) {
        std::free(run);
        pat->literal = best;
        pat->literal_len = best_len;
        return;
    }
none:
    std::free(run);
    std::free(best);
    pat->literal = nullptr;
    pat->literal_len = 0;
}

// Top bit set in exactly the bytes of v that are zero: no carry crosses a
// byte, so the answer is exact for each byte.
uint64_t zero_bytes(uint64_t v) {
    constexpr uint64_t low7 = 0x7f7f7f7f7f7f7f7full;
    return ~(((v & low7) + low7) | v | low7);
}

constexpr uint64_t every_byte(unsigned char c) { return c * 0x0101010101010101ull; }

unsigned char fold_case(unsigned char c) { return c >= 'A' && c <= 'Z' ? c | 0x20 : c; }

bool same_folded(const char* text, const char* lit, size_t len) {
    for (size_t i = 0; i < len; ++i)
        if (fold_case(text[i]) != (unsigned char)lit[i]) return false;
    return true;
}

// Finds the lower-case lit in [p, end) with ASCII letters in either case, as
// case-blind matching in the C locale sees them. Eight places are tried at
// once for the first two characters (OR-ing 0x20 turns an upper-case letter
// into lower case and no other byte into a letter); a hit is then checked
// place by place, so byte order does not matter.
const char* find_folded(const char* p, const char* end, const char* lit, size_t len) {
    if ((size_t)(end - p) < len) return nullptr;
    const char* last = end - len;
    auto folding = [](unsigned char c) { return c >= 'a' && c <= 'z' ? every_byte(0x20) : 0; };
    unsigned char c0 = lit[0], c1 = len > 1 ? lit[1] : 0;
    uint64_t fold0 = folding(c0), want0 = every_byte(c0);
    uint64_t fold1 = folding(c1), want1 = every_byte(c1);
    const char* s = p;
    for (; end - s >= 9; s += 8) {
        uint64_t v0, v1;
        std::memcpy(&v0, s, sizeof v0);
        std::memcpy(&v1, s + 1, sizeof v1);
        uint64_t hits = zero_bytes((v0 | fold0) ^ want0);
        if (len > 1) hits &= zero_bytes((v1 | fold1) ^ want1);
        if (!hits) continue;
        for (int i = 0; i < 8 && s + i <= last; ++i)
            if (same_folded(s + i, lit, len)) return s + i;
    }
    for (; s <= last; ++s)
        if (same_folded(s, lit, len)) return s;
    return nullptr;
}

// Finds lit in [p, end) as memmem does. Sixteen places are tried at once
// for the first and the last character of lit, and only places where both
// fit are compared whole; unlike memmem it prepares nothing per call,
// which counts when every line holds a match and the search starts again
// on each one.
typedef unsigned char Bytes16 __attribute__((vector_size(16)));

const char* find_text(const char* p, const char* end, const char* lit, size_t len) {
    if ((size_t)(end - p) < len) return nullptr;
    if (len < 2) return len ? (const char*)std::memchr(p, lit[0], end - p) : p;
    const char* last = end - len;  // the last place lit can start
    unsigned char c0 = lit[0], c1 = lit[len - 1];
    Bytes16 want0 = (Bytes16){} + c0, want1 = (Bytes16){} + c1;
    const char* s = p;
    for (; last - s >= 15; s += 16) {
        Bytes16 v0, v1;
        std::memcpy(&v0, s, sizeof v0);
        std::memcpy(&v1, s + len - 1, sizeof v1);
        Bytes16 hits = (Bytes16)((v0 == want0) & (v1 == want1));
        uint64_t half[2];
        std::memcpy(half, &hits, sizeof half);
        if (!(half[0] | half[1])) continue;
        for (int h = 0; h < 2; ++h) {
            // Each place that fits is a byte of all ones, found from the
            // lowest address up whatever the byte order.
            for (uint64_t m = half[h]; m;) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
                int at = __builtin_ctzll(m) / 8;
                m &= ~(0xffull << (8 * at));
#else
                int at = __builtin_clzll(m) / 8;
                m &= ~(0xffull << (56 - 8 * at));
#endif
                const char* cand = s + 8 * h + at;
                if (!std::memcmp(cand + 1, lit + 1, len - 2)) return cand;
            }
        }
    }
    for (; s <= last; ++s)
        if ((unsigned char)s[0] == c0 && (unsigned char)s[len - 1] == c1 && !std::memcmp(s + 1, lit + 1, len - 2))
            return s;
    return nullptr;
}

const char* find_literal_in(const GrepPattern* pat, const char* p, const char* end) {
    if (pat->folded) return find_folded(p, end, pat->literal, pat->literal_len);
    return find_text(p, end, pat->literal, pat->literal_len);
}

// ---- fixed-width patterns ----

struct ByteSet {
    uint8_t bits[32];
};

void set_add(ByteSet* set, unsigned char c) { set->bits[c >> 3] |= (uint8_t)(1u << (c & 7)); }
bool set_has(const ByteSet& set, unsigned char c) { return (set.bits[c >> 3] >> (c & 7)) & 1; }

// The character classes of bracket expressions, as the C locale has them.
constexpr struct {
    char name[8];
    int (*test)(int);
} char_classes[] = {
    {"alpha", isalpha}, {"digit", isdigit}, {"alnum", isalnum}, {"upper", isupper},
    {"lower", islower}, {"space", isspace}, {"blank", isblank}, {"punct", ispunct},
    {"print", isprint}, {"graph", isgraph}, {"cntrl", iscntrl}, {"xdigit", isxdigit},
};

// Reads the bracket expression that opens at p into set; returns the text
// after it, or null for a form left to regexec. Only patterns that compiled
// get here, so the malformed cases need no care.
const char* parse_bracket(const char* p, ByteSet* set) {
    const char* q = p + 1;
    bool negate = *q == '^';
    if (negate) ++q;
    for (bool first = true; *q && (first || *q != ']'); first = false) {
        if (q[0] == '[' && q[1] == ':') {
            const char* close = std::strstr(q + 2, ":]");
            if (!close) return nullptr;
            size_t n = close - (q + 2);
            int (*test)(int) = nullptr;
            for (const auto& cls : char_classes)
                if (n == std::strlen(cls.name) && !std::memcmp(q + 2, cls.name, n)) test = cls.test;
            if (!test) return nullptr;
            for (int c = 0; c < 256; ++c)
                if (test(c)) set_add(set, (unsigned char)c);
            q = close + 2;
            continue;
        }
        if (q[0] == '[' && (q[1] == '=' || q[1] == '.')) return nullptr;
        unsigned char lo = *q++;
        if (q[0] == '-' && q[1] && q[1] != ']') {
            unsigned char hi = q[1];
            if (hi == '[') return nullptr;
            q += 2;
            for (unsigned c = lo; c <= hi; ++c) set_add(set, (unsigned char)c);
        } else {
            set_add(set, lo);
        }
    }
    if (*q != ']') return nullptr;
    if (negate)
        for (uint8_t& b : set->bits) b = (uint8_t)~b;
    return q + 1;
}

void find_fixed_form(GrepPattern* pat) {
    const char* p = pat->text;
    size_t n = std::strlen(p);
    ByteSet* elems = (ByteSet*)must_zalloc((n + 1) * sizeof *elems);
    char* ordinary = (char*)must_malloc(n + 1);  // the element's character, or 0 when it is a set
    size_t count = 0;
    bool anchor_start = *p == '^', anchor_end = false;
    if (anchor_start) ++p;
    while (*p) {
        ByteSet* e = &elems[count];
        unsigned char c = *p++;
        ordinary[count] = 0;
        if (c == '\\') {
            c = *p++;
            if (!c || !std::strchr(".[]*^$\\/", c)) goto not_fixed;
            set_add(e, c);
            ordinary[count] = (char)c;
        } else if (c == '.') {
            std::memset(e->bits, 0xff, sizeof e->bits);
        } else if (c == '[') {
            p = parse_bracket(p - 1, e);
            if (!p) goto not_fixed;
        } else if (c == '$' && !*p) {
            anchor_end = true;
            break;
        } else if (c == '*' || c == '^' || c == '$') {
            goto not_fixed;
        } else {
            set_add(e, c);
            ordinary[count] = (char)c;
        }
        ++count;
    }
    {
        // The longest run of ordinary characters places every match.
        size_t best_at = 0, best_len = 0;
        for (size_t i = 0; i < count;) {
            size_t j = i;
            while (j < count && ordinary[j]) ++j;
            if (j - i > best_len) best_at = i, best_len = j - i;
            i = j > i ? j : i + 1;
        }
        if (!count || (!best_len && !anchor_start && !anchor_end)) goto not_fixed;
        pat->elems = elems;
        pat->elem_count = count;
        pat->fixed_run = must_strndup(ordinary + best_at, best_len);
        pat->fixed_at = best_at;
        pat->fixed_len = best_len;
        pat->anchor_start = anchor_start;
        pat->anchor_end = anchor_end;
        std::free(ordinary);
        return;
    }
not_fixed:
    std::free(elems);
    std::free(ordinary);
}

bool fixed_fits(const GrepPattern* pat, const char* text) {
    for (size_t i = 0; i < pat->elem_count; ++i)
        if (!set_has(pat->elems[i], (unsigned char)text[i])) return false;
    return true;
}

bool fixed_matches(const GrepPattern* pat, const char* line, size_t len) {
    size_t width = pat->elem_count;
    if (len < width) return false;
    if (pat->anchor_start) return (!pat->anchor_end || len == width) && fixed_fits(pat, line);
    if (pat->anchor_end) return fixed_fits(pat, line + len - width);
    const char* end = line + len;
    for (const char* q = line; (q = find_text(q, end, pat->fixed_run, pat->fixed_len)); ++q) {
        if ((size_t)(q - line) < pat->fixed_at) continue;
        const char* start = q - pat->fixed_at;
        if ((size_t)(end - start) < width) break;
        if (fixed_fits(pat, start)) return true;
    }
    return false;
}

// A bad pattern ends the run with the status of trouble, 2, as a failed
// input does: 1 would read as "no match".
void compile_pattern(GrepPattern* pat) {
    if (char* err = regcomp_message(&pat->compiled, pat->text, grep_regex_flags)) {
        report_error("bad regex '%s': %s", pat->text, err);
        exit_flushed(2);
    }
    pat->is_compiled = true;
}

// Lines passed over without testing would have been tested against every
// pattern; compiling them all first keeps a bad pattern reported at the
// same point.
void compile_all() {
    for (int i = 0; i < grep_pattern_count; ++i) {
        GrepPattern* pat = &grep_patterns[i];
        if (!pat->plain && !pat->is_compiled) compile_pattern(pat);
    }
    all_compiled = true;
}

bool pattern_matches(GrepPattern* pat, const char* line, size_t len) {
    if (pat->plain) {
        const char* at = find_text(line, line + len, pat->text, pat->literal_len);
        if (!at) return false;
        pat->last_match.rm_so = at - line;
        pat->last_match.rm_eo = at - line + pat->literal_len;
        return true;
    }
    if (!pat->is_compiled) compile_pattern(pat);
    if (pat->literal_len && !find_literal_in(pat, line, line + len)) return false;
    if (pat->elems) return fixed_matches(pat, line, len);
    pat->last_match.rm_so = pat->last_match.rm_eo = 0;
    return regexec(&pat->compiled, line, 1, &pat->last_match, 0) == 0;
}

// ---- output ----

void put_text(const char* text, size_t len) { fwrite_unlocked(text, 1, len, stdout); }

void put_prefix() {
    if (grep_show_names) {
        std::fputs(grep_file_name, stdout);
        putchar_unlocked(':');
    }
    if (grep_opts & OPT_n) {
        char digits[12];
        char* d = digits + sizeof digits;
        unsigned v = scan_line_no;
        do *--d = (char)('0' + v % 10);
        while (v /= 10);
        put_text(d, digits + sizeof digits - d);
        putchar_unlocked(':');
    }
}

void put_line(const char* text, size_t len) {
    put_prefix();
    put_text(text, len);
    putchar_unlocked('\n');
}

// The next match in the rest of a line, [s, end), which is seen as a text
// of its own that does not begin a line. Where the C library can be told
// the length, it is, so that a long line with many matches is not measured
// again for each of them.
bool next_match(GrepPattern* pat, const char* s, const char* end, regmatch_t* m) {
#ifdef REG_STARTEND
    m->rm_so = 0;
    m->rm_eo = end - s;
    return regexec(&pat->compiled, s, 1, m, REG_NOTBOL | REG_STARTEND) == 0;
#else
    (void)end;
    return regexec(&pat->compiled, s, 1, m, REG_NOTBOL) == 0;
#endif
}

// Every match of a regular expression on the line, each as an output line.
// Empty matches print nothing; the search then goes on one character
// further, so that a pattern that can match the empty string still ends.
void put_matches(GrepPattern* pat, const char* line, size_t len) {
    regmatch_t m = pat->last_match;
    const char* end = line + len;
    for (const char* s = line;;) {
        if (m.rm_eo > m.rm_so) put_line(s + m.rm_so, m.rm_eo - m.rm_so);
        const char* next = s + m.rm_eo;
        if (m.rm_eo == m.rm_so) {
            if (!*next) break;
            ++next;
        }
        s = next;
        if (!next_match(pat, s, end, &m)) break;
    }
}

// ---- selection ----

// Counts a selected line and shows it as the options ask; line is null
// when only its count matters. Sets scan_stop when this input needs no more
// reading.
void select_line(const char* line, size_t len, GrepPattern* matched) {
    ++scan_selected;
    if (grep_opts & (OPT_l | OPT_q | OPT_L)) {
        if (grep_opts & OPT_q) exit_flushed(0);
        if (grep_opts & OPT_l) {
            std::fputs(grep_file_name, stdout);
            putchar_unlocked('\n');
        }
        scan_stop = true;
        return;
    }
    // With -o -v selected lines hold no match to show.
    if (line && !(grep_opts & OPT_c) && !((grep_opts & OPT_o) && grep_invert)) {
        if (!(grep_opts & OPT_o))
            put_line(line, len);
        else if (!(grep_opts & OPT_F))
            put_matches(matched, line, len);
        else if (matched->literal_len)  // an empty string is an empty match
            put_line(matched->text, matched->literal_len);
    }
    if (scan_selected == grep_max_count) scan_stop = true;
}

// True when selected lines are only counted, never shown.
bool count_only() { return (grep_opts & (OPT_c | OPT_l | OPT_q | OPT_L)) || ((grep_opts & OPT_o) && grep_invert); }

// Counts newlines and NULs eight bytes at a time.
unsigned count_line_ends(const char* p, const char* end) {
    constexpr uint64_t newlines = every_byte('\n');
    unsigned n = 0;
    for (; end - p >= 8; p += 8) {
        uint64_t v;
        std::memcpy(&v, p, sizeof v);
        // One bit per byte found; the multiplication adds them in the top byte.
        n += (((zero_bytes(v) | zero_bytes(v ^ newlines)) >> 7) * 0x0101010101010101ull) >> 56;
    }
    for (; p < end; ++p) n += (*p == '\n') | (*p == '\0');
    return n;
}

// The end of the line starting at p: its newline or NUL. The block always
// ends with one of them.
bool block_nul_free;  // the block being searched holds no NUL of its own

char* line_end(char* p, char* end) {
    char* nl = (char*)std::memchr(p, '\n', end - p);
    if (block_nul_free) return nl;
    char* lim = nl ? nl : end;
    char* nul = (char*)std::memchr(p, '\0', lim - p);
    return nul ? nul : nl;
}

char* line_start(char* p, char* at) {
    char* nl = (char*)memrchr(p, '\n', at - p);
    char* s = nl ? nl + 1 : p;
    if (block_nul_free) return s;
    char* nul = (char*)memrchr(s, '\0', at - s);
    return nul ? nul + 1 : s;
}

// Tests one line (terminated by a NUL at le) against the patterns in order.
void examine_line(char* line, char* le) {
    // With -v a line is tried against every pattern.
    if (grep_invert && !all_compiled) compile_all();
    size_t len = le - line;
    GrepPattern* matched = nullptr;
    for (int i = 0; i < grep_pattern_count; ++i) {
        GrepPattern* pat = &grep_patterns[i];
        bool hit = (grep_opts & OPT_F) ? find_text(line, line + len, pat->text, pat->literal_len) != nullptr
                                       : pattern_matches(pat, line, len);
        if (hit) {
            matched = pat;
            break;
        }
    }
    if ((matched != nullptr) != (grep_invert != 0)) select_line(line, len, matched);
    ++scan_line_no;
}

// Lines from p to end hold no literal of any pattern, so none matches.
void pass_lines(char* p, char* end) {
    if (!all_compiled) compile_all();
    if (!grep_invert) {
        if (grep_opts & OPT_n) scan_line_no += count_line_ends(p, end);
        return;
    }
    if (count_only()) {
        unsigned n = count_line_ends(p, end);
        if (grep_max_count >= 0 && n > (unsigned)(grep_max_count - scan_selected))
            n = grep_max_count - scan_selected;
        scan_selected += n - 1;
        select_line(nullptr, 0, nullptr);
        return;
    }
    while (p < end && !scan_stop) {
        char* le = line_end(p, end);
        *le = '\0';
        select_line(p, le - p, nullptr);
        ++scan_line_no;
        p = le + 1;
    }
}

// The next place in [p, end) where a fixed-width pattern without anchors
// really matches: its characters fit and no line ends inside the match.
const char* next_fixed_match(const GrepPattern* pat, const char* p, const char* end) {
    size_t width = pat->elem_count;
    for (const char* q = p; (q = find_text(q, end, pat->fixed_run, pat->fixed_len)); ++q) {
        if ((size_t)(q - p) < pat->fixed_at) continue;
        const char* start = q - pat->fixed_at;
        if ((size_t)(end - start) < width) return nullptr;
        if (fixed_fits(pat, start) && !std::memchr(start, '\n', width) && !std::memchr(start, '\0', width))
            return start;
    }
    return nullptr;
}

// The first place at or after p where some pattern's literal occurs, and
// in *who the first pattern found there.
const char* earliest_hit(const char* p, const char* end, int* who) {
    const char* first = nullptr;
    for (int i = 0; i < grep_pattern_count; ++i) {
        GrepPattern* pat = &grep_patterns[i];
        if (!pat->hit_known || (pat->next_hit && pat->next_hit < p)) {
            bool unanchored = pat->elems && !pat->anchor_start && !pat->anchor_end;
            pat->next_hit = unanchored ? next_fixed_match(pat, p, end) : find_literal_in(pat, p, end);
            pat->hit_known = true;
        }
        if (pat->next_hit && (!first || pat->next_hit < first)) {
            first = pat->next_hit;
            *who = i;
        }
    }
    return first;
}

// True when the hit of pattern who in the line at p settles the line
// without testing it again: the pattern is a plain string, so its hit is
// a match, and testing would try no pattern before it that is not ready
// (the first test of a regular expression compiles it, and reports it when
// bad). Only whether the line matches is needed, not which pattern or
// where, unless -v or -o ask for more.
bool hit_settles_line(int who) {
    if (grep_invert || (grep_opts & OPT_o) || !grep_patterns[who].plain) return false;
    for (int i = 0; i < who; ++i)
        if (!grep_patterns[i].plain && !grep_patterns[i].is_compiled) return false;
    return true;
}

// Searches a block of whole lines, each ended by a newline or a NUL.
void scan_block(char* p, char* end) {
    if (use_prefilter)
        for (int i = 0; i < grep_pattern_count; ++i) grep_patterns[i].hit_known = false;
    block_nul_free = !std::memchr(p, '\0', end - p);
    while (p < end && !scan_stop) {
        if (use_prefilter) {
            int who = 0;
            const char* hit = earliest_hit(p, end, &who);
            char* start = hit ? line_start(p, (char*)hit) : end;
            if (start > p) {
                pass_lines(p, start);
                p = start;
                continue;
            }
            if (hit_settles_line(who)) {
                // No line ends between p and the hit, so the first end after
                // the hit ends this line.
                char* le = line_end((char*)hit, end);
                if (hit + grep_patterns[who].literal_len <= le) {
                    *le = '\0';
                    select_line(p, le - p, &grep_patterns[who]);
                    ++scan_line_no;
                    p = le + 1;
                    continue;
                }
            }
        }
        char* le = line_end(p, end);
        *le = '\0';
        examine_line(p, le);
        p = le + 1;
    }
}

char* block_buf;
size_t block_cap;

// Returns false after a read error.
bool search_fd(int fd) {
    scan_line_no = 1;
    scan_selected = 0;
    scan_stop = grep_max_count == 0;
    if (!block_buf) {
        block_cap = 256 * 1024;
        block_buf = (char*)must_malloc(block_cap);
    }
    size_t have = 0;  // an unfinished line at the start of the buffer
    while (!scan_stop) {
        if (have > block_cap / 2) {
            block_cap *= 2;
            block_buf = (char*)must_realloc(block_buf, block_cap);
        }
        // One byte stays free for the line end added at the end of input.
        ssize_t n = read_retry(fd, block_buf + have, block_cap - have - 1);
        if (n < 0) return false;
        if (n == 0) {
            if (have) {
                block_buf[have++] = '\n';
                scan_block(block_buf, block_buf + have);
            }
            break;
        }
        char* fresh = block_buf + have;
        char* top = fresh + n;
        char* last = (char*)memrchr(fresh, '\n', n);
        char* after = last ? last + 1 : fresh;
        if (char* nul = (char*)memrchr(after, '\0', top - after)) last = nul;
        if (!last) {
            have += n;
            continue;
        }
        scan_block(block_buf, last + 1);
        have = top - (last + 1);
        std::memmove(block_buf, last + 1, have);
    }
    return true;
}

void report_input(const char* name) {
    if (!(grep_opts & OPT_s)) report_errno("%s", name);
    grep_open_failed = true;
}

// Searches one input and prints its count or name as the options ask.
// Returns false when it could not be opened or read.
bool search_input(const char* name) {
    bool is_stdin = !std::strcmp(name, "-");
    int fd = is_stdin ? 0 : open(name, O_RDONLY);
    if (fd < 0) {
        report_input(name);
        return false;
    }
    grep_file_name = is_stdin ? stdin_name : name;
    bool ok = search_fd(fd);
    if (!ok) report_input(grep_file_name);
    if (!is_stdin) close(fd);
    if (scan_selected && (grep_opts & (OPT_l | OPT_L))) return ok;
    if (grep_opts & OPT_c) {
        if (grep_show_names) {
            std::fputs(grep_file_name, stdout);
            putchar_unlocked(':');
        }
        std::printf("%d\n", scan_selected);
    }
    if ((grep_opts & OPT_L) && !scan_selected) {
        std::fputs(grep_file_name, stdout);
        putchar_unlocked('\n');
    }
    return ok;
}

int any_selected;

// Below a directory only regular files (also through a link) are read:
// device nodes and pipes could block, or act when opened.
int search_file(const char* path, struct stat* st, void*, int) {
    struct stat target;
    if (S_ISLNK(st->st_mode) && stat(path, &target) == 0) st = &target;
    if (!S_ISREG(st->st_mode) && !S_ISLNK(st->st_mode)) return 1;
    bool ok = search_input(path);
    if (scan_selected) any_selected = 1;
    return ok;
}

void add_pattern(char* text) {
    if (grep_pattern_count % 16 == 0)
        grep_patterns = (GrepPattern*)must_realloc(grep_patterns, (grep_pattern_count + 16) * sizeof *grep_patterns);
    GrepPattern* pat = &grep_patterns[grep_pattern_count++];
    std::memset(pat, 0, sizeof *pat);
    pat->text = text;
}
}  // namespace

int grep_main(int, char** argv) {
    StrList *elist = nullptr, *flist = nullptr;
    grep_opts = parse_options(argv, options, &elist, &flist, &grep_max_count);
    if (!(grep_opts & OPT_m)) grep_max_count = -1;
    argv += optind;

    // Patterns from files come first, each file's last line first.
    StrList* patterns = elist;
    for (StrList* f = flist; f; f = f->next) {
        FILE* in = must_fopen_input(f->text);
        while (char* line = read_line_chomp(in)) strlist_prepend(&patterns, line);
        if (in != stdin) std::fclose(in);
    }
    if (!(grep_opts & (OPT_e | OPT_f))) {
        if (!*argv) print_usage_and_fail();
        strlist_prepend(&patterns, *argv++);
    }
    for (StrList* p = patterns; p; p = p->next) add_pattern(p->text);

    grep_invert = (grep_opts & OPT_v) != 0;
    grep_regex_flags = ((grep_opts & OPT_o) ? 0 : REG_NOSUB) | ((grep_opts & OPT_i) ? REG_ICASE : 0);
    use_prefilter = grep_pattern_count > 0;
    for (int i = 0; i < grep_pattern_count; ++i) {
        GrepPattern* pat = &grep_patterns[i];
        if (grep_opts & OPT_F) {
            // Fixed strings ignore -i.
            pat->plain = true;
            pat->literal = pat->text;
            pat->literal_len = std::strlen(pat->text);
        } else {
            find_literal(pat);
            if (grep_opts & OPT_i) {
                pat->plain = false;
                if (pat->literal_len) {
                    // The run found is a buffer of its own unless it is the whole text.
                    char* lower = (char*)pat->literal;
                    if (lower == pat->text) lower = must_strndup(lower, pat->literal_len);
                    for (size_t k = 0; k < pat->literal_len; ++k) lower[k] = (char)fold_case(lower[k]);
                    pat->literal = lower;
                    pat->folded = true;
                }
            }
            // With -o every match needs its offsets from regexec.
            if (grep_opts & OPT_o) pat->plain = false;
            if (!pat->plain && !(grep_opts & (OPT_i | OPT_o))) find_fixed_form(pat);
        }
        if (!pat->literal_len) use_prefilter = false;
    }
    grep_show_names = (argv[0] && argv[1]) || (grep_opts & OPT_H);
    if (grep_opts & OPT_h) grep_show_names = false;

    static char dash[] = "-";
    static char* only_stdin[] = {dash, nullptr};
    if (!*argv) argv = only_stdin;
    // Large writes when the output goes to a file or a pipe; a terminal keeps
    // its line buffering, so matches show as they are found.
    static char outbuf[64 * 1024];
    if (!isatty(1)) std::setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);

    for (; *argv; ++argv) {
        struct stat st;
        if ((grep_opts & OPT_r) && std::strcmp(*argv, "-") && stat(*argv, &st) == 0 && S_ISDIR(st.st_mode)) {
            bool shown = grep_show_names;
            grep_show_names = !(grep_opts & OPT_h);
            // The operand was found to be a directory through stat, so a
            // link given there is followed; links below are not.
            unsigned flags = WALK_DESCEND | WALK_DIRS_AFTER | WALK_FOLLOW_OPERAND |
                             ((grep_opts & OPT_s) ? (unsigned)WALK_SILENT : 0u);
            if (!visit_tree(*argv, flags, search_file, nullptr, nullptr, 0)) grep_open_failed = true;
            grep_show_names = shown;
            continue;
        }
        search_input(*argv);
        if (scan_selected) any_selected = 1;
    }
    exit_flushed(grep_open_failed ? 2 : any_selected ? 0 : 1);
}
