// text/escape.cpp: the backslash-escape decoder shared by printf, echo and
// the shell's $'...' quoting.
#include "text/escape.h"

#include <cstring>

namespace {
// The letters after a backslash that name control characters, and what they
// stand for, by position.
constexpr char escape_letters[] = "abfnrtv\\";
constexpr char escape_values[] = {7, 8, 12, 10, 13, 9, 11, '\\'};

int digit_value(char c, bool hex) {
    if (c >= '0' && c <= (hex ? '9' : '7')) return c - '0';
    if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

int decode_escape(const char** p) {
    const char* s = *p;
    bool hex = *s == 'x';
    if (hex) ++s;
    int base = hex ? 16 : 8, max_digits = hex ? 2 : 3;
    int value = 0, used = 0;
    for (; used < max_digits; ++used) {
        int d = digit_value(s[used], hex);
        // A digit that would overflow the byte stays in the text, so "\400"
        // is a blank followed by a literal '0'.
        if (d < 0 || value * base + d > 255) break;
        value = value * base + d;
    }
    if (used) {
        *p = s + used;
        return value;
    }
    // No digits: a lone "\x" is an ordinary backslash followed by 'x'.
    s = *p;
    const char* hit = *s ? std::strchr(escape_letters, *s) : nullptr;
    if (!hit) return '\\';
    *p = s + 1;
    return escape_values[hit - escape_letters];
}
