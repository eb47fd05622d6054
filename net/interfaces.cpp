// net/interfaces.cpp: collect the interfaces, ask each one's settings and
// print one block per interface.
#include "net/interfaces.h"

#include <arpa/inet.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/io.h"
#include "core/messages.h"
#include "core/wrappers.h"
#include "net/sockets.h"

// Collects network interfaces in one doubly linked list sorted by name, completes each record with
// ioctls and prints it. Names and counters come from /proc/net/dev, and SIOCGIFCONF supplies names
// that file lacks or stands in when it cannot be opened. show_interfaces drives the order:
// collect, fetch, print; print_iface only reads the record, so the fetch has to come before it.
// Address texts live in static storage that later calls reuse, so the printing code is not fit for
// several threads.
IfaceInfo* iface_list_head;
IfaceInfo* iface_list_tail;
int show_all_interfaces;

namespace {
// Set once a read without a target has begun; from then on read_proc_net_dev returns at once. A
// read for one name leaves it unset, because that read may stop before the end of the file.
bool net_dev_read_all;

// Sixteen bytes as "XX-XX-...-XX"; the buffer is made once and reused.
char* hex_dump_text(const unsigned char* bytes) {
    static char* buf;
    if (!buf) buf = (char*)must_malloc(49);
    char* p = buf;
    // Each byte adds three characters, 48 in all, and the terminator makes 49. The dash after the
    // last byte lands at index 47 and is then replaced by the end of the string. The argument must
    // supply 16 readable bytes.
    for (int i = 0; i < 16; ++i) p += std::snprintf(p, 4, "%02X-", bytes[i]);
    buf[47] = '\0';
    return buf;
}

// The address display of one family row; each call releases the text of
// the row's previous call.
enum : int { FAMILY_INET, FAMILY_INET6, FAMILY_UNSPEC };
struct AddrFamilyDesc {
    const char* name;
    const char* title;
    int family;
    int addr_len;
};
constexpr AddrFamilyDesc addr_families[] = {
    {"inet", "DARPA Internet", AF_INET, 4},
    {"inet6", "IPv6", AF_INET6, 16},
    {"unspec", "UNSPEC", 0, 0},
};

int family_row(int family) {
    // The loop stops before the unspec row, which is the answer for a family with no row of its
    // own.
    for (int i = 0; i < FAMILY_UNSPEC; ++i)
        if (addr_families[i].family == family) return i;
    return FAMILY_UNSPEC;
}

const char* display_address(int row, const struct sockaddr_in* sa) {
    // One saved text per row: results for different rows can be held together, but a second call
    // for the same row frees the first result. Two addresses of one family therefore cannot be
    // arguments of the same printf.
    static char* last[FAMILY_UNSPEC + 1];
    std::free(last[row]);
    last[row] = nullptr;
    if (row == FAMILY_INET) {
        // A query that failed left the field zeroed; it reads 0.0.0.0.
        struct sockaddr_in sin = *sa;
        sin.sin_family = AF_INET;
        last[row] = ipv4_to_display_name(&sin, 1, htonl(0xFFFFFF00));
    } else if (row == FAMILY_INET6) {
        last[row] = ipv6_to_display_name((const struct sockaddr_in6*)sa, 1);
    } else {
        // The literal is returned without being stored in last, so the next call has nothing to
        // free for this row.
        if (sa->sin_family == 0 || sa->sin_family == 0xFFFF) return "[NONE SET]";
        unsigned char bytes[16] = {};
        // Everything after the family field is copied, 14 bytes of a 16-byte sockaddr_in, so the
        // dump of 16 ends in 00-00. The copy made by must_strdup keeps the text apart from the
        // buffer that hardware addresses share.
        std::memcpy(bytes, (const char*)sa + sizeof sa->sin_family, sizeof *sa - sizeof sa->sin_family);
        last[row] = must_strdup(hex_dump_text(bytes));
    }
    return last[row] ? last[row] : "";
}

enum : unsigned { HW_TEXT_NONE, HW_TEXT_ETHER, HW_TEXT_DUMP };
struct HwTypeDesc {
    const char* name;
    const char* title;
    int type;
    int addr_len;
    unsigned text;
    bool hide_zero;
};
// Index of the unspec row in hw_types, returned by hw_row when no type matches. It must follow
// that row if the table is reordered.
constexpr int HW_UNSPEC = 3;
constexpr HwTypeDesc hw_types[] = {
    {"loop", "Local Loopback", ARPHRD_LOOPBACK, 0, HW_TEXT_NONE, false},
    {"ether", "Ethernet", ARPHRD_ETHER, 6, HW_TEXT_ETHER, false},
    {"ppp", "Point-to-Point Protocol", ARPHRD_PPP, 0, HW_TEXT_NONE, false},
    {"unspec", "UNSPEC", -1, 0, HW_TEXT_DUMP, false},
    {"sit", "IPv6-in-IPv4", ARPHRD_SIT, 0, HW_TEXT_DUMP, true},
};

const HwTypeDesc* hw_row(int type) {
    for (const HwTypeDesc& h : hw_types)
        if (h.type == type) return &h;
    return &hw_types[HW_UNSPEC];
}

const char* hw_address_text(const HwTypeDesc* hw, const unsigned char* a) {
    static char text[18];
    if (hw->text == HW_TEXT_ETHER) {
        std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
        return text;
    }
    return hex_dump_text(a);
}

// SLAVE comes before MASTER although its bit is the higher one.
struct FlagName {
    char name[12];
    uint16_t bit;
};
// Flags print in table order. A set flag without a row here prints nothing, yet still keeps "[NO
// FLAGS]" from appearing.
constexpr FlagName flag_names[] = {
    {"UP", IFF_UP},           {"BROADCAST", IFF_BROADCAST}, {"DEBUG", IFF_DEBUG},       {"LOOPBACK", IFF_LOOPBACK},
    {"POINTOPOINT", IFF_POINTOPOINT}, {"NOTRAILERS", IFF_NOTRAILERS}, {"RUNNING", IFF_RUNNING}, {"NOARP", IFF_NOARP},
    {"PROMISC", IFF_PROMISC}, {"ALLMULTI", IFF_ALLMULTI},   {"SLAVE", IFF_SLAVE},       {"MASTER", IFF_MASTER},
    {"MULTICAST", IFF_MULTICAST},
};

// Indexed by the port number from SIOCGIFMAP, so the order is fixed by the kernel's numbering.
// print_iface checks the range and shows "unknown" beyond the end.
constexpr const char* media_names[] = {"unknown", "10base2", "10baseT", "AUI", "100baseT", "100baseTX", "100baseFX"};

const char* scope_name(unsigned scope) {
    // Only the high four bits select the scope, so 0x20 and 0x21 both read Link. Two of those bits
    // set together, as in 0x30, match no case and read Unknown.
    switch (scope & 0xF0) {
        case 0x00: return "Global";
        case 0x10: return "Host";
        case 0x20: return "Link";
        case 0x40: return "Site";
        case 0x80: return "Compat";
    }
    return "Unknown";
}

void print_inet6_lines(const char* name) {
    FILE* f = std::fopen("/proc/net/if_inet6", "r");
    if (!f) return;
    char g[8][5], dev[21];
    unsigned index, plen, scope, state;
    // The file gives an address as 32 hex digits without colons, read here as eight groups of
    // four. Joined with colons they fill text exactly: 32 digits, 7 colons and the terminator make
    // 40. The trip through inet_pton and inet_ntop then shortens it, so fe80 followed by zeros and
    // a final 1 prints as fe80::1. A line that does not yield all 13 fields ends the loop.
    while (std::fscanf(f, "%4s%4s%4s%4s%4s%4s%4s%4s %08x %02x %02x %02x %20s\n", g[0], g[1], g[2], g[3], g[4], g[5],
                       g[6], g[7], &index, &plen, &scope, &state, dev) == 13) {
        if (std::strcmp(dev, name)) continue;
        char text[40], shown[INET6_ADDRSTRLEN];
        struct in6_addr a;
        std::snprintf(text, sizeof text, "%s:%s:%s:%s:%s:%s:%s:%s", g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7]);
        if (inet_pton(AF_INET6, text, &a) != 1) continue;
        inet_ntop(AF_INET6, &a, shown, sizeof shown);
        std::printf("          inet6 addr: %s/%d Scope:%s\n", shown, (int)plen, scope_name(scope));
    }
    std::fclose(f);
}

