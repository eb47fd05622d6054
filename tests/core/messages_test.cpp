// Unit tests of the message family and the checked wrappers' messages.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "core/io.h"
#include "core/messages.h"
#include "core/strings.h"
#include "core/wrappers.h"
#include "tests/harness.h"

namespace {
// fn runs in a child and its return value becomes the exit status, unless the code under test ends
// the child first.
struct MessageCase {
    const char* name;
    std::function<int()> fn;
    std::string err;
    int status;
};

// Passing the empty format through a function keeps the compiler's format check from warning about
// an empty literal.
const char* empty_format() { return ""; }

// Turns its arguments into the va_list that report_message takes, which lets a test pass a null
// format directly.
void report_raw(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    report_message(fmt, ap, nullptr);
    va_end(ap);
}

// A pipe cannot be seeked, which gives the lseek cases a certain ESPIPE; the write end stays open
// until the child exits.
int pipe_reader() {
    int p[2];
    return pipe(p) ? -1 : p[0];
}

TEST(Messages, Composition) {
    // The program name comes first, then the message, then the errno text if errno is not 0. With
    // an empty format the errno text follows the name directly. In the fatal cases the return 0 is
    // not reached, so status 1 shows that the report itself ended the program.
    const MessageCase cases[] = {
        {"plain", [] { prog_name = "app"; report_error("bad %s", "thing"); return 0; }, "app: bad thing\n", 0},
        {"errno appended", [] { prog_name = "app"; errno = ENOENT; report_errno("can't open '%s'", "f"); return 0; },
         "app: can't open 'f': No such file or directory\n", 0},
        {"errno zero leaves no suffix", [] { prog_name = "app"; errno = 0; report_errno("nothing"); return 0; },
         "app: nothing\n", 0},
        {"empty format with suffix", [] { prog_name = "app"; errno = EACCES; report_errno(empty_format()); return 0; },
         "app: Permission denied\n", 0},
        {"null format", [] { prog_name = "app"; report_raw(nullptr); return 0; }, "app: \n", 0},
        {"errno str", [] { prog_name = "x"; errno = EPERM; report_errno_str("setuid"); return 0; },
         "x: setuid: Operation not permitted\n", 0},
        {"fatal ends with 1", [] { prog_name = "app"; report_error_exit("gone"); return 0; }, "app: gone\n", 1},
        {"fatal errno", [] { prog_name = "app"; errno = EBADF; report_errno_str_exit("read"); return 0; },
         "app: read: Bad file descriptor\n", 1},
        {"sinks off", [] { prog_name = "app"; report_sinks = 0; report_error("hidden"); return 0; }, "", 0},
        {"stdout flushed first", [] { prog_name = "app"; std::printf("out"); report_error("err"); return 0; },
         "app: err\n", 0},
    };
    run_cases(cases, [&](const MessageCase& c) {
        // Each case sets prog_name, errno or report_sinks in a child of its own, so no setting
        // leaks into the next case.
        RunResult r = run_in_child(c.fn);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    });
}

// Drops the lines a sanitizer adds when it refuses an allocation itself.
std::string without_sanitizer_lines(const std::string& err) {
    std::string out;
    size_t pos = 0;
    while (pos < err.size()) {
        size_t end = err.find('\n', pos);
        // The end moves past the newline, or to the end of the text for a last line without one,
        // so pos advances on every round and the loop finishes.
        end = end == std::string::npos ? err.size() : end + 1;
        // compare gives 0 when the line starts with ==, so exactly those lines are left out: of
        // ==12==WARNING and t: memory exhausted, only the second is kept.
        if (err.compare(pos, 2, "==")) out += err.substr(pos, end - pos);
        pos = end;
    }
    return out;
}

TEST(Messages, WrapperFailures) {
    // The offset is named only for SEEK_SET, hence lseek(70000) but plain lseek for SEEK_CUR. The
    // results 3, 4 and 5 show that the function came back with a failure value, while status 1
    // means that the wrapper ended the program. In the short write case descriptor 1 is closed
    // first so that the write has to fail.
    const MessageCase cases[] = {
        {"lseek from start", [] { prog_name = "t"; must_lseek(pipe_reader(), 70000, SEEK_SET); return 0; },
         "t: lseek(70000): Illegal seek\n", 1},
        {"lseek other whence", [] { prog_name = "t"; must_lseek(pipe_reader(), 5, SEEK_CUR); return 0; },
         "t: lseek: Illegal seek\n", 1},
        {"open", [] { prog_name = "t"; must_open("/nonexistent/x", 0); return 0; },
         "t: can't open '/nonexistent/x': No such file or directory\n", 1},
        {"try_open warns", [] { prog_name = "t"; return try_open("/nonexistent/x", 0) == -1 ? 3 : 0; },
         "t: can't open '/nonexistent/x': No such file or directory\n", 3},
        {"chdir", [] { prog_name = "t"; must_chdir("/nonexistent"); return 0; },
         "t: chdir(/nonexistent): No such file or directory\n", 1},
        {"short write", [] { prog_name = "t"; close(1); must_write(1, "x", 1); return 0; }, "t: short write\n", 1},
        {"malloc 0 is fine", [] { must_malloc(0); return must_strdup(nullptr) == nullptr ? 4 : 0; }, "", 4},
        {"huge malloc", [] { prog_name = "t"; must_malloc((size_t)-1 - 4096); return 0; }, "t: memory exhausted\n", 1},
        {"regcomp", [] { prog_name = "t"; regex_t re; must_regcomp(&re, "a\\(", 0); return 0; },
         "t: bad regex 'a\\(': Unmatched ( or \\(\n", 1},
        {"readlink of a file", [] { prog_name = "t"; return link_target_or_warn("/etc/passwd") ? 0 : 5; },
         "t: /etc/passwd: cannot read link: not a symlink\n", 5},
        {"exit_flushed", [] { exit_flushed(7); return 0; }, "", 7},
    };
    run_cases(cases, [&](const MessageCase& c) {
        RunResult r = run_in_child(c.fn);
        // An allocation this large may be refused by a sanitizer with lines of its own, which must
        // not spoil the comparison.
        EXPECT_EQ(without_sanitizer_lines(r.err), c.err);
        EXPECT_EQ(r.status, c.status);
    });
}
}  // namespace
