// core/wrappers.cpp: checked wrappers around the C library.
#include "core/wrappers.h"

#include <fcntl.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {
// Wraps allocation, file, socket, ioctl, regex and string-list calls so that callers need not test
// each result. The must_ functions end the process on failure, while the try_ functions, and the
// input openers built on them, report and return the failure value. Failed allocations in the
// must_ functions all end in this one message. getcwd_alloc and readlink_alloc allocate through
// must_realloc, so they too can end the process, even though they return null for their other
// failures.
[[noreturn]] void out_of_memory() { report_error_exit("memory exhausted"); }
}  // namespace

void* must_malloc(size_t n) {
    void* p = std::malloc(n);
    // The C library may return null for n == 0, and that is not a failure.
    if (!p && n) out_of_memory();
    return p;
}

void* must_zalloc(size_t n) {
    void* p = must_malloc(n);
    if (p) std::memset(p, 0, n);
    return p;
}

void* must_realloc(void* p, size_t n) {
    void* q = std::realloc(p, n);
    if (!q && n) out_of_memory();
    return q;
}

char* must_strdup(const char* s) {
    // Null passes through as null, so an optional string can be copied without a test; null from
    // strdup itself is a failure.
    if (!s) return nullptr;
    char* d = strdup(s);
    if (!d) out_of_memory();
    return d;
}

char* must_strndup(const char* s, size_t n) {
    size_t len = strnlen(s, n);
    char* d = (char*)must_malloc(len + 1);
    std::memcpy(d, s, len);
    d[len] = '\0';
    return d;
}

char* must_asprintf(const char* fmt, ...) {
    char* s;
    va_list ap;
    va_start(ap, fmt);
    int r = vasprintf(&s, fmt, ap);
    va_end(ap);
    if (r < 0) out_of_memory();
    return s;
}

void must_setenv(const char* name, const char* value) {
    if (setenv(name, value, 1)) out_of_memory();
}

void* try_malloc(size_t n) {
    void* p = std::malloc(n);
    if (!p && n) report_error("memory exhausted");
    return p;
}

int must_open(const char* path, int flags) { return must_open_mode(path, flags, 0666); }

int must_open_mode(const char* path, int flags, mode_t mode) {
    int fd = open(path, flags, mode);
    if (fd < 0) report_errno_exit("can't open '%s'", path);
    return fd;
}

int try_open(const char* path, int flags) { return try_open_mode(path, flags, 0666); }

int try_open_mode(const char* path, int flags, mode_t mode) {
    int fd = open(path, flags, mode);
    if (fd < 0) report_errno("can't open '%s'", path);
    return fd;
}

FILE* must_fopen(const char* path, const char* mode) {
    FILE* f = std::fopen(path, mode);
    if (!f) report_errno_exit("can't open '%s'", path);
    return f;
}

FILE* try_fopen(const char* path, const char* mode) {
    FILE* f = std::fopen(path, mode);
    if (!f) report_errno_str(path);
    return f;
}

FILE* fopen_read(const char* path) { return std::fopen(path, "r"); }

FILE* must_fopen_read(const char* path) { return must_fopen(path, "r"); }

// "-" and the STDIN_NAME constant itself (by identity) mean standard input.
static bool names_stdin(const char* name) { return name == STDIN_NAME || !std::strcmp(name, "-"); }

// For standard input this is descriptor 0 itself, not a duplicate, so a caller that closes the
// result closes the process's stdin.
int open_input(const char* name) { return names_stdin(name) ? 0 : try_open(name, O_RDONLY); }

FILE* fopen_input(const char* name) { return names_stdin(name) ? stdin : try_fopen(name, "r"); }

FILE* must_fopen_input(const char* name) {
    FILE* f = fopen_input(name);
    // fopen_input has already reported the reason, so this only has to end the process.
    if (!f) exit_fatal();
    return f;
}

DIR* must_opendir(const char* path) {
    DIR* d = opendir(path);
    if (!d) report_errno_exit("can't open '%s'", path);
    return d;
}

DIR* try_opendir(const char* path) {
    DIR* d = opendir(path);
    if (!d) report_errno("can't open '%s'", path);
    return d;
}

void must_stat(const char* path, struct stat* buf) {
    if (stat(path, buf)) report_errno_exit("can't stat '%s'", path);
}

void must_chdir(const char* path) {
    if (chdir(path)) report_errno_exit("chdir(%s)", path);
}

void must_chroot(const char* path) {
    if (chroot(path)) report_errno_exit("can't change root directory to %s", path);
}

// A root caller must use must_setgid first: once setuid has given up root, the group can no longer
// be changed freely.
void must_setuid(uid_t uid) {
    if (setuid(uid)) report_errno_exit("setuid");
}

