// net/route.cpp: print the IPv4 or IPv6 routing table, or add or delete one
// route.
#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/applets.h"
#include "core/io.h"
#include "core/messages.h"
#include "core/numbers.h"
#include "core/options.h"
#include "core/wrappers.h"
#include "net/interfaces.h"
#include "net/route_table.h"
#include "net/sockets.h"

namespace {
constexpr char opt_spec[] = "A:ne";
constexpr OptionSpec options = option_spec(opt_spec);
constexpr auto OPT_A = option_bit(opt_spec, 'A');
constexpr auto OPT_n = option_bit(opt_spec, 'n');
constexpr auto OPT_e = option_bit(opt_spec, 'e');

// The array holds its text in place; "reinstate" with its terminator fills the 10 bytes exactly,
// so a longer word needs a larger array.
struct RouteWord {
    char word[10];
    uint8_t code;
};

// Codes with 0x10 take the next word as their argument; 0x20 to 0x23 set
// the route flag of their low two bits.
constexpr uint8_t CODE_ARG = 0x10;
// Values repeat between groups, ACT_ADD and KIND_NET both being 1, which works because each table
// is matched on its own. The unnumbered entries count on from the one before: OPT_METRIC to
// OPT_DEV run from 0x10 to 0x16 and so carry CODE_ARG.
enum : uint8_t {
    ACT_ADD = 1,
    ACT_DEL = 2,
    KIND_NET = 1,
    KIND_HOST = 2,
    OPT_METRIC = 0x10,
    OPT_NETMASK,
    OPT_GW,
    OPT_MSS,
    OPT_WINDOW,
    OPT_IRTT,
    OPT_DEV,
    OPT_REJECT = 0x20,
    OPT_MOD,
    OPT_DYN,
    OPT_REINSTATE,
};
constexpr RouteWord actions[] = {{"add", ACT_ADD}, {"del", ACT_DEL}, {"delete", ACT_DEL}};
// The # stands where the user typed a dash; route_main swaps it before option parsing.
constexpr RouteWord target_kinds[] = {{"#net", KIND_NET}, {"#host", KIND_HOST}};
constexpr RouteWord route_options[] = {
    {"metric", OPT_METRIC}, {"netmask", OPT_NETMASK}, {"gw", OPT_GW},         {"gateway", OPT_GW},
    {"mss", OPT_MSS},       {"window", OPT_WINDOW},   {"irtt", OPT_IRTT},     {"dev", OPT_DEV},
    {"device", OPT_DEV},    {"reject", OPT_REJECT},   {"mod", OPT_MOD},       {"dyn", OPT_DYN},
    {"reinstate", OPT_REINSTATE},
};
// Indexed by code & 3, so the order must follow OPT_REJECT to OPT_REINSTATE: OPT_DYN is 0x22,
// giving entry 2, RTF_DYNAMIC.
constexpr uint16_t flag_of_code[] = {RTF_REJECT, RTF_MODIFIED, RTF_DYNAMIC, RTF_REINSTATE};

// Matches *argp against a table; consumes the word (and for argument codes
// checks that one follows). 0 when nothing matches.
template <size_t N>
uint8_t match_word(char**& argp, const RouteWord (&table)[N]) {
    // The end of the arguments counts as no match. On a result of 0 the pointer has not moved, so
    // the caller can read the same word as a target or a device.
    if (!*argp) return 0;
    for (const RouteWord& w : table)
        if (!std::strcmp(w.word, *argp)) {
            ++argp;
            // Callers rely on this to use the argument of such a code without a null check of
            // their own.
            if ((w.code & CODE_ARG) && !*argp) print_usage_and_fail();
            return w.code;
        }
    return 0;
}

// The next option word after a route's target, with its argument in *arg
// (null for the flag words). A bare word names the device, and only as the
// last word; "dev NAME" names it too, and either only once. 0 when the
// words are used up.
uint8_t next_route_option(char**& argp, char*& dev, char*& arg) {
    while (*argp) {
        uint8_t code = match_word(argp, route_options);
        if (!code) {
            if (dev || argp[1]) print_usage_and_fail();
            dev = *argp++;
            continue;
        }
        arg = code & CODE_ARG ? *argp++ : nullptr;
        if (code != OPT_DEV) return code;
        if (dev) print_usage_and_fail();
        dev = arg;
    }
    return 0;
}

struct FlagLetter {
    char letter;
    uint32_t bit;
};
// Letters print in table order. D stands for two bits, 0x10 in IPv4 flags and 0x10000 in IPv6
// flags; the mask each caller applies lets one of them through.
constexpr FlagLetter flag_letters[] = {
    {'G', 0x2}, {'H', 0x4}, {'R', 0x8}, {'D', 0x10}, {'M', 0x20}, {'D', 0x10000}, {'A', 0x40000}, {'C', 0x1000000},
};

// Starts with U unconditionally because both callers skip routes that are not up. The longest
// result is U, eight letters and the terminator, 10 bytes, so the callers' 12 suffice. IPv4 flags
// 0x3 masked with 0x3E leave 0x2 and give "UG".
void flag_text(char* out, uint32_t flags) {
    *out++ = 'U';
    for (const FlagLetter& f : flag_letters)
        if (flags & f.bit) *out++ = f.letter;
    *out = '\0';
}

// raw must already be laid out as in memory, with no byte swap here. The kernel prints the IPv4
// table's addresses that way: on a little-endian host 0100A8C0 is 192.168.0.1.
void sockaddr_from_word(struct sockaddr* sa, uint32_t raw) {
    struct sockaddr_in* sin = (struct sockaddr_in*)sa;
    std::memset(sin, 0, sizeof *sin);
    sin->sin_family = AF_INET;
    sin->sin_addr.s_addr = raw;
}

void print_ipv6_routes() {
    FILE* f = std::fopen("/proc/net/ipv6_route", "r");
    if (!f) report_errno_exit("can't open '%s'", "/proc/net/ipv6_route");
    print_ipv6_route_table(f);
    std::fclose(f);
}

// argv words as the entries of the kernel's IPv4 route record.
void change_ipv4_route(int action, char** argp) {
    struct rtentry rt;
    std::memset(&rt, 0, sizeof rt);
    uint8_t kind = match_word(argp, target_kinds);
    char* target = *argp++;
    if (!target) print_usage_and_fail();
    struct sockaddr_in* dst = (struct sockaddr_in*)&rt.rt_dst;
    struct sockaddr_in* gw = (struct sockaddr_in*)&rt.rt_gateway;
    struct sockaddr_in* mask = (struct sockaddr_in*)&rt.rt_genmask;
    sockaddr_from_word(&rt.rt_genmask, 0);
    sockaddr_from_word(&rt.rt_gateway, 0);
    if (char* slash = std::strchr(target, '/')) {
        unsigned bits = must_uint_range(slash + 1, 0, 32);
        *slash = '\0';
        mask->sin_addr.s_addr = htonl(bits ? 0xFFFFFFFFu << (32 - bits) : 0);
    }
    int is_default = parse_ipv4_or_host(target, dst);
    if (is_default < 0) report_error_exit("resolving %s", target);
    bool host = kind == KIND_HOST || (kind != KIND_NET && !is_default);
    rt.rt_flags = host ? RTF_UP | RTF_HOST : RTF_UP;

    const char* mask_word = nullptr;
    bool have_gw = false;
    char *dev = nullptr, *arg;
    while (uint8_t code = next_route_option(argp, dev, arg)) {
        if (!arg) {
            rt.rt_flags |= flag_of_code[code & 3];
            continue;
        }
        switch (code) {
            case OPT_METRIC: rt.rt_metric = (short)(must_uint(arg) + 1); break;
            case OPT_NETMASK:
                if (mask->sin_addr.s_addr) print_usage_and_fail();
                if (parse_ipv4_or_host(arg, mask) < 0) report_error_exit("resolving %s", arg);
                mask_word = arg;
                break;
            case OPT_GW: {
                if (have_gw) print_usage_and_fail();
                have_gw = true;
                int r = parse_ipv4_or_host(arg, gw);
                if (r < 0) report_error_exit("resolving %s", arg);
                if (r > 0) report_error_exit("gateway %s is a NETWORK", arg);
                rt.rt_flags |= RTF_GATEWAY;
                break;
            }
            case OPT_MSS:
                rt.rt_flags |= RTF_MSS;
                rt.rt_mss = must_uint_range(arg, 64, 32768);
                break;
            case OPT_WINDOW:
                rt.rt_flags |= RTF_WINDOW;
                rt.rt_window = must_uint_range(arg, 128, 2147483647);
                break;
            case OPT_IRTT:
                rt.rt_flags |= RTF_IRTT;
                rt.rt_irtt = (unsigned short)(must_uint(arg) * (sysconf(_SC_CLK_TCK) / 100));
                break;
        }
    }
    if ((rt.rt_flags & RTF_REJECT) && !dev) dev = (char*)"lo";
    rt.rt_dev = dev;

    uint32_t m = ntohl(mask->sin_addr.s_addr);
    if (m) {
        if (rt.rt_flags & RTF_HOST) report_error_exit("netmask %.8x and host route conflict", m);
        if (~m & (~m + 1)) report_error_exit("bogus netmask %s", mask_word ? mask_word : inet_ntoa(mask->sin_addr));
        if (ntohl(dst->sin_addr.s_addr) & ~m) report_error_exit("netmask and route address conflict");
    }
    if (action == ACT_ADD && (rt.rt_flags & RTF_HOST)) mask->sin_addr.s_addr = 0xFFFFFFFF;

    int fd = must_socket(AF_INET, SOCK_DGRAM, 0);
    if (action == ACT_ADD)
        must_ioctl(fd, SIOCADDRT, &rt, "SIOCADDRT");
    else
        must_ioctl(fd, SIOCDELRT, &rt, "SIOCDELRT");
}

void change_ipv6_route(int action, char** argp) {
    struct in6_rtmsg rt;
    std::memset(&rt, 0, sizeof rt);
    char* target = *argp++;
    if (!target) print_usage_and_fail();
    unsigned prefix = 0;
    if (std::strcmp(target, "default")) {
        prefix = 128;
        if (char* slash = std::strchr(target, '/')) {
            prefix = must_uint_range(slash + 1, 0, 128);
            *slash = '\0';
        }
        struct sockaddr_in6 sin6;
        if (parse_ipv6_host(target, &sin6)) report_error_exit("resolving %s", target);
        rt.rtmsg_dst = sin6.sin6_addr;
    }
    rt.rtmsg_dst_len = (uint16_t)prefix;
    rt.rtmsg_flags = prefix == 128 ? RTF_UP | RTF_HOST : RTF_UP;
    rt.rtmsg_metric = 1;

    bool have_gw = false;
    char *dev = nullptr, *arg;
    while (uint8_t code = next_route_option(argp, dev, arg)) {
        if (code == OPT_MOD || code == OPT_DYN) {
            rt.rtmsg_flags |= flag_of_code[code & 3];
            continue;
        }
        if (code == OPT_METRIC) {
            rt.rtmsg_metric = must_uint(arg);
        } else if (code == OPT_GW) {
            if (have_gw) print_usage_and_fail();
            have_gw = true;
            struct sockaddr_in6 sin6;
            if (parse_ipv6_host(arg, &sin6)) report_error_exit("resolving %s", arg);
            rt.rtmsg_gateway = sin6.sin6_addr;
            rt.rtmsg_flags |= RTF_GATEWAY;
        } else {
            print_usage_and_fail();
        }
    }

    int fd = must_socket(AF_INET6, SOCK_DGRAM, 0);
    if (dev) {
        struct ifreq req;
        std::memset(&req, 0, sizeof req);
        copy_ifname(req.ifr_name, dev);
        must_ioctl(fd, SIOCGIFINDEX, &req, "SIOGIFINDEX");
        rt.rtmsg_ifindex = req.ifr_ifindex;
    }
    if (action == ACT_ADD)
        must_ioctl(fd, SIOCADDRT, &rt, "SIOCADDRT");
    else
        must_ioctl(fd, SIOCDELRT, &rt, "SIOCDELRT");
}
}  // namespace

