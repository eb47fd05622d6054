// core/io.h: read and write loops, copying, line readers and small
// descriptor and terminal helpers. Process, signal and clock helpers are in
// core/process.h.
#pragma once
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

ssize_t read_retry(int fd, void* buf, size_t n);
ssize_t write_retry(int fd, const void* buf, size_t n);
ssize_t read_all(int fd, void* buf, size_t n);
ssize_t write_all(int fd, const void* buf, size_t n);
void must_read(int fd, void* buf, size_t n);
void must_write(int fd, const void* buf, size_t n);
void must_write_str(int fd, const char* s);
ssize_t read_wait(int fd, void* buf, size_t n);
int poll_retry(struct pollfd* fds, nfds_t count, int timeout_ms);
void put_stdout_char(int c);
// Writes text to standard output as a terminal should show outside text:
// each byte of a control character (next_terminal_char) as '?'.
void put_terminal_text(const char* text, size_t len);

// Copies until end of file (size 0) or at most size bytes; a negative dst
// reads and drops. Returns the bytes copied, or -1 after a warning.
off_t copy_fd(int src, int dst, off_t size);
off_t copy_fd_to_eof(int src, int dst);
off_t copy_fd_count(int src, int dst, off_t size);
void must_copy_fd_exact(int src, int dst, off_t size);
void must_copy_stream_to_stdout(FILE* stream);
// size_io may be null; otherwise it holds the byte limit on entry and the length read on return.
// The text gets a NUL after it.
char* read_fd_to_string(int fd, size_t* size_io);
char* read_file_to_string(const char* path, size_t* size_io);
ssize_t read_all_and_close(int fd, void* buf, size_t n);
ssize_t read_small_file(const char* path, void* buf, size_t n);

char* read_line(FILE* stream, size_t* len_out);
char* read_line_chomp(FILE* stream);
char* read_line_joined(FILE* stream, size_t* len_out, unsigned* line_no);
char* read_until_marker(FILE* stream, const char* marker);
int finish_input(FILE* stream);
// Flushes standard output and returns the error number of a write to it that
// failed since the last call, or 0. When the failed write was earlier than
// the flush, its number is taken from errno as it is on entry (EIO when that
// is 0). The error flag is cleared, so each failure is counted once.
int stdout_write_error();
[[noreturn]] void exit_flushed(int status);

void set_cloexec(int fd);
void copy_ifname(char* dst, const char* src);
void set_stdin_termios(const struct termios* t);
