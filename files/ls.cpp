// files/ls.cpp: list files and directory contents, unsorted, in columns, one
// per line or as detail lines with numeric owners.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/io.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/strings.h"
#include "core/wrappers.h"
#include "files/fileops.h"

namespace {
constexpr char opt_spec[] = "Cadil1gnsxQAk";
constexpr auto OPT_g = option_bit(opt_spec, 'g');
constexpr auto OPT_Q = option_bit(opt_spec, 'Q');

enum : unsigned {
    SHOW_INODE = 1u << 0,
    SHOW_BLOCKS = 1u << 1,
    SHOW_MODE = 1u << 2,
    SHOW_LINKS = 1u << 3,
    SHOW_IDS = 1u << 4,
    SHOW_SIZE = 1u << 5,
    SHOW_NAME = 1u << 6,
    SHOW_TARGET = 1u << 7,
    MULTI_OPERANDS = 1u << 8,
    SHOW_HIDDEN = 1u << 9,
    SHOW_DOT_ENTRIES = 1u << 10,
    DIRS_AS_FILES = 1u << 11,
    ROW_MAJOR = 1u << 12,
    STYLE_COLUMNS = 1u << 13,
    STYLE_LONG = 1u << 14,
    // One per line is both styles at once: one column, links not followed.
    STYLE_ONE_PER_LINE = STYLE_COLUMNS | STYLE_LONG,
    STYLE_MASK = STYLE_ONE_PER_LINE,
};

// One row per option letter, in the order of opt_spec; rows are
// applied in this order whatever the order on the command line.
struct OptionRow {
    char letter;
    unsigned style;
    unsigned flags;
};
constexpr OptionRow ls_option_bits[] = {
    {'C', STYLE_COLUMNS, SHOW_NAME},
    {'a', 0, SHOW_HIDDEN | SHOW_DOT_ENTRIES},
    {'d', 0, DIRS_AS_FILES},
    {'i', 0, SHOW_INODE},
    {'l', STYLE_LONG, SHOW_MODE | SHOW_LINKS | SHOW_SIZE | SHOW_NAME | SHOW_TARGET},
    {'1', STYLE_ONE_PER_LINE, SHOW_NAME},
    {'g', 0, 0},
    {'n', 0, SHOW_IDS},
    {'s', 0, SHOW_BLOCKS},
    {'x', 0, ROW_MAJOR},
    {'Q', 0, 0},
    {'A', 0, SHOW_HIDDEN},
    {'k', 0, 0},
};

consteval bool rows_follow_letters() {
    for (size_t i = 0; i < sizeof ls_option_bits / sizeof ls_option_bits[0]; ++i)
        if (option_bit(opt_spec, ls_option_bits[i].letter) != 1u << i) return false;
    return true;
}
static_assert(rows_follow_letters(), "one row per option letter, in the order of opt_spec");

constexpr int LINE_WIDTH = 80;

struct ListedFile {
    const char* name;  // what is shown
    const char* dir;   // the directory of an entry, or null for an operand
    struct stat st;
};

unsigned ls_flags;
int ls_exit_status;
unsigned ls_opts;
bool printed_any;
// Names come from anyone who can make a file; on a terminal, a byte it
// would act on (an escape sequence, a carriage return) shows as '?'.
bool to_terminal;

// Records are never freed, so they come out of large blocks; each block
// starts with a link to the one before, so all stay reachable to the end.
void* take_memory(size_t size) {
    static char* newest;  // the latest block's start
    static char* block;
    static size_t left;
    size = (size + 7) & ~(size_t)7;
    if (size > left) {
        size_t block_size = (size > 65536 ? size : 65536) + sizeof(char*);
        char* fresh = (char*)must_malloc(block_size);
        std::memcpy(fresh, &newest, sizeof newest);
        newest = fresh;
        block = fresh + sizeof(char*);
        left = block_size - sizeof(char*);
    }
    void* p = block;
    block += size;
    left -= size;
    return p;
}

char* keep_text(const char* text) {
    size_t len = std::strlen(text) + 1;
    char* copy = (char*)take_memory(len);
    std::memcpy(copy, text, len);
    return copy;
}

// A growing array of records, filled in collection order.
struct FileList {
    ListedFile** items = nullptr;
    size_t count = 0, capacity = 0;
    void add(ListedFile* f) {
        if (count == capacity) {
            capacity = capacity ? capacity * 2 : 64;
            items = (ListedFile**)must_realloc(items, capacity * sizeof *items);
        }
        items[count++] = f;
    }
};

char* full_path(const ListedFile* f) { return f->dir ? join_path(f->dir, f->name) : (char*)f->name; }

void free_full_path(const ListedFile* f, char* path) {
    if (f->dir) std::free(path);
}

// Writes text as it is, or on a terminal with every byte of a control
// character as '?' (the width stays the byte count either way).
void put_text(const char* text, size_t len) {
    if (!to_terminal) {
        std::fwrite(text, 1, len, stdout);
        return;
    }
    put_terminal_text(text, len);
}

// Prints a name, quoted with -Q; returns the printed width.
size_t print_name(const char* text) {
    if (!(ls_opts & OPT_Q)) {
        size_t len = std::strlen(text);
        put_text(text, len);
        return len;
    }
    size_t width = 2;
    std::putchar('"');
    for (const char* p = text; *p;) {
        // A run up to the next quote goes out whole, so that a character
        // of several bytes is judged whole.
        size_t run = std::strcspn(p, "\"");
        put_text(p, run);
        width += run;
        p += run;
        if (*p == '"') {
            std::fputs("\\\"", stdout);
            width += 2;
            ++p;
        }
    }
    std::putchar('"');
    return width;
}

// Prints one entry's fields; returns the printed width.
size_t print_entry(const ListedFile* f) {
    const struct stat& st = f->st;
    char* target = nullptr;
    if ((ls_flags & SHOW_TARGET) && S_ISLNK(st.st_mode)) {
        char* path = full_path(f);
        target = link_target_or_warn(path);
        free_full_path(f, path);
    }
    int width = 0;
    if (ls_flags & SHOW_INODE) width += std::printf("%7lu ", (unsigned long)st.st_ino);
    if (ls_flags & SHOW_BLOCKS) width += std::printf("%4lu ", (unsigned long)(st.st_blocks / 2));
    if (ls_flags & SHOW_MODE) width += std::printf("%-10s ", mode_to_text(st.st_mode));
    if (ls_flags & SHOW_LINKS) width += std::printf("%4lu ", (unsigned long)st.st_nlink);
    if (ls_flags & SHOW_IDS) {
        if (ls_opts & OPT_g)
            width += std::printf("%-8u", (unsigned)st.st_uid);
        else
            width += std::printf("%-8u %-8u", (unsigned)st.st_uid, (unsigned)st.st_gid);
    }
    if (ls_flags & SHOW_SIZE) {
        if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode))
            width += std::printf("%4u, %3u ", (unsigned)major(st.st_rdev), (unsigned)minor(st.st_rdev));
        else
            width += std::printf("%9lu ", (unsigned long)st.st_size);
    }
    size_t printed = width > 0 ? (size_t)width : 0;
    if (ls_flags & SHOW_NAME) printed += print_name(f->name);
    if (target) {
        std::fputs(" -> ", stdout);
        printed += 4 + print_name(target);
        std::free(target);
    }
    return printed;
}