void print_ipv4_routes(int display_flags, int extended) {
    FILE* f = std::fopen("/proc/net/route", "r");
    if (!f) report_errno_exit("can't open '%s'", "/proc/net/route");
    print_ipv4_route_table(f, display_flags, extended);
    std::fclose(f);
}

void print_ipv4_route_table(FILE* f, int display_flags, int extended) {
    std::printf("Kernel IP routing table\nDestination     Gateway         Genmask         Flags %s Iface\n",
                extended ? "  MSS Window  irtt" : "Metric Ref    Use");
    // Skips the heading line. Nothing is stored, so success returns 0 and EOF means there was no
    // line at all.
    if (std::fscanf(f, "%*[^\n]\n") == EOF) report_error_exit("fscanf");
    char iface[64];
    unsigned long dest, gateway, mask;
    unsigned flags;
    int refcnt, use, metric, mtu, window, irtt;
    for (;;) {
        // Addresses and flags are hexadecimal, the counters decimal. The width 63 keeps the name
        // within iface, and the final newline swallows trailing blanks so that the next pass meets
        // the end of the file.
        int n = std::fscanf(f, "%63s%lx%lx%X%d%d%d%lx%d%d%d\n", iface, &dest, &gateway, &flags, &refcnt, &use, &metric,
                            &mask, &mtu, &window, &irtt);
        // The end of the file is the normal way out; a line that does not parse before it is
        // fatal.
        if (n != 11) {
            if (std::feof(f)) break;
            report_error_exit("fscanf");
        }
        if (!(flags & RTF_UP)) continue;
        char flags_text[12];
        flag_text(flags_text, flags & 0x3E);
        // 0x200 lies outside the mask above, so a reject route shows by its first letter instead:
        // flags 0x203 print as "!G".
        if (flags & RTF_REJECT) flags_text[0] = '!';
        struct sockaddr_in sin;
        sockaddr_from_word((struct sockaddr*)&sin, (uint32_t)dest);
        char* dst_text = ipv4_to_display_name(&sin, display_flags | DISPLAY_DEFAULT_NAME, (in_addr_t)mask);
        sockaddr_from_word((struct sockaddr*)&sin, (uint32_t)gateway);
        char* gw_text = ipv4_to_display_name(&sin, display_flags | DISPLAY_HOST, (in_addr_t)mask);
        struct in_addr m;
        m.s_addr = (in_addr_t)mask;
        // inet_ntoa returns a static buffer that the next call overwrites, so this statement can
        // hold one such call; the other two texts are separate heap strings.
        std::printf("%-15.15s %-15.15s %-16s%-6s", dst_text, gw_text, inet_ntoa(m), flags_text);
        if (extended)
            std::printf("%5d %-5d %6d %s\n", mtu, window, irtt, iface);
        else
            std::printf("%-6d %-2d %7d %s\n", metric, refcnt, use, iface);
        std::free(dst_text);
        std::free(gw_text);
    }
}

