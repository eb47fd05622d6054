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

// The text lives in one static buffer, so the next call overwrites it. For 0104755 the type index
// is 8, which gives '-', the nine permission bits give rwxr-xr-x, and the set-user-id bit turns
// the first x into s: -rwsr-xr-x.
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
// Each class carries its own special bit beside its r, w, x bits. The letter s stands for 06000,
// and the class mask picks the right half: u+s gives 04000, g+s gives 02000.
constexpr LetterBits who_table[] = {{'a', 07777}, {'u', 04700}, {'g', 02070}, {'o', 00007}};
constexpr LetterBits perm_table[] = {{'r', 0444}, {'w', 0222}, {'x', 0111},
                                     {'X', 0111}, {'s', 06000}, {'t', 01000}};

// A NUL matches no row, so the loops that step through mode text with this lookup stop at the end
// of the string.
template <size_t N>
const LetterBits* find_letter(const LetterBits (&table)[N], char c) {
    for (const LetterBits& row : table)
        if (row.letter == c) return &row;
    return nullptr;
}

// The mask can only be read by setting it, so it is 0 for a moment and then put back.
mode_t current_umask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}
}  // namespace

// Returns 1 on success and 0 for malformed text, in which case *mode is untouched. Symbolic text
// starts from the incoming *mode and works on a copy that is stored at the very end; octal text
// ignores the old value and replaces it whole, type bits included.
int parse_mode_text(const char* text, mode_t* mode) {
    if (*text >= '0' && *text <= '7') {
        char* end;
        errno = 0;
        unsigned long value = std::strtoul(text, &end, 8);
        // Refuses trailing characters, as in 789 where parsing stops at the 8, and values above
        // 07777.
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
        // A class list needs an operator after it: "u" or "u,g+r" is malformed.
        if (!*p || *p == ',') return 0;
        // One class list may be followed by several operations, as in u+r-w; they are applied from
        // left to right.
        while (*p && *p != ',') {
            char op = *p++;
            if (op != '+' && op != '-' && op != '=') return 0;
            // The old bits go before the new ones are worked out. With g=u on 0640, g is cleared
            // to give 0600, u is read as 6 and spread to 0666, and the mask 02070 leaves 0060, so
            // the result is 0660.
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
                    // X looks at the mode from before the first clause, not at the running result:
                    // u+x,g+X on a plain file of mode 0644 gives 0744, because no execute bit was
                    // set at the start.
                    if (row->letter == 'X' && !S_ISDIR(start) && !(start & 0111)) continue;
                    value |= row->bits;
                }
            }
            // An empty permission list is legal: after = the bits are already cleared, and after +
            // or - there is nothing to change.
            if (!value) continue;
            // Without a class list the umask limits the change: +w under umask 022 adds only 0200.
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

// Returns 0, or -1 after a message. With DIR_PARENTS the path is made one component at a time by
// writing a NUL into the caller's string, which must therefore be writable; the character is put
// back before the next round and on failure. A mode of -1 leaves the permissions that mkdir gave.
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
                // Trailing slashes make no cut: for a/b/ the first round makes "a/" and the
                // second, final one makes the whole string.
                if (*slash) {
                    cut = slash;
                    saved = *cut;
                    *cut = '\0';
                }
            }
        }
        // The last component is made under the caller's own mask; the relaxed one is for parents
        // only.
        if (!cut) umask(old_mask);
        if (mkdir(path, 0777)) {
            int err = errno;
            struct stat st;
            // stat follows links, so a symbolic link to a directory is accepted as a component. It
            // may also change errno, which is why the error of mkdir was saved first.
            bool accepted = (flags & DIR_PARENTS) && err == EEXIST && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
            if (!accepted) {
                errno = err;
                report_errno("cannot %s directory '%s'", "create", path);
                if (cut) *cut = saved;
                umask(old_mask);
                return -1;
            }
            // A final directory that was already there is a success, but the requested mode is not
            // applied to it.
            if (!cut) return 0;
        } else if (!cut) {
            break;
        }
        *cut = saved;
        next = cut;
    }
    // chmod is not subject to the umask, so the requested mode is set exactly.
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
// Null until the first remember_dir. The records are not freed, so a name returned by
// find_seen_dir stays valid.
SeenDir** seen_dirs;
}  // namespace

