// shell/builtin_type.cpp: `type`, which tells what a name would run,
// `command -v` and `-V`, which tell it too, and `hash`, which shows and
// refreshes the command cache.
#include <cstdio>
#include <cstring>

#include "shell/builtins.h"
#include "shell/lexer.h"
#include "shell/eval.h"

namespace {
// Tells what names resolve to, and lists, empties or refreshes the command cache. Both commands
// rest on resolve_command, which yields a kind and, for a program, a PATH index rather than a file
// name; program_path turns that index back into text by stepping through the path again. An index
// therefore has meaning only together with the path it was found in. An unset PATH is treated here
// as an empty one.
const char* search_path() {
    const char* path = var_lookup("PATH");
    return path ? path : "";
}

// The file a program entry stands for: the PATH element at its index
// joined with the name, built in the arena.
const char* program_path(const char* name, int index, const char* path) {
    // A name with a slash resolves with index -1 and is already the file.
    if (index < 0) return name;
    const char* cursor = path;
    char* candidate = nullptr;
    // Index 2 takes three steps, since path_next hands out element 0 first.
    for (int i = 0; i <= index; ++i) {
        char* next = path_next(&cursor, name);
        if (!next) break;
        candidate = next;
    }
    return candidate ? candidate : name;
}

// Prints one line about the name, as found through path (null: PATH);
// 127 when it names nothing.
int describe(const char* name, bool verbose, const char* path) {
    if (keyword_kind(name) >= 0) {
        std::printf("%s%s\n", name, verbose ? " is a shell keyword" : "");
        return 0;
    }
    if (!path) path = var_lookup_for_builtin("PATH");
    if (!path) path = "";
    const CachedCommand* cached = cache_lookup(name, false);
    bool tracked = cached && !cached->stale && cached->kind == REF_PROGRAM && std::strcmp(path, search_path()) == 0;
    CommandRef ref;
    resolve_command(name, &ref, RESOLVE_STAT_SLASHED, path);
    switch (ref.kind) {
    case REF_PROGRAM: {
        const char* file = program_path(name, ref.target.index, path);
        if (verbose) std::printf("%s is%s %s\n", name, tracked ? " a tracked alias for" : "", file);
        else std::printf("%s\n", file);
        return 0;
    }
    case REF_FUNCTION:
        std::printf("%s%s\n", name, verbose ? " is a shell function" : "");
        return 0;
    case REF_BUILTIN:
        if (verbose)
            std::printf("%s is a %sshell builtin\n", name,
                        builtin_class(ref.target.builtin) & BC_SPECIAL ? "special " : "");
        else
            std::printf("%s\n", name);
        return 0;
    default:
        if (verbose) std::printf("%s: not found\n", name);
        return 127;
    }
}

void print_cached_program(const CachedCommand* entry) {
    if (entry->kind != REF_PROGRAM) return;
    std::printf("%s%s\n", program_path(entry->name, entry->target.index, search_path()), entry->stale ? "*" : "");
}
}  // namespace

int type_cmd(int, char** argv) {
    char** names = argv + 1;
    bool verbose = true;
    if (*names && **names == '-') {
        verbose = false;
        ++names;
    }
    int status = 0;
    for (; *names; ++names) status |= describe(*names, verbose, nullptr);
    return status;
}

// Reached only for -v, -V, a bad option or no name: running a name is
// done where the command is evaluated (command_words).
int command_cmd(int, char**) {
    int mode = 0;
    const char* path = nullptr;
    while (int c = next_builtin_option("pvV")) {
        if (c == 'p') path = DEFAULT_COMMAND_PATH;
        else if (mode != 'V') mode = c;
    }
    const char* name = *arg_cursor;
    if (!mode || !name) return 0;
    if (mode == 'V') return describe(name, true, path);
    return describe(name, false, path) ? 1 : 0;
}

int hash_cmd(int, char**) {
    bool clear = false;
    while (next_builtin_option("r")) clear = true;
    if (clear) {
        cache_clear_from(0);
        return 0;
    }
    if (!*arg_cursor) {
        cache_visit(print_cached_program);
        return 0;
    }
    int status = 0;
    for (char** a = arg_cursor; *a; ++a) {
        const CachedCommand* c = cache_lookup(*a, false);
        // Dropping the entry first makes resolve_command search again instead of answering from
        // the cache. Function entries are kept, since the entry is what holds the function.
        if (c && (c->kind == REF_PROGRAM || (c->kind == REF_BUILTIN && builtin_path_index >= 0))) cache_delete(*a);
        CommandRef ref;
        resolve_command(*a, &ref, RESOLVE_WARN, search_path());
        if (ref.kind == REF_NONE) status = 1;
    }
    return status;
}
