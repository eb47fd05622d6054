// files/tar.cpp: list and extract ustar archives.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/messages.h"
#include "core/options.h"
#include "core/strings.h"
#include "core/wrappers.h"
#include "files/archive.h"

namespace {
// Sets up an ArchiveRun from the options, with callbacks for listing, data and filtering, then has
// read_next_member work through the archive until it returns zero. The operands become patterns
// that limit which members are accepted.
constexpr char opt_spec[] = "txC:f:Opvk";
constexpr OptionSpec options = option_spec(opt_spec, "--:tt:vv:?:t:x:t--x:x--t");
constexpr auto OPT_x = option_bit(opt_spec, 'x');
constexpr auto OPT_C = option_bit(opt_spec, 'C');
constexpr auto OPT_O = option_bit(opt_spec, 'O');
constexpr auto OPT_k = option_bit(opt_spec, 'k');

constexpr ListFn list_actions[] = {nullptr, list_name, list_long};
}  // namespace

int tar_main(int, char** argv) {
    ArchiveRun run;
    init_archive_run(&run, -1);
    const char* dir = nullptr;
    const char* file = "-";
    int verbosity = 0;
    // -t and -v both count towards one verbosity.
    unsigned opts = parse_options(argv, options, &dir, &file, &verbosity, &verbosity);
    // The count is capped at the last entry: -t gives 1 and names, -tv gives 2 and long lines,
    // -tvv gives 3 and still long lines.
    run.on_member_listed = list_actions[verbosity < 2 ? verbosity : 2];
    if (opts & OPT_O)
        run.on_member_data = copy_member_to_stdout;
    else if (opts & OPT_x)
        run.on_member_data = extract_member;
    if (opts & OPT_k) run.extract_flags &= ~EXTRACT_REPLACE_OLD;

    for (argv += optind; *argv; ++argv) {
        char* pattern = *argv;
        size_t len = std::strlen(pattern);
        // "dir/" is matched as "dir"; the length test keeps a lone "/" from becoming empty.
        if (len > 1 && pattern[len - 1] == '/') pattern[len - 1] = '\0';
        strlist_append(&run.include_patterns, pattern);
    }
    if (run.include_patterns) run.accept_member = accept_by_patterns;

    if (!std::strcmp(file, "-")) {
        // Standard input may be a pipe, which cannot seek.
        run.archive_fd = 0;
        run.skip_bytes = skip_by_reading;
    } else {
        run.archive_fd = must_open(file, O_RDONLY);
    }
    // Comes after the open, so a relative archive name is resolved from the starting directory.
    if (opts & OPT_C) must_chdir(dir);

    while (read_next_member(&run)) {
    }

    check_patterns_found(&run);
    return run.status;
}
