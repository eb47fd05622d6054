// shell/builtins.h: the builtin table, the builtin option reader, the
// shell option table and the control and variable builtins.
#pragma once
#include "shell/eval.h"

// Every handler of the builtin list.
#define BUILTIN(name, handler) int handler(int argc, char** argv);
#include "shell/builtin_list.h"
#undef BUILTIN
int kill_main(int argc, char** argv);

// The option table: the letter (NUL for none), then the long name.
extern const char* const option_table[SHELL_OPTION_COUNT];

// The entry of a builtin by name, or null.
const BuiltinEntry* builtin_search(const char* name);
int next_builtin_option(const char* spec);
// Parses option words at arg_cursor for `set` (false) or for the command
// line (true); 1 after the warning for an unknown -o name.
int parse_option_words(bool from_command_line);
void apply_option_changes();
void print_variables(const char* prefix, unsigned on, unsigned off);
// Set by parse_option_words on the command line.
extern int command_string_given;