// Compressed SLIP links count their compressed packets as well.
bool compressing_link(int type) { return type == ARPHRD_CSLIP || type == ARPHRD_CSLIP6; }

void name_into(char* dst, const char* name) {
    copy_ifname(dst, name);
    dst[IFNAMSIZ - 1] = '\0';
}
}  // namespace

IfaceInfo* find_or_add_iface(const char* name) {
    char key[IFNAMSIZ];
    name_into(key, name);
    // Searches backward from the tail, so names arriving in sorted order are placed at once. The
    // loop ends at an equal name, which is returned, or at the last smaller one, after which the
    // new record goes; null means it becomes the head. With eth0 and lo present, eth1 passes lo
    // and stops at eth0. The order is that of strcmp, so eth10 comes before eth2.
    IfaceInfo* after = iface_list_tail;
    for (; after; after = after->prev) {
        int c = std::strcmp(after->name, key);
        if (c == 0) return after;
        if (c < 0) break;
    }
    IfaceInfo* rec = (IfaceInfo*)must_zalloc(sizeof *rec);
    std::memcpy(rec->name, key, sizeof key);
    rec->prev = after;
    rec->next = after ? after->next : iface_list_head;
    if (rec->next)
        rec->next->prev = rec;
    else
        iface_list_tail = rec;
    if (after)
        after->next = rec;
    else
        iface_list_head = rec;
    return rec;
}

