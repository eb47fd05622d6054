// shell/vars.cpp: the variable table, positional parameters and `local`.
#include "shell/vars.h"

#include <unistd.h>

#include <cstring>

#include "core/wrappers.h"

VarStore* vars;
LocalSave* local_saves;
WordItem* prefix_assignments;

namespace {
char* no_params[1] = {nullptr};

bool is_name_start(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(int c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

// The first byte is counted twice so that short names spread over the
// buckets.
unsigned bucket_of(const char* name) {
    // For "IFS" the sum is 73*16 + 73 + 70 + 83 = 1394, which lands in bucket 29 of 39. Stopping
    // at '=' gives "IFS" and "IFS=x" the same bucket.
    const unsigned char* p = (const unsigned char*)name;
    unsigned hash = (unsigned)*p << 4;
    while (*p && *p != '=') hash += *p++;
    return hash % VAR_BUCKETS;
}

// Names compare up to '=' or the end.
bool same_name(const char* a, const char* b) {
    while (*a == *b) {
        if (*a == '\0' || *a == '=') return true;
        ++a;
        ++b;
    }
    return (*a == '\0' || *a == '=') && (*b == '\0' || *b == '=');
}

int name_length(const char* text) { return (int)(strchrnul(text, '=') - text); }

const char* value_of(const char* text) {
    const char* eq = std::strchr(text, '=');
    return eq ? eq + 1 : "";
}

// Returns the link that points to the record, or the null link at the end of the chain; var_unset
// unlinks a record by writing through it.
ShellVar** find_slot(const char* name) {
    ShellVar** slot = &vars->buckets[bucket_of(name)];
    while (*slot && !same_name((*slot)->text, name)) slot = &(*slot)->next;
    return slot;
}

// A hook may fault (OPTIND=x is an illegal number); a text handed over by
// the caller must not be lost then.
void call_hook(ShellVar* v, const char* text, unsigned flags) {
    if (!(flags & VAR_GIVEN_TEXT)) {
        v->on_change(value_of(text));
        return;
    }
    cleanup_on_fault([&] { v->on_change(value_of(text)); }, [&] { shell_free((void*)text); });
}

void getopts_reset(const char* value) {
    vars->params.getopts_index = parse_shell_number(value);
    vars->params.getopts_offset = -1;
}
}  // namespace

void vars_init() {
    static const char* const templates[BV_COUNT] = {
        "IFS= \t\n", "PATH=/sbin:/usr/sbin:/bin:/usr/bin", "PS1=$ ", "PS2=> ", "PS4=+ ", "OPTIND=1",
    };
    vars = (VarStore*)must_zalloc(sizeof(VarStore));
    vars->trace_fd = 2;
    vars->params.getopts_index = 1;
    vars->params.getopts_offset = -1;
    vars->params.list = no_params;
    for (int i = 0; i < BV_COUNT; ++i) {
        ShellVar* v = &vars->builtin_vars[i];
        // The texts are literals and the records are part of VarStore, so neither may be passed to
        // shell_free; these two flags keep var_set_text and var_unset from doing so.
        v->flags = VAR_KEEP_RECORD | VAR_BORROWED_TEXT;
        v->text = (char*)templates[i];
        if (i == BV_PS1 && geteuid() == 0) v->text = (char*)"PS1=# ";
        ShellVar** head = &vars->buckets[bucket_of(v->text)];
        v->next = *head;
        *head = v;
    }
    vars->builtin_vars[BV_OPTIND].on_change = getopts_reset;
}

void vars_import_environ(char** env) {
    for (; env && *env; ++env)
        if (std::strchr(*env, '=')) var_set_text(*env, VAR_EXPORTED | VAR_BORROWED_TEXT);
}

ShellVar* var_find(const char* name) { return *find_slot(name); }

const char* var_lookup(const char* name) {
    ShellVar* v = var_find(name);
    if (!v || (v->flags & VAR_NO_VALUE)) return nullptr;
    const char* eq = std::strchr(v->text, '=');
    return eq ? eq + 1 : nullptr;
}

const char* var_lookup_for_builtin(const char* name) {
    const char* found = nullptr;
    for (WordItem* w = prefix_assignments; w; w = w->next) {
        const char* eq = std::strchr(w->text, '=');
        // No break here: with `x=1 x=2 cmd` the last assignment wins.
        if (eq && same_name(w->text, name)) found = eq + 1;
    }
    return found ? found : var_lookup(name);
}

void var_set_text(const char* text, unsigned flags) {
    if (shell_option(SHOPT_ALLEXPORT)) flags |= VAR_EXPORTED;
    hold_interrupts();
    ShellVar** slot = find_slot(text);
    ShellVar* v = *slot;
    if (!v) {
        if (flags & VAR_PROBE_ONLY) {
            release_interrupts();
            return;
        }
        v = (ShellVar*)shell_zalloc(sizeof(ShellVar));
        ShellVar** head = &vars->buckets[bucket_of(text)];
        v->next = *head;
        *head = v;
    } else {
        // The read-only test comes before the probe exit, so VAR_PROBE_ONLY raises the error for a
        // frozen variable and otherwise changes nothing. Text handed over is freed before raising.
        if (v->flags & VAR_FROZEN) {
            if (flags & VAR_GIVEN_TEXT) shell_free((void*)text);
            raise_error_message("%.*s: is read only", name_length(v->text), v->text);
        }
        if (flags & VAR_PROBE_ONLY) {
            release_interrupts();
            return;
        }
        if (v->on_change && !(flags & VAR_BYPASS_HOOK)) call_hook(v, text, flags);
    }
    char* keep = (char*)text;
    if (!(flags & (VAR_BORROWED_TEXT | VAR_SCRATCH_TEXT | VAR_GIVEN_TEXT))) keep = shell_strdup(text);
    if (v->text && !(v->flags & (VAR_BORROWED_TEXT | VAR_SCRATCH_TEXT))) shell_free(v->text);
    // Ownership and set state come from this assignment, while the export, read-only and
    // keep-record marks carry over from the record.
    v->flags = (flags & ~(VAR_BYPASS_HOOK | VAR_PROBE_ONLY)) |
               (v->flags & ~(VAR_GIVEN_TEXT | VAR_NO_VALUE | VAR_SCRATCH_TEXT | VAR_BORROWED_TEXT));
    v->text = keep;
    release_interrupts();
}

void var_set(const char* name, const char* value, unsigned flags) {
    const char* end = name_end(name);
    if (end == name || (*end && *end != '='))
        raise_error_message("%.*s: bad variable name", name_length(name), name);
    size_t name_len = end - name;
    size_t value_len = value ? std::strlen(value) + 1 : 0;
    hold_interrupts();
    // For "A=bc" this is 1 byte of name, 3 for the value with its terminator and 1 for '=', 5 in
    // all. With a null value the extra byte holds the terminator.
    char* text = (char*)shell_malloc(name_len + value_len + 1);
    std::memcpy(text, name, name_len);
    if (value) {
        text[name_len] = '=';
        std::memcpy(text + name_len + 1, value, value_len);
    } else {
        text[name_len] = '\0';
        flags |= VAR_NO_VALUE;
    }
    var_set_text(text, flags | VAR_GIVEN_TEXT);
    release_interrupts();
}

void var_set_list(WordItem* list, unsigned flags) {
    hold_interrupts();
    for (; list; list = list->next) var_set_text(list->text, flags);
    release_interrupts();
}

int var_set_quiet(const char* name, const char* value, unsigned flags) {
    return catch_error_fault([&] { var_set(name, value, flags); });
}

// Returns 0 when the variable is unset on return, 1 when it is read-only and 2 when there was no
// record.
int var_unset(const char* name) {
    ShellVar** slot = find_slot(name);
    ShellVar* v = *slot;
    if (!v) return 2;
    if (v->flags & VAR_FROZEN) return 1;
    if (v->flags & VAR_NO_VALUE) return 0;
    hold_interrupts();
    if (v->flags & VAR_KEEP_RECORD) {
        // The record has to stay, as a LocalSave may point to it. v->text serves as the name here,
        // and var_set copies it before var_set_text frees the old text.
        var_set(v->text, nullptr, 0);
        v->flags &= ~VAR_EXPORTED;
    } else {
        *slot = v->next;
        if (!(v->flags & (VAR_BORROWED_TEXT | VAR_SCRATCH_TEXT))) shell_free(v->text);
        shell_free(v);
    }
    release_interrupts();
    return 0;
}

// A record needs all bits of `on` and none of `off`. The array is arena memory, but its entries
// are the records' own texts, so they hold only until those variables change.
char** var_collect(unsigned on, unsigned off) {
    size_t n = 0;
    for (ShellVar* head : vars->buckets)
        for (ShellVar* v = head; v; v = v->next)
            if ((v->flags & on) == on && !(v->flags & off)) ++n;
    char** list = (char**)arena_take((n + 1) * sizeof(char*));
    char** out = list;
    for (ShellVar* head : vars->buckets)
        for (ShellVar* v = head; v; v = v->next)
            if ((v->flags & on) == on && !(v->flags & off)) *out++ = v->text;
    *out = nullptr;
    return list;
}

bool valid_name(const char* s) {
    const char* end = name_end(s);
    return end != s && *end == '\0';
}

// Returns the first byte after the name: the '=' for "ab1=x". For "1a" it returns s itself, which
// callers take as "no name".
const char* name_end(const char* s) {
    if (!is_name_start((unsigned char)*s)) return s;
    do ++s;
    while (is_name_char((unsigned char)*s));
    return s;
}

bool looks_like_assignment(const char* s) {
    const char* end = name_end(s);
    return end != s && *end == '=';
}

void params_replace(char** argv) {
    int n = 0;
    while (argv[n]) ++n;
    hold_interrupts();
    char** list = (char**)shell_malloc((n + 1) * sizeof(char*));
    // The new list is complete before the old one is freed, so argv may point into the current
    // parameters.
    for (int i = 0; i < n; ++i) list[i] = shell_strdup(argv[i]);
    list[n] = nullptr;
    params_free(&vars->params);
    PositionalParams* p = &vars->params;
    p->count = n;
    p->getopts_index = 1;
    p->getopts_offset = -1;
    p->owned = 1;
    p->list = list;
    release_interrupts();
}

void params_free(PositionalParams* p) {
    if (!p->owned) return;
    hold_interrupts();
    for (char** s = p->list; *s; ++s) shell_free(*s);
    shell_free(p->list);
    p->owned = 0;
    p->list = no_params;
    p->count = 0;
    release_interrupts();
}

// Each argument pushes one save record: `-` snapshots the option flags, `name` or `name=value` a
// variable. An existing variable named without '=' keeps its current value.
void local_declare(char** args) {
    for (; *args; ++args) {
        const char* arg = *args;
        hold_interrupts();
        LocalSave* save;
        if (arg[0] == '-' && arg[1] == '\0') {
            save = (LocalSave*)shell_zalloc(sizeof(LocalSave));
            save->saved_text = (char*)shell_malloc(SHELL_OPTION_COUNT);
            std::memcpy(save->saved_text, shell->option_flags, SHELL_OPTION_COUNT);
        } else {
            const char* eq = std::strchr(arg, '=');
            ShellVar* v = var_find(arg);
            if (!v) {
                // Created first: a bad name fails before anything is saved.
                var_set(arg, eq ? eq + 1 : nullptr, VAR_KEEP_RECORD);
                save = (LocalSave*)shell_zalloc(sizeof(LocalSave));
                save->var = var_find(arg);
                save->saved_flags = VAR_NO_VALUE;
            } else {
                // Saved first, so that a failing assignment (read-only)
                // still leaves a record that puts everything back.
                save = (LocalSave*)shell_zalloc(sizeof(LocalSave));
                save->var = v;
                save->saved_flags = v->flags;
                save->saved_text = v->text;
                // The old text now belongs to the save record. Marking it borrowed keeps
                // var_set_text from freeing it, and VAR_KEEP_RECORD keeps save->var valid through
                // an unset.
                v->flags |= VAR_KEEP_RECORD | VAR_BORROWED_TEXT;
                save->next = local_saves;
                local_saves = save;
                if (eq) var_set_text(arg, 0);
                release_interrupts();
                continue;
            }
        }
        save->next = local_saves;
        local_saves = save;
        release_interrupts();
    }
}

void locals_restore() {
    while (LocalSave* save = local_saves) {
        hold_interrupts();
        local_saves = save->next;
        ShellVar* v = save->var;
        if (!v) {
            std::memcpy(shell->option_flags, save->saved_text, SHELL_OPTION_COUNT);
            shell_free(save->saved_text);
        } else if (save->saved_flags == VAR_NO_VALUE) {
            var_unset(v->text);
        } else {
            if (v->on_change) v->on_change(value_of(save->saved_text));
            if (!(v->flags & (VAR_BORROWED_TEXT | VAR_SCRATCH_TEXT))) shell_free(v->text);
            v->flags = save->saved_flags;
            v->text = save->saved_text;
        }
        shell_free(save);
        release_interrupts();
    }
}
