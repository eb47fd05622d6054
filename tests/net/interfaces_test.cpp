// Tests of the interface listing's own routines: byte counts, the three
// layouts of /proc/net/dev, the sorted interface list and the exact block
// printed for hand-made records. Each runs in a child: the list is
// process-wide.
#include "net/interfaces.h"

#include <arpa/inet.h>
#include <net/if_arp.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/harness.h"

namespace {
// Each value is printed in its own child and the whole text compared. The rows sit on both sides
// of a unit change: 1023 still prints as plain bytes, while 1024 becomes 1.0 KiB.
TEST(Interfaces, ByteCounts) {
    struct Case {
        unsigned long long value;
        std::string out;
    };
    // The single decimal is cut off, not rounded. 1048575 is one byte short of 1 MiB, or 1023.999
    // KiB, and must print 1023.9; rounding would give 1024.0 KiB.
    const Case cases[] = {
        {0, "X bytes:0 (0.0 B)|"},
        {500, "X bytes:500 (500.0 B)|"},
        {1023, "X bytes:1023 (1023.0 B)|"},
        {1024, "X bytes:1024 (1.0 KiB)|"},
        {1536, "X bytes:1536 (1.5 KiB)|"},
        {1048575, "X bytes:1048575 (1023.9 KiB)|"},
        {1048576, "X bytes:1048576 (1.0 MiB)|"},
        {5368709120ULL, "X bytes:5368709120 (5.0 GiB)|"},
        {1ULL << 40, "X bytes:1099511627776 (1.0 TiB)|"},
        // The units stop at Ti.
        {1ULL << 50, "X bytes:1125899906842624 (1024.0 TiB)|"},
    };
    run_cases(cases, [&](const Case& c) {
        SCOPED_TRACE(c.value);
        RunResult r = run_in_child([&] {
            // The second argument is printed straight after the closing parenthesis. A visible bar
            // shows that nothing comes between the two.
            print_byte_count(c.value, "|");
            return 0;
        });
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 0);
    });
}

// The counters of one record in /proc/net/dev's own order.
std::string counters_of(const IfaceInfo* rec) {
    const IfaceCounters& s = rec->stats;
    char buf[512];
    // The arguments follow the file's columns, not the order of the struct's members. A line
    // holding 1 to 16 therefore prints 1 to 16 in sequence, and a counter read into the wrong
    // member shows up as a number out of place.
    std::snprintf(buf, sizeof buf, "%s valid=%d rx %llu %llu %u %u %u %u %u %u tx %llu %llu %u %u %u %u %u %u\n",
                  rec->name, rec->stats_valid, s.rx_bytes, s.rx_packets, s.rx_errors, s.rx_dropped, s.rx_fifo_errors,
                  s.rx_frame_errors, s.rx_compressed, s.rx_multicast, s.tx_bytes, s.tx_packets, s.tx_errors,
                  s.tx_dropped, s.tx_fifo_errors, s.collisions, s.tx_carrier_errors, s.tx_compressed);
    return buf;
}

// Parses the text as if it were the kernel's file, then dumps the resulting list. The reader's
// return value becomes the child's status, so one RunResult carries both the records and the
// outcome.
RunResult read_dev_text(const std::string& text, const char* target) {
    return run_in_child([&] {
        // The stream reads straight from the string's buffer, so text must outlive it. Mode "r"
        // never writes, which is why casting the const away is acceptable.
        FILE* f = fmemopen((void*)text.data(), text.size(), "r");
        int r = read_net_dev_stream(f, target);
        std::fclose(f);
        for (IfaceInfo* rec = iface_list_head; rec; rec = rec->next) std::fputs(counters_of(rec).c_str(), stdout);
        return r;
    });
}

// The first title line is the same in all cases. It is the second one, added by each case, that
// tells the layouts apart.
const std::string HEAD1 = "Inter-|   Receive                                                |  Transmit\n";

