// files/chmod.cpp: change the permission bits of files, optionally of trees.
#include <sys/stat.h>
#include <unistd.h>

#include "core/messages.h"
#include "core/options.h"
#include "files/fileops.h"

namespace {
constexpr char opt_spec[] = "R";
constexpr OptionSpec options = option_spec(opt_spec, "-2");
constexpr auto OPT_R = option_bit(opt_spec, 'R');

// With -R the walk itself reports a directory whose callback failed, so the
// callback leaves that one report to it.
bool walk_reports_dirs;

int change_mode(const char* path, struct stat* st, void* user_data, int depth) {
    const char* text = (const char*)user_data;
    const bool walk_reports = walk_reports_dirs && S_ISDIR(st->st_mode);
    struct stat own;
    if (depth == 0) {
        // The operand itself is followed when it is a symbolic link.
        if (stat(path, &own)) {
            if (!walk_reports) report_errno("%s", path);
            return 0;
        }
        st = &own;
    } else if (S_ISLNK(st->st_mode)) {
        return 1;  // links met below the operand point anywhere: left alone
    }
    mode_t mode = st->st_mode;
    if (!parse_mode_text(text, &mode)) report_error_exit("invalid mode: %s", text);
    if (chmod(path, mode)) {
        if (!walk_reports) report_errno("%s", path);
        return 0;
    }
    return 1;
}

// A mode such as -w must not be read as options: its '-' is hidden while
// the options are parsed.
char* hide_mode_dash(char** argv) {
    for (char** arg = argv + 1; *arg; ++arg) {
        char* a = *arg;
        if (a[0] != '-') return nullptr;
        if (!a[1] || a[1] == '-' || a[1] == 'R') continue;
        a[0] = 'a';
        return a;
    }
    return nullptr;
}
}  // namespace

int chmod_main(int, char** argv) {
    char* hidden = hide_mode_dash(argv);
    unsigned opts = parse_options(argv, options);
    if (hidden) hidden[0] = '-';
    argv += optind;
    char* text = *argv++;
    walk_reports_dirs = opts & OPT_R;
    unsigned walk = (opts & OPT_R) ? (unsigned)WALK_DESCEND : 0u;
    int status = 0;
    for (; *argv; ++argv)
        if (!visit_tree(*argv, walk, change_mode, change_mode, text, 0)) status = 1;
    return status;
}
