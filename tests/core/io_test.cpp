// Unit tests of the read and write loops, copying and the line readers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/io.h"
#include "core/messages.h"
#include "core/process.h"
#include "core/wrappers.h"
#include "tests/harness.h"

namespace {
// A pipe whose writer (a child, so any size fits) puts `data` in and closes.
int pipe_with(const std::string& data) {
    // The caller owns the returned read end and has to close it.
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    // A pipe holds a limited amount, so writing 300000 bytes from the test process itself would
    // block before anyone reads.
    if (fork() == 0) {
        close(p[0]);
        ssize_t n = write_all(p[1], data.data(), data.size());
        // _exit skips the exit handlers and stdio buffers that the child inherited from the test
        // process.
        _exit(n == (ssize_t)data.size() ? 0 : 1);
    }
    // Without this close the reader would never see the end of the data, since the parent would
    // still count as a writer.
    close(p[1]);
    return p[0];
}

TEST(Io, ReadAllStopsAtEndOfFile) {
    int fd = pipe_with("abc");
    char buf[10];
    // Asking for 10 bytes gives the 3 there are; a further call at the end gives 0, and a bad
    // descriptor gives -1.
    EXPECT_EQ(read_all(fd, buf, 10), 3);
    EXPECT_EQ(read_all(fd, buf, 10), 0);
    close(fd);
    EXPECT_EQ(read_all(-1, buf, 10), -1);
}

TEST(Io, CopyFdForms) {
    int fd = pipe_with("hello world");
    // For copy_fd a size of 0 means up to the end of the input, here all 11 bytes.
    EXPECT_EQ(copy_fd(fd, -1, 0), 11) << "a negative destination consumes the input";
    close(fd);
    fd = pipe_with("hello world");
    EXPECT_EQ(copy_fd(fd, -1, 5), 5);
    // For copy_fd_count a count of 0 really means nothing, so after the 5 bytes already taken, 6
    // are left for the next call.
    EXPECT_EQ(copy_fd_count(fd, -1, 0), 0);
    EXPECT_EQ(copy_fd_to_eof(fd, -1), 6);
    close(fd);
    EXPECT_EQ(copy_fd(-1, 1, 0), -1);
    RunResult r = run_in_child([] {
        prog_name = "t";
        int f = pipe_with("abc");
        // Only 3 of the 5 bytes exist: they are written out first, then the shortage ends the
        // program with status 1, which is why this runs in a child.
        must_copy_fd_exact(f, 1, 5);
        return 0;
    });
    EXPECT_EQ(r.out, "abc");
    EXPECT_EQ(r.err, "t: short read\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Io, ReadFdToString) {
    ScratchDir dir;
    dir.write("empty", "");
    // The size is a limit on the way in and the length read on the way out, so 99 must be replaced
    // by 0 for an empty file.
    size_t size = 99;
    char* s = read_file_to_string(dir.file("empty").c_str(), &size);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "");
    EXPECT_EQ(size, 0u);
    free(s);
    std::string big(300000, 'x');
    // One different byte in the middle exposes a piece that is lost, doubled or put in the wrong
    // place.
    big[123456] = 'y';
    dir.write("big", big);
    s = read_file_to_string(dir.file("big").c_str(), nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s), big);
    free(s);
    int fd = pipe_with(big);  // no size from fstat: chunks grow
    size = 0;
    s = read_fd_to_string(fd, nullptr);
    close(fd);
    EXPECT_EQ(std::string(s), big);
    free(s);
    size = 10;  // a limit
    s = read_file_to_string(dir.file("big").c_str(), &size);
    EXPECT_EQ(size, 10u);
    EXPECT_STREQ(s, "xxxxxxxxxx");
    free(s);
    EXPECT_EQ(read_file_to_string(dir.file("missing").c_str(), nullptr), nullptr);
}

// fmemopen reads straight from the string's bytes, so the string must outlive the stream. The
// explicit size lets a NUL inside the text through.
FILE* stream_of(const std::string& text) { return fmemopen((void*)text.data(), text.size(), "r"); }

