// procps/dmesg.cpp: print (and optionally clear) the kernel log, or set the
// console log level.
#include <sys/klog.h>

#include <cstdio>
#include <cstdlib>

#include "core/io.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/wrappers.h"

namespace {
constexpr char opt_spec[] = "cs:n:";
constexpr OptionSpec options = option_spec(opt_spec, "s+:n+");
constexpr auto OPT_c = option_bit(opt_spec, 'c');
constexpr auto OPT_s = option_bit(opt_spec, 's');
constexpr auto OPT_n = option_bit(opt_spec, 'n');

enum : int {
    KLOG_READ_ALL = 3,
    KLOG_READ_CLEAR = 4,
    KLOG_CONSOLE_LEVEL = 8,
    KLOG_BUFFER_SIZE = 10,
};
// A buffer below the smallest kernel log would cut the log; one above the
// largest would only waste memory.
constexpr int MIN_SIZE = 16384;
constexpr int MAX_SIZE = 16 * 1024 * 1024;
}  // namespace

int dmesg_main(int, char** argv) {
    int size = 0, level = 0;
    unsigned opts = parse_options(argv, options, &size, &level);
    if (opts & OPT_n) {
        if (klogctl(KLOG_CONSOLE_LEVEL, nullptr, level) < 0) report_errno_exit("klogctl");
        return 0;
    }
    if (!(opts & OPT_s)) size = klogctl(KLOG_BUFFER_SIZE, nullptr, 0);
    if (size < MIN_SIZE) size = MIN_SIZE;
    if (size > MAX_SIZE) size = MAX_SIZE;
    char* buf = (char*)must_malloc((size_t)size);
    int n = klogctl(opts & OPT_c ? KLOG_READ_CLEAR : KLOG_READ_ALL, buf, size);
    if (n < 0) report_errno_exit("klogctl");
    if (n > 0) {
        // The log goes out in one write past the stream buffer, so its
        // failure is reported here, with its own error text.
        std::fflush(stdout);
        if (write_all(1, buf, (size_t)n) != n) {
            report_errno("write error");
            return 1;
        }
        if (buf[n - 1] != '\n') std::putchar('\n');
    }
    std::free(buf);
    return 0;
}