int read_ifconf_list() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        report_errno("error: no inet socket available");
        return -1;
    }
    FdHolder hold(fd);
    struct ifconf ifc;
    ifc.ifc_buf = nullptr;
    // The records are as big as this build's struct ifreq: the kernel hands
    // back whole requests of the caller's own layout.
    int count = 30;
    // The kernel fills only as many records as fit and does not report that some were left out. A
    // completely full buffer is therefore taken as possibly short: 30 records returned for 30
    // asked leads to another try with 40.
    for (;;) {
        ifc.ifc_len = (int)(sizeof(struct ifreq) * count);
        ifc.ifc_buf = (char*)must_realloc(ifc.ifc_buf, ifc.ifc_len);
        if (ioctl(fd, SIOCGIFCONF, &ifc) < 0) {
            report_errno("SIOCGIFCONF");
            std::free(ifc.ifc_buf);
            return -1;
        }
        if (ifc.ifc_len != (int)(sizeof(struct ifreq) * count)) break;
        count += 10;
    }
    const struct ifreq* req = ifc.ifc_req;
    for (int n = 0; n < ifc.ifc_len / (int)sizeof(struct ifreq); ++n) {
        // One byte longer than the field, so a name that fills it is still terminated. An
        // interface that is listed more than once under the same name ends up in one record.
        char name[IFNAMSIZ + 1] = {};
        std::memcpy(name, req[n].ifr_name, IFNAMSIZ);
        find_or_add_iface(name);
    }
    std::free(ifc.ifc_buf);
    return 0;
}

