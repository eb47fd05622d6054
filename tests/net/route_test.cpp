// Black-box tests of route on the real kernel, each case in a fresh network
// namespace with lo and a veth pair whose veth0 holds 192.0.2.1/24 and
// 2001:db8::1/64. Changes are read back with ip(8); the IPv6 listing is
// compared with /proc/net/ipv6_route read in the same run.
#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <sstream>

#include "core/messages.h"
#include "net/route_table.h"
#include "net/sockets.h"
#include "tests/harness.h"
#include "tests/net/netns.h"

namespace {
const std::string HOSTS =
    "127.0.0.1 localhost\n"
    "192.0.2.2 gwhost\n"
    "198.51.100.7 h7\n"
    "2001:db8::2 gw6\n";

// Shell prologue put before the case scripts. It exits with 99 when a step fails, a status that no
// case expects, so a broken environment can't pass for an error of route, which is 1. The two
// sysctls are written before the links come up: addr_gen_mode 1 stops the kernel from giving the
// links link-local addresses, and accept_dad 0 spares the new address its tentative phase. Both
// ends are set up because a veth has no carrier while its peer is down. routes and routes6 end in
// grep, so they return 1 when nothing is left to print.
const std::string SETUP = std::string("B=") + KX_BIN_DIR +
                          "\n"
                          "ip link set lo up || exit 99\n"
                          "ip link add veth0 type veth peer name veth1 || exit 99\n"
                          "for i in veth0 veth1; do\n"
                          "  echo 1 > /proc/sys/net/ipv6/conf/$i/addr_gen_mode || exit 99\n"
                          "  echo 0 > /proc/sys/net/ipv6/conf/$i/accept_dad || exit 99\n"
                          "done\n"
                          "ip addr add 192.0.2.1/24 dev veth0 && ip -6 addr add 2001:db8::1/64 dev veth0 || exit 99\n"
                          "ip link set veth0 up && ip link set veth1 up || exit 99\n"
                          // The routes that are not the kernel's own.
                          "routes() { ip route | grep -v 'proto kernel'; }\n"
                          "routes6() { ip -6 route | grep -v 'proto kernel'; }\n";

// Joins prologue, resolver setup and case script into one shell text, in that order, so that names
// from HOSTS resolve by the time the case script runs. The separate mount namespace keeps mounts
// made by that text away from the host.
RunResult run_script(const std::string& script) {
    // Has to stay in scope until run_unshared has returned, because the text built from it is used
    // by the running script.
    ScratchDir dir;
    return run_unshared({"--net", "--mount"}, SETUP + resolver_binds(dir, HOSTS) + script);
}

// Runs the scripts and compares both streams and the status exactly. An empty err in a case
// therefore demands silence on stderr, and a failed prologue shows up as status 99 in place of the
// expected one.
void run_route_cases(const std::vector<ScriptCase>& cases) {
    run_cases(cases, [&](const ScriptCase& c) {
        RunResult r = run_script(c.script);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    });
}

// The text expected on stderr, together with status 1 and an empty stdout, wherever a command line
// is refused for its form and not for a bad value.
std::string usage() { return usage_text("route", "[{add|del|delete}]"); }

// Headings of the two IPv4 layouts. HEAD carries Metric, Ref and Use, while HEAD_E, expected with
// -e, has MSS, Window and irtt in their place.
const std::string HEAD = "Kernel IP routing table\nDestination     Gateway         Genmask         Flags Metric Ref    Use Iface\n";
const std::string HEAD_E = "Kernel IP routing table\nDestination     Gateway         Genmask         Flags   MSS Window  irtt Iface\n";
const std::string LINK = "192.0.2.0       *               255.255.255.0   U     0      0        0 veth0\n";
const std::string LINK_N = "192.0.2.0       0.0.0.0         255.255.255.0   U     0      0        0 veth0\n";

TEST(Route, Ipv4Listing) {
    REQUIRE_NETNS_WITH_IP();
    // Five routes that cover a default, a gateway with a metric, a host on a device, an
    // unreachable host and a route with its own metrics. The listing is expected in address order
    // with the connected route second, not in the order of adding. The last route is given advmss
    // 1360 but reads back as MSS 1400, since /proc/net/route shows the value plus 40.
    const std::string table =
        "ip route add default via 192.0.2.2 && ip route add 198.51.100.0/24 via 192.0.2.2 metric 3 && "
        "ip route add 198.51.100.7 dev veth0 && ip route add unreachable 198.51.100.9 && "
        "ip route add 198.51.100.128/25 dev veth0 advmss 1360 window 4096 rtt 100ms || exit 99\n";
    // The comparison with /proc prints three numbers for six routes, 15 zeros and then 1400 4096
    // 100. Its awk filters differ because route prints two heading lines and /proc only one, and
    // because the three values are fields 5 to 7 in the one and 9 to 11 in the other. The
    // unreachable route must show !H and * as its interface.
    run_route_cases({
        {"the kernel's own route", "$B/route", HEAD + LINK, "", 0},
        {"-n", "$B/route -n", HEAD + LINK_N, "", 0},
        {"-e", "$B/route -e",
         HEAD_E + "192.0.2.0       *               255.255.255.0   U         0 0          0 veth0\n", "", 0},
        {"names, default and *", table + "$B/route",
         HEAD + "default         gwhost          0.0.0.0         UG    0      0        0 veth0\n" + LINK +
             "198.51.100.0    gwhost          255.255.255.0   UG    3      0        0 veth0\n"
             "198.51.100.7    *               255.255.255.255 UH    0      0        0 veth0\n"
             "198.51.100.9    *               255.255.255.255 !H    0      0        0 *\n"
             "198.51.100.128  *               255.255.255.128 U     0      0        0 veth0\n",
         "", 0},
        {"numeric", table + "$B/route -n",
         HEAD + "0.0.0.0         192.0.2.2       0.0.0.0         UG    0      0        0 veth0\n" + LINK_N +
             "198.51.100.0    192.0.2.2       255.255.255.0   UG    3      0        0 veth0\n"
             "198.51.100.7    0.0.0.0         255.255.255.255 UH    0      0        0 veth0\n"
             "198.51.100.9    0.0.0.0         255.255.255.255 !H    0      0        0 *\n"
             "198.51.100.128  0.0.0.0         255.255.255.128 U     0      0        0 veth0\n",
         "", 0},
        {"MSS, window and irtt", table + "$B/route -ne | grep 198.51.100.128",
         "198.51.100.128  0.0.0.0         255.255.255.128 U      1400 4096     100 veth0\n", "", 0},
        {"the same numbers as /proc", table + "$B/route -ne | awk 'NR > 2 { print $5, $6, $7 }' | tr '\\n' ' '; echo; "
                                              "awk 'NR > 1 { print $9, $10, $11 }' /proc/net/route | tr '\\n' ' '; echo",
         "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1400 4096 100 \n0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1400 4096 100 \n", "", 0},
        {"-A inet is the default", "$B/route -A inet -n", HEAD + LINK_N, "", 0},
        {"-A of another family", "$B/route -A ipx", "", usage(), 1},
    });
}

TEST(Route, Ipv4Changes) {
    REQUIRE_NETNS_WITH_IP();
    run_route_cases({
        {"network with netmask, gateway and metric",
         "$B/route add -net 198.51.100.0 netmask 255.255.255.0 gw 192.0.2.2 metric 3 && routes && $B/route -n | tail -1",
         "198.51.100.0/24 via 192.0.2.2 dev veth0 metric 3 \n"
         "198.51.100.0    192.0.2.2       255.255.255.0   UG    3      0        0 veth0\n",
         "", 0},
        {"network with a prefix length", "$B/route add -net 198.51.100.0/24 gw gwhost && routes",
         "198.51.100.0/24 via 192.0.2.2 dev veth0 \n", "", 0},
        {"host by name on a device", "$B/route add -host h7 dev veth0 && routes", "198.51.100.7 dev veth0 scope link \n",
         "", 0},
        {"a target without -net or -host is a host", "$B/route add 198.51.100.7 veth0 && routes",
         "198.51.100.7 dev veth0 scope link \n", "", 0},
        {"default gateway", "$B/route add default gw 192.0.2.2 && routes && $B/route | grep default",
         "default via 192.0.2.2 dev veth0 \ndefault         gwhost          0.0.0.0         UG    0      0        0 veth0\n",
         "", 0},
        {"reject goes to lo", "$B/route add -host 198.51.100.9 reject && ip route show type unreachable",
         "unreachable 198.51.100.9 scope host \n", "", 0},
        {"device words", "$B/route add -net 198.51.100.0/24 device veth0 && routes",
         "198.51.100.0/24 dev veth0 scope link \n", "", 0},
        {"MSS, window and irtt",
         "$B/route add -net 198.51.100.128/25 dev veth0 mss 1400 window 4096 irtt 100 && routes",
         "198.51.100.128/25 dev veth0 scope link window 4096 rtt 100ms advmss 1360 \n", "", 0},
        {"dyn, mod and reinstate are accepted", "$B/route add -net 198.51.100.0/24 gw 192.0.2.2 dyn mod reinstate && routes",
         "198.51.100.0/24 via 192.0.2.2 dev veth0 \n", "", 0},
        {"del and delete",
         "$B/route add -net 198.51.100.0/24 gw 192.0.2.2 && $B/route add -host 198.51.100.7 dev veth0 && "
         "$B/route del -net 198.51.100.0/24 gw 192.0.2.2 && routes && $B/route delete -host 198.51.100.7 && routes; "
         "echo end",
         "198.51.100.7 dev veth0 scope link \nend\n", "", 0},
        {"del of a route that is not there", "$B/route del -net 198.51.100.0/24", "", "route: SIOCDELRT: No such process\n",
         1},
        {"gateway off the link", "$B/route add -net 198.51.100.0/24 gw 203.0.113.1", "",
         "route: SIOCADDRT: Network is unreachable\n", 1},
        {"a host route with a prefix length", "$B/route add 198.51.100.0/24 gw 192.0.2.2", "",
         "route: netmask ffffff00 and host route conflict\n", 1},
        {"a host route with the host netmask", "$B/route add -host 198.51.100.7 netmask 255.255.255.255", "",
         "route: netmask ffffffff and host route conflict\n", 1},
        {"host bits under the netmask", "$B/route add -net 198.51.100.1 netmask 255.255.255.0", "",
         "route: netmask and route address conflict\n", 1},
        {"a netmask with holes", "$B/route add -net 198.51.100.0 netmask 255.0.255.0", "",
         "route: bogus netmask 255.0.255.0\n", 1},
        {"a netmask of 0 skips the checks", "$B/route add -net 0.0.0.0 netmask 0.0.0.0 gw 192.0.2.2 && routes",
         "default via 192.0.2.2 dev veth0 \n", "", 0},
        {"gateway default", "$B/route add -net 198.51.100.0/24 gw default", "",
         "route: gateway default is a NETWORK\n", 1},
        {"unknown target", "$B/route add -host nosuch.invalid dev veth0", "", "route: resolving nosuch.invalid\n", 1},
        {"unknown gateway", "$B/route add -net 198.51.100.0/24 gw nosuch.invalid", "",
         "route: resolving nosuch.invalid\n", 1},
        {"unknown netmask", "$B/route add -net 198.51.100.0 netmask nosuch.invalid", "",
         "route: resolving nosuch.invalid\n", 1},
        {"prefix length beyond 32", "$B/route add -net 198.51.100.0/33", "", "route: number 33 is not in 0..32 range\n",
         1},
        {"metric not a number", "$B/route add -net 198.51.100.0/24 dev veth0 metric x", "",
         "route: invalid number 'x'\n", 1},
        {"MSS out of range", "$B/route add -net 198.51.100.0/24 dev veth0 mss 40", "",
         "route: number 40 is not in 64..32768 range\n", 1},
        {"window out of range", "$B/route add -net 198.51.100.0/24 dev veth0 window 100", "",
         "route: number 100 is not in 128..2147483647 range\n", 1},
        {"a bare device word that is not last", "$B/route add -net 198.51.100.0/24 veth0 metric 2", "", usage(), 1},
        {"two gateways", "$B/route add -net 198.51.100.0/24 gw 192.0.2.2 gw 192.0.2.3", "", usage(), 1},
        {"two devices", "$B/route add -net 198.51.100.0/24 dev veth0 dev veth1", "", usage(), 1},
        {"a netmask after a prefix length", "$B/route add -net 198.51.100.0/24 netmask 255.255.255.0", "", usage(), 1},
        {"a keyword without its argument", "$B/route add -net 198.51.100.0/24 gw", "", usage(), 1},
        {"no target", "$B/route add", "", usage(), 1},
        {"only a kind word", "$B/route add -net", "", usage(), 1},
        {"unknown action", "$B/route change -net 198.51.100.0/24", "", usage(), 1},
    });
}

TEST(Route, Ipv6Changes) {
    REQUIRE_NETNS_WITH_IP();
    // A route added without a metric is expected to read back with metric 1, while a given 7 is
    // kept. A target without a prefix length becomes a /128, which ip prints as the bare address.
    // An unknown name produces two lines on stderr, first the getaddrinfo code and then the
    // general message. As in the IPv4 cases, echo end covers the failing status of a routes6 call
    // with nothing to show.
    run_route_cases({
        {"network through a gateway", "$B/route -A inet6 add 2001:db8:1::/48 gw 2001:db8::2 dev veth0 && routes6",
         "2001:db8:1::/48 via 2001:db8::2 dev veth0 metric 1 pref medium\n", "", 0},
        {"gateway by name", "$B/route -A inet6 add 2001:db8:1::/48 gateway gw6 veth0 && routes6",
         "2001:db8:1::/48 via 2001:db8::2 dev veth0 metric 1 pref medium\n", "", 0},
        {"metric as given", "$B/route -A inet6 add 2001:db8:2::/64 device veth0 metric 7 && routes6",
         "2001:db8:2::/64 dev veth0 metric 7 pref medium\n", "", 0},
        {"a host without prefix length", "$B/route -A inet6 add 2001:db8:3::5 veth0 && routes6",
         "2001:db8:3::5 dev veth0 metric 1 onlink pref medium\n", "", 0},
        {"default", "$B/route -A inet6 add default gw 2001:db8::2 dev veth0 && routes6",
         "default via 2001:db8::2 dev veth0 metric 1 pref medium\n", "", 0},
        {"add and del", "$B/route -A inet6 add 2001:db8:2::/64 dev veth0 && $B/route -A inet6 del 2001:db8:2::/64 dev veth0 "
                        "&& routes6; echo end",
         "end\n", "", 0},
        {"del of a route that is not there", "$B/route -A inet6 del 2001:db8:5::/64 dev veth0", "",
         "route: SIOCDELRT: No such process\n", 1},
        {"no such device", "$B/route -A inet6 add 2001:db8:5::/64 dev nosuch0", "", "route: SIOGIFINDEX: No such device\n",
         1},
        {"unknown target", "$B/route -A inet6 add nosuch.invalid dev veth0", "",
         "route: getaddrinfo: nosuch.invalid: -2\nroute: resolving nosuch.invalid\n", 1},
        {"prefix length beyond 128", "$B/route -A inet6 add 2001:db8::/129 dev veth0", "",
         "route: number 129 is not in 0..128 range\n", 1},
        {"netmask is an IPv4 word", "$B/route -A inet6 add 2001:db8:5::/64 netmask 255.0.0.0", "", usage(), 1},
        {"reject is an IPv4 word", "$B/route -A inet6 add 2001:db8:5::/64 reject", "", usage(), 1},
        {"two gateways", "$B/route -A inet6 add 2001:db8:5::/64 gw 2001:db8::2 gw 2001:db8::3", "", usage(), 1},
        {"no target", "$B/route -A inet6 add", "", usage(), 1},
    });
}

// One row of the IPv6 listing made from a /proc/net/ipv6_route line, or ""
// for a route that is not up.
std::string ipv6_row(const std::string& line) {
    // Splits at white space, so the column padding in /proc doesn't matter. The line must have all
    // ten fields: a missing one leaves an empty string, on which std::stoul throws.
    std::istringstream in(line);
    // In the order of the /proc columns. src and src_len are read only to get past them, as the
    // listing has no source column.
    std::string dst, dst_len, src, src_len, hop, metric, ref, use, flags, iface;
    in >> dst >> dst_len >> src >> src_len >> hop >> metric >> ref >> use >> flags >> iface;
    // The numbers in this table are hexadecimal without a 0x prefix, hence base 16 here and for
    // the lengths and counters below.
    unsigned long f = std::stoul(flags, nullptr, 16);
    // Bit 0x1 marks a route that is up. The empty string lets the caller append the result without
    // a test of its own.
    if (!(f & 1)) return "";
    // Turns 32 hex digits into the short address form. Two digits make one byte, already in
    // network order, so inet_ntop can take the array on a machine of either byte order: fd,
    // fourteen zero bytes and 01 give fd00::1 by way of fd00 in the first two.
    auto text = [](const std::string& hex) {
        unsigned char a[16];
        for (int i = 0; i < 16; ++i) a[i] = (unsigned char)std::stoul(hex.substr(i * 2, 2), nullptr, 16);
        char buf[INET6_ADDRSTRLEN];
        return std::string(inet_ntop(AF_INET6, a, buf, sizeof buf));
    };
    // U is certain at this point, because routes without that bit have already returned.
    std::string ft = "U";
    // The order of this array is the order of the letters in the Flags column, so it can't be
    // sorted freely. Flags 00000003 give UG and 00000005 give UH.
    const std::pair<char, unsigned long> letters[] = {{'G', 0x2}, {'H', 0x4}, {'D', 0x10000}, {'A', 0x40000}, {'C', 0x1000000}};
    for (auto [c, bit] : letters)
        if (f & bit) ft += c;
    char row[256];
    // Rebuilds the row from the raw fields and converts hex to decimal: length 30 becomes /48 and
    // metric 00000100 becomes 256. The widths must match the listing exactly, including the
    // padding after short interface names, since the texts are compared whole. They add up to 117
    // characters with spaces and newline, well within the buffer.
    std::snprintf(row, sizeof row, "%-43s %-39s %-5s %-6lu %-2lu %7lu %-8s\n",
                  (text(dst) + "/" + std::to_string(std::stoul(dst_len, nullptr, 16))).c_str(), text(hop).c_str(),
                  ft.c_str(), std::stoul(metric, nullptr, 16), std::stoul(ref, nullptr, 16), std::stoul(use, nullptr, 16),
                  iface.c_str());
    return row;
}

TEST(Route, Ipv6ListingMatchesProc) {
    REQUIRE_NETNS_WITH_IP();
    // The loop tries up to 50 times with pauses of 0.1 s, about five seconds of waiting at most.
    // If the table never holds still, the last attempt is printed anyway and the comparison
    // decides. Command substitution strips final newlines, which printf puts back, and the word
    // proc on a line of its own divides the listing from the raw table.
    RunResult r = run_script(
        "$B/route -A inet6 add 2001:db8:1::/48 gw 2001:db8::2 dev veth0 && "
        "$B/route -A inet6 add 2001:db8:3::5 dev veth0 metric 9 || exit 99\n"
        // Reference counts of the kernel's own routes move while the links
        // settle: the listing is compared with a table that read the same
        // before and after it.
        "i=0; while [ $i -lt 50 ]; do\n"
        "  a=$(cat /proc/net/ipv6_route); out=$($B/route -A inet6); b=$(cat /proc/net/ipv6_route)\n"
        "  [ \"$a\" = \"$b\" ] && break; i=$((i+1)); sleep 0.1\n"
        "done\n"
        "printf '%s\\n' \"$out\" proc \"$b\"");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    size_t at = r.out.find("proc\n");
    // Must stop the test here, since the substr calls below need a real position.
    ASSERT_NE(at, std::string::npos);
    std::string expected = "Kernel IPv6 routing table\n"
                           "Destination                                 Next Hop                                Flags Metric "
                           "Ref    Use Iface\n";
    // The 5 skips the divider "proc" and its newline, so the stream starts at the first raw route
    // line.
    std::istringstream proc(r.out.substr(at + 5));
    for (std::string line; std::getline(proc, line);) expected += ipv6_row(line);
    EXPECT_EQ(r.out.substr(0, at), expected);
    // The routes of this test are among them, flags and all.
    EXPECT_NE(expected.find("2001:db8:1::/48                             2001:db8::2                             UG    1 "),
              std::string::npos);
    EXPECT_NE(expected.find("2001:db8:3::5/128                           ::                                      UH    9 "),
              std::string::npos);
}

// Hand-made tables through the readers themselves: flag texts, skipped
// lines and the lines that end the listing.
// An IPv4 address as /proc/net/route shows it: the address word in host
// order, so the text differs between little- and big-endian machines.
std::string hex4(const char* dotted) {
    uint32_t w;
    inet_pton(AF_INET, dotted, &w);
    // Eight hex digits and the terminating zero.
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", w);
    return buf;
}

TEST(Route, HandMadeTables) {
    const std::string net10 = hex4("10.0.0.0"), any = hex4("0.0.0.0");
    const std::string head4 = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    // One IPv6 line whose fields are easy to trace: length 40 is /64, metric 00000100 is 256, the
    // reference count is 1, the use count 2, and flags 00000003 give UG.
    const std::string row6 =
        "fd000000000000000000000000000000 40 00000000000000000000000000000000 00 "
        "fd000000000000000000000000000001 00000100 00000001 00000002 00000003     eth0\n";
    // The padding follows the row widths: 11 letters and 33 spaces make the 43-wide destination
    // column plus its separator, 8 and 32 make the 39-wide next hop plus one.
    const std::string head6 = "Kernel IPv6 routing table\n" + std::string("Destination") + std::string(33, ' ') +
                              "Next Hop" + std::string(32, ' ') + "Flags Metric Ref    Use Iface\n";
    // Input and expected result of one reader call. extended picks the layout for IPv4 only and
    // has no effect when inet6 is set. Flags 0007 must give UGH, 0205 must give !H, and 0000 means
    // down, so that line leaves no row. A cut line is an error when another follows but quietly
    // ends the table when it is the last. The heading is expected even where reading fails.
    // substr(36) drops the 32 digits, the length and two spaces, so that only the address is
    // malformed.
    const struct {
        const char* name;
        bool inet6, extended;
        std::string table;
        std::string out, err;
        int status;
    } cases[] = {
        {"gateway, reject and down routes", false, false,
         head4 + "eth0\t" + net10 + "\t" + hex4("10.0.1.1") + "\t0007\t1\t25\t3\t" + hex4("255.255.255.0") + "\t1500\t0\t0\n"
                 "lo\t" + hex4("1.2.3.4") + "\t" + any + "\t0205\t0\t0\t0\tFFFFFFFF\t0\t0\t0\n"
                 "eth1\t" + hex4("192.168.0.0") + "\t" + any + "\t0000\t0\t0\t0\t" + hex4("255.255.0.0") + "\t0\t0\t0\n",
         HEAD + "10.0.0.0        10.0.1.1        255.255.255.0   UGH   3      1       25 eth0\n"
                "1.2.3.4         0.0.0.0         255.255.255.255 !H    0      0        0 lo\n",
         "", 0},
        {"extended columns", false, true, head4 + "eth0\t" + net10 + "\t" + any + "\t0001\t0\t0\t0\t" + hex4("255.0.0.0") + "\t1400\t4096\t100\n",
         HEAD_E + "10.0.0.0        0.0.0.0         255.0.0.0       U      1400 4096     100 eth0\n", "", 0},
        {"a line cut short before another", false, false,
         head4 + "eth0\t" + net10 + "\t" + any + "\t0001\neth0\t" + net10 + "\t" + any + "\t0001\t0\t0\t0\t" + hex4("255.0.0.0") + "\t0\t0\t0\n", HEAD,
         "t: fscanf\n", 1},
        {"a line cut short at the end ends the table", false, false, head4 + "eth0\t" + net10 + "\t" + any + "\t0001\n", HEAD,
         "", 0},
        {"no header", false, false, "", HEAD, "t: fscanf\n", 1},
        {"header only", false, false, head4, HEAD, "", 0},
        {"IPv6", true, false, row6,
         head6 + "fd00::/64                                   fd00::1                                 UG    256    1  "
                 "      2 eth0    \n",
         "", 0},
        {"IPv6 address not of 32 digits", true, false, "fd00 40 " + row6.substr(36), head6, "t: fscanf\n", 1},
        {"IPv6 line cut short at the end ends the table", true, false, row6 + "fd000000000000000000000000000000 40\n",
         head6 + "fd00::/64                                   fd00::1                                 UG    256    1  "
                 "      2 eth0    \n",
         "", 0},
    };
    run_cases(cases, [&](const auto& c) {
        // The failing tables are expected to end with status 1, although the function passed here
        // returns nothing but 0. That status has to come from the reader ending the process, which
        // is why it runs in a child and not in the test itself.
        RunResult r = run_in_child([&] {
            // Gives the error messages the fixed prefix "t: " that the cases expect.
            prog_name = "t";
            // fmemopen wants a writable pointer and the case is const, so it gets a copy, which
            // must live as long as the stream reads from it.
            std::string text = c.table;
            // A buffer of size zero may be refused, so the empty table is a one-byte buffer opened
            // with w+, which starts out empty and gives end of file on the first read. The null
            // pointer makes the library allocate that buffer and needs a mode with +.
            FILE* f = text.empty() ? fmemopen(nullptr, 1, "w+") : fmemopen(text.data(), text.size(), "r");
            if (c.inet6)
                print_ipv6_route_table(f);
            else
                print_ipv4_route_table(f, DISPLAY_NUMERIC, c.extended);
            // Sends buffered rows out before the function returns, so that the captured text
            // doesn't depend on how the child ends.
            std::fflush(stdout);
            return 0;
        });
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    });
}
}  // namespace
