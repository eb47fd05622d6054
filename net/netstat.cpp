// net/netstat.cpp: list the TCP, UDP, raw and UNIX sockets of the system
// from the kernel's /proc/net tables, or print the routing table.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/io.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/strings.h"
#include "core/wrappers.h"
#include "files/fileops.h"
#include "net/interfaces.h"
#include "net/sockets.h"

namespace {
constexpr char opt_spec[] = "laentuwxrWp";
constexpr auto OPT_l = option_bit(opt_spec, 'l');
constexpr auto OPT_a = option_bit(opt_spec, 'a');
constexpr auto OPT_e = option_bit(opt_spec, 'e');
constexpr auto OPT_n = option_bit(opt_spec, 'n');
constexpr auto OPT_t = option_bit(opt_spec, 't');
constexpr auto OPT_u = option_bit(opt_spec, 'u');
constexpr auto OPT_w = option_bit(opt_spec, 'w');
constexpr auto OPT_x = option_bit(opt_spec, 'x');
constexpr auto OPT_r = option_bit(opt_spec, 'r');
constexpr auto OPT_W = option_bit(opt_spec, 'W');
constexpr auto OPT_p = option_bit(opt_spec, 'p');

enum : unsigned {
    NS_SHOW_CONNECTED = 0x1,
    NS_SHOW_LISTENING = 0x2,
    NS_NUMERIC = 0x4,
    NS_TCP = 0x10,
    NS_UDP = 0x20,
    NS_RAW = 0x40,
    NS_UNIX = 0x80,
    NS_PROTOCOLS = NS_TCP | NS_UDP | NS_RAW | NS_UNIX,
};

unsigned selection = NS_SHOW_CONNECTED | NS_PROTOCOLS;
bool with_programs;
const char* row_format = "%s   %6ld %6ld %-23s %-23s %-12s";

struct InetSockLine {
    unsigned local_port, remote_port, state;
    int uid;
    union {
        struct sockaddr sa;
        struct sockaddr_in sin;
        struct sockaddr_in6 sin6;
    } local, remote;
    unsigned long rx_queue, tx_queue;
    long inode;
};

constexpr const char* tcp_states[] = {
    "",          "ESTABLISHED", "SYN_SENT", "SYN_RECV",   "FIN_WAIT1", "FIN_WAIT2",
    "TIME_WAIT", "CLOSE",       "CLOSE_WAIT", "LAST_ACK", "LISTEN",    "CLOSING",
};

// Socket inode to "PID/program", filled by the walk over /proc.
constexpr unsigned PROGRAM_BUCKETS = 211;
struct InodeProgram {
    InodeProgram* next;
    long inode;
    char name[20];
};
InodeProgram* inode_program_table[PROGRAM_BUCKETS];
bool any_program;

void add_program(long inode, const char* name) {
    InodeProgram** slot = &inode_program_table[(unsigned long)inode % PROGRAM_BUCKETS];
    for (; *slot; slot = &(*slot)->next)
        if ((*slot)->inode == inode) return;
    InodeProgram* e = (InodeProgram*)must_zalloc(sizeof *e);
    e->inode = inode;
    copy_bounded(e->name, name, sizeof e->name);
    *slot = e;
    any_program = true;
}

const char* program_of(long inode) {
    for (InodeProgram* e = inode_program_table[(unsigned long)inode % PROGRAM_BUCKETS]; e; e = e->next)
        if (e->inode == inode) return e->name;
    return "-";
}

bool all_digits(const char* s) {
    if (!*s) return false;
    for (; *s; ++s)
        if (!isdigit((unsigned char)*s)) return false;
    return true;
}

// A socket descriptor's link reads "socket:[N]", or "[0000]:N" on old kernels.
int note_descriptor(const char* path, struct stat*, void* user_data, int) {
    char link[64];
    ssize_t n = readlink(path, link, sizeof link - 1);
    if (n <= 0) return 1;
    link[n] = '\0';
    const char* digits = nullptr;
    size_t len = 0;
    if (!std::strncmp(link, "socket:[", 8)) {
        digits = link + 8;
        len = std::strlen(digits);
        if (!len || digits[len - 1] != ']') return 1;
        link[n - 1] = '\0';
        --len;
    } else if (!std::strncmp(link, "[0000]:", 7)) {
        digits = link + 7;
        len = std::strlen(digits);
    }
    if (!digits || !len || !all_digits(digits)) return 1;
    add_program(std::strtol(digits, nullptr, 10), (const char*)user_data);
    return 1;
}

int enter_fd_dir(const char*, struct stat*, void*, int depth) { return depth == 0 ? 1 : 2; }

int visit_proc_entry(const char* path, struct stat*, void*, int depth) {
    if (depth == 0) return 1;
    const char* pid = path_tail(path);
    if (!all_digits(pid)) return 2;
    char* cmdline_path = join_path(path, "cmdline");
    char cmdline[512];
    ssize_t n = read_small_file(cmdline_path, cmdline, sizeof cmdline - 1);
    std::free(cmdline_path);
    if (n < 0) return 0;
    cmdline[n] = '\0';
    char name[32];
    std::snprintf(name, sizeof name, "%s/%s", pid, path_tail(cmdline));
    name[19] = '\0';
    char* fd_path = join_path(path, "fd");
    int ok = visit_tree(fd_path, WALK_DESCEND | WALK_SILENT, note_descriptor, enter_fd_dir, name, 0);
    std::free(fd_path);
    return ok ? 2 : 0;
}

void scan_programs() {
    if (visit_tree("/proc", WALK_DESCEND | WALK_SILENT, nullptr, visit_proc_entry, nullptr, 0)) return;
    if (!any_program)
        report_error("can't scan /proc - are you root?");
    else
        report_error("showing only processes with your user ID");
}

const char* suffix_text() {
    unsigned both = NS_SHOW_CONNECTED | NS_SHOW_LISTENING;
    if ((selection & both) == both) return "(servers and established)";
    if (selection & NS_SHOW_LISTENING) return "(only servers)";
    return "(w/o servers)";
}

int parse_inet_line(const char* line, InetSockLine* s) {
    char local[65], remote[65];
    int n = std::sscanf(line, "%*d: %64[0-9A-Fa-f]:%X %64[0-9A-Fa-f]:%X %X %lX:%lX %*X:%*X %*X %d %*d %ld ", local,
                        &s->local_port, remote, &s->remote_port, &s->state, &s->tx_queue, &s->rx_queue, &s->uid,
                        &s->inode);
    if (n < 9) return -1;
    const char* texts[2] = {local, remote};
    struct sockaddr* out[2] = {&s->local.sa, &s->remote.sa};
    for (int i = 0; i < 2; ++i) {
        if (std::strlen(texts[i]) <= 8) {
            struct sockaddr_in* sin = (struct sockaddr_in*)out[i];
            std::memset(sin, 0, sizeof *sin);
            sin->sin_family = AF_INET;
            unsigned v;
            std::sscanf(texts[i], "%X", &v);
            std::memcpy(&sin->sin_addr, &v, 4);
        } else {
            struct sockaddr_in6* sin6 = (struct sockaddr_in6*)out[i];
            std::memset(sin6, 0, sizeof *sin6);
            sin6->sin6_family = AF_INET6;
            unsigned w[4] = {};
            std::sscanf(texts[i], "%08X%08X%08X%08X", &w[0], &w[1], &w[2], &w[3]);
            std::memcpy(&sin6->sin6_addr, w, 16);
        }
    }
    return 0;
}

bool address_is_zero(const struct sockaddr* sa) {
    if (sa->sa_family == AF_INET) return ((const struct sockaddr_in*)sa)->sin_addr.s_addr == 0;
    return IN6_IS_ADDR_UNSPECIFIED(&((const struct sockaddr_in6*)sa)->sin6_addr);
}

char* address_text(const struct sockaddr* sa, unsigned port, const char* proto) {
    char* host = selection & NS_NUMERIC ? nullptr : addr_to_host_name(sa);
    // A resolver that cannot be reached at all gives no name and no number.
    if (!host) host = addr_to_numeric_text(sa);
    char port_text[32];
    const char* p = port_text;
    if (port == 0) {
        p = "*";
    } else {
        std::snprintf(port_text, sizeof port_text, "%u", port);
        if (!(selection & NS_NUMERIC)) {
            struct servent* se = getservbyport(htons((uint16_t)port), proto);
            if (se) p = se->s_name;
        }
    }
    char* text = must_asprintf("%s:%s", host ? host : "", p);
    std::free(host);
    return text;
}

enum : int { PROTO_TCP, PROTO_UDP, PROTO_RAW };

void print_inet_row(const InetSockLine* s, int proto) {
    static const char* const names[] = {"tcp", "udp", "raw"};
    bool connected = proto == PROTO_TCP ? s->remote_port != 0 : !address_is_zero(&s->remote.sa);
    if (!(selection & (connected ? NS_SHOW_CONNECTED : NS_SHOW_LISTENING))) return;
    char raw_state[16];
    const char* state;
    if (proto == PROTO_TCP) {
        state = s->state < std::size(tcp_states) ? tcp_states[s->state] : "UNKNOWN";
    } else if (proto == PROTO_UDP) {
        state = s->state == 1 ? "ESTABLISHED" : s->state == 7 ? "" : "UNKNOWN";
    } else {
        std::snprintf(raw_state, sizeof raw_state, "%u", s->state);
        state = raw_state;
    }
    char* local = address_text(&s->local.sa, s->local_port, names[proto]);
    char* remote = address_text(&s->remote.sa, s->remote_port, names[proto]);
    std::printf(row_format, names[proto], (long)s->rx_queue, (long)s->tx_queue, local, remote, state);
    if (with_programs) std::printf("%.20s", program_of(s->inode));
    std::putchar('\n');
    std::free(local);
    std::free(remote);
}

constexpr unsigned UNIX_ACCEPTING = 0x10000, UNIX_WAIT_PASSIVE = 0x20000, UNIX_NOSPACE = 0x40000;

// The path as the operator can read it on one line.
void print_printable(const char* p) {
    for (; *p && *p != '\n'; ++p) {
        unsigned char c = (unsigned char)*p;
        if (c & 0x80) {
            std::fputs("M-", stdout);
            c &= 0x7F;
        }
        if (c < 0x20) {
            std::putchar('^');
            std::putchar(c + 64);
        } else if (c == 0x7F) {
            std::fputs("^?", stdout);
        } else {
            std::putchar(c);
        }
    }
}

// The kernel writes a socket's path as it is, newlines included: a line
// that is no socket right after one is the rest of that socket's path.
enum : int { UNIX_PREV_NONE, UNIX_PREV_PRINTED, UNIX_PREV_SKIPPED };
int unix_prev = UNIX_PREV_NONE;

void end_unix_row() {
    if (unix_prev == UNIX_PREV_PRINTED) std::putchar('\n');
    unix_prev = UNIX_PREV_NONE;
}

int unix_row(const char* line) {
    unsigned long refcnt, proto, flags;
    unsigned type, state;
    unsigned long inode;
    int path_at = 0;
    int n = *line == '\n' ? 0
                          : std::sscanf(line, "%*p: %lX %lX %lX %X %X %lu %n", &refcnt, &proto, &flags, &type,
                                        &state, &inode, &path_at);
    if (n < 6) {
        if (unix_prev == UNIX_PREV_PRINTED) {
            std::fputs("^J", stdout);
            print_printable(line);
        }
        if (unix_prev != UNIX_PREV_NONE || *line == '\n' || !*line) return 0;
        return -1;
    }
    end_unix_row();
    bool listening = state == 1 && (flags & UNIX_ACCEPTING);
    unix_prev = UNIX_PREV_SKIPPED;
    if (!(selection & (listening ? NS_SHOW_LISTENING : NS_SHOW_CONNECTED))) return 0;
    static const char* const types[] = {"STREAM", "DGRAM", "RAW", "RDM", "SEQPACKET"};
    static const char* const states[] = {"FREE", "", "CONNECTING", "CONNECTED", "DISCONNECTING"};
    const char* type_text = type >= 1 && type <= 5 ? types[type - 1] : "UNKNOWN";
    const char* state_text = state <= 4 ? states[state] : "UNKNOWN";
    if (listening) state_text = "LISTENING";
    char flags_text[16];
    std::snprintf(flags_text, sizeof flags_text, "[ %s%s%s]", flags & UNIX_ACCEPTING ? "ACC " : "",
                  flags & UNIX_WAIT_PASSIVE ? "W " : "", flags & UNIX_NOSPACE ? "N " : "");
    std::printf("%-5s %-6ld %-11s %-10s %-13s %6lu ", proto ? "??" : "unix", (long)refcnt, flags_text, type_text,
                state_text, inode);
    if (with_programs) std::printf("%-20s", program_of((long)inode));
    print_printable(line + path_at);
    unix_prev = UNIX_PREV_PRINTED;
    return 0;
}

using RowFn = int (*)(const char* line, int proto);

int inet_row(const char* line, int proto) {
    InetSockLine s;
    if (parse_inet_line(line, &s)) return -1;
    print_inet_row(&s, proto);
    return 0;
}

int unix_row_fn(const char* line, int) { return unix_row(line); }

void read_table(const char* path, RowFn fn, int proto) {
    FILE* f = std::fopen(path, "r");
    if (!f) {
        report_errno("%s", path);
        return;
    }
    // The kernel walks its socket hash again for every read of the table:
    // few large reads instead of many page-sized ones.
    static char* table_buf;
    constexpr size_t TABLE_BUF = 1 << 18;
    if (!table_buf) table_buf = (char*)must_malloc(TABLE_BUF);
    std::setvbuf(f, table_buf, _IOFBF, TABLE_BUF);
    char* line = nullptr;
    size_t cap = 0;
    for (int line_no = 1; getline(&line, &cap, f) >= 0; ++line_no) {
        if (line_no == 1) continue;
        if (fn(line, proto)) report_error("%s: bogus data on line %d", path, line_no);
    }
    std::free(line);
    std::fclose(f);
}
}  // namespace

