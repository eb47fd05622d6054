// files/fileops.cpp: helpers shared by the file applets and their users:
// mode text, mode parsing, directory paths, tree walks, copying and removal.
#include "files/fileops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/io.h"
#include "core/messages.h"
#include "core/strings.h"
#include "core/wrappers.h"

const char* mode_to_text(mode_t mode) {
    static char text[11];
    static constexpr char type_chars[] = "?pc?d?b?-?l?s???";
    static constexpr char perm_chars[] = "rwxrwxrwx";
    text[0] = type_chars[(mode >> 12) & 15];
    for (int i = 0; i < 9; ++i) text[1 + i] = (mode & (0400u >> i)) ? perm_chars[i] : '-';
    // The special bits share the execute position of their triplet; the
    // capital letter shows that the execute bit under it is off.
    if (mode & S_ISUID) text[3] = (mode & S_IXUSR) ? 's' : 'S';
    if (mode & S_ISGID) text[6] = (mode & S_IXGRP) ? 's' : 'S';
    if (mode & S_ISVTX) text[9] = (mode & S_IXOTH) ? 't' : 'T';
    text[10] = '\0';
    return text;
}

namespace {
struct LetterBits {
    char letter;
    mode_t bits;
};
constexpr LetterBits who_table[] = {{'a', 07777}, {'u', 04700}, {'g', 02070}, {'o', 00007}};
constexpr LetterBits perm_table[] = {{'r', 0444}, {'w', 0222}, {'x', 0111},
                                     {'X', 0111}, {'s', 06000}, {'t', 01000}};

template <size_t N>
const LetterBits* find_letter(const LetterBits (&table)[N], char c) {
    for (const LetterBits& row : table)
        if (row.letter == c) return &row;
    return nullptr;
}

mode_t current_umask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}
}  // namespace

int parse_mode_text(const char* text, mode_t* mode) {
    if (*text >= '0' && *text <= '7') {
        char* end;
        errno = 0;
        unsigned long value = std::strtoul(text, &end, 8);
        if (*end || errno || value >= 010000) return 0;
        *mode = (mode_t)value;
        return 1;
    }
    const mode_t start = *mode;
    mode_t m = start;
    const char* p = text;
    while (*p) {
        if (*p == ',') {
            ++p;
            continue;
        }
        mode_t who = 0;
        for (const LetterBits* row; (row = find_letter(who_table, *p)); ++p) who |= row->bits;
        if (!*p || *p == ',') return 0;
        while (*p && *p != ',') {
            char op = *p++;
            if (op != '+' && op != '-' && op != '=') return 0;
            if (op == '=') m &= who ? ~who : ~(mode_t)07777;
            mode_t value = 0;
            if (*p == 'u' || *p == 'g' || *p == 'o') {
                // Copying a class: each of its r, w, x bits stands for the
                // same bit in all three classes, then masked like a set.
                int shift = *p == 'u' ? 6 : *p == 'g' ? 3 : 0;
                mode_t cls = (m >> shift) & 7;
                value = cls * 0111;
                ++p;
            } else {
                for (const LetterBits* row; (row = find_letter(perm_table, *p)); ++p) {
                    if (row->letter == 'X' && !S_ISDIR(start) && !(start & 0111)) continue;
                    value |= row->bits;
                }
            }
            if (!value) continue;
            mode_t mask = who ? who : ~current_umask();
            if (op == '-')
                m &= ~(mask & value);
            else
                m |= mask & value;
        }
    }
    *mode = m;
    return 1;
}

int create_dir_path(char* path, int mode, unsigned flags) {
    const mode_t old_mask = current_umask();
    // Parents made on the way must stay writable and searchable by their
    // owner, or the next component could not be made inside them.
    if (flags & DIR_PARENTS) umask(old_mask & ~(mode_t)0300);
    char* next = path;
    for (;;) {
        char* cut = nullptr;
        char saved = 0;
        if (flags & DIR_PARENTS) {
            char* slash = std::strchr(next, '/');
            if (slash) {
                while (*slash == '/') ++slash;
                if (*slash) {
                    cut = slash;
                    saved = *cut;
                    *cut = '\0';
                }
            }
        }
        if (!cut) umask(old_mask);
        if (mkdir(path, 0777)) {
            int err = errno;
            struct stat st;
            bool accepted = (flags & DIR_PARENTS) && err == EEXIST && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
            if (!accepted) {
                errno = err;
                report_errno("cannot %s directory '%s'", "create", path);
                if (cut) *cut = saved;
                umask(old_mask);
                return -1;
            }
            if (!cut) return 0;
        } else if (!cut) {
            break;
        }
        *cut = saved;
        next = cut;
    }
    if (mode != -1 && chmod(path, (mode_t)mode)) {
        report_errno("cannot %s directory '%s'", "set permissions of", path);
        return -1;
    }
    return 0;
}

