// core/strings.cpp: terminal size, path and string helpers.
#include "core/strings.h"

#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/utsname.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/numbers.h"
#include "core/wrappers.h"

// Helpers for terminal size, paths, packed string lists, growing arrays, and user and host names.
// Some path functions return pointers into the text they were given, while join_path and
// absolute_path build heap strings; absolute_path joins a relative path onto the working directory
// and then tidies the result in place. get_terminal_size zeroes its buffer before asking the
// kernel, so a failed ioctl falls through to LINES and COLUMNS and then to 24 by 80, although the
// return value is still the ioctl's.
int get_terminal_size(int fd, unsigned* width_out, unsigned* height_out) {
    struct winsize ws;
    std::memset(&ws, 0, sizeof ws);
    int r = ioctl(fd, TIOCGWINSZ, &ws);
    if (height_out) {
        unsigned h = ws.ws_row;
        if (!h) {
            const char* s = std::getenv("LINES");
            // The cast folds the number into 16 bits: LINES=-1 becomes 65535, fails the range test
            // below and yields 24.
            if (s) h = (uint16_t)std::atoi(s);
        }
        *height_out = (h < 2 || h > 29999) ? 24 : h;
    }
    if (width_out) {
        unsigned w = ws.ws_col;
        if (!w) {
            const char* s = std::getenv("COLUMNS");
            if (s) w = (uint16_t)std::atoi(s);
        }
        *width_out = (w < 2 || w > 29999) ? 80 : w;
    }
    return r;
}

const char* path_tail(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

const char* base_name(const char* path) {
    if (!std::strcmp(path, "/")) return path;
    return path_tail(path);
}

const char* final_path_part(char* path) {
    // Trailing slashes are cut in the caller's buffer, but a lone one is kept: "/usr/lib//" gives
    // "lib" and "//" gives "/".
    size_t len = std::strlen(path);
    while (len > 1 && path[len - 1] == '/') path[--len] = '\0';
    return base_name(path);
}

const char* ends_with_char(const char* text, char c) {
    if (!text || !*text) return nullptr;
    const char* last = text + std::strlen(text) - 1;
    return *last == c ? last : nullptr;
}

char* join_path(const char* dir, const char* name) {
    if (!dir) dir = "";
    while (*name == '/') ++name;
    // An empty or null dir gets the separator too, so the result is then "/name".
    const char* sep = ends_with_char(dir, '/') ? "" : "/";
    return must_asprintf("%s%s%s", dir, sep, name);
}

char* join_child_path(const char* dir, const char* name) {
    if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) return nullptr;
    return join_path(dir, name);
}

// Works on the text alone, so symbolic links are not looked at; path must start with '/'. Editing
// in place works because the write position never passes the read position. "/a/../b/./c/" becomes
// "/b/c": "a/" is copied, ".." winds back to the root, "." is skipped and the final slash is
// dropped.
void normalize_abs_path(char* path) {
    char* out = path + 1;  // the first '/' stays
    const char* in = path + 1;
    while (*in) {
        // *in starts a component, just after a kept '/'
        if (*in == '/') {
            ++in;
        } else if (in[0] == '.' && (in[1] == '/' || !in[1])) {
            in += 1;
        } else if (in[0] == '.' && in[1] == '.' && (in[2] == '/' || !in[2])) {
            in += 2;
            // drop the last kept component and its '/', never the root
            if (out > path + 1) {
                --out;  // the '/' after the component
                while (out > path + 1 && out[-1] != '/') --out;
            }
        } else {
            while (*in && *in != '/') *out++ = *in++;
            if (*in == '/') *out++ = *in++;
        }
    }
    if (out > path + 1 && out[-1] == '/') --out;
    *out = '\0';
}

char* absolute_path(const char* path) {
    char* full;
    if (*path == '/') {
        full = must_strdup(path);
    } else {
        char* cwd = getcwd_alloc(nullptr);
        if (!cwd) return nullptr;
        full = join_path(cwd, path);
        std::free(cwd);
    }
    normalize_abs_path(full);
    return full;
}

