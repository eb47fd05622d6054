// shell/builtin_read.cpp: `read`, one line split into variables.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/io.h"
#include "core/numbers.h"
#include "shell/builtins.h"

namespace {
constexpr char opt_spec[] = "p:u:r";

// How many separators may still be skipped before a field starts: two
// after a whitespace separator, one at the start and after any other, so
// a line that opens with `:` under IFS=: has an empty first field.
enum : int { SKIP_NONE = 0, SKIP_ONE = 1, SKIP_ALL = 2 };

bool is_space(char c) { return std::isspace((unsigned char)c); }

// Ends the field under construction; the fields are assigned only once
// the whole line is read, so a refused assignment leaves no half line
// behind for the next command.
char* end_field(char* p) {
    p = arena_putc('\0', p);
    return arena_commit(p);
}

int parse_fd(const char* text) {
    char* end;
    uint32_t fd = str_to_ulong(text, &end, 10);
    if (errno || (int)fd < 0) raise_error_message("invalid file descriptor");
    return (int)fd;
}
}  // namespace

int read_cmd(int, char**) {
    bool raw = false;
    const char* prompt = nullptr;
    int fd = 0;
    while (int c = next_builtin_option(opt_spec)) {
        if (c == 'r') raw = true;
        else if (c == 'p') prompt = option_value;
        else fd = parse_fd(option_value);
    }
    if (prompt && isatty(fd) == 1) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
    }
    static const char* const reply[] = {"REPLY", nullptr};
    const char* const* names = *arg_cursor ? arg_cursor : reply;
    int name_count = 0;
    while (names[name_count]) ++name_count;
    char** fields = (char**)arena_take(name_count * sizeof(char*));
    int done = 0;
    const char* ifs = var_lookup_for_builtin("IFS");
    if (!ifs) ifs = " \t\n";

    int status = 0;
    int skip = SKIP_ONE;
    bool escaped = false;
    char* p = arena_begin_string();
    // Escaped bytes are never trimmed: the trim stops after the last one
    // (an offset, as the string may move while it grows).
    size_t kept = 0;
    for (;;) {
        // One byte at a time, so the next command still finds what follows
        // the line.
        char c;
        if (read_retry(fd, &c, 1) != 1) {
            status = 1;
            break;
        }
        if (c == '\0') continue;
        if (escaped) {
            escaped = false;
            if (c == '\n') continue;
            p = arena_putc(c, p);
            kept = (size_t)(p - arena->next_free);
            skip = SKIP_NONE;
            continue;
        } else {
            if (!raw && c == '\\') {
                escaped = true;
                continue;
            }
            if (c == '\n') break;
            bool separator = std::strchr(ifs, c) != nullptr;
            if (separator && skip != SKIP_NONE) {
                if (is_space(c)) continue;
                if (--skip == SKIP_ONE) continue;
            }
            if (separator && done + 1 < name_count) {
                fields[done++] = end_field(p);
                p = arena_begin_string();
                kept = 0;
                skip = is_space(c) ? SKIP_ALL : SKIP_ONE;
                continue;
            }
        }
        p = arena_putc(c, p);
        skip = SKIP_NONE;
    }
    while (p > arena->next_free + kept && is_space(p[-1]) && std::strchr(ifs, p[-1])) --p;
    fields[done++] = end_field(p);
    for (int i = 0; i < name_count; ++i) var_set(names[i], i < done ? fields[i] : "", 0);
    return status;
}
