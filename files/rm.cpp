// files/rm.cpp: remove files and directory trees.
#include <unistd.h>

#include <cstring>

#include "core/applets.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/strings.h"
#include "files/fileops.h"

namespace {
// Turns the options into delete_path flags and removes the operands one by one; a failed operand
// sets the exit status to 1 but does not stop the rest.
constexpr char opt_spec[] = "fiRrv";
constexpr OptionSpec options = option_spec(opt_spec, "f-i:i-f");
constexpr auto OPT_f = option_bit(opt_spec, 'f');
constexpr auto OPT_i = option_bit(opt_spec, 'i');
// A mask of two bits, so either letter turns on recursion.
constexpr auto OPT_R = option_bit(opt_spec, 'R') | option_bit(opt_spec, 'r');

bool is_dot_or_dotdot(const char* name) { return !std::strcmp(name, ".") || !std::strcmp(name, ".."); }
}  // namespace

int rm_main(int, char** argv) {
    unsigned opts = parse_options(argv, options);
    unsigned flags = 0;
    if (opts & OPT_f) flags |= FILEOP_FORCE;
    if (opts & OPT_i) flags |= FILEOP_ASK;
    if (opts & OPT_R) flags |= FILEOP_RECURSE;
    argv += optind;
    if (!*argv) {
        // With -f, an empty operand list counts as success.
        if (opts & OPT_f) return 0;
        print_usage_and_fail();
    }
    int status = 0;
    for (; *argv; ++argv) {
        // Only the last component is tested, so "a/.." is refused as well as "..".
        if (is_dot_or_dotdot(final_path_part(*argv))) {
            report_error("cannot remove '.' or '..'");
            status = 1;
        } else if (delete_path(*argv, flags)) {
            status = 1;
        }
    }
    return status;
}
