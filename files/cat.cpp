// files/cat.cpp: copy files to standard output.
#include <sys/stat.h>
#include <unistd.h>

#include "core/io.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/wrappers.h"
#include "files/fileops.h"

namespace {
constexpr char opt_spec[] = "u";  // -u: output is unbuffered anyway

// An input that is the regular file standard output writes to, read from
// before its end, would be copied onto itself without end (cat f >> f fills
// the file system). Read from its end there is nothing to copy, so that
// case goes on as usual.
bool is_output_file(int fd, const struct stat& out_st) {
    struct stat in_st;
    if (!S_ISREG(out_st.st_mode) || fstat(fd, &in_st)) return false;
    if (in_st.st_dev != out_st.st_dev || in_st.st_ino != out_st.st_ino) return false;
    return lseek(fd, 0, SEEK_CUR) < in_st.st_size;
}
}  // namespace

int cat_main(int, char** argv) {
    parse_options(argv, opt_spec);
    argv += optind;
    static char dash[] = "-";
    static char* only_stdin[] = {dash, nullptr};
    if (!*argv) argv = only_stdin;
    struct stat out_st;
    if (fstat(1, &out_st)) out_st.st_mode = 0;
    int status = 0;
    for (; *argv; ++argv) {
        int fd = open_input(*argv);
        if (fd < 0) {
            status = 1;
            continue;
        }
        if (is_output_file(fd, out_st)) {
            report_error("%s: input file is output file", *argv);
            status = 1;
        } else if (copy_file_data(fd, 1) < 0) {
            status = 1;
        }
        if (fd) close(fd);
    }
    return status;
}
