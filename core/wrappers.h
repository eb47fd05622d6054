// core/wrappers.h: checked wrappers. must_ reports and ends the process on
// failure; try_ warns and hands the failure value back.
#pragma once
#include <dirent.h>
#include <netdb.h>
#include <regex.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

#include "core/messages.h"

// Declares the checked wrappers together with two small helpers, a string list and a descriptor
// holder. Where a call has both a must_ and a try_ form, the two take the same arguments and
// differ in what a failure does, so a caller picks by whether it can go on. Functions that return
// new strings hand over heap memory that the caller frees.
void* must_malloc(size_t n);
void* must_zalloc(size_t n);
void* must_realloc(void* p, size_t n);
char* must_strdup(const char* s);
char* must_strndup(const char* s, size_t n);
char* must_asprintf(const char* fmt, ...) KX_PRINTF(1, 2);
void must_setenv(const char* name, const char* value);
void* try_malloc(size_t n);

int must_open(const char* path, int flags);
int must_open_mode(const char* path, int flags, mode_t mode);
int try_open(const char* path, int flags);
int try_open_mode(const char* path, int flags, mode_t mode);
FILE* must_fopen(const char* path, const char* mode);
FILE* try_fopen(const char* path, const char* mode);
// Reports nothing on failure, unlike try_fopen; the caller tests for null and reads errno.
FILE* fopen_read(const char* path);
FILE* must_fopen_read(const char* path);
int open_input(const char* name);
FILE* fopen_input(const char* name);
FILE* must_fopen_input(const char* name);
DIR* must_opendir(const char* path);
DIR* try_opendir(const char* path);
void must_stat(const char* path, struct stat* buf);
void must_chdir(const char* path);
// The working directory stays where it was, so a caller that wants to be inside the new root must
// also change directory.
void must_chroot(const char* path);
void must_setuid(uid_t uid);
void must_setgid(gid_t gid);
void must_dup2(int old_fd, int new_fd);
void must_move_fd(int from, int to);
off_t must_lseek(int fd, off_t offset, int whence);
int must_socket(int domain, int type, int protocol);
void must_bind(int fd, const struct sockaddr* addr, socklen_t len);
ssize_t must_sendto(int fd, const void* buf, size_t len, const struct sockaddr* addr, socklen_t addrlen);
int must_ioctl(int fd, unsigned long request, void* arg, const char* name);
int try_ioctl(int fd, unsigned long request, void* arg, const char* name);
int must_ioctl_msg(int fd, unsigned long request, void* arg, const char* fmt, ...) KX_PRINTF(4, 5);
pid_t must_fork();
struct hostent* must_gethostbyname(const char* name);
char* regcomp_message(regex_t* re, const char* pattern, int flags);
void must_regcomp(regex_t* re, const char* pattern, int flags);
char* getcwd_alloc(char* buf);
char* readlink_alloc(const char* path);
char* link_target_or_warn(const char* path);

// For a call whose failure changes nothing for the caller (an owner that
// cannot be given, a prompt nobody reads): taking the result here says so,
// and is a use of it for the compiler's unused-result check.
inline void ignore_failure(long) {}

// Closes a descriptor on every way out of a scope.
struct FdHolder {
    int fd = -1;
    FdHolder() = default;
    explicit FdHolder(int f) : fd(f) {}
    // A copy would close the same descriptor a second time, perhaps after its number had been
    // reused.
    FdHolder(const FdHolder&) = delete;
    FdHolder& operator=(const FdHolder&) = delete;
    ~FdHolder() {
        if (fd >= 0) close(fd);
    }
    // Hands the descriptor to the caller: with fd set to -1 the destructor has nothing to close.
    int release() {
        int f = fd;
        fd = -1;
        return f;
    }
};