int read_net_dev_stream(FILE* f, const char* target) {
    char line[512];
    int format = 0;
    if (std::fgets(line, sizeof line, f) && std::fgets(line, sizeof line, f)) {
        // The second heading line tells which columns the kernel prints. "compressed" is tested
        // first because a heading that has it also has "bytes". The three layouts carry 16, 13 and
        // 11 counters, and the format strings below must keep that column order.
        if (std::strstr(line, "compressed"))
            format = 2;
        else if (std::strstr(line, "bytes"))
            format = 1;
    }
    while (std::fgets(line, sizeof line, f)) {
        char* name = line;
        while (*name == ' ' || *name == '\t') ++name;
        char* colon = std::strchr(name, ':');
        // A line without a clean name before its colon belongs to no interface.
        if (!colon || colon == name || colon - name > IFNAMSIZ - 1 || std::strpbrk(name, " \t") < colon) continue;
        *colon = '\0';
        IfaceInfo* rec = find_or_add_iface(name);
        IfaceCounters* s = &rec->stats;
        // Counters absent from the layout or from a short line then read as zero rather than
        // keeping values of an earlier read.
        std::memset(s, 0, sizeof *s);
        const char* rest = colon + 1;
        if (format == 2) {
            std::sscanf(rest, "%llu%llu%u%u%u%u%u%u%llu%llu%u%u%u%u%u%u", &s->rx_bytes, &s->rx_packets, &s->rx_errors,
                        &s->rx_dropped, &s->rx_fifo_errors, &s->rx_frame_errors, &s->rx_compressed, &s->rx_multicast,
                        &s->tx_bytes, &s->tx_packets, &s->tx_errors, &s->tx_dropped, &s->tx_fifo_errors,
                        &s->collisions, &s->tx_carrier_errors, &s->tx_compressed);
        } else if (format == 1) {
            std::sscanf(rest, "%llu%llu%u%u%u%u%llu%llu%u%u%u%u%u", &s->rx_bytes, &s->rx_packets, &s->rx_errors,
                        &s->rx_dropped, &s->rx_fifo_errors, &s->rx_frame_errors, &s->tx_bytes, &s->tx_packets,
                        &s->tx_errors, &s->tx_dropped, &s->tx_fifo_errors, &s->collisions, &s->tx_carrier_errors);
        } else {
            std::sscanf(rest, "%llu%u%u%u%u%llu%u%u%u%u%u", &s->rx_packets, &s->rx_errors, &s->rx_dropped,
                        &s->rx_fifo_errors, &s->rx_frame_errors, &s->tx_packets, &s->tx_errors, &s->tx_dropped,
                        &s->tx_fifo_errors, &s->collisions, &s->tx_carrier_errors);
        }
        rec->stats_valid = 1;
        // Lines before the target have already added their records, so after a read for one name
        // the list may be partial.
        if (target && !std::strcmp(rec->name, target)) break;
    }
    // fgets returns null both at the end of the file and on an error; only this test tells them
    // apart.
    if (std::ferror(f)) {
        report_errno("/proc/net/dev");
        return -1;
    }
    return 0;
}

int read_proc_net_dev(const char* target) {
    if (net_dev_read_all) return 0;
    if (!target) net_dev_read_all = true;
    FILE* f = try_fopen("/proc/net/dev", "r");
    if (!f) return read_ifconf_list();
    int r = read_net_dev_stream(f, target);
    std::fclose(f);
    // A failed read clears the mark, so a later call tries the file again instead of trusting a
    // partial list.
    if (r < 0) net_dev_read_all = false;
    return r;
}