TEST(Interfaces, NetDevLayouts) {
    struct Case {
        const char* name;
        std::string text;
        // Null reads the whole text. A name stops after that interface, so in the eth7 case eth8
        // never enters the list.
        const char* target;
        std::string out;
    };
    // Input numbers keep the position they have in the full layout. Without the compressed columns
    // 7, 8 and 16 are missing, so a line has 13 numbers and those members must come out as 0;
    // without byte counts 1 and 9 are missing too, leaving 11. The last case shows the name limit,
    // 15 characters accepted and 16 refused, and that a line with one number still counts as
    // valid, with the rest 0.
    const Case cases[] = {
        {"with compressed columns",
         HEAD1 +
             " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
             "carrier compressed\n"
             "  eth7: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"
             "    lo: 100 200 0 0 0 0 0 0 100 200 0 0 0 0 0 0\n",
         nullptr,
         "eth7 valid=1 rx 1 2 3 4 5 6 7 8 tx 9 10 11 12 13 14 15 16\n"
         "lo valid=1 rx 100 200 0 0 0 0 0 0 tx 100 200 0 0 0 0 0 0\n"},
        {"bytes but no compressed: zero multicast and compressed",
         HEAD1 + " face |bytes    packets errs drop fifo frame|bytes    packets errs drop fifo colls carrier\n"
                 "  eth7: 1 2 3 4 5 6 9 10 11 12 13 14 15\n",
         nullptr, "eth7 valid=1 rx 1 2 3 4 5 6 0 0 tx 9 10 11 12 13 14 15 0\n"},
        {"neither: zero byte counts as well",
         HEAD1 + " face |packets errs drop fifo frame|packets errs drop fifo colls carrier\n"
                 "  eth7: 2 3 4 5 6 10 11 12 13 14 15\n",
         nullptr, "eth7 valid=1 rx 0 2 3 4 5 6 0 0 tx 0 10 11 12 13 14 15 0\n"},
        {"no space after the colon",
         HEAD1 + " face |bytes compressed\n" + "eth7:1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n", nullptr,
         "eth7 valid=1 rx 1 2 3 4 5 6 7 8 tx 9 10 11 12 13 14 15 16\n"},
        {"a target ends the reading at its line",
         HEAD1 + " face |bytes compressed\n" + "  eth7: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n" +
             "  eth8: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n",
         "eth7", "eth7 valid=1 rx 1 2 3 4 5 6 7 8 tx 9 10 11 12 13 14 15 16\n"},
        {"lines without a clean name are left out",
         HEAD1 + " face |bytes compressed\n" + "   : 1 2 3\n" + "  abcdefghijklmnop: 1 2 3\n" + "  et h: 1 2 3\n" +
             "  no colon at all\n" + "  abcdefghijklmno: 1\n",
         nullptr, "abcdefghijklmno valid=1 rx 1 0 0 0 0 0 0 0 tx 0 0 0 0 0 0 0 0\n"},
    };
    // Skipped lines are no error: the case with unusable names also expects an empty stderr and
    // status 0.
    run_cases(cases, [&](const Case& c) {
        RunResult r = read_dev_text(c.text, c.target);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    });
}

TEST(Interfaces, ListStaysSortedWithoutDuplicates) {
    RunResult r = run_in_child([] {
        // The pointer is kept to prove later that a repeated name returns the existing record and
        // not a new one.
        IfaceInfo* first = find_or_add_iface("eth1");
        // The order of the names exercises different insertion points: lo goes after the tail,
        // eth0 and a before the head, eth10 and eth0:1 in the middle. The second eth1 and lo must
        // add nothing.
        for (const char* n : {"lo", "eth0", "eth10", "a", "eth1", "lo", "eth0:1"}) find_or_add_iface(n);
        if (find_or_add_iface("eth1") != first) return 2;
        for (IfaceInfo* rec = iface_list_head; rec; rec = rec->next) std::printf("%s ", rec->name);
        std::printf("| ");
        // Walking back from the tail checks the prev links and the tail pointer, which the forward
        // walk does not touch.
        for (IfaceInfo* rec = iface_list_tail; rec; rec = rec->prev) std::printf("%s ", rec->name);
        // A name of 16 characters or more is kept at the kernel's 15.
        std::printf("| %s", find_or_add_iface("abcdefghijklmnopq")->name);
        return 0;
    });
    EXPECT_EQ(r.out, "a eth0 eth0:1 eth1 eth10 lo | lo eth10 eth1 eth0:1 eth0 a | abcdefghijklmno");
    EXPECT_EQ(r.status, 0);
}

// Sets the family and address and leaves the port alone. The text must be a valid dotted address,
// as the result of inet_pton is not looked at.
void set_in(struct sockaddr_in* sin, const char* dotted) {
    sin->sin_family = AF_INET;
    inet_pton(AF_INET, dotted, &sin->sin_addr);
}