namespace {
// Directories already made or met during this process, so that a tree
// copied into itself stops at the first copy.
struct SeenDir {
    SeenDir* next;
    ino_t ino;
    dev_t dev;
    char name[1];
};
constexpr unsigned SEEN_BUCKETS = 311;
SeenDir** seen_dirs;
}  // namespace

void remember_dir(const struct stat* st, const char* name) {
    if (!seen_dirs) seen_dirs = (SeenDir**)must_zalloc(SEEN_BUCKETS * sizeof(SeenDir*));
    size_t len = std::strlen(name);
    SeenDir* rec = (SeenDir*)must_malloc(sizeof(SeenDir) + len);
    rec->ino = st->st_ino;
    rec->dev = st->st_dev;
    std::memcpy(rec->name, name, len + 1);
    SeenDir** bucket = &seen_dirs[st->st_ino % SEEN_BUCKETS];
    rec->next = *bucket;
    *bucket = rec;
}

const char* find_seen_dir(const struct stat* st) {
    if (!seen_dirs) return nullptr;
    for (SeenDir* rec = seen_dirs[st->st_ino % SEEN_BUCKETS]; rec; rec = rec->next)
        if (rec->ino == st->st_ino && rec->dev == st->st_dev) return rec->name;
    return nullptr;
}

namespace {
struct DirHolder {
    DIR* dir;
    explicit DirHolder(DIR* d) : dir(d) {}
    DirHolder(const DirHolder&) = delete;
    DirHolder& operator=(const DirHolder&) = delete;
    ~DirHolder() {
        if (dir) closedir(dir);
    }
};

void walk_report(const char* path, unsigned flags) {
    if (!(flags & WALK_SILENT)) report_errno("%s", path);
}
}  // namespace

int visit_tree(const char* path, unsigned flags, WalkFn file_fn, WalkFn dir_fn, void* user_data, int depth) {
    struct stat st;
    bool follow = (flags & WALK_FOLLOW_LINKS) || ((flags & WALK_FOLLOW_OPERAND) && depth == 0);
    if ((follow ? stat(path, &st) : lstat(path, &st)) != 0) {
        int err = errno;
        if (!((flags & WALK_ALLOW_BROKEN_LINKS) && err == ENOENT && lstat(path, &st) == 0)) {
            errno = err;
            walk_report(path, flags);
            return 0;
        }
        return file_fn ? file_fn(path, &st, user_data, depth) != 0 : 1;
    }
    if (!S_ISDIR(st.st_mode)) return file_fn ? file_fn(path, &st, user_data, depth) != 0 : 1;
    if (!(flags & WALK_DESCEND)) return dir_fn ? dir_fn(path, &st, user_data, depth) != 0 : 1;
    if (!(flags & WALK_DIRS_AFTER) && dir_fn) {
        int r = dir_fn(path, &st, user_data, depth);
        if (r == 0) {
            walk_report(path, flags);
            return 0;
        }
        if (r == 2) return 1;
    }
    int result = 1;
    {
        DirHolder dir(opendir(path));
        if (!dir.dir) {
            walk_report(path, flags);
            return 0;
        }
        while (struct dirent* ent = readdir(dir.dir)) {
            char* child = join_child_path(path, ent->d_name);
            if (!child) continue;
            if (!visit_tree(child, flags, file_fn, dir_fn, user_data, depth + 1)) result = 0;
            std::free(child);
        }
    }
    if ((flags & WALK_DIRS_AFTER) && dir_fn && !dir_fn(path, &st, user_data, depth)) result = 0;
    return result;
}

off_t copy_file_data(int src, int dst) {
    // The kernel moves the data itself while it can (copy_file_range between
    // files, sendfile from a file to anything else). On any failure the rest
    // goes through the ordinary read and write loop, which meets the same
    // error again and reports it as a read or a write error.
    constexpr size_t chunk = 1u << 30;
    off_t total = 0;
    bool ranges = true;
    for (;;) {
        ssize_t n = ranges ? copy_file_range(src, nullptr, dst, nullptr, chunk, 0) : sendfile(dst, src, nullptr, chunk);
        if (n == 0) {
            // copy_file_range returns 0 at end of input but also for some
            // files that only look empty (those of /proc): let the loop check.
            if (total || !ranges) return total;
            break;
        }
        if (n > 0) {
            total += n;
            continue;
        }
        if (errno == EINTR) continue;
        if (ranges && total == 0) {
            ranges = false;
            continue;
        }
        break;
    }
    off_t rest = copy_fd_to_eof(src, dst);
    return rest < 0 ? -1 : total + rest;
}
