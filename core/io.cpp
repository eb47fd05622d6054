// core/io.cpp: read and write loops, copying, line readers and small
// descriptor and terminal helpers.
#include "core/io.h"

#include <fcntl.h>
#include <net/if.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/messages.h"
#include "core/strings.h"
#include "core/wrappers.h"

// Wraps system calls and stdio for the applets. Reads and writes are layered: the retry forms
// repeat a call cut short by a signal, read_all and write_all loop until the count is met, and the
// must_ forms end the process when it is not. Copying and whole-file reading build on these, while
// the line readers share one growing buffer whose text the caller frees. Descriptor-level copies
// bypass stdio's buffers, so buffered output has to be flushed before them.
ssize_t read_retry(int fd, void* buf, size_t n) {
    ssize_t r;
    do r = read(fd, buf, n);
    while (r < 0 && errno == EINTR);
    return r;
}

ssize_t write_retry(int fd, const void* buf, size_t n) {
    ssize_t r;
    do r = write(fd, buf, n);
    while (r < 0 && errno == EINTR);
    return r;
}

ssize_t read_all(int fd, void* buf, size_t n) {
    size_t total = 0;
    while (total < n) {
        ssize_t r = read_retry(fd, (char*)buf + total, n - total);
        // An error after some bytes returns the partial count; -1 means nothing was read. End of
        // file also gives a short count.
        if (r < 0) return total ? (ssize_t)total : -1;
        if (r == 0) break;
        total += r;
    }
    return total;
}

ssize_t write_all(int fd, const void* buf, size_t n) {
    size_t total = 0;
    while (total < n) {
        ssize_t r = write_retry(fd, (const char*)buf + total, n - total);
        if (r < 0) return total ? (ssize_t)total : -1;
        total += r;
    }
    return total;
}

void must_read(int fd, void* buf, size_t n) {
    if (n && read_all(fd, buf, n) != (ssize_t)n) report_error_exit("short read");
}

void must_write(int fd, const void* buf, size_t n) {
    if (n && write_all(fd, buf, n) != (ssize_t)n) report_error_exit("short write");
}

void must_write_str(int fd, const char* s) { must_write(fd, s, std::strlen(s)); }

ssize_t read_wait(int fd, void* buf, size_t n) {
    for (;;) {
        ssize_t r = read_retry(fd, buf, n);
        if (r >= 0 || errno != EAGAIN) return r;
        struct pollfd p = {fd, POLLIN, 0};
        poll_retry(&p, 1, -1);
    }
}

int poll_retry(struct pollfd* fds, nfds_t count, int timeout_ms) {
    for (;;) {
        int r = poll(fds, count, timeout_ms);
        if (r >= 0) return r;
        if (errno != EINTR && errno != ENOMEM) {
            report_errno("poll");
            return -1;
        }
        // A restarted wait is 1 ms shorter; 0 and the endless negative timeout stay as they are.
        if (timeout_ms > 0) timeout_ms--;
    }
}

void put_stdout_char(int c) { std::putchar(c); }

void put_terminal_text(const char* text, size_t len) {
    for (size_t i = 0; i < len;) {
        bool control;
        size_t n = next_terminal_char(text + i, len - i, &control);
        if (control)
            for (size_t k = 0; k < n; ++k) std::putchar('?');
        else
            std::fwrite(text + i, 1, n, stdout);
        i += n;
    }
}

off_t copy_fd(int src, int dst, off_t size) {
    if (src < 0) return -1;
    char buf[4096];
    off_t total = 0;
    for (;;) {
        size_t want = sizeof buf;
        // For size 5000, full reads ask for 4096 and then 904 bytes, so nothing beyond size is
        // taken from src.
        if (size && (off_t)want > size - total) want = size - total;
        ssize_t r = read_retry(src, buf, want);
        if (r == 0) return total;
        if (r < 0) {
            report_errno("read error");
            return -1;
        }
        if (dst >= 0 && write_all(dst, buf, r) != r) {
            report_errno("write error");
            return -1;
        }
        total += r;
        if (size && total >= size) return total;
    }
}

off_t copy_fd_to_eof(int src, int dst) { return copy_fd(src, dst, 0); }

// copy_fd takes size 0 as "to end of file", so a count of 0 must not reach it.
off_t copy_fd_count(int src, int dst, off_t size) { return size ? copy_fd(src, dst, size) : 0; }

void must_copy_fd_exact(int src, int dst, off_t size) {
    off_t r = copy_fd_count(src, dst, size);
    if (r < 0) exit_fatal();
    if (r != size) report_error_exit("short read");
}

void must_copy_stream_to_stdout(FILE* stream) {
    // Earlier buffered output must leave first, because the copy writes straight to descriptor 1.
    std::fflush(stdout);
    if (copy_fd_to_eof(fileno(stream), 1) < 0) exit_fatal();
    std::fclose(stream);
}