void remember_dir(const struct stat* st, const char* name) {
    if (!seen_dirs) seen_dirs = (SeenDir**)must_zalloc(SEEN_BUCKETS * sizeof(SeenDir*));
    size_t len = std::strlen(name);
    // The struct already holds one byte of name, which covers the NUL, so len more bytes are
    // enough.
    SeenDir* rec = (SeenDir*)must_malloc(sizeof(SeenDir) + len);
    rec->ino = st->st_ino;
    rec->dev = st->st_dev;
    std::memcpy(rec->name, name, len + 1);
    // New records go to the front of the chain: for a directory recorded twice, find_seen_dir
    // returns the later name.
    SeenDir** bucket = &seen_dirs[st->st_ino % SEEN_BUCKETS];
    rec->next = *bucket;
    *bucket = rec;
}

// Inode numbers repeat across filesystems, so the device must match as well. The returned pointer
// belongs to the table.
const char* find_seen_dir(const struct stat* st) {
    if (!seen_dirs) return nullptr;
    for (SeenDir* rec = seen_dirs[st->st_ino % SEEN_BUCKETS]; rec; rec = rec->next)
        if (rec->ino == st->st_ino && rec->dev == st->st_dev) return rec->name;
    return nullptr;
}

namespace {
// Closes the stream on every way out of a block, early returns included; a null stream is allowed.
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

// Returns 1 when all went well and 0 when something failed; a failure in one child does not stop
// its siblings. A callback returns 0 for failure and nonzero for success. A missing callback
// counts as success.
int visit_tree(const char* path, unsigned flags, WalkFn file_fn, WalkFn dir_fn, void* user_data, int depth) {
    struct stat st;
    bool follow = (flags & WALK_FOLLOW_LINKS) || ((flags & WALK_FOLLOW_OPERAND) && depth == 0);
    if ((follow ? stat(path, &st) : lstat(path, &st)) != 0) {
        int err = errno;
        // stat found nothing but lstat did, so this is a link without a target. With the flag set
        // it goes to file_fn, and st then describes the link itself.
        if (!((flags & WALK_ALLOW_BROKEN_LINKS) && err == ENOENT && lstat(path, &st) == 0)) {
            // The lstat above may have changed errno; the message must show the first failure.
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
        // When dir_fn runs before the descent, a 0 from it is reported here through errno and the
        // whole subtree is skipped.
        if (r == 0) {
            walk_report(path, flags);
            return 0;
        }
        // A 2 from dir_fn means success without descending into this directory.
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
    // The inner block has closed the stream by now and the children have been visited, so dir_fn
    // may, for example, remove the emptied directory.
    if ((flags & WALK_DIRS_AFTER) && dir_fn && !dir_fn(path, &st, user_data, depth)) result = 0;
    return result;
}

// Returns the number of bytes copied, or -1 when the final loop fails, even if earlier bytes had
// already gone through.
off_t copy_file_data(int src, int dst) {
    // The kernel moves the data itself while it can (copy_file_range between
    // files, sendfile from a file to anything else). On any failure the rest
    // goes through the ordinary read and write loop, which meets the same
    // error again and reports it as a read or a write error.
    constexpr size_t chunk = 1u << 30;
    off_t total = 0;
    bool ranges = true;
    for (;;) {
        // Null offsets make both calls use and advance the positions of the descriptors
        // themselves, so whichever method comes next goes on at the byte where this one stopped.
        ssize_t n = ranges ? copy_file_range(src, nullptr, dst, nullptr, chunk, 0) : sendfile(dst, src, nullptr, chunk);
        if (n == 0) {
            // Both calls return 0 at end of input, but also for files that
            // only look empty (those of /proc): the loop checks those.
            if (total) return total;
            break;
        }
        if (n > 0) {
            total += n;
            continue;
        }
        if (errno == EINTR) continue;
        // Switching to sendfile is tried only before the first byte. Copying from a file to a
        // pipe, for example, fails in copy_file_range with total still 0 and goes on with
        // sendfile; a later failure leaves for the plain loop.
        if (ranges && total == 0) {
            ranges = false;
            continue;
        }
        break;
    }
    off_t rest = copy_fd_to_eof(src, dst);
    return rest < 0 ? -1 : total + rest;
}

namespace {
// A question on standard error in the shape of a message, without its line
// end: the answer is typed after it.
int ask_question(const char* fmt, const char* path) {
    const char* saved_end = line_end_text;
    line_end_text = "";
    report_error(fmt, path);
    // The line end is shared state: left empty, it would make later messages run together.
    line_end_text = saved_end;
    return ask_yes();
}

bool same_object(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

void report_not_kept(const char* what, const char* path) { report_errno("cannot preserve %s of '%s'", what, path); }

// Failures are reported but not returned, so the copy itself still counts as done. chmod comes
// after chown because a change of owner can clear the set-id bits on Linux.
void preserve_attributes(const char* dst, const struct stat& src_st) {
    struct timespec times[2] = {src_st.st_atim, src_st.st_mtim};
    if (utimensat(AT_FDCWD, dst, times, 0)) report_not_kept("times", dst);
    mode_t mode = src_st.st_mode & 07777;
    if (chown(dst, src_st.st_uid, src_st.st_gid)) {
        // Set-id bits are only kept together with the owner they belong to.
        report_not_kept("ownership", dst);
        // For example, 04755 becomes 0755 when the owner could not be set.
        mode &= ~(mode_t)(S_ISUID | S_ISGID);
    }
    if (chmod(dst, mode)) report_not_kept("permissions", dst);
}

// Copies a tree by calling copy_entry for each child, which comes back here for subdirectories.
// Returns -1 if any part failed, though the remaining children are still copied. dst_st is filled
// in here when the directory has to be made.
int copy_directory(const char* src, const char* dst, const struct stat& src_st, bool dst_exists,
                   struct stat& dst_st, unsigned flags) {
    if (!(flags & FILEOP_RECURSE)) {
        report_error("omitting directory '%s'", src);
        return -1;
    }
    if (find_seen_dir(&src_st)) {
        report_error("recursion detected, omitting directory '%s'", src);
        return -1;
    }
    if (dst_exists && !S_ISDIR(dst_st.st_mode)) {
        report_error("target '%s' is not a directory", dst);
        return -1;
    }
    const mode_t old_mask = umask(0);
    umask(old_mask);
    bool made = false;
    if (!dst_exists) {
        mode_t mode = src_st.st_mode & 07777;
        if (!(flags & FILEOP_PRESERVE)) mode &= ~old_mask;
        // The owner must be able to fill the copy; the final mode comes later.
        umask(0);
        // A source of mode 0555 is made as 0755 so that entries can be created in it, and goes
        // back to 0555 after the loop.
        int r = mkdir(dst, mode | 0700);
        umask(old_mask);
        if (r) {
            report_errno("cannot create directory '%s'", dst);
            return -1;
        }
        // Marks that the mode is ours to set: a directory that existed before keeps its own unless
        // FILEOP_PRESERVE is given.
        made = true;
        if (lstat(dst, &dst_st)) {
            report_errno("cannot stat '%s'", dst);
            return -1;
        }
    }
    // Must come before the source is read. When a is copied to a/b, b is recorded here, the loop
    // then meets it among the children of a, and find_seen_dir refuses it.
    remember_dir(&dst_st, "");
    int result = 0;
    {
        DirHolder dir(try_opendir(src));
        if (!dir.dir) return -1;
        while (struct dirent* ent = readdir(dir.dir)) {
            char* from = join_child_path(src, ent->d_name);
            if (!from) continue;
            char* to = join_path(dst, ent->d_name);
            if (copy_entry(from, to, flags)) result = -1;
            std::free(from);
            std::free(to);
        }
    }
    if (made && chmod(dst, src_st.st_mode & 07777 & ~old_mask)) report_not_kept("permissions", dst);
    // Must follow the loop, since each entry created in the directory changes its modification
    // time.
    if (flags & FILEOP_PRESERVE) preserve_attributes(dst, src_st);
    return result;
}

// The link is tried first, and only a failure leads to ask_overwrite, which reads errno from that
// attempt. A declined question returns 0, like a link that was made.
int make_link(const char* src, const char* dst, unsigned flags) {
    auto attempt = [&] { return (flags & FILEOP_SYMLINK) ? symlink(src, dst) : link(src, dst); };
    if (attempt() == 0) return 0;
    int r = ask_overwrite(dst, flags);
    if (r != 1) return r;
    if (attempt() == 0) return 0;
    report_errno("cannot create link '%s'", dst);
    return -1;
}

// Symbolic links, devices, sockets and FIFOs are made anew rather than read.
int copy_special(const char* src, const char* dst, const struct stat& src_st, bool dst_exists, unsigned flags) {
    if (dst_exists) {
        // No call has failed yet, so errno is set by hand: ask_overwrite uses it for its message.
        errno = EEXIST;
        int r = ask_overwrite(dst, flags);
        if (r != 1) return r;
    }
    if (S_ISLNK(src_st.st_mode)) {
        char* target = link_target_or_warn(src);
        if (!target) return 0;
        int r = symlink(target, dst);
        std::free(target);
        if (r) {
            report_errno("cannot create symlink '%s'", dst);
            return -1;
        }
        // preserve_attributes would follow the new link and change its target, so only the
        // ownership is set, with lchown.
        if ((flags & FILEOP_PRESERVE) && lchown(dst, src_st.st_uid, src_st.st_gid)) report_not_kept("ownership", dst);
        return 0;
    }
    if (S_ISBLK(src_st.st_mode) || S_ISCHR(src_st.st_mode) || S_ISSOCK(src_st.st_mode) || S_ISFIFO(src_st.st_mode)) {
        // st_mode holds both the type and the permissions, so one call serves all four kinds;
        // st_rdev matters only for the two device types.
        if (mknod(dst, src_st.st_mode, src_st.st_rdev)) {
            report_errno("cannot create '%s'", dst);
            return -1;
        }
        if (flags & FILEOP_PRESERVE) preserve_attributes(dst, src_st);
        return 0;
    }
    report_error("unrecognized file '%s' with mode %x", src, (unsigned)src_st.st_mode);
    return -1;
}

int copy_contents(const char* src, const char* dst, const struct stat& src_st, unsigned flags) {
    FdHolder in(try_open(src, O_RDONLY));
    if (in.fd < 0) return -1;
    struct stat in_st;
    if (fstat(in.fd, &in_st)) in_st = src_st;
    const bool regular = S_ISREG(src_st.st_mode);
    // A source that is not a regular file, such as a device read for its data, gives a new file
    // 0666 less the umask, and its attributes are not carried over.
    const mode_t mode = regular ? (src_st.st_mode & 07777) : 0666;
    // Opened without truncation first: whatever path the destination is
    // reached by (a symbolic link to the source, a bind mount), truncating
    // the source itself would lose it before a byte is read.
    FdHolder out(open(dst, O_WRONLY | O_CREAT, mode));
    if (out.fd < 0) {
        int r = ask_overwrite(dst, flags);
        if (r != 1) return r;
        // The old name has just been removed, so O_EXCL insists on a new file: anything that took
        // the name meanwhile, even a symbolic link, makes the open fail.
        out.fd = try_open_mode(dst, O_WRONLY | O_CREAT | O_EXCL, mode);
        if (out.fd < 0) return -1;
    }
    struct stat out_st;
    if (fstat(out.fd, &out_st) == 0) {
        // Compares the opened files, which catches a destination that is a symbolic link to the
        // source; the lstat in copy_entry sees only the link.
        if (same_object(in_st, out_st)) {
            report_error("'%s' and '%s' are the same file", src, dst);
            return -1;
        }
        // Only a regular file with content is cut to zero; a device or pipe is written as it is.
        if (S_ISREG(out_st.st_mode) && out_st.st_size && ftruncate(out.fd, 0)) {
            report_errno("cannot create '%s'", dst);
            return -1;
        }
    }
    // A copy that failed part way is left as it is, but it does not get the
    // source's times and mode, which would make it pass for a whole copy.
    int result = copy_file_data(in.fd, out.fd) < 0 ? -1 : 0;
    // A delayed write error may first show up at close, so its result counts towards the copy.
    if (close(out.release())) {
        report_errno("cannot close '%s'", dst);
        result = -1;
    }
    if (result || !regular) return result;
    if (flags & FILEOP_PRESERVE) preserve_attributes(dst, src_st);
    return 0;
}
}  // namespace

int copy_entry(const char* src, const char* dst, unsigned flags) {
    struct stat src_st, dst_st;
    const bool linking = flags & (FILEOP_HARDLINK | FILEOP_SYMLINK);
    if (((flags & FILEOP_FOLLOW) ? stat(src, &src_st) : lstat(src, &src_st)) != 0) {
        if (linking) return make_link(src, dst, flags);
        report_errno("cannot stat '%s'", src);
        return -1;
    }
    bool dst_exists = lstat(dst, &dst_st) == 0;
    if (!dst_exists && errno != ENOENT) {
        report_errno("cannot stat '%s'", dst);
        return -1;
    }
    if (dst_exists && same_object(src_st, dst_st)) {
        report_error("'%s' and '%s' are the same file", src, dst);
        return -1;
    }
    if (S_ISDIR(src_st.st_mode)) return copy_directory(src, dst, src_st, dst_exists, dst_st, flags);
    if (linking) return make_link(src, dst, flags);
    if (((flags & FILEOP_RECURSE) && !S_ISREG(src_st.st_mode)) || (S_ISLNK(src_st.st_mode) && !(flags & FILEOP_FOLLOW)))
        return copy_special(src, dst, src_st, dst_exists, flags);
    // Opening a dangling link for writing would create whatever file it
    // names, wherever that is; a link that leads somewhere is written
    // through as before.
    struct stat target_st;
    if (dst_exists && S_ISLNK(dst_st.st_mode) && stat(dst, &target_st) && errno == ENOENT) {
        report_error("not writing through dangling symlink '%s'", dst);
        return -1;
    }
    return copy_contents(src, dst, src_st, flags);
}

// Returns 1 when the destination was removed and the caller should try again, 0 when the user
// declined, -1 after a message. Callers must arrive with errno describing their own failure.
int ask_overwrite(const char* dst, unsigned flags) {
    // The question and unlink may both change errno, while the message is about the failure that
    // led here.
    int kept = errno;
    if (flags & (FILEOP_FORCE | FILEOP_ASK)) {
        if ((flags & FILEOP_ASK) && !ask_question("overwrite '%s'? ", dst)) return 0;
        if (unlink(dst) == 0) return 1;
    }
    errno = kept;
    report_errno("cannot create '%s'", dst);
    return -1;
}

// Returns 0 when the path was removed, was declined, or was missing under FILEOP_FORCE, and -1
// after a message. lstat makes a symbolic link to a directory be removed as a link, without
// touching the tree behind it.
int delete_path(const char* path, unsigned flags) {
    struct stat st;
    if (lstat(path, &st)) {
        if (errno == ENOENT) {
            if (flags & FILEOP_FORCE) return 0;
            report_errno("cannot remove '%s'", path);
        } else {
            report_errno("cannot stat '%s'", path);
        }
        return -1;
    }
    const bool ask = flags & FILEOP_ASK;
    // Without FILEOP_FORCE and with a terminal on standard input, entries that are not writable
    // are asked about even when FILEOP_ASK is off.
    const bool careful = !(flags & FILEOP_FORCE) && isatty(0);
    if (S_ISDIR(st.st_mode)) {
        if (!(flags & FILEOP_RECURSE)) {
            report_error("%s: is a directory", path);
            return -1;
        }
        if ((ask || (careful && access(path, W_OK))) && !ask_question("descend into directory '%s'? ", path)) return 0;
        int result = 0;
        DIR* dir = try_opendir(path);
        if (!dir) return -1;
        while (struct dirent* ent = readdir(dir)) {
            char* child = join_child_path(path, ent->d_name);
            if (!child) continue;
            // A failed child is remembered, but its siblings are still removed.
            if (delete_path(child, flags)) result = -1;
            std::free(child);
        }
        if (closedir(dir)) {
            report_errno("cannot close '%s'", path);
            return -1;
        }
        // Keeping the directory is no error in itself, so the outcome of its children is returned.
        if (ask && !ask_question("remove directory '%s'? ", path)) return result;
        if (rmdir(path)) {
            report_errno("cannot remove '%s'", path);
            return -1;
        }
        return result;
    }
    // access follows links and would test the target, whose permissions say nothing about removing
    // the link, so links are left out of the write check.
    if ((ask || (careful && !S_ISLNK(st.st_mode) && access(path, W_OK))) && !ask_question("remove '%s'? ", path))
        return 0;
    if (unlink(path)) {
        report_errno("cannot remove '%s'", path);
        return -1;
    }
    return 0;
}