TEST(Io, LineReaders) {
    // The NUL is added as a single character because a literal with one inside would be cut there
    // on conversion to std::string.
    std::string text = std::string("one\ntwo") + '\0' + "three\nlast";
    FILE* f = stream_of(text);
    size_t len;
    char* line = read_line(f, &len);
    EXPECT_STREQ(line, "one\n");
    EXPECT_EQ(len, 4u);
    free(line);
    line = read_line(f, &len);  // stops after the NUL, which stays
    EXPECT_EQ(len, 4u);
    // Compared by length, since a C string comparison would stop before the NUL.
    EXPECT_EQ(std::string(line, len), std::string("two") + '\0');
    free(line);
    line = read_line_chomp(f);
    EXPECT_STREQ(line, "three");
    free(line);
    line = read_line(f, &len);
    EXPECT_STREQ(line, "last");
    free(line);
    EXPECT_EQ(read_line(f, &len), nullptr);
    fclose(f);

    std::string joined = "a\\\nb\nc\n";
    f = stream_of(joined);
    unsigned line_no = 0;
    // The backslash and its newline vanish, so a and b join into 3 bytes, and the counter goes to
    // 2 because two input lines were used up.
    line = read_line_joined(f, &len, &line_no);
    EXPECT_STREQ(line, "ab\n");
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(line_no, 2u);
    free(line);
    fclose(f);

    std::string marked = "header\r\n\r\nbody";
    f = stream_of(marked);
    // The marker is part of the result; text without a marker is returned up to the end of input,
    // and after that comes null.
    line = read_until_marker(f, "\r\n\r\n");
    EXPECT_STREQ(line, "header\r\n\r\n");
    free(line);
    line = read_until_marker(f, "\r\n\r\n");
    EXPECT_STREQ(line, "body");
    free(line);
    EXPECT_EQ(read_until_marker(f, "\r\n\r\n"), nullptr);
    fclose(f);
}

// The handler has nothing to do but exist: an ignored signal would not interrupt poll, and the
// default action would kill the process.
void on_alarm(int) {}

TEST(Io, PollRetryLowersTimeoutOnInterrupts) {
    // Three interrupts during a wait of 1000 ms: the loop goes on with 997.
    RunResult r = run_in_child([] {
        struct sigaction sa = {};
        sa.sa_handler = on_alarm;
        sigaction(SIGUSR1, &sa, nullptr);
        pid_t parent = getpid();
        int p[2];
        if (pipe(p)) return 10;
        if (fork() == 0) {
            for (int i = 0; i < 3; ++i) {
                usleep(50000);
                kill(parent, SIGUSR1);
            }
            _exit(0);
        }
        // Nobody writes to the pipe and the parent keeps its write end open, so only the timeout
        // can end the wait.
        struct pollfd pfd = {p[0], POLLIN, 0};
        uint64_t start = mono_clock_usec();
        // The signals arrive at about 50, 100 and 150 ms, and the last wait of 997 ms starts after
        // the third, so the whole takes about 1147 ms.
        int n = poll_retry(&pfd, 1, 1000);
        uint64_t spent = mono_clock_usec() - start;
        wait(nullptr);
        // Each restart begins a new wait; the whole took more than the 1000 ms.
        return n == 0 && spent > 1000000 ? 0 : 11;
    });
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(Io, FinishInput) {
    FILE* f = fopen("/etc/passwd", "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(finish_input(f), 0);
    EXPECT_EQ(finish_input(stdin), 0) << "standard input is checked, not closed";
    // F_GETFD fails on a closed descriptor, so success shows that descriptor 0 is still open.
    EXPECT_NE(fcntl(0, F_GETFD), -1);
}

// Standard output on /dev/full: every write fails with ENOSPC.
void stdout_to_full() {
    int fd = open("/dev/full", O_WRONLY);
    // Only the descriptor is replaced; the stdout stream keeps its buffer and meets the error at
    // its next real write.
    dup2(fd, 1);
    close(fd);
}

TEST(Io, StdoutWriteError) {
    const std::string big(100000, 'x');
    // Each function returns 0 when its case holds. In the buffered case the first call reports
    // ENOSPC and clears the failure, so a second call gives 0. When errno no longer holds the
    // cause, EIO takes its place.
    const struct {
        const char* name;
        std::function<int()> fn;
    } cases[] = {
        {"nothing written", [] { return stdout_write_error(); }},
        {"buffered", [] {
             std::fputs("x", stdout);
             int first = stdout_write_error();
             return first == ENOSPC && stdout_write_error() == 0 ? 0 : 1;
         }},
        // Written past the buffer: nothing is left for the flush to fail on.
        {"written directly", [&] {
             std::printf("%s", big.c_str());
             return stdout_write_error() == ENOSPC ? 0 : 1;
         }},
        {"failure long ago, number lost", [&] {
             std::printf("%s", big.c_str());
             errno = 0;
             return stdout_write_error() == EIO ? 0 : 1;
         }},
    };
    run_cases(cases, [&](const auto& c) {
        // The child keeps the test runner's own standard output away from /dev/full.
        RunResult r = run_in_child([&] {
            stdout_to_full();
            return c.fn();
        });
        EXPECT_EQ(r.status, 0);
    });
}

TEST(Io, ExitFlushedSeesEarlierFailures) {
    const std::string big(100000, 'x');
    RunResult r = run_in_child([&] {
        prog_name = "t";
        stdout_to_full();
        // 100000 bytes overflow the stdio buffer, so the write fails inside printf, and the
        // requested exit status 0 has to become 1.
        std::printf("%s", big.c_str());
        exit_flushed(0);
        return 0;
    });
    EXPECT_EQ(r.err, "t: standard output: No space left on device\n");
    EXPECT_EQ(r.status, 1);
}
}  // namespace
