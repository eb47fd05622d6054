// files/cat.cpp: copy files to standard output.
#include <unistd.h>

#include "core/io.h"
#include "core/options.h"
#include "core/wrappers.h"
#include "files/fileops.h"

namespace {
constexpr char opt_spec[] = "u";  // -u: output is unbuffered anyway
}  // namespace

// A file that cannot be opened or copied sets the status to 1, and the loop still goes on to the
// next operand.
int cat_main(int, char** argv) {
    parse_options(argv, opt_spec);
    argv += optind;
    static char dash[] = "-";
    static char* only_stdin[] = {dash, nullptr};
    if (!*argv) argv = only_stdin;
    int status = 0;
    for (; *argv; ++argv) {
        int fd = open_input(*argv);
        if (fd < 0) {
            status = 1;
            continue;
        }
        if (copy_file_data(fd, 1) < 0) status = 1;
        // Descriptor 0 stays open, so a later operand may still read standard input.
        if (fd) close(fd);
    }
    return status;
}
