// shell/builtin_umask.cpp: `umask`, the file creation mask in octal or as
// symbolic permissions.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>

#include "files/fileops.h"
#include "shell/builtins.h"

namespace {
// The mask can only be read by setting it, so it is put back at once and
// nothing may interrupt in between.
mode_t current_mask() {
    hold_interrupts();
    mode_t mask = umask(0);
    umask(mask);
    release_interrupts();
    return mask;
}

// "u=rwx,g=rx,o=rx": for each class, the permissions the mask lets through.
void print_symbolic(mode_t mask) {
    char line[sizeof "u=rwx,g=rwx,o=rwx"];
    char* q = line;
    const char classes[] = "ugo";
    for (int i = 0; i < 3; ++i) {
        int shift = 6 - 3 * i;
        if (i) *q++ = ',';
        *q++ = classes[i];
        *q++ = '=';
        mode_t allowed = ~mask >> shift;
        if (allowed & 4) *q++ = 'r';
        if (allowed & 2) *q++ = 'w';
        if (allowed & 1) *q++ = 'x';
    }
    *q = '\0';
    std::puts(line);
}
}  // namespace

int umask_cmd(int, char**) {
    bool symbolic = false;
    while (next_builtin_option("S")) symbolic = true;
    const char* text = *arg_cursor;
    if (!text) {
        mode_t mask = current_mask();
        if (symbolic) print_symbolic(mask);
        else std::printf("%.4o\n", (unsigned)mask);
        return 0;
    }
    if (std::isdigit((unsigned char)text[0])) {
        mode_t mask = 0;
        for (const char* p = text; *p; ++p) {
            if (*p < '0' || *p > '7') raise_error_message("Illegal number: %s", text);
            mask = ((mask << 3) | (mode_t)(*p - '0')) & 0777;
        }
        umask(mask);
        return 0;
    }
    mode_t allowed = ~current_mask() & 0777;
    if (!parse_mode_text(text, &allowed)) raise_error_message("illegal mode: %s", text);
    umask(~allowed & 0777);
    return 0;
}
