// net/netstat.cpp: list the TCP, UDP, raw and UNIX sockets of the system
// from the kernel's /proc/net tables, or print the routing table.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/io.h"
#include "core/messages.h"
#include "core/numbers.h"
#include "core/options.h"
#include "core/strings.h"
#include "core/wrappers.h"
#include "files/fileops.h"
#include "net/interfaces.h"
#include "net/netstat.h"
#include "net/sockets.h"

namespace {
constexpr char opt_spec[] = "laentuwxrWp";
constexpr OptionSpec options = option_spec(opt_spec);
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

// These three hold the view that the row printers read. The default shows connected sockets of the
// chosen protocols and leaves listening ones out; netstat_main and netstat_set_view change it
// before rows are printed.
unsigned selection = NS_SHOW_CONNECTED | NS_PROTOCOLS;
bool with_programs;
size_t address_width = 23;  // 51 with -W

// Indexed by the state number of a TCP row, so the order is fixed: state 0A in the table is 10,
// which gives LISTEN. print_inet_row checks the bound before it indexes.
constexpr const char* tcp_states[] = {
    "",          "ESTABLISHED", "SYN_SENT", "SYN_RECV",   "FIN_WAIT1", "FIN_WAIT2",
    "TIME_WAIT", "CLOSE",       "CLOSE_WAIT", "LAST_ACK", "LISTEN",    "CLOSING",
};

// Socket inode to "PID/program", filled by the walk over /proc.
constexpr unsigned PROGRAM_BUCKETS = 211;
// One chained entry of the table. The name holds 19 characters and a terminator, the length to
// which visit_proc_entry cuts its text.
struct InodeProgram {
    InodeProgram* next;
    long inode;
    char name[20];
};
InodeProgram* inode_program_table[PROGRAM_BUCKETS];
bool any_program;

// The first program found for an inode keeps it, so a socket shared by several processes shows
// only one of them. The loop walks the links themselves, so slot ends at the null link where the
// new entry is hung; inode 12345 goes to bucket 107.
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

// A socket with no recorded owner gives "-", which is also what is shown when its process could
// not be read.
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

// Runs for the entries of one process's fd directory, with user_data carrying that process's
// "PID/program" text. An unreadable link or one that is no socket is passed over, and the answer
// stays 1 so that one descriptor does not fail the walk.
int note_descriptor(const char* path, struct stat*, void* user_data, int) {
    char link[64];
    ssize_t n = readlink(path, link, sizeof link - 1);
    if (n <= 0) return 1;
    // readlink writes no terminator, hence the byte held back in the size given to it.
    link[n] = '\0';
    long inode = socket_inode_of_link(link);
    if (inode >= 0) add_program(inode, (const char*)user_data);
    return 1;
}

// Only the fd directory itself, at depth 0, is entered; a descriptor that leads to a directory is
// not.
int enter_fd_dir(const char*, struct stat*, void*, int depth) { return depth == 0 ? 1 : 2; }

// Only a refusal counts against the walk: a process that ends while it is
// being read is no sign of missing rights.
int gone_or_failed() { return errno == EACCES || errno == EPERM ? 0 : 2; }

// Handles one entry of /proc: the root is entered, names that are not plain numbers are passed
// over, and for a process its name is built first and then handed to a second walk over its fd
// directory. It answers 2 even after success, since that inner walk has already read what is
// needed here.
int visit_proc_entry(const char* path, struct stat*, void*, int depth) {
    if (depth == 0) return 1;
    const char* pid = path_tail(path);
    if (!all_digits(pid)) return 2;
    char* cmdline_path = join_path(path, "cmdline");
    char cmdline[512];
    ssize_t n = read_small_file(cmdline_path, cmdline, sizeof cmdline - 1);
    std::free(cmdline_path);
    if (n < 0) return gone_or_failed();
    // The arguments in cmdline are separated by NUL bytes, so the text seen from here on is the
    // first argument alone. A process with an empty cmdline yields just its number and a slash.
    cmdline[n] = '\0';
    char name[32];
    std::snprintf(name, sizeof name, "%s/%s", pid, path_tail(cmdline));
    // Cut to what InodeProgram.name can hold, so pid 1234 leaves 14 characters for the program
    // after "1234/".
    name[19] = '\0';
    // A process names itself: no control code of its name reaches the
    // terminal, as in ps.
    for (char* c = name; *c; ++c)
        if ((unsigned char)*c < 0x20) *c = ' ';
    char* fd_path = join_path(path, "fd");
    int ok = visit_tree(fd_path, WALK_DESCEND | WALK_SILENT, note_descriptor, enter_fd_dir, name, 0);
    std::free(fd_path);
    // errno is read here to tell a refusal from a process that has ended, so nothing that may
    // change it should be put between the walk and this call other than the free.
    return ok ? 2 : gone_or_failed();
}

// Must run before rows are printed, because program_of only looks up what this walk has stored. A
// failed walk is not fatal: the message depends on whether at least one socket owner was found.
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

// The readers of one field of a table line, each skipping the blanks
// before it; false when the field is missing. The tables are long (a busy
// server has tens of thousands of sockets), so the fields are read by hand
// rather than by sscanf.
void skip_spaces(const char*& p) {
    while (*p == ' ' || *p == '\t') ++p;
}

// Setting bit 0x20 folds upper case letters to lower case. The terminating NUL gives -1 as well,
// which is what stops the loops of the callers at the end of a line.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c |= 0x20;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// On success p is left on the first character that is no hex digit, where the next reader picks
// up; "0016:" gives 22 and leaves p on the colon.
bool take_hex(const char*& p, unsigned long& v) {
    skip_spaces(p);
    if (hex_digit(*p) < 0) return false;
    v = 0;
    for (int d; (d = hex_digit(*p)) >= 0; ++p) v = v * 16 + (unsigned long)d;
    return true;
}

bool take_dec(const char*& p, long& v) {
    skip_spaces(p);
    bool neg = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (*p < '0' || *p > '9') return false;
    // Unsigned, so that a line of garbage digits wraps instead of overflowing.
    unsigned long u = 0;
    for (; *p >= '0' && *p <= '9'; ++p) u = u * 10 + (unsigned long)(*p - '0');
    // The sign is applied while the value is still unsigned, so "-5" becomes 0 - 5 wrapped and
    // converts to -5.
    v = (long)(neg ? 0UL - u : u);
    return true;
}

// Unlike the other readers this one skips no blanks: the separator has to follow the field
// directly.
bool take_char(const char*& p, char c) {
    if (*p != c) return false;
    ++p;
    return true;
}

// An address of up to 8 hex digits is IPv4, its value the 32-bit word as it
// lies in memory; a longer one is IPv6, four such words in turn.
bool take_address(const char*& p, struct sockaddr* out) {
    // The out pointer must have room for a sockaddr_in6, since the digits decide which kind is
    // written.
    skip_spaces(p);
    const char* start = p;
    while (hex_digit(*p) >= 0) ++p;
    size_t len = (size_t)(p - start);
    if (!len || len > 64) return false;
    if (len <= 8) {
        struct sockaddr_in* sin = (struct sockaddr_in*)out;
        std::memset(sin, 0, sizeof *sin);
        sin->sin_family = AF_INET;
        uint32_t v = 0;
        for (const char* q = start; q < p; ++q) v = v * 16 + (uint32_t)hex_digit(*q);
        std::memcpy(&sin->sin_addr, &v, 4);
        return true;
    }
    struct sockaddr_in6* sin6 = (struct sockaddr_in6*)out;
    std::memset(sin6, 0, sizeof *sin6);
    sin6->sin6_family = AF_INET6;
    uint32_t w[4] = {};
    const char* q = start;
    // Eight digits go to each word, so 32 digits fill the address; digits beyond that are accepted
    // but not used.
    for (int i = 0; i < 4 && q < p; ++i)
        for (int k = 0; k < 8 && q < p; ++k, ++q) w[i] = w[i] * 16 + (uint32_t)hex_digit(*q);
    std::memcpy(&sin6->sin6_addr, w, 16);
    return true;
}

}  // namespace

