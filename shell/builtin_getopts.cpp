// shell/builtin_getopts.cpp: `getopts`, option parsing for scripts. Its
// place in the words lives in the positional-parameter record, so that
// assigning OPTIND or calling a function starts it afresh.
#include <cstdio>
#include <cstring>

#include "shell/builtins.h"

namespace {
// The scanning state of one call; the words are the operands after VAR,
// or the positional parameters.
struct OptScan {
    char** words;
    int count;
    int index;  // next word, from 1
    const char* rest;  // unread characters of the word being scanned, or null
};

// Finds the option letter; *takes_arg tells whether a value follows it.
bool known_option(const char* optstring, char c, bool* takes_arg) {
    if (c == ':') return false;
    for (const char* q = optstring; *q; ++q) {
        if (*q == ':') continue;
        if (*q == c) {
            *takes_arg = q[1] == ':';
            return true;
        }
    }
    return false;
}

// The diagnostics of the loud mode are the script's, not the shell's: no
// shell name in front.
void loud_complaint(const char* fmt, char c) {
    std::fflush(stdout);
    std::fprintf(stderr, fmt, c);
}

// Returns the character to store in VAR, or 0 when the options are done.
// *failed collects refused assignments.
char scan_option(OptScan* s, const char* optstring, int* failed) {
    PositionalParams* pp = &vars->params;
    if (s->index > 1 && pp->getopts_offset >= 0) {
        const char* word = s->words[s->index - 2];
        if ((size_t)pp->getopts_offset < std::strlen(word)) s->rest = word + pp->getopts_offset;
    }
    if (!s->rest) {
        const char* word = s->index <= s->count ? s->words[s->index - 1] : nullptr;
        if (!word || word[0] != '-' || !word[1]) return 0;
        s->index++;
        if (word[1] == '-' && !word[2]) return 0;
        s->rest = word + 1;
    }
    char c = *s->rest++;
    bool silent = optstring[0] == ':';
    char letter[2] = {c, '\0'};
    bool takes_arg = false;
    if (!known_option(optstring, c, &takes_arg)) {
        if (silent) {
            *failed |= var_set_quiet("OPTARG", letter, 0);
        } else {
            loud_complaint("Illegal option -%c\n", c);
            var_unset("OPTARG");
        }
        return '?';
    }
    if (!takes_arg) {
        *failed |= var_set_quiet("OPTARG", "", 0);
        return c;
    }
    const char* value = s->rest;
    if (!*value) {
        value = s->index <= s->count ? s->words[s->index - 1] : nullptr;
        if (!value) {
            s->rest = nullptr;
            if (silent) {
                *failed |= var_set_quiet("OPTARG", letter, 0);
                return ':';
            }
            loud_complaint("No arg for -%c option\n", c);
            var_unset("OPTARG");
            return '?';
        }
        s->index++;
    }
    s->rest = nullptr;
    *failed |= var_set_quiet("OPTARG", value, 0);
    return c;
}
}  // namespace

int getopts_cmd(int argc, char** argv) {
    if (argc < 3) raise_error_message("usage: getopts optstring var [arg]");
    PositionalParams* pp = &vars->params;
    OptScan s;
    if (argc > 3) {
        s.words = argv + 3;
        s.count = argc - 3;
    } else {
        s.words = pp->list;
        s.count = pp->count;
    }
    if (pp->getopts_index > s.count + 1) {
        pp->getopts_index = 1;
        pp->getopts_offset = -1;
    }
    if (pp->getopts_index < 1) return 1;
    s.index = pp->getopts_index;
    s.rest = nullptr;

    int failed = 0;
    char c = scan_option(&s, argv[1], &failed);
    pp->getopts_index = s.index;
    pp->getopts_offset = s.rest && *s.rest ? (int)(s.rest - s.words[s.index - 2]) : -1;
    char number[16];
    std::snprintf(number, sizeof number, "%d", s.index);
    failed |= var_set_quiet("OPTIND", number, VAR_BYPASS_HOOK);
    char letter[2] = {c ? c : '?', '\0'};
    failed |= var_set_quiet(argv[2], letter, 0);
    if (failed) {
        pp->getopts_index = 1;
        pp->getopts_offset = -1;
        std::fflush(stdout);
        raise_fault(FAULT_ERROR);
    }
    return c ? 0 : 1;
}