int fetch_iface_info(IfaceInfo* rec) {
    int fd = must_socket(AF_INET, SOCK_DGRAM, 0);
    FdHolder hold(fd);
    struct ifreq req;
    // The reply fields of struct ifreq share one union, so each query starts from a cleared
    // request with the name put back. Values from the previous reply must be saved before the next
    // call.
    auto ask = [&](unsigned long code) {
        std::memset(&req, 0, sizeof req);
        copy_ifname(req.ifr_name, rec->name);
        return ioctl(fd, code, &req) >= 0;
    };
    // The flags query decides whether the interface exists, and its failure is the only one
    // reported as an error. The later queries are optional and mostly fall back to zero.
    if (!ask(SIOCGIFFLAGS)) {
        int err = errno;
        report_error("%s: error fetching interface information: %s", rec->name,
                     err == ENODEV ? "Device not found" : std::strerror(err));
        return -1;
    }
    // ifr_flags is a signed short; the cast keeps its top bit as a plain flag instead of a sign.
    rec->flags = (uint16_t)req.ifr_flags;
    std::memset(rec->hwaddr, 0, sizeof rec->hwaddr);
    if (ask(SIOCGIFHWADDR)) {
        std::memcpy(rec->hwaddr, req.ifr_hwaddr.sa_data, 8);
        rec->type = (int16_t)req.ifr_hwaddr.sa_family;
    }
    rec->metric = ask(SIOCGIFMETRIC) ? req.ifr_metric : 0;
    rec->mtu = ask(SIOCGIFMTU) ? req.ifr_mtu : 0;
    std::memset(&rec->map, 0, sizeof rec->map);
    if (ask(SIOCGIFMAP)) {
        rec->map.mem_start = (uint32_t)req.ifr_map.mem_start;
        rec->map.mem_end = (uint32_t)req.ifr_map.mem_end;
        rec->map.base_addr = req.ifr_map.base_addr;
        rec->map.irq = req.ifr_map.irq;
        rec->map.dma = req.ifr_map.dma;
        rec->map.port = req.ifr_map.port;
    }
    // -1 marks an unknown length, which print_iface leaves out, while a real length of 0 is shown.
    rec->tx_queue_len = ask(SIOCGIFTXQLEN) ? req.ifr_qlen : -1;

    std::memset(&req, 0, sizeof req);
    copy_ifname(req.ifr_name, rec->name);
    req.ifr_addr.sa_family = AF_INET;
    // Without an IPv4 address the other three addresses are not asked for and has_ip is not set,
    // so print_iface skips the whole address line.
    if (ioctl(fd, SIOCGIFADDR, &req) >= 0) {
        rec->has_ip = 1;
        std::memcpy(&rec->addr, &req.ifr_addr, sizeof rec->addr);
        struct {
            unsigned long code;
            struct sockaddr_in* field;
        } const more[] = {
            {SIOCGIFDSTADDR, &rec->dstaddr},
            {SIOCGIFBRDADDR, &rec->broadaddr},
            {SIOCGIFNETMASK, &rec->netmask},
        };
        for (const auto& m : more) {
            if (ask(m.code))
                std::memcpy(m.field, &req.ifr_addr, sizeof *m.field);
            else
                std::memset(m.field, 0, sizeof *m.field);
        }
    }
    return 0;
}

void print_byte_count(unsigned long long value, const char* tail) {
    static const char units[][3] = {"", "Ki", "Mi", "Gi", "Ti"};
    unsigned long long scaled = value;
    unsigned frac = 0;
    int unit = 0;
    // At most four divisions, so Ti is the largest unit and its number may exceed 1023. The
    // fraction is one digit taken from the last remainder and cut, not rounded: 1536 gives 1.5
    // KiB, and 2047 gives 1.9 KiB.
    for (int i = 0; i < 4; ++i) {
        if (scaled > 1023) {
            frac = (unsigned)((scaled % 1024) * 10 / 1024);
            scaled /= 1024;
            ++unit;
        }
    }
    std::printf("X bytes:%llu (%llu.%u %sB)%s", value, scaled, frac, units[unit], tail);
}

