// text/echo.cpp: write the arguments separated by blanks.
#include <fcntl.h>

#include <cstdio>

#include "text/escape.h"
#include "text/scripting.h"

namespace {
enum : unsigned { ECHO_NO_NEWLINE = 1, ECHO_ESCAPES = 2 };

// An option word is '-' and then only the letters n, e and E; anything else,
// "--" included, is the first word to print.
bool option_word(const char* word, unsigned* flags) {
    if (word[0] != '-' || !word[1]) return false;
    unsigned f = *flags;
    for (const char* p = word + 1; *p; ++p) {
        if (*p == 'n')
            f |= ECHO_NO_NEWLINE;
        else if (*p == 'e')
            f |= ECHO_ESCAPES;
        else if (*p == 'E')
            continue;  // escapes are off unless asked for
        else
            return false;
    }
    *flags = f;
    return true;
}

// Returns false when "\c" ended all output.
bool put_escaped(const char* p) {
    while (*p) {
        if (*p != '\\') {
            std::putchar(*p++);
            continue;
        }
        ++p;
        if (*p == 'c') return false;
        // "\0" before an octal digit introduces up to three more digits.
        if (*p == '0' && p[1] >= '0' && p[1] <= '7') ++p;
        std::putchar(decode_escape(&p));
    }
    return true;
}
}  // namespace

int echo_main(int, char** argv) {
    if (fcntl(1, F_GETFL) < 0) return 1;
    unsigned flags = 0;
    ++argv;
    while (*argv && option_word(*argv, &flags)) ++argv;
    bool go_on = true;
    for (bool first = true; go_on && *argv; ++argv, first = false) {
        if (!first) std::putchar(' ');
        if (flags & ECHO_ESCAPES)
            go_on = put_escaped(*argv);
        else
            std::fputs(*argv, stdout);
    }
    if (go_on && !(flags & ECHO_NO_NEWLINE)) std::putchar('\n');
    // The failure shows in the status alone: with the error flag cleared,
    // the common end of every command does not report it again. A C library
    // that drops the buffer of a failed write flushes nothing afterwards:
    // the error flag gives the same failure value.
    int flushed = std::fflush(stdout);
    int r = flushed ? flushed : std::ferror(stdout) ? EOF : 0;
    std::clearerr(stdout);
    return r;
}
