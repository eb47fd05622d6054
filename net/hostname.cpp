// net/hostname.cpp: print or set the host name; dnsdomainname.
#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/config_reader.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/strings.h"
#include "core/wrappers.h"

namespace {
constexpr char opt_spec[] = "dfisF:v";
constexpr OptionSpec options = option_spec(opt_spec);
constexpr auto OPT_d = option_bit(opt_spec, 'd');
constexpr auto OPT_f = option_bit(opt_spec, 'f');
constexpr auto OPT_i = option_bit(opt_spec, 'i');
constexpr auto OPT_s = option_bit(opt_spec, 's');
constexpr auto OPT_F = option_bit(opt_spec, 'F');

void set_host_name(const char* name) {
    if (sethostname(name, std::strlen(name))) report_errno_exit("sethostname");
}

// Every line with a word sets the name, so the last such line wins.
void set_host_name_from_file(const char* path) {
    ConfigReader* reader = cfg_reader_open(path, must_fopen_read);
    char* word;
    while (cfg_reader_next(reader, &word, tok_counts(1, 1) | TOK_SKIP_RUNS | TOK_TRIM, "# \t")) set_host_name(word);
    cfg_reader_close(reader);
}

void print_resolved(const char* name, unsigned opts) {
    struct hostent* h = must_gethostbyname(name);
    const char* full = h->h_name;
    const char* dot = std::strchr(full, '.');
    size_t short_len = dot ? (size_t)(dot - full) : std::strlen(full);
    if (opts & OPT_f) {
        std::printf("%s\n", full);
    } else if (opts & OPT_s) {
        std::printf("%.*s\n", (int)short_len, full);
    } else if (opts & OPT_d) {
        // Prints what follows the first dot: host.example.org gives example.org. A name without a
        // dot prints nothing, not even an empty line.
        if (dot) std::printf("%s\n", dot + 1);
    } else {
        for (char** a = h->h_addr_list; *a; ++a) std::printf("%s ", inet_ntoa(*(struct in_addr*)*a));
        std::printf("\n");
    }
}
}  // namespace

int hostname_main(int, char** argv) {
    const char* file = nullptr;
    unsigned opts = parse_options(argv, options, &file);
    char* name = host_nodename();
    if (prog_name[0] == 'd') opts = OPT_d;

    if (opts & (OPT_d | OPT_f | OPT_i | OPT_s))
        print_resolved(name, opts);
    else if (opts & OPT_F)
        set_host_name_from_file(file);
    else if (argv[optind])
        set_host_name(argv[optind]);
    else
        std::printf("%s\n", name);
    std::free(name);
    return 0;
}