// slot: local:port remote:port state tx_queue:rx_queue timer:when
// retransmits uid timeout inode ...
int parse_inet_line(const char* line, InetSockLine* s) {
    const char* p = line;
    long slot, uid, timeout, inode;
    unsigned long lport, rport, state, tx, rx, skip;
    // The readers share p and && runs them left to right, so their order is the column order of
    // the table. A missing field stops the chain; the addresses may already be written by then, so
    // the record is only usable when 0 is returned. The timer, its time, and the retransmit count
    // all land in skip and are dropped.
    bool ok = take_dec(p, slot) && take_char(p, ':') && take_address(p, &s->local.sa) && take_char(p, ':') &&
              take_hex(p, lport) && take_address(p, &s->remote.sa) && take_char(p, ':') && take_hex(p, rport) &&
              take_hex(p, state) && take_hex(p, tx) && take_char(p, ':') && take_hex(p, rx) && take_hex(p, skip) &&
              take_char(p, ':') && take_hex(p, skip) && take_hex(p, skip) && take_dec(p, uid) &&
              take_dec(p, timeout) && take_dec(p, inode);
    if (!ok) return -1;
    s->local_port = (unsigned)lport;
    s->remote_port = (unsigned)rport;
    s->state = (unsigned)state;
    s->tx_queue = tx;
    s->rx_queue = rx;
    s->uid = (int)uid;
    s->inode = inode;
    return 0;
}

