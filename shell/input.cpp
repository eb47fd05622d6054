// shell/input.cpp: input sources, pushed text and prompts.
#include "shell/input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/io.h"

namespace {
char base_buffer[INPUT_BUF_SIZE];

// Reads the next block of a file source; <= 0 is the end of input.
int fill_buffer(InputSource* in) {
    std::fflush(stdout);
    std::fflush(stderr);
    // An interactive shell reads its input line by line through the
    // editor, which falls back to a plain prompt and line read when the
    // input is not a terminal.
    if (in->fd == 0 && shell_option(SHOPT_INTERACTIVE)) return read_terminal_line(in->buf, INPUT_BUF_SIZE - 1);
    return (int)read_retry(in->fd, in->buf, INPUT_BUF_SIZE - 2);
}
}  // namespace

InputSource base_input = {nullptr, 1, 0, 0, 0, nullptr, base_buffer, nullptr, {}};
InputSource* input = &base_input;
const char* current_prompt = "";
int prompt_due;

int input_source_fd() { return input->fd; }

int read_char() {
    InputSource* in = input;
    for (;;) {
        if (--in->line_left >= 0) return (signed char)*in->next++;
        if (in->pushed) {
            pop_text();
            continue;
        }
        if (!in->buf) {
            in->line_left = -1;  // stays at the end; an unread is harmless
            return INPUT_EOF;
        }
        if (in->line_left < -90) {
            in->line_left = INPUT_EOF_LEFT;
            return INPUT_EOF;
        }
        for (;;) {
            if (in->buf_left <= 0) {
                int n = fill_buffer(in);
                if (n <= 0) {
                    in->buf_left = 0;
                    in->line_left = INPUT_EOF_LEFT;
                    return INPUT_EOF;
                }
                in->next = in->buf;
                in->buf_left = n;
            }
            // Split off one line; NUL bytes are dropped on the way.
            char* start = (char*)in->next;
            char* q = start;
            int more = in->buf_left;
            while (more > 0) {
                char c = *q;
                --more;
                if (c == '\0') {
                    std::memmove(q, q + 1, more);
                    continue;
                }
                ++q;
                if (c == '\n') break;
            }
            in->buf_left = more;
            if (q == start) continue;  // nothing but NUL bytes
            in->line_left = (int)(q - start);
            if (shell_option(SHOPT_VERBOSE)) write_all(2, start, q - start);
            break;
        }
        in->line_left--;
        return (signed char)*in->next++;
    }
}

void unread_char() {
    // A read at the end of input did not move the position.
    if (++input->line_left > 0) input->next--;
}

void push_text(const char* text, int length) {
    hold_interrupts();
    InputSource* in = input;
    PushedText* pt = in->pushed ? (PushedText*)shell_malloc(sizeof(PushedText)) : &in->first_push;
    pt->prev = in->pushed;
    pt->saved_next = in->next;
    pt->saved_left = in->line_left;
    in->pushed = pt;
    in->next = text;
    in->line_left = length;
    release_interrupts();
}

void pop_text() {
    hold_interrupts();
    InputSource* in = input;
    PushedText* pt = in->pushed;
    in->next = pt->saved_next;
    in->line_left = pt->saved_left;
    in->pushed = pt->prev;
    if (pt != &in->first_push) shell_free(pt);
    release_interrupts();
}

int push_file(const char* path, int flags) {
    hold_interrupts();
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        if (flags & IN_MAY_FAIL) {
            release_interrupts();
            return -1;
        }
        raise_error_message("can't open '%s'", path);
    }
    // Scripts keep out of the low descriptors that redirections use.
    if (fd < 10) {
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
        close(fd);
        if (moved < 0) raise_error_message("out of file descriptors");
        fd = moved;
    } else {
        set_cloexec(fd);
    }
    InputSource* src = input;
    if (flags & IN_PUSH) {
        src = (InputSource*)shell_zalloc(sizeof(InputSource));
        src->prev = input;
        input = src;
    }
    src->fd = fd;
    if (!src->buf) src->buf = (char*)shell_malloc(INPUT_BUF_SIZE);
    src->line_left = 0;
    src->buf_left = 0;
    src->line = 1;
    release_interrupts();
    return fd;
}

void push_string_source(const char* text) {
    hold_interrupts();
    InputSource* src = (InputSource*)shell_zalloc(sizeof(InputSource));
    src->prev = input;
    src->fd = -1;
    src->line = 1;
    src->next = text;
    src->line_left = (int)std::strlen(text);
    input = src;
    release_interrupts();
}

void pop_input() {
    InputSource* src = input;
    if (src == &base_input) return;
    hold_interrupts();
    if (src->fd >= 0) close(src->fd);
    while (src->pushed) pop_text();
    shell_free(src->buf);
    input = src->prev;
    shell_free(src);
    release_interrupts();
}

void pop_all_input() {
    while (input != &base_input) pop_input();
}

void select_prompt(int which) {
    prompt_due = 0;
    const char* text = which == 1 ? var_lookup("PS1") : which == 2 ? var_lookup("PS2") : "";
    current_prompt = text ? text : "";
    // A ^D at the terminal ends only the command being read: a new command
    // reads the terminal again (the loop decides whether to go on).
    if (which == 1 && input->fd == 0 && input->line_left < -90 && shell_option(SHOPT_INTERACTIVE)) input->line_left = 0;
}
