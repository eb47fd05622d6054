// files/cp.cpp: copy files and directory trees.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/messages.h"
#include "core/options.h"
#include "core/strings.h"
#include "files/fileops.h"

namespace {
// The first seven letters are the FILEOP_ flags in order, so the parsed mask
// is the flag word once the -d bit (which turns following off) is inverted.
constexpr char opt_spec[] = "pdRfilsLarPHv";
constexpr OptionSpec options = option_spec(opt_spec, "-2:l--s:s--l:Pd:rRd:Rd:apdR:HL");
constexpr auto OPT_d = option_bit(opt_spec, 'd');
constexpr auto OPT_L = option_bit(opt_spec, 'L');
static_assert(option_bit(opt_spec, 'p') == FILEOP_PRESERVE && OPT_d == FILEOP_FOLLOW &&
              option_bit(opt_spec, 'R') == FILEOP_RECURSE && option_bit(opt_spec, 'f') == FILEOP_FORCE &&
              option_bit(opt_spec, 'i') == FILEOP_ASK && option_bit(opt_spec, 'l') == FILEOP_HARDLINK &&
              option_bit(opt_spec, 's') == FILEOP_SYMLINK);
constexpr unsigned FILEOP_MASK = 127;

enum Kind { KIND_MISSING, KIND_DIR, KIND_OTHER, KIND_FAILED };

Kind classify(const char* path, bool follow) {
    struct stat st;
    if ((follow ? stat(path, &st) : lstat(path, &st)) == 0) return S_ISDIR(st.st_mode) ? KIND_DIR : KIND_OTHER;
    if (errno == ENOENT) return KIND_MISSING;
    report_errno("cannot stat '%s'", path);
    return KIND_FAILED;
}
}  // namespace

int cp_main(int, char** argv) {
    unsigned opts = parse_options(argv, options);
    unsigned flags = (opts & FILEOP_MASK) ^ OPT_d;
    if (opts & OPT_L) flags |= FILEOP_FOLLOW;
    argv += optind;
    int count = 0;
    while (argv[count]) ++count;
    char* dest = argv[count - 1];
    if (count == 2) {
        Kind src = classify(argv[0], flags & FILEOP_FOLLOW);
        if (src == KIND_FAILED) return 1;
        Kind dst = classify(dest, true);
        if (dst == KIND_FAILED) return 1;
        if ((src != KIND_DIR && dst != KIND_DIR) || ((flags & FILEOP_RECURSE) && src == KIND_DIR && dst == KIND_MISSING))
            return copy_entry(argv[0], dest, flags) ? 1 : 0;
    }
    int status = 0;
    for (int i = 0; i < count - 1; ++i) {
        char* target = join_path(dest, final_path_part(argv[i]));
        if (copy_entry(argv[i], target, flags)) status = 1;
        std::free(target);
    }
    return status;
}
