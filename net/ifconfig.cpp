// net/ifconfig.cpp: show an interface, or apply settings to it one word at
// a time, each word one ioctl, stopping at the first refusal.
#include <arpa/inet.h>
#include <net/if.h>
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
#include "core/strings.h"
#include "core/wrappers.h"
#include "net/interfaces.h"
#include "net/sockets.h"

namespace {
// What each form of a keyword does.
enum : uint8_t { FORM_BAD, FORM_SET, FORM_CLEAR, FORM_ARG };

// Properties of an argument keyword.
enum : uint8_t {
    ARG_REQUIRED = 0x01,
    ARG_ADDRESS = 0x02,     // a socket address, else an integer
    ARG_IP = 0x04,          // an IP address, else a hardware address
    ARG_KEEP_ADDR = 0x08,   // remembered as the interface address
    ARG_KEEP_MASK = 0x10,   // remembered as the netmask
    ARG_PLUS = 0x20,        // "+" stands for the broadcast of the two
    ARG_SET_FLAGS = 0x40,   // the row's flags are set after the operation
    ARG_ALIAS_SKIP = 0x80,  // ... except for alias names ending in "-"
};

constexpr uint8_t ARG_INT = ARG_REQUIRED;
constexpr uint8_t ARG_IP_REQ = ARG_REQUIRED | ARG_ADDRESS | ARG_IP;

struct IfconfigOp {
    char name[11];  // the text after "SIOC" in messages
    unsigned long request;
};

enum : uint8_t { OP_METRIC, OP_MTU, OP_TXQLEN, OP_DSTADDR, OP_NETMASK, OP_BRDADDR, OP_HWADDR, OP_ADDR, OP_DELADDR };
constexpr IfconfigOp ops[] = {
    {"SIFMETRIC", SIOCSIFMETRIC},   {"SIFMTU", SIOCSIFMTU},         {"SIFTXQLEN", SIOCSIFTXQLEN},
    {"SIFDSTADDR", SIOCSIFDSTADDR}, {"SIFNETMASK", SIOCSIFNETMASK}, {"SIFBRDADDR", SIOCSIFBRDADDR},
    {"SIFHWADDR", SIOCSIFHWADDR},   {"SIFADDR", SIOCSIFADDR},       {"DIFADDR", SIOCDIFADDR},
};

struct IfconfigKeyword {
    char word[12];
    uint8_t plain, minus;
    uint8_t arg;
    uint8_t op;
    uint16_t flags;
};

constexpr uint16_t IFF_DYNAMIC_BIT = 0x8000;
constexpr IfconfigKeyword keywords[] = {
    {"metric", FORM_ARG, FORM_BAD, ARG_INT, OP_METRIC, 0},
    {"mtu", FORM_ARG, FORM_BAD, ARG_INT, OP_MTU, 0},
    {"txqueuelen", FORM_ARG, FORM_BAD, ARG_INT, OP_TXQLEN, 0},
    {"dstaddr", FORM_ARG, FORM_BAD, ARG_IP_REQ, OP_DSTADDR, 0},
    {"netmask", FORM_ARG, FORM_BAD, ARG_IP_REQ | ARG_KEEP_MASK, OP_NETMASK, 0},
    {"broadcast", FORM_ARG, FORM_CLEAR, ARG_IP_REQ | ARG_PLUS | ARG_SET_FLAGS, OP_BRDADDR, IFF_BROADCAST},
    {"hw", FORM_ARG, FORM_BAD, ARG_REQUIRED | ARG_ADDRESS, OP_HWADDR, 0},
    {"pointopoint", FORM_ARG, FORM_CLEAR, ARG_IP_REQ | ARG_SET_FLAGS, OP_DSTADDR, IFF_POINTOPOINT},
    {"add", FORM_ARG, FORM_BAD, ARG_ADDRESS | ARG_IP | ARG_SET_FLAGS, OP_ADDR, 0},
    {"del", FORM_ARG, FORM_BAD, ARG_ADDRESS | ARG_IP | ARG_SET_FLAGS, OP_DELADDR, 0},
    {"arp", FORM_CLEAR, FORM_SET, 0, 0, IFF_NOARP},
    {"trailers", FORM_CLEAR, FORM_SET, 0, 0, IFF_NOTRAILERS},
    {"promisc", FORM_SET, FORM_CLEAR, 0, 0, IFF_PROMISC},
    {"multicast", FORM_SET, FORM_CLEAR, 0, 0, IFF_MULTICAST},
    {"allmulti", FORM_SET, FORM_CLEAR, 0, 0, IFF_ALLMULTI},
    {"dynamic", FORM_SET, FORM_CLEAR, 0, 0, IFF_DYNAMIC_BIT},
    {"up", FORM_SET, FORM_BAD, 0, 0, IFF_UP | IFF_RUNNING},
    {"down", FORM_CLEAR, FORM_BAD, 0, 0, IFF_UP},
};
// A word that is no keyword is the interface address itself.
constexpr IfconfigKeyword address_row = {"", FORM_ARG, FORM_ARG,
                                         ARG_ADDRESS | ARG_IP | ARG_KEEP_ADDR | ARG_SET_FLAGS | ARG_ALIAS_SKIP,
                                         OP_ADDR, IFF_UP | IFF_RUNNING};

constexpr char hw_classes[] = "ether\0";

int sock_fd;
struct ifreq req;
struct sockaddr_in kept_addr, kept_mask;
bool have_addr, have_mask;

void change_flags(uint16_t set, uint16_t clear) {
    must_ioctl(sock_fd, SIOCGIFFLAGS, &req, "SIOCGIFFLAGS");
    req.ifr_flags = (short)((req.ifr_flags & ~clear) | set);
    must_ioctl(sock_fd, SIOCSIFFLAGS, &req, "SIOCSIFFLAGS");
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Six bytes of one or two hex digits each, a colon between them optional;
// a byte of one digit must be followed by a colon or the end.
void parse_hw_address(const char* text, unsigned char* out) {
    const char* p = text;
    for (int i = 0; i < 6; ++i) {
        int hi = hex_value(*p);
        if (hi < 0) report_error_exit("invalid hw-addr %s", text);
        ++p;
        int lo = hex_value(*p);
        if (lo >= 0) {
            out[i] = (unsigned char)(hi * 16 + lo);
            ++p;
        } else {
            if (*p != ':' && *p) report_error_exit("invalid hw-addr %s", text);
            out[i] = (unsigned char)hi;
        }
        if (i < 5 && *p == ':') ++p;
    }
    if (*p) report_error_exit("invalid hw-addr %s", text);
}

void set_ipv6_address(const SockAddrBuf* rec, unsigned prefix, uint8_t op) {
    struct in6_ifreq {
        struct in6_addr addr;
        uint32_t prefixlen;
        int ifindex;
    } r6;
    int fd6 = must_socket(AF_INET6, SOCK_DGRAM, 0);
    must_ioctl(fd6, SIOCGIFINDEX, &req, "SIOGIFINDEX");
    std::memset(&r6, 0, sizeof r6);
    r6.addr = rec->addr.sin6.sin6_addr;
    r6.prefixlen = prefix;
    r6.ifindex = req.ifr_ifindex;
    must_ioctl_msg(fd6, ops[op].request, &r6, "SIOC%s", ops[op].name);
    close(fd6);
}

// Applies the argument form of a row to the word at *argp; moves *argp past
// what it consumed.
void apply_argument(const IfconfigKeyword* row, char**& argp, const char* ifname) {
    if (row->op == OP_NETMASK && have_mask) print_usage_and_fail();
    char* arg = *argp;
    if (row != &address_row) {
        arg = argp[1];
        if (!arg) {
            if (row->arg & ARG_REQUIRED) print_usage_and_fail();
            change_flags(row->flags, 0);
            return;
        }
        ++argp;
    }
    std::memset(&req.ifr_ifru, 0, sizeof req.ifr_ifru);

    if (!(row->arg & ARG_ADDRESS)) {
        // A word that is not a clean number must not become 0: an MTU of 0
        // takes a remote device off the network.
        *(int*)&req.ifr_ifru = (int)must_uint_base(arg, 0);
    } else if (!(row->arg & ARG_IP)) {
        char* addr = argp[1];
        if (find_prefix_in_string_block(hw_classes, arg) != 0 || !addr) print_usage_and_fail();
        ++argp;
        req.ifr_hwaddr.sa_family = 1;
        parse_hw_address(addr, (unsigned char*)req.ifr_hwaddr.sa_data);
    } else {
        char* word = must_strdup(arg);
        unsigned prefix = 0;
        // The prefix length matters to IPv6 only.
        if (char* slash = std::strchr(word, '/')) {
            *slash = '\0';
            prefix = must_uint_range(slash + 1, 0, 128);
        }
        struct sockaddr_in sin;
        std::memset(&sin, 0, sizeof sin);
        sin.sin_family = AF_INET;
        if (!std::strcmp(word, "default")) {
            // 0.0.0.0
        } else if (!std::strcmp(word, "+") && (row->arg & ARG_PLUS) && have_addr && have_mask) {
            sin.sin_addr.s_addr =
                (kept_addr.sin_addr.s_addr & kept_mask.sin_addr.s_addr) | ~kept_mask.sin_addr.s_addr;
        } else if (!std::strcmp(word, "inet")) {
            std::free(word);
            return;
        } else {
            SockAddrBuf* rec = lookup_address_or_die(word, 0);
            if (rec->addr.sa.sa_family == AF_INET6) {
                set_ipv6_address(rec, prefix, row->op);
                std::free(rec);
                std::free(word);
                return;
            }
            sin.sin_addr = rec->addr.sin.sin_addr;
            std::free(rec);
        }
        std::free(word);
        if (row->arg & ARG_KEEP_ADDR) kept_addr = sin, have_addr = true;
        if (row->arg & ARG_KEEP_MASK) kept_mask = sin, have_mask = true;
        std::memcpy(&req.ifr_addr, &sin, sizeof sin);
    }
    must_ioctl_msg(sock_fd, ops[row->op].request, &req, "SIOC%s", ops[row->op].name);

    if ((row->arg & ARG_ALIAS_SKIP) && std::strchr(ifname, ':') && ends_with_char(ifname, '-')) return;
    if (row->arg & ARG_SET_FLAGS) change_flags(row->flags, 0);
}

void apply_word(char**& argp, const char* ifname) {
    const char* word = *argp;
    bool minus = *word == '-';
    const char* key = word + minus;
    const IfconfigKeyword* row = &address_row;
    for (const IfconfigKeyword& k : keywords)
        if (!std::strcmp(k.word, key)) {
            row = &k;
            break;
        }
    uint8_t form = row == &address_row ? (uint8_t)FORM_ARG : minus ? row->minus : row->plain;
    if (form == FORM_BAD) report_error_exit("bad: '%s'", word);
    if (form == FORM_SET)
        change_flags(row->flags, 0);
    else if (form == FORM_CLEAR)
        change_flags(0, row->flags);
    else
        apply_argument(row, argp, ifname);
}
}  // namespace

int ifconfig_main(int, char** argv) {
    ++argv;
    if (*argv && !std::strcmp(*argv, "-a")) {
        show_all_interfaces = 1;
        ++argv;
    }
    if (!argv[0]) return show_interfaces(nullptr);
    if (!argv[1]) return show_interfaces(argv[0]);

    const char* ifname = argv[0];
    sock_fd = must_socket(AF_INET, SOCK_DGRAM, 0);
    for (char** argp = argv + 1; *argp; ++argp) {
        std::memset(&req, 0, sizeof req);
        copy_ifname(req.ifr_name, ifname);
        apply_word(argp, ifname);
    }
    return 0;
}
