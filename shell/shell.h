// shell/shell.h: the command loop: the current input read and run command
// by command, strings and files run as commands.
//
// The shell's layers, lowest first, each with its files. A file uses its
// own layer and the layers before it. Where a lower layer must call up (a
// command substitution runs the evaluator), its file includes the upper
// layer's header, and ARCHITECTURE.md lists every such arrow;
// tests/shell/layers_test.cpp fails on any other include that points up.
//
//   lists: token_list.h builtin_list.h node_list.h
//   memory: memory.h memory.cpp
//   vars: vars.h vars.cpp
//   input: input.h input.cpp interactive.cpp
//   tree: tree.h tree.cpp
//   lexer: lexer.h lexer.cpp
//   parser: parser.h parser.cpp
//   expand: expand.h expand.cpp
//   redir: redir.h redir.cpp
//   jobs: jobs.h jobs.cpp jobcontrol.cpp
//   eval: eval.h eval.cpp
//   builtins: builtins.h builtins.cpp builtin_*.cpp
//   shell: shell.h main.cpp
//
// The lists are data without includes of their own (the token kinds, the
// builtins by name, the node kinds with their fields), read by whichever
// layer builds a table or a walk from them.
#pragma once

// Reads and runs commands from the current input until its end or an
// unwind request; `top` for the shell's main input (changed jobs are
// reported, an end of input may be refused). UNWIND_ERREXIT when errexit
// ended it, else 0.
int read_eval_loop(int top);
// Runs a string as commands. Of the unwind request it ends with, the bits
// in keep_mask stay set and are returned.
int run_string(const char* text, int keep_mask);
// Reads and runs a file in this shell.
void source_file(const char* path);
