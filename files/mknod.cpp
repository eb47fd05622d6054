// files/mknod.cpp: make device files and FIFOs.
#include <sys/stat.h>
#include <unistd.h>
#include <sys/sysmacros.h>

#include "core/applets.h"
#include "core/messages.h"
#include "core/numbers.h"
#include "core/options.h"
#include "files/fileops.h"

namespace {
constexpr char opt_spec[] = "m:";
constexpr auto OPT_m = option_bit(opt_spec, 'm');

struct NodeType {
    char letter;
    mode_t type;
    int operands;
};
constexpr NodeType node_types[] = {
    {'p', S_IFIFO, 2},
    {'c', S_IFCHR, 4},
    {'u', S_IFCHR, 4},
    {'b', S_IFBLK, 4},
};
}  // namespace

int mknod_main(int, char** argv) {
    const char* mode_text = nullptr;
    unsigned opts = parse_options(argv, opt_spec, &mode_text);
    mode_t mode = 0666;
    if (opts & OPT_m) {
        // A bad mode must not quietly become 0666: the node could end up
        // open to everyone when the caller asked for it to be closed.
        if (!parse_mode_text(mode_text, &mode)) report_error_exit("invalid mode '%s'", mode_text);
        umask(0);
    }
    argv += optind;
    int count = 0;
    while (argv[count]) ++count;
    const NodeType* type = nullptr;
    if (count >= 2)
        for (const NodeType& row : node_types)
            if (row.letter == argv[1][0]) type = &row;
    if (!type || count != type->operands) print_usage_and_fail();
    dev_t device = 0;
    if (type->operands == 4) {
        unsigned major_number = must_uint_range(argv[2], 0, 4095);
        unsigned minor_number = must_uint_range(argv[3], 0, 1048575);
        device = makedev(major_number, minor_number);
    }
    if (mknod(argv[0], mode | type->type, device)) report_errno_exit("%s", argv[0]);
    return 0;
}