void must_setgid(gid_t gid) {
    if (setgid(gid)) report_errno_exit("setgid");
}

void must_dup2(int old_fd, int new_fd) {
    if (dup2(old_fd, new_fd) != new_fd) report_errno_exit("can't duplicate file descriptor");
}

void must_move_fd(int from, int to) {
    // With equal descriptors dup2 would change nothing, and the close would then shut the one the
    // caller wants kept.
    if (from == to) return;
    must_dup2(from, to);
    close(from);
}

off_t must_lseek(int fd, off_t offset, int whence) {
    off_t r = lseek(fd, offset, whence);
    if (r == (off_t)-1) {
        if (whence == SEEK_SET) report_errno_exit("lseek(%lu)", (unsigned long)offset);
        report_errno_exit("lseek");
    }
    return r;
}

int must_socket(int domain, int type, int protocol) {
    int fd = socket(domain, type, protocol);
    if (fd < 0) report_errno_exit("socket");
    return fd;
}

void must_bind(int fd, const struct sockaddr* addr, socklen_t len) {
    if (bind(fd, addr, len)) report_errno_exit("bind");
}

ssize_t must_sendto(int fd, const void* buf, size_t len, const struct sockaddr* addr, socklen_t addrlen) {
    ssize_t r = sendto(fd, buf, len, 0, addr, addrlen);
    if (r < 0) report_errno_exit("sendto");
    return r;
}

int must_ioctl(int fd, unsigned long request, void* arg, const char* name) {
    int r = ioctl(fd, request, arg);
    if (r < 0) report_errno_str_exit(name);
    return r;
}

int try_ioctl(int fd, unsigned long request, void* arg, const char* name) {
    int r = ioctl(fd, request, arg);
    if (r < 0) report_errno_str(name);
    return r;
}

int must_ioctl_msg(int fd, unsigned long request, void* arg, const char* fmt, ...) {
    int r = ioctl(fd, request, arg);
    if (r < 0) {
        va_list ap;
        va_start(ap, fmt);
        // exit_fatal takes no message, so the formatted one goes out first, while errno still
        // holds the ioctl's error.
        report_errno_va(fmt, ap);
        va_end(ap);
        exit_fatal();
    }
    return r;
}

pid_t must_fork() {
    pid_t pid = fork();
    if (pid < 0) report_errno_exit("fork");
    return pid;
}

struct hostent* must_gethostbyname(const char* name) {
    struct hostent* h = gethostbyname(name);
    // gethostbyname reports through h_errno, not errno, hence the separate resolver report.
    if (!h) report_resolver_error_exit("%s", name);
    return h;
}

// Null means the pattern compiled and re is ready for use; otherwise the caller gets the error
// text and must free it.
char* regcomp_message(regex_t* re, const char* pattern, int flags) {
    int r = regcomp(re, pattern, flags);
    if (!r) return nullptr;
    // The first regerror call, with no buffer, returns the size needed including the NUL; the
    // second fills the text in.
    size_t n = regerror(r, re, nullptr, 0);
    char* text = (char*)must_malloc(n);
    regerror(r, re, text, n);
    return text;
}

void must_regcomp(regex_t* re, const char* pattern, int flags) {
    char* err = regcomp_message(re, pattern, flags);
    if (err) report_error_exit("bad regex '%s': %s", pattern, err);
}

// buf must be null or heap memory: it is reallocated, and freed on failure, so the caller may use
// only the returned pointer afterwards. The size goes 192, 256, 320 and so on while getcwd answers
// ERANGE.
char* getcwd_alloc(char* buf) {
    size_t size = 192;
    for (;;) {
        buf = (char*)must_realloc(buf, size);
        if (getcwd(buf, size)) break;
        if (errno != ERANGE) {
            report_errno("getcwd");
            std::free(buf);
            return nullptr;
        }
        size += 64;
    }
    return (char*)must_realloc(buf, std::strlen(buf) + 1);
}

char* readlink_alloc(const char* path) {
    size_t size = 0;
    char* buf = nullptr;
    for (;;) {
        size += 80;
        buf = (char*)must_realloc(buf, size);
        ssize_t n = readlink(path, buf, size);
        if (n < 0) {
            std::free(buf);
            return nullptr;
        }
        // readlink cuts silently and adds no NUL, so a result that fills the buffer may be
        // incomplete and is read again with 80 bytes more. A 79-byte target fits the first buffer;
        // an 80-byte one takes a second round with 160.
        if ((size_t)n < size) {
            buf[n] = '\0';
            return buf;
        }
    }
}

char* link_target_or_warn(const char* path) {
    char* target = readlink_alloc(path);
    if (!target)
        report_error("%s: cannot read link: %s", path, errno == EINVAL ? "not a symlink" : std::strerror(errno));
    return target;
}
