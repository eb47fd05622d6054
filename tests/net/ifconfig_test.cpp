// Black-box tests of ifconfig on the real kernel, each case in a fresh
// network namespace holding lo and a veth pair (veth0, veth1). Settings are
// read back with ip(8); the listing is compared exactly.
#include <gtest/gtest.h>

#include "tests/harness.h"
#include "tests/net/netns.h"

namespace {
// "box77" is there for the case that gives a host name in place of an address. No other name but
// localhost resolves from this file.
const std::string HOSTS = "127.0.0.1 localhost\n192.0.2.77 box77\n";

// Fixed hardware addresses, no address generation and no duplicate address
// detection, so that nothing in a listing changes from run to run.
const std::string SETUP = std::string("B=") + KX_BIN_DIR +
                          "\n"
                          "ip link set lo up || exit 99\n"
                          "ip link add veth0 type veth peer name veth1 || exit 99\n"
                          "ip link set veth0 address 02:00:00:00:00:01 || exit 99\n"
                          "ip link set veth1 address 02:00:00:00:00:02 || exit 99\n"
                          "for i in veth0 veth1; do\n"
                          "  echo 1 > /proc/sys/net/ipv6/conf/$i/addr_gen_mode || exit 99\n"
                          "  echo 0 > /proc/sys/net/ipv6/conf/$i/accept_dad || exit 99\n"
                          "done\n"
                          // Read-back helpers: the flag list, the addresses (without the
                          // kernel's passing "tentative" state), one link field.
                          "flags() { ip -o link show veth0 | sed 's/^[^<]*<\\([^>]*\\)>.*/\\1/'; }\n"
                          "addrs() { ip -o addr show dev veth0 | sed 's/^[0-9]*: [^ ]* *//; s/ *\\\\.*//; s/ tentative//'; }\n"
                          "mtu() { ip -o link show veth0 | sed 's/.* mtu \\([0-9]*\\) .*/\\1/'; }\n"
                          "qlen() { ip -o link show veth0 | sed 's/.* qlen \\([0-9]*\\).*/\\1/'; }\n"
                          "mac() { ip -o link show veth0 | sed 's/.*link.ether \\([^ ]*\\) .*/\\1/'; }\n";

// Every case gets new interfaces, so none sees the settings of another. The status compared is
// that of the script's last command: a case that must look at the state after a failure prints
// ifconfig's status with "echo $?" and itself ends with 0.
void run_ifconfig_cases(const std::vector<ScriptCase>& cases) {
    run_cases(cases, [&](const ScriptCase& c) {
        ScratchDir dir;
        // SETUP has to come first, since it defines $B and the read-back functions that the case's
        // script calls. The mount namespace is needed for the test's hosts file. A set-up step
        // that fails ends the script with 99, which no case expects.
        RunResult r = run_unshared({"--net", "--mount"}, SETUP + resolver_binds(dir, HOSTS) + c.script);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    });
}

// The whole usage message, expected on standard error with status 1 when a word lacks its
// argument, a word is repeated that may not be, or the hardware class is unknown.
std::string usage() { return usage_text("ifconfig", "[-a] interface [address]"); }

// The flags of veth0 as SETUP leaves it, in the form the script's flags() prints. M-DOWN is ip's
// mark for a peer that is down: veth1 is never brought up. The newline at the end lets expected
// outputs be joined, as in UP + DOWN.
const std::string DOWN = "BROADCAST,MULTICAST,M-DOWN\n";
// A veth end has a carrier only while both ends are up, so veth0 shows NO-CARRIER here and never
// reaches the running state.
const std::string UP = "NO-CARRIER,BROADCAST,MULTICAST,UP,M-DOWN\n";

// The kernel gives lo both addresses when SETUP brings it up, and a new namespace starts its
// counters at 0. The comparison is exact, so the spaces at the ends of lines and the empty line
// after the block count too.
const std::string LO_BLOCK =
    "lo        Link encap:Local Loopback  \n"
    "          inet addr:127.0.0.1  Mask:255.0.0.0\n"
    "          inet6 addr: ::1/128 Scope:Host\n"
    "          UP LOOPBACK RUNNING  MTU:65536  Metric:1\n"
    "          RX packets:0 errors:0 dropped:0 overruns:0 frame:0\n"
    "          TX packets:0 errors:0 dropped:0 overruns:0 carrier:0\n"
    "          collisions:0 txqueuelen:1000 \n"
    "          RX bytes:0 (0.0 B)  TX bytes:0 (0.0 B)\n"
    "\n";

// Expected listing of one veth interface. The name must have five characters, because the padding
// after it is fixed to fill a column of ten; an alias such as veth0:1 needs its own text.
// `addr_lines` is empty or holds complete lines, each with its indent and newline. `tx_dropped` is
// text so that it can also be the "D" that SAME_DROPS puts in place of the count.
std::string veth_block(const std::string& name, const std::string& mac, const std::string& addr_lines,
                       const std::string& flags = "BROADCAST MULTICAST ", int mtu = 1500,
                       const std::string& tx_dropped = "0") {
    // `flags` must end with a space: with the one before "MTU" it makes the two spaces that the
    // listing has there.
    return name + "     Link encap:Ethernet  HWaddr " + mac + "  \n" + addr_lines + "          " + flags +
           " MTU:" + std::to_string(mtu) +
           "  Metric:1\n"
           "          RX packets:0 errors:0 dropped:0 overruns:0 frame:0\n"
           "          TX packets:0 errors:0 dropped:" + tx_dropped +
           " overruns:0 carrier:0\n"
           "          collisions:0 txqueuelen:1000 \n"
           "          RX bytes:0 (0.0 B)  TX bytes:0 (0.0 B)\n"
           "\n";
}

// Joining the multicast groups of new IPv6 addresses sends reports that a
// link that is down drops, some time after the address was added. The count
// shown must be the kernel's own; it reads D here when it is.
const std::string SAME_DROPS =
    "o=$(mktemp) && trap 'rm -f $o' EXIT\n"
    "drops() { awk '/veth0:/ { print $13 }' /proc/net/dev; }\n"
    "for try in 1 2 3 4 5; do\n"
    "  before=$(drops); $B/ifconfig veth0 > $o; d=$(drops); [ \"$before\" = \"$d\" ] && break\n"
    "done\n"
    "sed \"s/TX packets:0 errors:0 dropped:$d /TX packets:0 errors:0 dropped:D /\" $o\n";

TEST(Ifconfig, Listing) {
    REQUIRE_NETNS_WITH_IP();
    // No address lines are expected, not even a link-local one, because SETUP turns address
    // generation off on both interfaces.
    const std::string veth0 = veth_block("veth0", "02:00:00:00:00:01", "");
    const std::string veth1 = veth_block("veth1", "02:00:00:00:00:02", "");
    run_ifconfig_cases({
        {"only interfaces that are up", "$B/ifconfig", LO_BLOCK, "", 0},
        {"-a: every interface, sorted by name", "$B/ifconfig -a", LO_BLOCK + veth0 + veth1, "", 0},
        {"a named interface whatever its state", "$B/ifconfig veth1", veth1, "", 0},
        {"-a with a name", "$B/ifconfig -a veth1", veth1, "", 0},
        {"an IPv6 address only: no IPv4 line",
         "ip -6 addr add 2001:db8::5/64 dev veth0 || exit 99\n" + SAME_DROPS,
         veth_block("veth0", "02:00:00:00:00:01", "          inet6 addr: 2001:db8::5/64 Scope:Global\n", "BROADCAST MULTICAST ", 1500, "D"), "", 0},
        {"counters after traffic", "$B/ping -c 1 127.0.0.1 > /dev/null && $B/ifconfig lo",
         "lo        Link encap:Local Loopback  \n"
         "          inet addr:127.0.0.1  Mask:255.0.0.0\n"
         "          inet6 addr: ::1/128 Scope:Host\n"
         "          UP LOOPBACK RUNNING  MTU:65536  Metric:1\n"
         "          RX packets:2 errors:0 dropped:0 overruns:0 frame:0\n"
         "          TX packets:2 errors:0 dropped:0 overruns:0 carrier:0\n"
         "          collisions:0 txqueuelen:1000 \n"
         "          RX bytes:168 (168.0 B)  TX bytes:168 (168.0 B)\n"
         "\n",
         "", 0},
        {"flags set by hand", "ip link set veth0 promisc on allmulticast on arp off multicast off || exit 99\n"
                              "$B/ifconfig veth0",
         veth_block("veth0", "02:00:00:00:00:01", "", "BROADCAST NOARP PROMISC ALLMULTI "), "", 0},
        // Aliases have no line in /proc/net/dev: only SIOCGIFCONF names them.
        {"an alias", "ip addr add 192.0.2.5/24 dev veth0 && ip addr add 192.0.2.6/24 dev veth0 label veth0:1 || exit 99\n"
                     "$B/ifconfig -a | sed -n '/^veth0:1 /,/^$/p'",
         "veth0:1   Link encap:Ethernet  HWaddr 02:00:00:00:00:01  \n"
         "          inet addr:192.0.2.6  Bcast:0.0.0.0  Mask:255.255.255.0\n"
         "          BROADCAST MULTICAST  MTU:1500  Metric:1\n"
         "\n",
         "", 0},
        {"more aliases than the first SIOCGIFCONF buffer holds",
         "for i in $(seq 1 45); do ip addr add 198.51.100.$i/24 dev veth0 label veth0:$i || exit 99; done\n"
         "$B/ifconfig -a | grep -c '^veth0:'; $B/ifconfig -a | grep '^veth0:45 '",
         "45\nveth0:45  Link encap:Ethernet  HWaddr 02:00:00:00:00:01  \n", "", 0},
        {"no such interface", "$B/ifconfig nosuch0", "",
         "ifconfig: nosuch0: error fetching interface information: Device not found\n", 1},
    });
}

// The IPv6 lines come in the order of /proc/net/if_inet6, which hashes the
// addresses with a salt of each namespace: the script reports that order.
TEST(Ifconfig, ListingBothFamilies) {
    REQUIRE_NETNS_WITH_IP();
    ScratchDir dir;
    // Run directly and not through run_ifconfig_cases, because the expected text depends on the
    // order that the script reports after the listing.
    RunResult r = run_unshared({"--net", "--mount"},
                               SETUP + resolver_binds(dir, HOSTS) +
                                   "ip addr add 192.0.2.5/25 brd + dev veth0 && ip -6 addr add 2001:db8::5/64 dev veth0 "
                                   "&& ip -6 addr add fe80::1/64 dev veth0 && ip link set veth0 mtu 1400 || exit 99\n" +
                                   SAME_DROPS + "echo order; awk '$6 == \"veth0\" { print $1 }' /proc/net/if_inet6\n");
    const std::string global = "          inet6 addr: 2001:db8::5/64 Scope:Global\n";
    const std::string link = "          inet6 addr: fe80::1/64 Scope:Link\n";
    const std::string v4 = "          inet addr:192.0.2.5  Bcast:192.0.2.127  Mask:255.255.255.128\n";
    // /proc/net/if_inet6 writes an address as 32 hex digits without colons, so these are the same
    // two addresses as above in that form.
    const std::string g_hex = "20010db8000000000000000000000005\n", l_hex = "fe800000000000000000000000000001\n";
    // The order is taken from the kernel's file and not from ifconfig's lines, so a listing in the
    // wrong order still fails. If the script broke off early this is false, and the comparison
    // below reports the difference.
    bool global_first = r.out.find("order\n" + g_hex) != std::string::npos;
    // The IPv4 line comes before the IPv6 lines in either order. The MTU is the 1400 set in the
    // script.
    std::string block = veth_block("veth0", "02:00:00:00:00:01", v4 + (global_first ? global + link : link + global),
                                   "BROADCAST MULTICAST ", 1400, "D");
    // Comparing the order section as well makes sure that the kernel holds exactly these two
    // addresses on veth0 and no third one.
    EXPECT_EQ(r.out, block + "order\n" + (global_first ? g_hex + l_hex : l_hex + g_hex));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(Ifconfig, Addresses) {
    REQUIRE_NETNS_WITH_IP();
    run_ifconfig_cases({
        {"an address brings the interface up", "flags; $B/ifconfig veth0 192.0.2.5 && addrs && flags",
         DOWN + "inet 192.0.2.5/24 brd 192.0.2.255 scope global veth0\n" + UP, "", 0},
        {"a name from the hosts file", "$B/ifconfig veth0 box77 && addrs",
         "inet 192.0.2.77/24 brd 192.0.2.255 scope global veth0\n", "", 0},
        {"netmask and broadcast +", "$B/ifconfig veth0 192.0.2.5 netmask 255.255.255.128 broadcast + && addrs",
         "inet 192.0.2.5/25 brd 192.0.2.127 scope global veth0\n", "", 0},
        {"an explicit broadcast", "$B/ifconfig veth0 198.51.100.9 netmask 255.255.255.0 broadcast 198.51.100.200 && addrs",
         "inet 198.51.100.9/24 brd 198.51.100.200 scope global veth0\n", "", 0},
        {"+ without address and netmask is a host name", "$B/ifconfig veth0 broadcast +", "",
         "ifconfig: bad address '+'\n", 1},
        {"+ with an address but no netmask", "$B/ifconfig veth0 192.0.2.5 broadcast +; echo $?; addrs",
         "1\ninet 192.0.2.5/24 brd 192.0.2.255 scope global veth0\n", "ifconfig: bad address '+'\n", 0},
        {"a second netmask", "$B/ifconfig veth0 192.0.2.5 netmask 255.0.0.0 netmask 255.255.0.0", "", usage(), 1},
        {"a prefix length does not set the netmask", "$B/ifconfig veth0 192.0.2.5/28 && addrs",
         "inet 192.0.2.5/24 brd 192.0.2.255 scope global veth0\n", "", 0},
        {"prefix length out of range", "$B/ifconfig veth0 192.0.2.5/129", "",
         "ifconfig: number 129 is not in 0..128 range\n", 1},
        {"prefix length not a number", "$B/ifconfig veth0 192.0.2.5/x", "", "ifconfig: invalid number 'x'\n", 1},
        {"inet is skipped", "$B/ifconfig veth0 inet 192.0.2.5 && addrs",
         "inet 192.0.2.5/24 brd 192.0.2.255 scope global veth0\n", "", 0},
        {"an alias ending in - leaves the flags alone",
         "$B/ifconfig veth0:1- 192.0.2.7 && addrs && flags",
         "inet 192.0.2.7/24 brd 192.0.2.255 scope global veth0:1-\n" + DOWN, "", 0},
        // The flag step goes to the alias, which the kernel does not bring up.
        {"an alias without the -", "$B/ifconfig veth0:2 192.0.2.8 && addrs && flags",
         "inet 192.0.2.8/24 brd 192.0.2.255 scope global veth0:2\n" + DOWN, "", 0},
        {"add", "$B/ifconfig veth0 add 192.0.2.9 && addrs && flags",
         "inet 192.0.2.9/24 brd 192.0.2.255 scope global veth0\n" + DOWN, "", 0},
        {"add without an address changes nothing", "$B/ifconfig veth0 add && addrs && flags", DOWN, "", 0},
        {"IPv4 del is refused by the kernel", "$B/ifconfig veth0 192.0.2.5 && $B/ifconfig veth0 del 192.0.2.5", "",
         "ifconfig: SIOCDIFADDR: Inappropriate ioctl for device\n", 1},
        {"IPv6 address with prefix length, flags untouched",
         "$B/ifconfig veth0 2001:db8::5/64 && addrs && flags",
         "inet6 2001:db8::5/64 scope global\n" + DOWN, "", 0},
        {"IPv6 add and del", "$B/ifconfig veth0 add 2001:db8::6/80 && addrs && $B/ifconfig veth0 del 2001:db8::6/80 && addrs; flags",
         "inet6 2001:db8::6/80 scope global\n" + DOWN, "", 0},
        {"IPv6 without prefix length", "$B/ifconfig veth0 2001:db8::7 && addrs",
         "inet6 2001:db8::7/0 scope global\n", "", 0},
        {"an unknown name", "$B/ifconfig veth0 nosuch.invalid", "", "ifconfig: bad address 'nosuch.invalid'\n", 1},
        {"a word that is no keyword, with a -", "$B/ifconfig veth0 -nosuch", "", "ifconfig: bad address '-nosuch'\n", 1},
        {"pointopoint sets the peer address", "$B/ifconfig veth0 192.0.2.5 pointopoint 192.0.2.6 && addrs",
         "inet 192.0.2.5 peer 192.0.2.6/24 brd 192.0.2.255 scope global veth0\n", "", 0},
        {"dstaddr sets the peer address", "$B/ifconfig veth0 192.0.2.5 dstaddr 192.0.2.9 && addrs",
         "inet 192.0.2.5 peer 192.0.2.9/24 brd 192.0.2.255 scope global veth0\n", "", 0},
        {"dstaddr without an address is refused", "$B/ifconfig veth0 dstaddr 192.0.2.9", "",
         "ifconfig: SIOCSIFDSTADDR: Cannot assign requested address\n", 1},
        {"-pointopoint is allowed", "$B/ifconfig veth0 -pointopoint && flags", DOWN, "", 0},
        {"no such interface", "$B/ifconfig nosuch0 192.0.2.5", "", "ifconfig: SIOCSIFADDR: No such device\n", 1},
        {"an address word is required", "$B/ifconfig veth0 netmask", "", usage(), 1},
    });
}

// Most cases set a flag and clear it again in one script, so the second flags() call must give
// back DOWN. The "&&" between the steps means that the later output appears only if each ifconfig
// call succeeded.
TEST(Ifconfig, FlagWords) {
    REQUIRE_NETNS_WITH_IP();
    // For arp and trailers the kernel's flag is the negative one: "-arp" sets NOARP and "arp"
    // clears it. ip prints flags in an order of its own, so "promisc -arp up" reads
    // NOARP,PROMISC,UP. A leading "-" is refused for up, down, mtu and netmask, but "-broadcast"
    // is accepted and changes nothing here. On a missing interface the error names SIOCGIFFLAGS,
    // because the current flags are read before one is changed.
    run_ifconfig_cases({
        {"up and down", "$B/ifconfig veth0 up && flags && $B/ifconfig veth0 down && flags", UP + DOWN, "", 0},
        {"promisc and -promisc", "$B/ifconfig veth0 promisc && flags && $B/ifconfig veth0 -promisc && flags",
         "BROADCAST,MULTICAST,PROMISC,M-DOWN\n" + DOWN, "", 0},
        {"allmulti and -allmulti", "$B/ifconfig veth0 allmulti && flags && $B/ifconfig veth0 -allmulti && flags",
         "BROADCAST,MULTICAST,ALLMULTI,M-DOWN\n" + DOWN, "", 0},
        {"-multicast and multicast", "$B/ifconfig veth0 -multicast && flags && $B/ifconfig veth0 multicast && flags",
         "BROADCAST,M-DOWN\n" + DOWN, "", 0},
        {"-arp and arp", "$B/ifconfig veth0 -arp && flags && $B/ifconfig veth0 arp && flags",
         "BROADCAST,MULTICAST,NOARP,M-DOWN\n" + DOWN, "", 0},
        {"-trailers and trailers", "$B/ifconfig veth0 -trailers && flags && $B/ifconfig veth0 trailers && flags",
         "BROADCAST,MULTICAST,NOTRAILERS,M-DOWN\n" + DOWN, "", 0},
        {"dynamic and -dynamic", "$B/ifconfig veth0 dynamic && flags && $B/ifconfig veth0 -dynamic && flags",
         "BROADCAST,MULTICAST,DYNAMIC,M-DOWN\n" + DOWN, "", 0},
        {"several words in order", "$B/ifconfig veth0 promisc -arp up && flags",
         "NO-CARRIER,BROADCAST,MULTICAST,NOARP,PROMISC,UP,M-DOWN\n", "", 0},
        {"-up is refused", "$B/ifconfig veth0 -up", "", "ifconfig: bad: '-up'\n", 1},
        {"-down is refused", "$B/ifconfig veth0 -down", "", "ifconfig: bad: '-down'\n", 1},
        {"-mtu is refused", "$B/ifconfig veth0 -mtu 1400", "", "ifconfig: bad: '-mtu'\n", 1},
        {"-netmask is refused", "$B/ifconfig veth0 -netmask 255.0.0.0", "", "ifconfig: bad: '-netmask'\n", 1},
        {"-broadcast is allowed", "$B/ifconfig veth0 -broadcast && flags", DOWN, "", 0},
        {"a flag word on no interface", "$B/ifconfig nosuch0 up", "", "ifconfig: SIOCGIFFLAGS: No such device\n", 1},
    });
}

// Cases with "; echo $?; mtu" or the like check two things after a refusal: the status of 1 and
// that the old value (MTU 1500, queue length 1000, the address from SETUP) is still in place.
TEST(Ifconfig, NumbersAndHardware) {
    REQUIRE_NETNS_WITH_IP();
    // Numbers follow C notation: 0x500 is 5 * 256 = 1280 and 02000 is 2 * 512 = 1024. The first
    // word that fails ends the run, so "promisc" after a refused MTU leaves the flags at DOWN. A
    // hardware address is exactly six bytes with optional colons. A byte may have one digit only
    // before a colon or at the end: 2:1:2:3:4:5 is valid, but 2112233445 is read in pairs as 21 12
    // 23 34 45, one byte short.
    run_ifconfig_cases({
        {"mtu", "$B/ifconfig veth0 mtu 1400 && mtu", "1400\n", "", 0},
        {"mtu in hex", "$B/ifconfig veth0 mtu 0x500 && mtu", "1280\n", "", 0},
        {"mtu in octal", "$B/ifconfig veth0 mtu 02000 && mtu", "1024\n", "", 0},
        // Not a silent 0: an MTU of 0 would take the link down.
        {"mtu not a number", "$B/ifconfig veth0 mtu abc; echo $?; mtu", "1\n1500\n", "ifconfig: invalid number 'abc'\n",
         0},
        {"mtu with trailing text", "$B/ifconfig veth0 mtu 1400x; echo $?; mtu", "1\n1500\n",
         "ifconfig: invalid number '1400x'\n", 0},
        {"mtu empty", "$B/ifconfig veth0 mtu ''; echo $?; mtu", "1\n1500\n", "ifconfig: invalid number ''\n", 0},
        {"mtu negative", "$B/ifconfig veth0 mtu -1", "", "ifconfig: invalid number '-1'\n", 1},
        {"mtu beyond 32 bits", "$B/ifconfig veth0 mtu 4294967296", "", "ifconfig: invalid number '4294967296'\n", 1},
        {"mtu refused by the kernel stops the words after it",
         "$B/ifconfig veth0 mtu 99999999 promisc; echo $?; flags; mtu", "1\n" + DOWN + "1500\n",
         "ifconfig: SIOCSIFMTU: Invalid argument\n", 0},
        {"mtu without a number", "$B/ifconfig veth0 mtu", "", usage(), 1},
        {"txqueuelen", "$B/ifconfig veth0 txqueuelen 500 && qlen", "500\n", "", 0},
        {"txqueuelen not a number", "$B/ifconfig veth0 txqueuelen 5k; echo $?; qlen", "1\n1000\n",
         "ifconfig: invalid number '5k'\n", 0},
        {"metric is refused by Linux", "$B/ifconfig veth0 metric 2", "",
         "ifconfig: SIOCSIFMETRIC: Operation not supported\n", 1},
        {"metric not a number", "$B/ifconfig veth0 metric two", "", "ifconfig: invalid number 'two'\n", 1},
        {"hw ether with colons", "$B/ifconfig veth0 hw ether 02:11:22:33:44:55 && mac", "02:11:22:33:44:55\n", "", 0},
        {"hw class prefix, no colons", "$B/ifconfig veth0 hw eth 021122AaBbCc && mac", "02:11:22:aa:bb:cc\n", "", 0},
        {"one-digit bytes", "$B/ifconfig veth0 hw ether 2:1:2:3:4:5 && mac", "02:01:02:03:04:05\n", "", 0},
        {"hw on an interface that is up", "$B/ifconfig veth0 up hw ether 02:00:00:00:00:09 && mac", "02:00:00:00:00:09\n",
         "", 0},
        {"a seventh byte", "$B/ifconfig veth0 hw ether 02:11:22:33:44:55:66; echo $?; mac", "1\n02:00:00:00:00:01\n",
         "ifconfig: invalid hw-addr 02:11:22:33:44:55:66\n", 0},
        {"five bytes", "$B/ifconfig veth0 hw ether 02:11:22:33:44", "", "ifconfig: invalid hw-addr 02:11:22:33:44\n",
         1},
        {"a colon at the end", "$B/ifconfig veth0 hw ether 02:11:22:33:44:55:", "",
         "ifconfig: invalid hw-addr 02:11:22:33:44:55:\n", 1},
        {"one digit before another byte", "$B/ifconfig veth0 hw ether 2112233445", "",
         "ifconfig: invalid hw-addr 2112233445\n", 1},
        {"not hex", "$B/ifconfig veth0 hw ether 02:11:22:33:44:5g", "", "ifconfig: invalid hw-addr 02:11:22:33:44:5g\n",
         1},
        {"a class other than ether", "$B/ifconfig veth0 hw ax25 02:11:22:33:44:55", "", usage(), 1},
        {"hw ether without address", "$B/ifconfig veth0 hw ether", "", usage(), 1},
        {"hw alone", "$B/ifconfig veth0 hw", "", usage(), 1},
    });
}
}  // namespace
