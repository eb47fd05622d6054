// shell/interactive.cpp: the terminal side of the shell's input: lines come
// from the line editor, whose history and completion settings outlive each
// line.
#include <signal.h>

#include <cstdio>
#include <cstring>

#include "core/line_editor.h"
#include "shell/input.h"

EditorConfig* editor_config;

int read_terminal_line(char* buf, int size) {
    if (!editor_config) {
        editor_config = (EditorConfig*)shell_zalloc(sizeof(EditorConfig));
        editor_config->flags = EDIT_HISTORY | EDIT_COMPLETION | EDIT_OWN_PATH;
        // The editor's fallback reads through stdin: unbuffered, it takes
        // only the line, and what follows stays for the commands that
        // read the same input.
        std::setvbuf(stdin, nullptr, _IONBF, 0);
    }
    for (;;) {
        const char* path = var_lookup("PATH");
        editor_config->path = path ? path : "";
        // An end of input seen before ends only the command then read.
        std::clearerr(stdin);
        int n = edit_line(current_prompt, buf, size, editor_config);
        if (n != 0) return n;
        // ^C at the prompt: without a trap the line is dropped and a fresh
        // prompt shown; a trap sees the interrupt as if it came by signal.
        if (!shell->trap_action[SIGINT]) continue;
        buf[0] = '\n';
        raise(SIGINT);
        return 1;
    }
}