void print_block(ListedFile** files, size_t n) {
    if (!n) return;
    printed_any = true;
    size_t columns = 1, rows = n, width = 0;
    if (!(ls_flags & STYLE_LONG)) {
        size_t longest = 0;
        for (size_t i = 0; i < n; ++i) {
            size_t len = std::strlen(files[i]->name);
            if (len > longest) longest = len;
        }
        width = longest + ((ls_flags & SHOW_INODE) ? 10 : 2) + ((ls_flags & SHOW_BLOCKS) ? 5 : 0);
        columns = LINE_WIDTH / width;
        if (columns < 1) columns = 1;
        rows = (n + columns - 1) / columns;
    }
    for (size_t row = 0; row < rows; ++row) {
        size_t position = 0, tab_stop = 0;
        bool first = true;
        for (size_t column = 0; column < columns; ++column) {
            size_t index = (ls_flags & ROW_MAJOR) ? row * columns + column : row + column * rows;
            if (index >= n) continue;
            if (!first) {
                // An entry wider than its column (quoted names, long inode
                // numbers) still gets one space before the next.
                if (tab_stop > position) {
                    std::printf("%*s", (int)(tab_stop - position), "");
                    position = tab_stop;
                } else {
                    std::putchar(' ');
                    ++position;
                }
            }
            first = false;
            tab_stop = position + width;
            position += print_entry(files[index]);
        }
        std::putchar('\n');
    }
}