// Adds a record to the process-wide list and fills in the basic fields. Addresses, counters and
// the resource map stay as find_or_add_iface left them, and the short expected blocks depend on
// those being empty.
IfaceInfo* make(const char* name, int type, unsigned flags, int mtu, int metric) {
    IfaceInfo* rec = find_or_add_iface(name);
    // The type is held in 16 signed bits, so ARPHRD_NONE (0xFFFE) is stored as -2.
    rec->type = (int16_t)type;
    rec->flags = (uint16_t)flags;
    rec->mtu = mtu;
    rec->metric = metric;
    // With -1 no queue length is printed: the compressing link keeps it and has no txqueuelen in
    // its block, while the first case sets 1000 and has one.
    rec->tx_queue_len = -1;
    return rec;
}

TEST(Interfaces, BlockLayout) {
    struct Case {
        const char* name;
        std::function<IfaceInfo*()> build;
        std::string out;
    };
    const Case cases[] = {
        {"ethernet with address, counters and queue length",
         [] {
             // A metric of 0 is printed as 1, here and in the other cases that pass 0; xeth1
             // passes 2 and prints 2.
             IfaceInfo* r = make("xeth0", ARPHRD_ETHER, IFF_UP | IFF_BROADCAST | IFF_RUNNING | IFF_MULTICAST, 1500, 0);
             const unsigned char hw[] = {0x00, 0x11, 0x22, 0xaa, 0xbb, 0xcc};
             std::memcpy(r->hwaddr, hw, sizeof hw);
             // The inet line depends on this mark. Its middle field follows the flags: Bcast with
             // IFF_BROADCAST here, P-t-P with IFF_POINTOPOINT in the xtun0 case.
             r->has_ip = 1;
             set_in(&r->addr, "192.0.2.5");
             set_in(&r->broadaddr, "192.0.2.255");
             set_in(&r->netmask, "255.255.255.0");
             r->tx_queue_len = 1000;
             r->stats_valid = 1;
             // The values follow the struct's member order, which alternates receive and transmit
             // at first: packets 10 and 20, bytes 1536 and 500, errors 1 and 5, dropped 2 and 6.
             // Those printed differ from one another, so two swapped counters cannot go unnoticed.
             r->stats = IfaceCounters{10, 20, 1536, 500, 1, 5, 2, 6, 0, 0, 0, 9, 4, 3, 8, 7};
             return r;
         },
         "xeth0     Link encap:Ethernet  HWaddr 00:11:22:AA:BB:CC  \n"
         "          inet addr:192.0.2.5  Bcast:192.0.2.255  Mask:255.255.255.0\n"
         "          UP BROADCAST RUNNING MULTICAST  MTU:1500  Metric:1\n"
         "          RX packets:10 errors:1 dropped:2 overruns:3 frame:4\n"
         "          TX packets:20 errors:5 dropped:6 overruns:7 carrier:8\n"
         "          collisions:9 txqueuelen:1000 \n"
         "          RX bytes:1536 (1.5 KiB)  TX bytes:500 (500.0 B)\n"
         "\n"},
        {"an all-zero ethernet address is still shown",
         [] { return make("xeth1", ARPHRD_ETHER, IFF_BROADCAST, 1500, 2); },
         "xeth1     Link encap:Ethernet  HWaddr 00:00:00:00:00:00  \n"
         "          BROADCAST  MTU:1500  Metric:2\n"
         "\n"},
        {"loopback: no hardware address",
         [] { return make("xlo", ARPHRD_LOOPBACK, IFF_UP | IFF_LOOPBACK | IFF_RUNNING, 65536, 0); },
         "xlo       Link encap:Local Loopback  \n"
         "          UP LOOPBACK RUNNING  MTU:65536  Metric:1\n"
         "\n"},
        {"tunnel with an all-zero address: none shown, no flags",
         [] { return make("xsit0", ARPHRD_SIT, 0, 1480, 0); },
         "xsit0     Link encap:IPv6-in-IPv4  \n"
         "          [NO FLAGS]  MTU:1480  Metric:1\n"
         "\n"},
        {"tunnel with an endpoint address: hex dump",
         [] {
             IfaceInfo* r = make("xsit1", ARPHRD_SIT, IFF_NOARP, 1480, 0);
             // These four bytes are 192.0.2.1. The dump still covers 16 bytes, so twelve zeros
             // follow them.
             const unsigned char hw[] = {0xc0, 0x00, 0x02, 0x01};
             std::memcpy(r->hwaddr, hw, sizeof hw);
             return r;
         },
         "xsit1     Link encap:IPv6-in-IPv4  HWaddr C0-00-02-01-00-00-00-00-00-00-00-00-00-00-00-00  \n"
         "          NOARP  MTU:1480  Metric:1\n"
         "\n"},
        {"unknown type: UNSPEC and a hex dump; point-to-point; resources",
         [] {
             // For a type without a name the dump is printed even when it is all zero, unlike the
             // all-zero tunnel address of xsit0.
             IfaceInfo* r = make("xtun0", ARPHRD_NONE,
                                 IFF_UP | IFF_POINTOPOINT | IFF_RUNNING | IFF_NOARP | IFF_MULTICAST, 1400, 0);
             r->has_ip = 1;
             set_in(&r->addr, "198.51.100.1");
             set_in(&r->dstaddr, "198.51.100.2");
             set_in(&r->netmask, "255.255.255.255");
             // In order: memory start and end, base address, interrupt 5, DMA channel 3, and a
             // media port of 0.
             r->map = IfaceMap{0xd0000, 0xdffff, 0x300, 5, 3, 0};
             return r;
         },
         "xtun0     Link encap:UNSPEC  HWaddr 00-00-00-00-00-00-00-00-00-00-00-00-00-00-00-00  \n"
         "          inet addr:198.51.100.1  P-t-P:198.51.100.2  Mask:255.255.255.255\n"
         "          UP POINTOPOINT RUNNING NOARP MULTICAST  MTU:1400  Metric:1\n"
         "          Interrupt:5 Base address:0x300 Memory:d0000-dffff DMA chan:3 \n"
         "\n"},
        {"a low base address prints the resource line without it; media",
         [] {
             // IFF_PORTSEL brings out the Media field and IFF_AUTOMEDIA adds "(auto)" to it.
             // Neither appears among the flags, so that line shows UP alone.
             IfaceInfo* r = make("xeth2", ARPHRD_ETHER, IFF_UP | IFF_PORTSEL | IFF_AUTOMEDIA, 1500, 0);
             // 0x80 is not zero, so the resource line is started, but it is too low to be shown.
             // What remains is the indentation and the line's end.
             r->map.base_addr = 0x80;
             r->map.port = 4;
             return r;
         },
         "xeth2     Link encap:Ethernet  HWaddr 00:00:00:00:00:00  Media:100baseT(auto)\n"
         "          UP  MTU:1500  Metric:1\n"
         "          \n"
         "\n"},
        {"a media port beyond the names; SLAVE before MASTER",
         [] {
             IfaceInfo* r =
                 make("xeth3", ARPHRD_ETHER, IFF_PORTSEL | IFF_MASTER | IFF_SLAVE | IFF_PROMISC | IFF_ALLMULTI, 1500, 0);
             r->map.port = 9;
             return r;
         },
         "xeth3     Link encap:Ethernet  HWaddr 00:00:00:00:00:00  Media:unknown\n"
         "          PROMISC ALLMULTI SLAVE MASTER  MTU:1500  Metric:1\n"
         "\n"},
        {"compressing link: the compressed counters",
         [] {
             IfaceInfo* r = make("xsl0", ARPHRD_CSLIP, IFF_UP, 296, 0);
             // The RX and TX lines appear only for a record marked this way, even if the counters
             // are zero.
             r->stats_valid = 1;
             r->stats.rx_compressed = 11;
             r->stats.tx_compressed = 12;
             return r;
         },
         "xsl0      Link encap:UNSPEC  HWaddr 00-00-00-00-00-00-00-00-00-00-00-00-00-00-00-00  \n"
         "          UP  MTU:296  Metric:1\n"
         "          RX packets:0 errors:0 dropped:0 overruns:0 frame:0\n"
         "             compressed:11\n"
         "          TX packets:0 errors:0 dropped:0 overruns:0 carrier:0\n"
         "          collisions:0 compressed:12 \n"
         "          RX bytes:0 (0.0 B)  TX bytes:0 (0.0 B)\n"
         "\n"},
    };
    run_cases(cases, [&](const Case& c) {
        RunResult r = run_in_child([&] {
            // The record is built inside the child, so it enters that child's list and the cases
            // cannot see one another's interfaces.
            print_iface(c.build());
            return 0;
        });
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    });
}
}  // namespace
