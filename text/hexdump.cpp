// text/hexdump.cpp: display file contents under control of format strings.
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/applets.h"
#include "core/messages.h"
#include "core/numbers.h"
#include "core/options.h"
#include "text/dump.h"

namespace {
// Turns the command line into one dump job and runs it. Options are handled in order: display
// letters add canned format strings from a table, -e and -f add the user's own, and the rest set
// limits or modes. Formats must be in the job before the print items are built, and those before
// input is displayed. Output is flushed last, so that a write error can still change the exit
// status.
constexpr char opt_spec[] = "bcdoxCe:f:n:s:v";

constexpr SizeSuffix skip_suffixes[] = {{"b", 512}, {"k", 1024}, {"m", 1048576}, {"", 0}};

// Every display option brings the line with the final address and the
// lines of its own layout.
constexpr char END_ADDRESS_7[] = "\"%07.7_Ax\n\"";
struct BuiltinFormat {
    char letter;
    const char* formats[3];
};
// The '\0' row is the default layout; getopt never returns that letter. Counts read as
// repeats/bytes: 8/2 takes eight two-byte units, so a line covers 16 bytes, as 16/1 does.
constexpr BuiltinFormat builtin_formats[] = {
    {'b', {END_ADDRESS_7, "\"%07.7_ax \" 16/1 \"%03o \" \"\\n\"", nullptr}},
    {'c', {END_ADDRESS_7, "\"%07.7_ax \" 16/1 \"%3_c \" \"\\n\"", nullptr}},
    {'d', {END_ADDRESS_7, "\"%07.7_ax \" 8/2 \"  %05u \" \"\\n\"", nullptr}},
    {'o', {END_ADDRESS_7, "\"%07.7_ax \" 8/2 \" %06o \" \"\\n\"", nullptr}},
    {'x', {END_ADDRESS_7, "\"%07.7_ax \" 8/2 \"   %04x \" \"\\n\"", nullptr}},
    {'C',
     {"\"%08.8_Ax\n\"", "\"%08.8_ax  \" 8/1 \"%02x \" \"  \" 8/1 \"%02x \" ",
      "\"  |\" 16/1 \"%_p\" \"|\\n\""}},
    {'\0', {END_ADDRESS_7, "\"%07.7_ax \" 8/2 \"%04x \" \"\\n\"", nullptr}},
};

void add_builtin(DumpJob* job, char letter) {
    for (const BuiltinFormat& b : builtin_formats) {
        if (b.letter != letter) continue;
        for (const char* f : b.formats)
            if (f) add_format_text(job, f);
        return;
    }
}

DumpJob job;
}  // namespace

int hexdump_main(int argc, char** argv) {
    dump_job_init(&job);
    int c;
    while ((c = scan_option(argc, argv, opt_spec, argv[0], false)) != -1) {
        switch (c) {
        case 'b':
        case 'c':
        case 'd':
        case 'o':
        case 'x':
        case 'C':
            add_builtin(&job, (char)c);
            break;
        case 'e':
            add_format_text(&job, optarg);
            break;
        case 'f':
            add_format_file(&job, optarg);
            break;
        case 'n':
            job.length = must_nonneg_int(optarg);
            break;
        case 's':
            job.skip = (int)must_uint_range_sfx10(optarg, 0, 2147483647, skip_suffixes);
            break;
        case 'v':
            job.dup_mode = DUPS_SHOW_ALL;
            break;
        default:
            print_usage_and_fail();
        }
    }
    if (!job.groups) add_builtin(&job, '\0');
    job.operands = argv + optind;
    build_print_items(&job);
    display_input(&job);
    // A dump that could not be written out is a failure, not a success.
    bool written = flush_dump_output(&job);
    if (written) {
        errno = 0;
        if (std::fflush(stdout) || std::ferror(stdout)) {
            written = false;
            if (!errno) errno = EIO;
        }
    }
    if (!written) {
        std::clearerr(stdout);  // reported here, not once more at the exit
        report_errno_str("standard output");
        return 1;
    }
    return job.dump_exit_code;
}