// Collects the wanted entries of a directory and prints them as one block,
// in the reverse of the order the directory gave them.
void list_directory(const ListedFile* dir_file) {
    const char* path = dir_file->name;
    DIR* dir = try_opendir(path);
    if (!dir) {
        ls_exit_status = 1;
        return;
    }
    int dfd = dirfd(dir);
    FileList list;
    while (struct dirent* ent = readdir(dir)) {
        const char* name = ent->d_name;
        if (name[0] == '.') {
            if (!(ls_flags & SHOW_HIDDEN)) continue;
            bool dot_entry = !name[1] || (name[1] == '.' && !name[2]);
            if (dot_entry && !(ls_flags & SHOW_DOT_ENTRIES)) continue;
        }
        ListedFile* f = (ListedFile*)take_memory(sizeof(ListedFile));
        // Examined relative to the open directory: the same object as the
        // joined path names, without walking the path again for each entry.
        if (fstatat(dfd, name, &f->st, AT_SYMLINK_NOFOLLOW)) {
            char* full = join_path(path, name);
            report_errno("%s", full);
            std::free(full);
            ls_exit_status = 1;
            continue;
        }
        f->name = keep_text(name);
        f->dir = path;
        list.add(f);
    }
    closedir(dir);
    for (size_t i = 0, j = list.count; i + 1 < j; ++i, --j) {
        ListedFile* t = list.items[i];
        list.items[i] = list.items[j - 1];
        list.items[j - 1] = t;
    }
    print_block(list.items, list.count);
    std::free(list.items);
}
}  // namespace

int ls_main(int, char** argv) {
    ls_exit_status = 0;
    ls_flags = SHOW_NAME;
    ls_opts = parse_options(argv, opt_spec);
    for (size_t i = 0; i < sizeof ls_option_bits / sizeof ls_option_bits[0]; ++i) {
        if (!(ls_opts & (1u << i))) continue;
        const OptionRow& row = ls_option_bits[i];
        if (row.style) ls_flags &= ~STYLE_MASK;
        if (row.flags & ROW_MAJOR) ls_flags &= ~(SHOW_HIDDEN | SHOW_DOT_ENTRIES | DIRS_AS_FILES);
        ls_flags |= row.style | row.flags;
    }
    if ((ls_flags & STYLE_MASK) != STYLE_LONG) ls_flags &= ~SHOW_IDS;
    to_terminal = isatty(1);
    if (!(ls_flags & STYLE_MASK)) ls_flags |= to_terminal ? STYLE_COLUMNS : STYLE_ONE_PER_LINE;
    static char bigger_buffer[1 << 16];
    if (!to_terminal) std::setvbuf(stdout, bigger_buffer, _IOFBF, sizeof bigger_buffer);

    argv += optind;
    static char dot[] = ".";
    static char* only_dot[] = {dot, nullptr};
    if (!*argv) argv = only_dot;
    if (argv[1]) ls_flags |= MULTI_OPERANDS;
    const bool follow = (ls_flags & STYLE_MASK) == STYLE_COLUMNS && !(ls_flags & SHOW_BLOCKS);

    static FileList operands;
    for (; *argv; ++argv) {
        ListedFile* f = (ListedFile*)take_memory(sizeof(ListedFile));
        if ((follow ? stat(*argv, &f->st) : lstat(*argv, &f->st)) != 0) {
            report_errno("%s", *argv);
            ls_exit_status = 1;
            continue;
        }
        f->name = *argv;
        f->dir = nullptr;
        operands.add(f);
    }
    // Operands are held in the reverse of their command-line order.
    static ListedFile** files;
    files = (ListedFile**)must_malloc((operands.count + 1) * sizeof *files);
    for (size_t i = 0; i < operands.count; ++i) files[i] = operands.items[operands.count - 1 - i];
    size_t n = operands.count;

    if (ls_flags & DIRS_AS_FILES) {
        print_block(files, n);
        return ls_exit_status;
    }
    static ListedFile** plain;
    plain = (ListedFile**)must_malloc((n + 1) * sizeof *plain);
    size_t plain_count = 0;
    for (size_t i = 0; i < n; ++i)
        if (!S_ISDIR(files[i]->st.st_mode)) plain[plain_count++] = files[i];
    print_block(plain, plain_count);
    for (size_t i = 0; i < n; ++i) {
        if (!S_ISDIR(files[i]->st.st_mode)) continue;
        if (ls_flags & MULTI_OPERANDS) {
            if (printed_any) std::putchar('\n');
            put_text(files[i]->name, std::strlen(files[i]->name));
            std::fputs(":\n", stdout);
            printed_any = true;
        }
        list_directory(files[i]);
    }
    return ls_exit_status;
}
