// files/ln.cpp: make hard or symbolic links.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// True when removing name would drop the last link of the very object the
// new link is to lead to (ln -f a a, ln -sf a ./a): the data would be lost.
bool would_lose_target(const char* target, const char* name, bool symbolic) {
    struct stat name_st, target_st;
    if (lstat(name, &name_st) || S_ISDIR(name_st.st_mode) || name_st.st_nlink != 1) return false;
    int r;
    if (symbolic && target[0] != '/') {
        // A relative symbolic link is read from the directory it is in.
        char* copy = must_strdup(name);
        char* slash = std::strrchr(copy, '/');
        char* from = slash ? (slash[1] = '\0', join_path(copy, target)) : must_strdup(target);
        r = stat(from, &target_st);
        std::free(from);
        std::free(copy);
    } else {
        r = stat(target, &target_st);
        if (r && !symbolic) r = lstat(target, &target_st);
    }
    return r == 0 && target_st.st_dev == name_st.st_dev && target_st.st_ino == name_st.st_ino;
}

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
        if (would_lose_target(target, name, opts & OPT_s)) {
            report_error("'%s' and '%s' are the same file", target, name);
            failed = 1;
        } else {
            unlink(name);
        }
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
