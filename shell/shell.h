// shell/shell.h: the command loop: the current input read and run command
// by command, strings and files run as commands.
#pragma once

// Reads and runs commands from the current input until its end; `top` for
// the shell's main input (jobs are reported, end of input may be refused).
// The unwind request that ended it, if any.
int read_eval_loop(int top);
// Runs a string as commands; the unwind bits in keep_mask are left set for
// the caller.
int run_string(const char* text, int keep_mask);
// Reads and runs a file in this shell.
void source_file(const char* path);