char* read_fd_to_string(int fd, size_t* size_io) {
    size_t limit = size_io ? *size_io : 2147479552u;
    struct stat st;
    // Rounds up to a multiple of 1024 above the file size: 5000 gives 5120, and 1024 gives 2048.
    // The first read then normally comes up short, which shows the end without another pass. Files
    // reporting size 0 start at 1024.
    size_t chunk = (fstat(fd, &st) ? 0 : (size_t)st.st_size) | 1023;
    chunk += 1;
    char* buf = nullptr;
    size_t total = 0;
    for (;;) {
        size_t want = chunk < limit ? chunk : limit;
        buf = (char*)must_realloc(buf, total + want + 1);
        ssize_t r = read_all(fd, buf + total, want);
        if (r < 0) {
            std::free(buf);
            return nullptr;
        }
        total += r;
        limit -= r;
        if ((size_t)r < want || limit == 0) break;
        // Later chunks grow with an eighth of the total, from 1024 up to 65536 bytes.
        chunk = ((total / 8) | 1023) + 1;
        if (chunk > 65536) chunk = 65536;
    }
    buf = (char*)must_realloc(buf, total + 1);
    buf[total] = '\0';
    if (size_io) *size_io = total;
    return buf;
}

char* read_file_to_string(const char* path, size_t* size_io) {
    int fd = open(path, O_RDONLY);
    if (fd < 0) return nullptr;
    char* buf = read_fd_to_string(fd, size_io);
    close(fd);
    if (!buf) report_errno("read error from '%s'", path);
    return buf;
}

ssize_t read_all_and_close(int fd, void* buf, size_t n) {
    ssize_t r = read_all(fd, buf, n);
    close(fd);
    return r;
}

ssize_t read_small_file(const char* path, void* buf, size_t n) {
    int fd = open(path, O_RDONLY);
    if (fd < 0) return -1;
    return read_all_and_close(fd, buf, n);
}

namespace {
// A byte buffer that grows as characters are added, always with room for
// the NUL that ends it.
struct GrowingText {
    char* buf = nullptr;
    size_t len = 0, cap = 0;
    void add(char c) {
        // Room for the character and the NUL: with cap 128, the 128th character doubles it.
        if (len + 2 > cap) {
            cap = cap ? cap * 2 : 128;
            buf = (char*)must_realloc(buf, cap);
        }
        buf[len++] = c;
    }
    char* finish(size_t* len_out) {
        // With nothing added buf is still null, which is how the line readers report end of file.
        if (buf) buf[len] = '\0';
        if (len_out) *len_out = len;
        return buf;
    }
};

// Reads one line; with join, a backslash before a newline drops both and
// reading goes on. Each newline read counts in *line_no when given.
char* read_line_common(FILE* stream, size_t* len_out, unsigned* line_no, bool join) {
    GrowingText text;
    int c;
    while ((c = getc(stream)) != EOF) {
        if (c == '\n' && line_no) ++*line_no;
        // A line "a\" followed by a line "b" comes back as "ab" and one newline; the next
        // character overwrites the backslash.
        if (join && c == '\n' && text.len && text.buf[text.len - 1] == '\\') {
            --text.len;
            continue;
        }
        text.add((char)c);
        // A NUL byte also ends a line, and stays in it.
        if (c == '\n' || c == '\0') break;
    }
    return text.finish(len_out);
}
}  // namespace

char* read_line(FILE* stream, size_t* len_out) { return read_line_common(stream, len_out, nullptr, false); }

char* read_line_chomp(FILE* stream) {
    size_t len;
    char* line = read_line(stream, &len);
    if (line && len && line[len - 1] == '\n') line[len - 1] = '\0';
    return line;
}

char* read_line_joined(FILE* stream, size_t* len_out, unsigned* line_no) {
    return read_line_common(stream, len_out, line_no, true);
}

char* read_until_marker(FILE* stream, const char* marker) {
    size_t mlen = std::strlen(marker);
    GrowingText text;
    int c;
    while ((c = getc(stream)) != EOF) {
        text.add((char)c);
        // The marker stays at the end of the text; without it, or with an empty marker, reading
        // runs to end of file.
        if (mlen && text.len >= mlen && !std::memcmp(text.buf + text.len - mlen, marker, mlen)) break;
    }
    return text.finish(nullptr);
}

int finish_input(FILE* stream) {
    int bad = 0;
    if (std::ferror(stream)) {
        // The stream's error flag carries no reason, so errno gets a general one for the caller's
        // message.
        errno = EIO;
        bad = 1;
    }
    if (stream != stdin && std::fclose(stream)) bad = 1;
    return bad;
}

int stdout_write_error() {
    // A write that failed inside a long formatted print leaves nothing
    // behind in the buffer for the flush to fail on again; the number it
    // set is still the current one unless a later call failed too.
    const int earlier = errno;
    int err = 0;
    if (std::fflush(stdout))
        err = errno ? errno : EIO;
    else if (std::ferror(stdout))
        err = earlier ? earlier : EIO;
    if (err) std::clearerr(stdout);
    return err;
}

void exit_flushed(int status) {
    if (int err = stdout_write_error()) {
        errno = err;
        report_errno_exit("standard output");
    }
    std::exit(status);
}

void set_cloexec(int fd) { fcntl(fd, F_SETFD, FD_CLOEXEC); }

// Fills exactly IFNAMSIZ bytes, padding a shorter name with NULs.
void copy_ifname(char* dst, const char* src) { std::strncpy(dst, src, IFNAMSIZ); }

void set_stdin_termios(const struct termios* t) { tcsetattr(0, TCSANOW, t); }