void print_iface(const IfaceInfo* rec) {
    const HwTypeDesc* hw = hw_row(rec->type);
    std::printf("%-9.9s Link encap:%s  ", rec->name, hw->title);
    if (hw->text != HW_TEXT_NONE) {
        // A row without an address length of its own (a tunnel's address
        // is the endpoint's) is judged by the bytes the query returned.
        int len = hw->addr_len ? hw->addr_len : 8;
        bool nonzero = false;
        for (int i = 0; i < len; ++i)
            if (rec->hwaddr[i]) nonzero = true;
        // An all-zero address is still printed, except for rows with hide_zero: a sit tunnel
        // without an endpoint shows no HWaddr at all.
        if (nonzero || !hw->hide_zero) std::printf("HWaddr %s  ", hw_address_text(hw, rec->hwaddr));
    }
    if (rec->flags & IFF_PORTSEL) {
        std::printf("Media:%s", rec->map.port < std::size(media_names) ? media_names[rec->map.port] : "unknown");
        if (rec->flags & IFF_AUTOMEDIA) std::printf("(auto)");
    }
    std::printf("\n");

    if (rec->has_ip) {
        int row = family_row(rec->addr.sin_family);
        std::printf("          %s addr:%s ", addr_families[row].name, display_address(row, &rec->addr));
        if (rec->flags & IFF_POINTOPOINT) std::printf(" P-t-P:%s ", display_address(row, &rec->dstaddr));
        if (rec->flags & IFF_BROADCAST) std::printf(" Bcast:%s ", display_address(row, &rec->broadaddr));
        std::printf(" Mask:%s\n", display_address(row, &rec->netmask));
    }
    print_inet6_lines(rec->name);

    std::printf("          ");
    if (!rec->flags) std::printf("[NO FLAGS] ");
    for (const FlagName& f : flag_names)
        if (rec->flags & f.bit) std::printf("%s ", f.name);
    // A metric of 0, which is also what a failed query leaves, is shown as 1.
    std::printf(" MTU:%d  Metric:%d\n", rec->mtu, rec->metric ? rec->metric : 1);

    // Only records found in /proc/net/dev have counters. A name known from SIOCGIFCONF alone, such
    // as an alias, prints without this part.
    if (rec->stats_valid) {
        const IfaceCounters* s = &rec->stats;
        bool compressing = compressing_link(rec->type);
        std::printf("          RX packets:%llu errors:%lu dropped:%lu overruns:%lu frame:%lu\n", s->rx_packets,
                    (unsigned long)s->rx_errors, (unsigned long)s->rx_dropped, (unsigned long)s->rx_fifo_errors,
                    (unsigned long)s->rx_frame_errors);
        if (compressing) std::printf("             compressed:%lu\n", (unsigned long)s->rx_compressed);
        std::printf("          TX packets:%llu errors:%lu dropped:%lu overruns:%lu carrier:%lu\n", s->tx_packets,
                    (unsigned long)s->tx_errors, (unsigned long)s->tx_dropped, (unsigned long)s->tx_fifo_errors,
                    (unsigned long)s->tx_carrier_errors);
        std::printf("          collisions:%lu ", (unsigned long)s->collisions);
        if (compressing) std::printf("compressed:%lu ", (unsigned long)s->tx_compressed);
        if (rec->tx_queue_len != -1) std::printf("txqueuelen:%d ", rec->tx_queue_len);
        // print_byte_count starts its text with "X bytes", so the R here and the T in the first
        // tail complete RX and TX. Changing one of these strings means changing the others.
        std::printf("\n          R");
        print_byte_count(s->rx_bytes, "  T");
        print_byte_count(s->tx_bytes, "\n");
    }

    const IfaceMap* m = &rec->map;
    if (m->irq || m->mem_start || m->base_addr || m->dma) {
        std::printf("          ");
        if (m->irq) std::printf("Interrupt:%d ", m->irq);
        if (m->base_addr > 0xFF) std::printf("Base address:0x%lx ", (unsigned long)m->base_addr);
        if (m->mem_start) std::printf("Memory:%lx-%lx ", (unsigned long)m->mem_start, (unsigned long)m->mem_end);
        if (m->dma) std::printf("DMA chan:%x ", m->dma);
        std::printf("\n");
    }
    std::printf("\n");
}

int show_interfaces(const char* name) {
    if (name) {
        if (read_proc_net_dev(name) < 0) return 1;
        // The name gets a record even if the file did not list it, so an alias can still be shown;
        // fetch_iface_info rejects one that does not exist. An interface asked for by name is
        // printed whether it is up or not.
        IfaceInfo* rec = find_or_add_iface(name);
        if (fetch_iface_info(rec) < 0) return 1;
        print_iface(rec);
        return 0;
    }
    if (!iface_list_head) {
        int r = read_proc_net_dev(nullptr);
        // Aliases such as eth0:1 are missing from /proc/net/dev, so the SIOCGIFCONF names are
        // merged in. Names already present are only found again.
        if (r == 0) r = read_ifconf_list();
        if (r < 0) return 1;
    }
    for (IfaceInfo* rec = iface_list_head; rec; rec = rec->next) {
        // The fetch precedes the test because it supplies the flags. One failure ends the listing
        // with status 1, after the blocks already printed.
        if (fetch_iface_info(rec) < 0) return 1;
        if ((rec->flags & IFF_UP) || show_all_interfaces) print_iface(rec);
    }
    return 0;
}
