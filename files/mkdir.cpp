// files/mkdir.cpp: make directories.
#include <unistd.h>

#include "core/applets.h"
#include "core/messages.h"
#include "core/options.h"
#include "files/fileops.h"

namespace {
// Parses -m and -p once, then hands each operand to create_dir_path with the same mode and flags.
// A failed operand sets status 1 and the loop carries on.
constexpr char opt_spec[] = "m:p";
constexpr auto OPT_m = option_bit(opt_spec, 'm');
constexpr auto OPT_p = option_bit(opt_spec, 'p');
}  // namespace

int mkdir_main(int, char** argv) {
    const char* mode_text = nullptr;
    unsigned opts = parse_options(argv, opt_spec, &mode_text);
    // -1 stands for "no -m given"; 0 could not, because it is a mode -m can ask for.
    int mode = -1;
    if (opts & OPT_m) {
        mode_t m = 0777;
        if (!parse_mode_text(mode_text, &m)) report_error_exit("invalid mode '%s'", mode_text);
        mode = (int)m;
    }
    unsigned flags = (opts & OPT_p) ? (unsigned)DIR_PARENTS : 0u;
    argv += optind;
    if (!*argv) print_usage_and_fail();
    int status = 0;
    for (; *argv; ++argv)
        if (create_dir_path(*argv, mode, flags)) status = 1;
    return status;
}