void print_ipv6_route_table(FILE* f) {
    std::printf("Kernel IPv6 routing table\n%-44s%-40sFlags Metric Ref    Use Iface\n", "Destination", "Next Hop");
    // 32 hex digits and a terminator for each address.
    char dst_hex[33], hop_hex[33], iface[64];
    unsigned dst_len, src_len, metric, refcnt, use, flags;
    for (;;) {
        // The numbers here are hexadecimal, including the metric and counters. The source address
        // is read but not stored, which leaves nine results from ten fields.
        int n = std::fscanf(f, "%32s%x%*s%x%32s%x%x%x%x%63s\n", dst_hex, &dst_len, &src_len, hop_hex, &metric, &refcnt,
                            &use, &flags, iface);
        if (n != 9) {
            if (std::feof(f)) break;
            report_error_exit("fscanf");
        }
        char* texts[2];
        const char* hexes[2] = {dst_hex, hop_hex};
        for (int i = 0; i < 2; ++i) {
            // The copy below takes 32 digits without looking for a terminator.
            if (std::strlen(hexes[i]) != 32) report_error_exit("fscanf");
            char colons[40];
            char* p = colons;
            // The kernel writes the address without colons, which inet_pton needs: 20010db8...
            // becomes 2001:0db8:... Eight groups of four digits, each with a colon or the
            // terminator, fill the 40 bytes exactly.
            for (int g = 0; g < 8; ++g) {
                std::memcpy(p, hexes[i] + g * 4, 4);
                p += 4;
                *p++ = g < 7 ? ':' : '\0';
            }
            struct sockaddr_in6 sin6;
            std::memset(&sin6, 0, sizeof sin6);
            sin6.sin6_family = AF_INET6;
            inet_pton(AF_INET6, colons, &sin6.sin6_addr);
            texts[i] = ipv6_to_display_name(&sin6, 1);
        }
        // Both texts exist by now, so skipping the route must free them too.
        if (!(flags & RTF_UP)) {
            std::free(texts[0]);
            std::free(texts[1]);
            continue;
        }
        char flags_text[12], dst[128];
        // Keeps the bits for G, H, D, A and C; other IPv6 flags are not shown.
        flag_text(flags_text, flags & 0x01050006);
        std::snprintf(dst, sizeof dst, "%s/%d", texts[0], (int)dst_len);
        std::printf("%-43s %-39s %-5s %-6d %-2d %7d %-8s\n", dst, texts[1], flags_text, (int)metric, (int)refcnt,
                    (int)use, iface);
        std::free(texts[0]);
        std::free(texts[1]);
    }
}

int route_main(int, char** argv) {
    // The option parser must leave these two words alone.
    for (char** a = argv + 1; *a; ++a)
        if (!std::strcmp(*a, "-net") || !std::strcmp(*a, "-host")) **a = '#';
    const char* family = "inet";
    unsigned opts = parse_options(argv, options, &family);
    bool inet6 = false;
    if (opts & OPT_A) {
        if (!std::strcmp(family, "inet6"))
            inet6 = true;
        else if (std::strcmp(family, "inet"))
            print_usage_and_fail();
    }
    char** argp = argv + optind;
    if (!*argp) {
        if (inet6)
            print_ipv6_routes();
        else
            print_ipv4_routes(opts & OPT_n ? DISPLAY_NUMERIC : 0, (opts & OPT_e) != 0);
        exit_flushed(0);
    }
    uint8_t action = match_word(argp, actions);
    if (!action || !*argp) print_usage_and_fail();
    if (inet6)
        change_ipv6_route(action, argp);
    else
        change_ipv4_route(action, argp);
    return 0;
}
