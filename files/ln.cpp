// files/ln.cpp: make hard or symbolic links.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/applets.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/strings.h"
#include "core/wrappers.h"

namespace {
constexpr char opt_spec[] = "sfnbS:";
constexpr auto OPT_s = option_bit(opt_spec, 's');
constexpr auto OPT_f = option_bit(opt_spec, 'f');
constexpr auto OPT_n = option_bit(opt_spec, 'n');
constexpr auto OPT_b = option_bit(opt_spec, 'b');

// Makes one link; returns 0, or 1 after a report.
int make_one(const char* target, const char* last, unsigned opts, const char* suffix) {
    char* owned = nullptr;
    const char* name = last;
    struct stat st;
    if (((opts & OPT_n) ? lstat(last, &st) : stat(last, &st)) == 0 && S_ISDIR(st.st_mode)) {
        char* copy = must_strdup(target);
        owned = join_path(last, final_path_part(copy));
        std::free(copy);
        name = owned;
    }
    int failed = 0;
    if (!(opts & OPT_s) && stat(target, &st) && lstat(target, &st)) {
        report_errno("%s", target);
        failed = 1;
    } else if (opts & OPT_b) {
        char* backup = must_asprintf("%s%s", name, suffix);
        // Without its backup the old name is kept, so that nothing is lost.
        if (rename(name, backup) && errno != ENOENT) {
            report_errno("%s", name);
            failed = 1;
        } else {
            unlink(name);
        }
        std::free(backup);
    } else if (opts & OPT_f) {
        unlink(name);
    }
    if (!failed && ((opts & OPT_s) ? symlink(target, name) : link(target, name))) {
        report_errno("%s", name);
        failed = 1;
    }
    std::free(owned);
    return failed;
}
}  // namespace

int ln_main(int, char** argv) {
    const char* suffix = "~";
    unsigned opts = parse_options(argv, opt_spec, &suffix);
    argv += optind;
    int count = 0;
    while (argv[count]) ++count;
    if (!count) print_usage_and_fail();
    const char* last;
    static char* operand_copy;  // kept to the end, as the name points into it
    int targets = count - 1;
    if (count == 1) {
        operand_copy = must_strdup(argv[0]);
        last = final_path_part(operand_copy);
        targets = 1;
    } else {
        last = argv[count - 1];
    }
    int status = 0;
    for (int i = 0; i < targets; ++i) status |= make_one(argv[i], last, opts, suffix);
    return status;
}
