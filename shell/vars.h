// shell/vars.h: the variable table, positional parameters and the save
// records behind `local`.
#pragma once
#include "shell/memory.h"

enum : unsigned {
    VAR_EXPORTED = 0x001,
    VAR_FROZEN = 0x002,
    VAR_KEEP_RECORD = 0x004,
    VAR_BORROWED_TEXT = 0x008,
    VAR_SCRATCH_TEXT = 0x010,
    VAR_NO_VALUE = 0x020,
    // Request flags: they shape one assignment and are not kept.
    VAR_BYPASS_HOOK = 0x040,
    VAR_PROBE_ONLY = 0x080,
    VAR_GIVEN_TEXT = 0x100,
};

constexpr int VAR_BUCKETS = 39;

// on_change stays a pointer in the record: a variable's hook is part of
// the variable, and PATH's belongs to command lookup, a layer far above
// the table (OPTIND's is the getopts reset here). No other variable has one.
struct ShellVar {
    ShellVar* next;
    unsigned flags;
    char* text;                           // "name=value", or the bare name
    void (*on_change)(const char* value);  // called with the new value
};

// The built-in variables, in the order of builtin_vars.
enum : int { BV_IFS, BV_PATH, BV_PS1, BV_PS2, BV_PS4, BV_OPTIND, BV_COUNT };

struct PositionalParams {
    int count;
    int getopts_index;
    int getopts_offset;
    unsigned char owned;
    char** list;
};

struct RedirSave;

struct VarStore {
    PositionalParams params;
    RedirSave* redir_saves;
    int pending_empty_redirs;
    int trace_fd;
    ShellVar* buckets[VAR_BUCKETS];
    ShellVar builtin_vars[BV_COUNT];
};

// One word of an expansion result (also the list of prefix assignments).
struct WordItem {
    WordItem* next;
    char* text;
};

struct LocalSave {
    LocalSave* next;
    ShellVar* var;  // null for the options snapshot of `local -`
    unsigned saved_flags;
    char* saved_text;
};

extern VarStore* vars;
extern LocalSave* local_saves;
// The assignments written before the builtin being run.
extern WordItem* prefix_assignments;

// Allocates the variable record, copies the built-in variables (PS1 is "# "
// for an effective user id of 0) and links them into the table. The PATH
// record's on_change is left null for the command-lookup layer to set.
void vars_init();
// Stores every environment string containing '=' as exported, not copied.
void vars_import_environ(char** env);

const char* var_lookup(const char* name);
const char* var_lookup_for_builtin(const char* name);
ShellVar* var_find(const char* name);  // the record, set or not
void var_set(const char* name, const char* value, unsigned flags);
void var_set_text(const char* text, unsigned flags);
void var_set_list(WordItem* list, unsigned flags);
int var_set_quiet(const char* name, const char* value, unsigned flags);
int var_unset(const char* name);
char** var_collect(unsigned on, unsigned off);

bool valid_name(const char* s);
const char* name_end(const char* s);
bool looks_like_assignment(const char* s);

void params_replace(char** argv);
void params_free(PositionalParams* p);

void local_declare(char** args);
void locals_restore();
