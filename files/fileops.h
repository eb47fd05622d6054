// files/fileops.h: helpers shared by the file applets, tar, grep, netstat and
// the shell: copying, removing and walking trees, mode text and mode parsing,
// making directory paths.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

// Flags of copy_entry, ask_overwrite and delete_path; cp's option mask maps
// onto them directly.
enum : unsigned {
    FILEOP_PRESERVE = 1,
    FILEOP_FOLLOW = 2,
    FILEOP_RECURSE = 4,
    FILEOP_FORCE = 8,
    FILEOP_ASK = 16,
    FILEOP_HARDLINK = 32,
    FILEOP_SYMLINK = 64,
};

enum : unsigned {
    WALK_DESCEND = 1,
    WALK_FOLLOW_LINKS = 2,
    WALK_FOLLOW_OPERAND = 4,
    WALK_DIRS_AFTER = 8,
    WALK_SILENT = 32,
    WALK_ALLOW_BROKEN_LINKS = 64,
};

// A walk callback returns non-zero for success; a directory callback called
// before the contents may return 2: do not descend, count as success.
using WalkFn = int (*)(const char* path, struct stat* st, void* user_data, int depth);

int copy_entry(const char* src, const char* dst, unsigned flags);
int ask_overwrite(const char* dst, unsigned flags);
int delete_path(const char* path, unsigned flags);
// Returns 1 when every callback succeeded, else 0. Callers pass depth 0.
int visit_tree(const char* path, unsigned flags, WalkFn file_fn, WalkFn dir_fn, void* user_data, int depth);

// Ten characters such as "drwxr-xr-x" in a static buffer.
const char* mode_to_text(mode_t mode);

// mode is in/out; returns 1 on success, 0 (mode unchanged) for bad text.
int parse_mode_text(const char* text, mode_t* mode);

enum : unsigned { DIR_PARENTS = 1 };
// mode -1: no explicit mode. The path is modified during the call and restored.
int create_dir_path(char* path, int mode, unsigned flags);

// The process-wide table of directories made or met while copying; never
// emptied. find_seen_dir returns the remembered name, or null.
void remember_dir(const struct stat* st, const char* name);
const char* find_seen_dir(const struct stat* st);

// Copies src to dst until end of input like copy_fd_to_eof (same messages,
// same result), letting the kernel move the data when it can.
off_t copy_file_data(int src, int dst);