size_t next_terminal_char(const char* p, size_t left, bool* control) {
    const unsigned char* s = (const unsigned char*)p;
    const unsigned c = s[0];
    // The second byte's range is narrower than the others' for some lead
    // bytes: that is what rules out overlong forms, surrogates and values
    // above U+10FFFF.
    size_t len = 1;
    unsigned lo = 0x80, hi = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) {
        len = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
        len = 3;
        if (c == 0xe0) lo = 0xa0;
        if (c == 0xed) hi = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        len = 4;
        if (c == 0xf0) lo = 0x90;
        if (c == 0xf4) hi = 0x8f;
    }
    bool valid = len <= left;
    for (size_t i = 1; valid && i < len; ++i) {
        unsigned b = s[i];
        valid = i == 1 ? b >= lo && b <= hi : b >= 0x80 && b <= 0xbf;
    }
    if (len > 1 && valid) {
        *control = c == 0xc2 && s[1] <= 0x9f;
        return len;
    }
    *control = c < 0x20 || (c >= 0x7f && c <= 0x9f);
    return 1;
}

char* skip_blanks(const char* text) {
    while (*text && isspace((unsigned char)*text)) ++text;
    return (char*)text;
}

char* skip_to_blank(const char* text) {
    while (*text && !isspace((unsigned char)*text)) ++text;
    return (char*)text;
}

char* copy_to_end(char* dst, const char* src) {
    while ((*dst = *src++)) ++dst;
    return dst;
}

char* copy_bounded(char* dst, const char* src, size_t size) {
    if (!size) return dst;
    size_t n = strnlen(src, size - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
    return dst;
}

const char* string_at_index(const char* list, int n) {
    while (n-- > 0) list += std::strlen(list) + 1;
    return list;
}

int find_in_string_block(const char* list, const char* key) {
    for (int i = 0; *list; ++i, list += std::strlen(list) + 1)
        if (!std::strcmp(list, key)) return i;
    return -1;
}

int find_prefix_in_string_block(const char* list, const char* key) {
    size_t len = std::strlen(key);
    // A comparison of length 0 would match the first entry, so an empty key is turned away here.
    if (!len) return -1;
    for (int i = 0; *list; ++i, list += std::strlen(list) + 1)
        if (!std::strncmp(list, key, len)) return i;
    return -1;
}

// Call it with the current count before each append: it reallocates only when count is a multiple
// of the step, and zeroes the new tail. With a step of 8, count 0 gives room for 9 elements and
// count 8 for 17, so a zeroed element remains as terminator behind a full vector.
void* grow_vector(void* vec, unsigned shape, unsigned count) {
    unsigned step = 1u << (shape & 0xff);
    size_t elem = shape >> 8;
    if (!(count & (step - 1))) {
        vec = must_realloc(vec, (count + step + 1) * elem);
        std::memset((char*)vec + count * elem, 0, (step + 1) * elem);
    }
    return vec;
}

static int compare_strings(const void* a, const void* b) {
    return std::strcmp(*(char* const*)a, *(char* const*)b);
}

void sort_strings(char** vec, size_t n) { std::qsort(vec, n, sizeof(char*), compare_strings); }

int ask_yes() {
    // Reads to the end of the line one byte at a time, so no input beyond
    // the answer is taken from a shared descriptor.
    int answer = 0, seen = 0;
    char c;
    while (read(0, &c, 1) == 1 && c != '\n') {
        if (!seen && !isspace((unsigned char)c)) {
            seen = 1;
            answer = c == 'y' || c == 'Y';
        }
    }
    return answer;
}

const char* user_name(uid_t uid) {
    struct passwd* pw = getpwuid(uid);
    return pw ? pw->pw_name : nullptr;
}

const char* user_name_or_id(uid_t uid) {
    const char* name = user_name(uid);
    return name ? name : utoa_static(uid);
}

char* host_nodename() {
    struct utsname u;
    std::memset(&u, 0, sizeof u);
    uname(&u);
    // The zeroed struct makes a failed uname look like an empty name, so both give "?".
    return must_strndup(u.nodename[0] ? u.nodename : "?", 65);
}

StrList* strlist_append(StrList** head, char* text) {
    while (*head) head = &(*head)->next;
    *head = (StrList*)must_zalloc(sizeof(StrList));
    (*head)->text = text;
    return *head;
}

void strlist_prepend(StrList** head, char* text) {
    StrList* node = (StrList*)must_malloc(sizeof(StrList));
    node->text = text;
    node->next = *head;
    *head = node;
}

char* strlist_pop(StrList** head) {
    StrList* node = *head;
    if (!node) return nullptr;
    char* text = node->text;
    *head = node->next;
    std::free(node);
    return text;
}