int netstat_main(int, char** argv) {
    opt_rules = nullptr;
    unsigned opts = parse_options(argv, opt_spec);
    if (opts & OPT_l) selection = (selection & ~NS_SHOW_CONNECTED) | NS_SHOW_LISTENING;
    if (opts & OPT_a) selection |= NS_SHOW_CONNECTED | NS_SHOW_LISTENING;
    if (opts & OPT_n) selection |= NS_NUMERIC;
    static const struct {
        uint32_t opt;
        unsigned bit;
    } protocol_opts[] = {{OPT_t, NS_TCP}, {OPT_u, NS_UDP}, {OPT_w, NS_RAW}, {OPT_x, NS_UNIX}};
    unsigned chosen = 0;
    for (const auto& p : protocol_opts)
        if (opts & p.opt) chosen |= p.bit;
    if (chosen) selection = (selection & ~NS_PROTOCOLS) | chosen;

    if (opts & OPT_r) {
        print_ipv4_routes(opts & OPT_n ? DISPLAY_NUMERIC : 0, !(opts & OPT_e));
        return 0;
    }
    // Tens of thousands of rows: one write per buffer, not per row.
    static char out_buf[1 << 16];
    std::setvbuf(stdout, out_buf, _IOFBF, sizeof out_buf);

    const char* header = "\nProto Recv-Q Send-Q %-23s %-23s State       ";
    if (opts & OPT_W) {
        row_format = "%s   %6ld %6ld %-51s %-51s %-12s";
        header = "\nProto Recv-Q Send-Q %-51s %-51s State       ";
    }
    with_programs = (opts & OPT_p) != 0;
    if (with_programs) scan_programs();

    if (selection & (NS_TCP | NS_UDP | NS_RAW)) {
        std::printf("Active Internet connections %s", suffix_text());
        std::printf(header, "Local Address", "Foreign Address");
        if (with_programs) std::printf("PID/Program name    ");
        std::putchar('\n');
        static const struct {
            unsigned bit;
            int proto;
            const char* path;
        } tables[] = {
            {NS_TCP, PROTO_TCP, "/proc/net/tcp"}, {NS_TCP, PROTO_TCP, "/proc/net/tcp6"},
            {NS_UDP, PROTO_UDP, "/proc/net/udp"}, {NS_UDP, PROTO_UDP, "/proc/net/udp6"},
            {NS_RAW, PROTO_RAW, "/proc/net/raw"}, {NS_RAW, PROTO_RAW, "/proc/net/raw6"},
        };
        for (const auto& t : tables)
            if (selection & t.bit) read_table(t.path, inet_row, t.proto);
    }
    if (selection & NS_UNIX) {
        std::printf("Active UNIX domain sockets %s", suffix_text());
        std::printf("\nProto RefCnt Flags       Type       State         I-Node ");
        if (with_programs) std::printf("PID/Program name    ");
        std::printf("Path\n");
        read_table("/proc/net/unix", unix_row_fn, 0);
        end_unix_row();
    }
    return 0;
}
