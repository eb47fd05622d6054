// text/getopt.cpp: normalise a script's command line for `eval set --`.
#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/messages.h"
#include "core/options.h"
#include "core/wrappers.h"

namespace {
constexpr char opt_spec[] = "+o:n:qQs:Tu";
constexpr OptionSpec options = option_spec(opt_spec);
constexpr auto OPT_o = option_bit(opt_spec, 'o');
constexpr auto OPT_q = option_bit(opt_spec, 'q');
constexpr auto OPT_Q = option_bit(opt_spec, 'Q');
constexpr auto OPT_s = option_bit(opt_spec, 's');
constexpr auto OPT_T = option_bit(opt_spec, 'T');
constexpr auto OPT_u = option_bit(opt_spec, 'u');

enum : unsigned { QUOTE_NONE, QUOTE_SH, QUOTE_TCSH };

// Shell names by position, each with its quoting style.
constexpr const char* shell_names[] = {"bash", "sh", "tcsh", "csh"};
constexpr unsigned shell_styles[] = {QUOTE_SH, QUOTE_SH, QUOTE_TCSH, QUOTE_TCSH};

unsigned quote_style = QUOTE_SH;
bool print_nothing, quiet;

// One argument in single quotes. A quote inside closes the string, adds an
// escaped quote and reopens; the C shells also need '!' and white space
// escaped outside the quotes, and a newline spelt out.
char* shell_quote(const char* text) {
    char* buf = (char*)must_malloc(std::strlen(text) * 4 + 3);
    char* p = buf;
    *p++ = '\'';
    for (; *text; ++text) {
        unsigned char c = *text;
        if (c == '\'') {
            std::memcpy(p, "'\\''", 4);
            p += 4;
        } else if (quote_style == QUOTE_TCSH && c == '\n') {
            *p++ = '\\';
            *p++ = 'n';
        } else if (quote_style == QUOTE_TCSH && (c == '!' || c == ' ' || (c >= '\t' && c <= '\r'))) {
            *p++ = '\'';
            *p++ = '\\';
            *p++ = c;
            *p++ = '\'';
        } else {
            *p++ = c;
        }
    }
    *p++ = '\'';
    *p = '\0';
    return buf;
}

void print_arg(const char* text) {
    if (quote_style == QUOTE_NONE) {
        std::printf(" %s", text);
        return;
    }
    char* quoted = shell_quote(text);
    std::printf(" %s", quoted);
    std::free(quoted);
}

// Runs the C library's scanner over argv (argv[0] naming the program in its
// messages) and prints the normalised line; 1 when it reported an error.
int run_getopt(int argc, char** argv, const char* optstring) {
    int status = 0, c;
    optind = 0;
    while ((c = scan_option(argc, argv, optstring, argv[0], quiet)) != -1) {
        if (c == '?' || c == ':') {
            status = 1;
            continue;
        }
        if (print_nothing) continue;
        if (c == 1) {
            print_arg(optarg);
            continue;
        }
        std::printf(" -%c", c);
        const char* at = std::strchr(optstring, c);
        if (at && at[1] == ':') print_arg(optarg ? optarg : "");
    }
    if (!print_nothing) {
        std::fputs(" --", stdout);
        for (int i = optind; i < argc; ++i) print_arg(argv[i]);
        std::putchar('\n');
    }
    return status;
}
}  // namespace

int getopt_main(int argc, char** argv) {
    bool compatible = std::getenv("GETOPT_COMPATIBLE");
    if (argc == 1) {
        if (!compatible) report_error_exit("missing optstring argument");
        std::puts(" --");
        return 0;
    }

    if (compatible || argv[1][0] != '-') {
        const char* optstring = argv[1];
        while (*optstring == '-' || *optstring == '+') ++optstring;
        quote_style = QUOTE_NONE;
        argv[1] = argv[0];
        return run_getopt(argc - 1, argv + 1, optstring);
    }

    char *optstring = nullptr, *name = nullptr, *shell = nullptr;
    unsigned opts = parse_options(argv, options, &optstring, &name, &shell);
    if (opts & OPT_s) {
        unsigned i = 0;
        while (i < sizeof shell_names / sizeof *shell_names && std::strcmp(shell, shell_names[i])) ++i;
        if (i < sizeof shell_names / sizeof *shell_names)
            quote_style = shell_styles[i];
        else
            report_error("unknown shell '%s', assuming bash", shell);
    }
    if (opts & OPT_T) return 4;
    if (opts & OPT_u) quote_style = QUOTE_NONE;
    quiet = opts & OPT_q;
    print_nothing = opts & OPT_Q;

    int next = optind;
    if (!(opts & OPT_o)) {
        if (next >= argc) report_error_exit("missing optstring argument");
        optstring = argv[next++];
    }
    // The slot before the first argument to scan names the program.
    argv[next - 1] = name ? name : argv[0];
    return run_getopt(argc - next + 1, argv + next - 1, optstring);
}
