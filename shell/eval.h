// shell/eval.h: evaluation of syntax trees, functions, command lookup
// with its cache, builtins run in-process and program execution.
#pragma once
#include "shell/jobs.h"

enum : int { UNWIND_BREAK = 1, UNWIND_CONTINUE = 2, UNWIND_RETURN = 4, UNWIND_SOURCED = 8, UNWIND_ERREXIT = 16 };
enum : int { EVAL_THEN_EXIT = 1, EVAL_CONDITION = 2 };
enum : int { REF_NONE = -1, REF_PROGRAM = 0, REF_FUNCTION = 1, REF_BUILTIN = 2 };
enum : int {
    RESOLVE_WARN = 1,
    RESOLVE_STAT_SLASHED = 2,
    RESOLVE_NO_FUNCTIONS = 4,
    RESOLVE_OTHER_PATH = 8,
    RESOLVE_OTHER_PATH_BUILTINS = 32,
};
// Where `command -p` looks for programs, whatever PATH says.
constexpr char DEFAULT_COMMAND_PATH[] = "/bin:/usr/bin:/sbin:/usr/sbin";
// Builtin classes: the digit in front of each name in the table.
enum : int { BC_SPECIAL = 1, BC_EARLY = 2, BC_ASSIGN = 4 };

struct BuiltinEntry {
    const char* name;  // class digit, then the name
    int (*handler)(int argc, char** argv);
};
inline int builtin_class(const BuiltinEntry* b) { return b->name[0] - '0'; }

// A function body: the reference count (0 while only the cache refers to
// it), then the copied tree.
struct FuncBody {
    long refs;
    SyntaxNode* tree;
};

union CommandTarget {
    int index;
    const BuiltinEntry* builtin;
    FuncBody* func;
};

struct CachedCommand {
    CachedCommand* next;
    CommandTarget target;
    int kind;
    unsigned char stale;
    char name[1];
};

struct CommandRef {
    int kind;
    CommandTarget target;
};

extern int unwind_request;
extern int unwind_levels;
extern int loop_depth;
extern int function_depth;
// Function calls and dot files in progress. Each takes stack, so they nest
// at most CALL_MAX_NESTING deep, and less when the stack the shell started
// with would not hold more.
extern int call_nesting;
constexpr int CALL_MAX_NESTING = 1000;
extern char** arg_cursor;
extern char* option_value;
extern char* option_cursor;
extern int builtin_path_index;
extern const char* path_element_tag;

void eval_node(SyntaxNode* node, int flags);
// Command substitution, called from the expansion layer below: subst_start
// returns the read end of a pipe on which a child writes the output of
// `tree`, and its job in *job; subst_finish waits for the job and returns
// its status.
int subst_start(SyntaxNode* tree, Job** job);
int subst_finish(Job* job);
struct WordList;
// Expands the words of a simple command into the list: the arguments of
// export, readonly and local that look like assignments as assignments,
// every other word with splitting, globbing and the home directory.
void expand_arguments(SyntaxNode* args, WordList* list);
// Raises the error `what` ("... nested too deeply") when no further call
// level may start; a caller that starts one counts it in call_nesting.
void check_call_room(const char* what);
void define_function(const char* name, SyntaxNode* body);
void call_function(FuncBody* body, int argc, char** argv, int flags);
void release_function(FuncBody* body);
// Non-zero when a fault escaped the builtin (its kind is in fault_kind).
int run_builtin(const BuiltinEntry* entry, int argc, char** argv);
[[noreturn]] void exec_program(char** argv, const char* path, int start_index);
void resolve_command(const char* name, CommandRef* ref, int mode, const char* path);
char* path_next(const char** cursor, const char* name);
CachedCommand* cache_lookup(const char* name, bool create);
void cache_delete(const char* name);
// Calls visit for every entry of the cache, chain by chain.
void cache_visit(void (*visit)(const CachedCommand* entry));
void cache_clear_from(int first);
void cache_mark_stale_after_cd();
void on_path_assigned(const char* new_value);
// Sets the PATH change hook, finds exec and command in the builtin table
// and takes the %builtin element of the current PATH.
void eval_init();
void run_traps();