namespace {

// Expects an address filled by take_address: whatever is not AF_INET is read as IPv6.
bool address_is_zero(const struct sockaddr* sa) {
    if (sa->sa_family == AF_INET) return ((const struct sockaddr_in*)sa)->sin_addr.s_addr == 0;
    return IN6_IS_ADDR_UNSPECIFIED(&((const struct sockaddr_in6*)sa)->sin6_addr);
}

constexpr size_t ADDR_TEXT = 200;

// Writes "host:port" into out, which must hold ADDR_TEXT bytes. Port 0 is shown as "*", and a port
// without a known service name for the protocol stays a number. The host text is owned here and
// freed at the end.
void address_text(char* out, const struct sockaddr* sa, unsigned port, const char* proto) {
    char* host = selection & NS_NUMERIC ? nullptr : addr_to_host_name(sa);
    // A resolver that cannot be reached at all gives no name and no number.
    if (!host) host = addr_to_numeric_text(sa);
    char port_text[12];
    const char* p = "*";
    if (port) {
        *utoa_into(port, port_text, sizeof port_text - 1) = '\0';
        p = port_text;
        if (!(selection & NS_NUMERIC)) {
            struct servent* se = getservbyport(htons((uint16_t)port), proto);
            if (se) p = se->s_name;
        }
    }
    // The limits add up to the buffer exactly: 100 for the host, 1 for the colon, 98 for the port
    // and 1 for the terminator make 200.
    size_t hlen = host ? strnlen(host, ADDR_TEXT / 2) : 0, plen = strnlen(p, ADDR_TEXT / 2 - 2);
    if (hlen) std::memcpy(out, host, hlen);
    out[hlen] = ':';
    std::memcpy(out + hlen + 1, p, plen);
    out[hlen + 1 + plen] = '\0';
    std::free(host);
}

// The row "%s   %6ld %6ld %-23s %-23s %-12s" (51 for 23 under -W), put
// together by hand: printf's format parsing is a good part of the time
// that tens of thousands of rows take.
char* put_padded(char* p, const char* text, size_t width) {
    size_t len = strnlen(text, ADDR_TEXT);
    std::memcpy(p, text, len);
    p += len;
    if (len < width) {
        std::memset(p, ' ', width - len);
        p += width - len;
    }
    return p;
}

// Right-aligned counterpart of put_padded: 42 at width 6 becomes four blanks and "42". Digits are
// made from the last to the first, and the do loop makes sure that 0 still yields one digit.
char* put_number(char* p, long v, size_t width) {
    char digits[24];
    char* d = digits + sizeof digits;
    *--d = '\0';
    // Negating as unsigned also works for the smallest long, whose positive value does not fit a
    // long.
    unsigned long u = v < 0 ? 0UL - (unsigned long)v : (unsigned long)v;
    do *--d = (char)('0' + u % 10);
    while (u /= 10);
    if (v < 0) *--d = '-';
    size_t len = std::strlen(d);
    if (len < width) {
        std::memset(p, ' ', width - len);
        p += width - len;
    }
    return put_padded(p, d, 0);
}

// Leaves out the newline, because print_inet_row may still add the program column. The buffer has
// room for two addresses of up to 199 characters plus the short columns.
void put_row(const char* proto, long rx, long tx, const char* local, const char* remote, const char* state) {
    char line[3 * ADDR_TEXT + 64];
    char* p = put_padded(line, proto, 0);
    p = put_padded(p, "   ", 0);
    p = put_number(p, rx, 6);
    *p++ = ' ';
    p = put_number(p, tx, 6);
    *p++ = ' ';
    p = put_padded(p, local, address_width);
    *p++ = ' ';
    p = put_padded(p, remote, address_width);
    *p++ = ' ';
    p = put_padded(p, state, 12);
    std::fwrite(line, 1, (size_t)(p - line), stdout);
}

// Decides whether the row is wanted, then formats it. proto also indexes names, so the NS_TABLE_
// values of TCP, UDP and raw must follow that order.
void print_inet_row(const InetSockLine* s, int proto) {
    static const char* const names[] = {"tcp", "udp", "raw"};
    // TCP counts as connected when it has a remote port; UDP and raw go by the remote address, so
    // one bound to a local port with no peer is listed with the servers.
    bool connected = proto == NS_TABLE_TCP ? s->remote_port != 0 : !address_is_zero(&s->remote.sa);
    if (!(selection & (connected ? NS_SHOW_CONNECTED : NS_SHOW_LISTENING))) return;
    char raw_state[16];
    const char* state;
    if (proto == NS_TABLE_TCP) {
        state = s->state < std::size(tcp_states) ? tcp_states[s->state] : "UNKNOWN";
    } else if (proto == NS_TABLE_UDP) {
        state = s->state == 1 ? "ESTABLISHED" : s->state == 7 ? "" : "UNKNOWN";
    } else {
        std::snprintf(raw_state, sizeof raw_state, "%u", s->state);
        state = raw_state;
    }
    char local[ADDR_TEXT], remote[ADDR_TEXT];
    address_text(local, &s->local.sa, s->local_port, names[proto]);
    address_text(remote, &s->remote.sa, s->remote_port, names[proto]);
    // The receive queue is printed first, although the kernel's line gives the send queue first.
    put_row(names[proto], (long)s->rx_queue, (long)s->tx_queue, local, remote, state);
    if (with_programs) std::printf("%.20s", program_of(s->inode));
    std::putchar('\n');
}

constexpr unsigned UNIX_ACCEPTING = 0x10000, UNIX_WAIT_PASSIVE = 0x20000, UNIX_NOSPACE = 0x40000;

// The path as the operator can read it on one line.
void print_printable(const char* p) {
    // Stops at the newline getline leaves on the line; ending the row is left to end_unix_row.
    // Byte 0x1B comes out as "^[" and 0x85 as "M-^E".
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
// Remembers between calls whether the last socket was printed or filtered out, so that the rest of
// its path gets the same treatment.
int unix_prev = UNIX_PREV_NONE;

// A printed UNIX row stays open until the next socket or the end of the table, since its path may
// go on. Clearing the state makes a second call harmless.
void end_unix_row() {
    if (unix_prev == UNIX_PREV_PRINTED) std::putchar('\n');
    unix_prev = UNIX_PREV_NONE;
}

int unix_row(const char* line) {
    unsigned long refcnt, proto, flags;
    unsigned type, state;
    unsigned long inode;
    int path_at = 0;
    // The first field is the socket's address as the kernel chose to show
    // it: hexadecimal, or a placeholder such as "(____ptrval____)" while
    // its random pool is not ready. Only the colon after it counts; it is
    // one word, so a path's continuation line with a blank in front of a
    // colon is no socket.
    const char* colon = line + std::strcspn(line, ": \t\n");
    if (*colon != ':' || colon == line) colon = nullptr;
    int n = !colon ? 0
                   : std::sscanf(colon + 1, " %lX %lX %lX %X %X %lu %n", &refcnt, &proto, &flags, &type, &state,
                                 &inode, &path_at);
    if (colon) path_at += (int)(colon + 1 - line);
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

// Feeds a table to netstat_table_line line by line. A table that cannot be opened is reported and
// the remaining ones are still listed.
void read_table(const char* path, int table) {
    FILE* f = std::fopen(path, "r");
    if (!f) {
        report_errno("%s", path);
        return;
    }
    // The kernel walks its socket hash again for every read of the table:
    // few large reads instead of many page-sized ones.
    static char* table_buf;
    constexpr size_t TABLE_BUF = 1 << 18;
    // Made once and reused for later tables, which works because each stream is closed before the
    // next is opened. It must not be freed while a stream uses it.
    if (!table_buf) table_buf = (char*)must_malloc(TABLE_BUF);
    std::setvbuf(f, table_buf, _IOFBF, TABLE_BUF);
    char* line = nullptr;
    size_t cap = 0;
    for (int line_no = 1; getline(&line, &cap, f) >= 0; ++line_no) {
        // The first line holds the column headings, which would fail to parse as a socket.
        if (line_no == 1) continue;
        if (netstat_table_line(line, table)) report_error("%s: bogus data on line %d", path, line_no);
    }
    std::free(line);
    std::fclose(f);
}
}  // namespace

// A socket descriptor's link reads "socket:[N]", or "[0000]:N" on old kernels.
long socket_inode_of_link(const char* link) {
    const char* digits = nullptr;
    size_t len = 0;
    if (!std::strncmp(link, "socket:[", 8)) {
        digits = link + 8;
        len = std::strlen(digits);
        if (!len || digits[len - 1] != ']') return -1;
        --len;
    } else if (!std::strncmp(link, "[0000]:", 7)) {
        digits = link + 7;
        len = std::strlen(digits);
    }
    if (!digits || !len) return -1;
    for (size_t i = 0; i < len; ++i)
        if (!isdigit((unsigned char)digits[i])) return -1;
    return std::strtol(digits, nullptr, 10);
}

void netstat_set_view(unsigned new_selection, bool wide, bool programs) {
    selection = new_selection;
    address_width = wide ? 51 : 23;
    with_programs = programs;
}

// Returns nonzero for a line that cannot be parsed, while a socket filtered out by the view still
// counts as good. After the last UNIX line, end_unix_rows has to be called to finish the open row.
int netstat_table_line(const char* line, int table) {
    if (table == NS_TABLE_UNIX) return unix_row(line);
    InetSockLine s;
    if (parse_inet_line(line, &s)) return -1;
    print_inet_row(&s, table);
    return 0;
}

void end_unix_rows() { end_unix_row(); }

int netstat_main(int, char** argv) {
    unsigned opts = parse_options(argv, options);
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

    bool wide = opts & OPT_W;
    netstat_set_view(selection, wide, (opts & OPT_p) != 0);
    const char* header = wide ? "\nProto Recv-Q Send-Q %-51s %-51s State       "
                              : "\nProto Recv-Q Send-Q %-23s %-23s State       ";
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
            {NS_TCP, NS_TABLE_TCP, "/proc/net/tcp"}, {NS_TCP, NS_TABLE_TCP, "/proc/net/tcp6"},
            {NS_UDP, NS_TABLE_UDP, "/proc/net/udp"}, {NS_UDP, NS_TABLE_UDP, "/proc/net/udp6"},
            {NS_RAW, NS_TABLE_RAW, "/proc/net/raw"}, {NS_RAW, NS_TABLE_RAW, "/proc/net/raw6"},
        };
        for (const auto& t : tables)
            if (selection & t.bit) read_table(t.path, t.proto);
    }
    if (selection & NS_UNIX) {
        std::printf("Active UNIX domain sockets %s", suffix_text());
        std::printf("\nProto RefCnt Flags       Type       State         I-Node ");
        if (with_programs) std::printf("PID/Program name    ");
        std::printf("Path\n");
        read_table("/proc/net/unix", NS_TABLE_UNIX);
        end_unix_row();
    }
    return 0;
}
