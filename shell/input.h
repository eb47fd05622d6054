// shell/input.h: the stack of input sources the lexer reads from (script
// and dot-files, strings, the terminal) and the prompt.
#pragma once
#include "shell/vars.h"

constexpr int INPUT_EOF = -129;
constexpr int INPUT_BUF_SIZE = 4097;
constexpr int INPUT_EOF_LEFT = -99;  // line_left once the end has been seen

enum : int { IN_PUSH = 1, IN_MAY_FAIL = 2 };

struct PushedText {
    PushedText* prev;
    const char* saved_next;
    int saved_left;
};

struct InputSource {
    InputSource* prev;
    int line;
    int fd;
    int line_left;
    int buf_left;
    const char* next;
    char* buf;
    PushedText* pushed;
    PushedText first_push;
};

// The base source: the shell's main input (descriptor 0 unless changed),
// with a static buffer; it is never popped.
extern InputSource base_input;
extern InputSource* input;
extern const char* current_prompt;
// Set by the lexer when a new line is about to be read and the secondary
// prompt must be shown; cleared by select_prompt.
extern int prompt_due;

// The descriptor of the source being read (-1 for strings), so that
// messages leave out the line number for an interactive shell reading its
// terminal.
int input_source_fd();
int read_char();
void unread_char();
void push_text(const char* text, int length);
void pop_text();
int push_file(const char* path, int flags);
void push_string_source(const char* text);
void pop_input();
void pop_all_input();
void select_prompt(int which);

struct EditorConfig;
// The line editor's settings for the terminal, kept across lines.
extern EditorConfig* editor_config;
// One line from the terminal through the line editor with the current
// prompt; <= 0 is the end of input.
int read_terminal_line(char* buf, int size);
