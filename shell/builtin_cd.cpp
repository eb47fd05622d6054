// shell/builtin_cd.cpp: `cd` (and `chdir`) and `pwd`, which keep the
// logical directory (as the user named it) apart from the physical one.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/builtins.h"

namespace {
// The last of -L and -P decides; logical is the default.
bool physical_wanted() {
    int mode = 'L';
    while (int c = next_builtin_option("LP")) mode = c;
    return mode == 'P';
}

bool is_directory(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Names that are always taken as they are, whatever CDPATH says.
bool names_itself(const char* dir) {
    if (dir[0] == '/') return true;
    if (dir[0] != '.') return false;
    const char* rest = dir[1] == '.' ? dir + 2 : dir + 1;
    return *rest == '\0' || *rest == '/';
}

// Length of the root of an absolute path: "//" is kept apart from "/",
// three or more slashes are just "/".
size_t root_length(const char* path) { return path[1] == '/' && path[2] != '/' ? 2 : 1; }

// The new logical directory: dir taken relative to the logical one, with
// "." and ".." worked out on the text, so links are not resolved.
char* logical_path(const char* dir) {
    char* p = arena_begin_string();
    if (dir[0] != '/') {
        const char* base = shell->logical_cwd;
        size_t n = std::strlen(base);
        p = arena_put_bytes(base, n, p);
        if (!n || base[n - 1] != '/') p = arena_putc('/', p);
    }
    p = arena_put_str(dir, p);
    p = arena_putc('\0', p);
    char* text = arena_commit(p);

    char* out = (char*)arena_take(std::strlen(text) + 2);
    size_t root = root_length(text);
    std::memcpy(out, text, root);
    size_t len = root;
    for (const char* s = text + root; *s;) {
        const char* end = std::strchr(s, '/');
        size_t n = end ? (size_t)(end - s) : std::strlen(s);
        if (n == 2 && s[0] == '.' && s[1] == '.') {
            if (len > root) {
                --len;  // the '/' after the last component
                while (len > root && out[len - 1] != '/') --len;
            }
        } else if (n && !(n == 1 && s[0] == '.')) {
            std::memcpy(out + len, s, n);
            len += n;
            out[len++] = '/';
        }
        s += n;
        if (*s) ++s;
    }
    if (len > root) --len;
    out[len] = '\0';
    return out;
}

void replace_cwd(char** slot, char* text) {
    if (*slot != &shell->empty) shell_free(*slot);
    *slot = text;
}

// The system's idea of the current directory on the heap, or the shared
// empty string when it cannot be told.
char* system_cwd() {
    char* cwd = getcwd(nullptr, 0);
    if (!cwd) return &shell->empty;
    char* copy = shell_strdup(cwd);
    std::free(cwd);
    return copy;
}

// Returns false when the directory could not be changed.
bool change_directory(const char* dir, bool physical) {
    hold_interrupts();
    const char* target = dir;
    char* logical = nullptr;
    if (!physical && (dir[0] == '/' || *shell->logical_cwd)) target = logical = logical_path(dir);
    if (chdir(target) != 0) {
        release_interrupts();
        return false;
    }
    // The old name outlives its heap copy until OLDPWD holds it.
    char* old = arena_strdup(shell->logical_cwd);
    if (logical) {
        replace_cwd(&shell->logical_cwd, shell_strdup(logical));
        replace_cwd(&shell->physical_cwd, &shell->empty);
    } else {
        replace_cwd(&shell->logical_cwd, system_cwd());
        replace_cwd(&shell->physical_cwd, *shell->logical_cwd ? shell_strdup(shell->logical_cwd) : &shell->empty);
    }
    cache_mark_stale_after_cd();
    release_interrupts();
    var_set("OLDPWD", old, VAR_EXPORTED);
    var_set("PWD", shell->logical_cwd, VAR_EXPORTED);
    return true;
}
}  // namespace

int cd_cmd(int, char**) {
    bool physical = physical_wanted();
    const char* dir = *arg_cursor;
    bool print = false;
    if (!dir) {
        dir = var_lookup_for_builtin("HOME");
    } else if (std::strcmp(dir, "-") == 0) {
        dir = var_lookup_for_builtin("OLDPWD");
        print = true;
    }
    if (!dir) dir = "";
    const char* given = dir;
    bool done;
    if (names_itself(dir)) {
        done = change_directory(dir, physical);
    } else {
        if (!*dir) dir = ".";
        const char* cdpath = var_lookup_for_builtin("CDPATH");
        if (!cdpath) {
            done = change_directory(dir, physical);
        } else {
            done = false;
            const char* cursor = cdpath;
            for (;;) {
                bool from_element = cursor && *cursor && *cursor != ':';
                char* candidate = path_next(&cursor, dir);
                if (!candidate) break;
                if (!is_directory(candidate)) continue;
                done = change_directory(candidate, physical);
                if (from_element) print = true;
                break;
            }
        }
    }
    if (!done) raise_error_message("can't cd to %s", given);
    if (print) std::printf("%s\n", shell->logical_cwd);
    return 0;
}

int pwd_cmd(int, char**) {
    if (physical_wanted()) {
        if (!*shell->physical_cwd) {
            hold_interrupts();
            replace_cwd(&shell->physical_cwd, system_cwd());
            release_interrupts();
        }
        std::printf("%s\n", shell->physical_cwd);
    } else {
        std::printf("%s\n", shell->logical_cwd);
    }
    return 0;
}
