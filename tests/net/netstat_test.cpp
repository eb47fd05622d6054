// Tests of netstat: against hand-made kernel tables (a tmpfs over /proc in
// a private mount namespace) for every layout, state name and malformed
// line; against the real kernel with sockets the test opens itself in a
// fresh network namespace; and -p as root and as another user.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/mount.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "net/netstat.h"
#include "tests/harness.h"
#include "tests/net/netns.h"

namespace {
// A shell assignment ending in a newline, put in front of the scripts so that they can call
// $B/netstat.
const std::string B = std::string("B=") + KX_BIN_DIR + "\n";
const std::string HOSTS =
    "127.0.0.1 localhost\n"
    "::1 ip6-localhost\n"
    "192.0.2.9 peer9\n";
// Entries are per protocol: 8080 has a name for TCP and 5353 for UDP. Ports such as 40001, 8443
// and 5354 are absent, and the expected rows show them as numbers.
const std::string SERVICES =
    "ssh 22/tcp\n"
    "domain 53/tcp\n"
    "domain 53/udp\n"
    "http 80/tcp\n"
    "http-alt 8080/tcp\n"
    "mdns 5353/udp\n";

const std::string INET_HEAD =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
// Builds one row in the layout shared by the tcp, udp and raw tables. Timers and uid are fixed at
// zero; callers vary the slot, the addresses, the state, the queues and the inode. The queues text
// holds the send queue first and the receive queue second, both in hex.
std::string inet_line(int slot, const std::string& local, const std::string& remote, const std::string& state,
                      const std::string& queues, int inode) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%4d: %s %s %s %s 00:00000000 00000000     0        0 %d 1 0000000000000000 100 0 0 10 0\n",
                  slot, local.c_str(), remote.c_str(), state.c_str(), queues.c_str(), inode);
    return buf;
}
// Both queues empty, as in most of the rows.
const std::string Q0 = "00000000:00000000";

// An address as the kernel writes it: each 32-bit word of the address as it
// lies in memory, in hex, so that the tables read the same on either byte
// order.
std::string hex_words(const unsigned char* bytes, int words) {
    std::string out;
    for (int i = 0; i < words; ++i) {
        uint32_t w;
        std::memcpy(&w, bytes + 4 * i, 4);
        char buf[9];
        std::snprintf(buf, sizeof buf, "%08X", w);
        out += buf;
    }
    return out;
}
// The port is given as the four hex digits of its ordinary value and is not swapped as the address
// is: "1F90" is 8080 and "0016" is 22.
std::string v4(const char* dotted, const char* port) {
    unsigned char a[4];
    inet_pton(AF_INET, dotted, a);
    return hex_words(a, 1) + ":" + port;
}
// The 16 bytes are written as four separate words, so a little-endian machine swaps bytes within a
// word while the words keep their order. ::1 ends in 01000000 there.
std::string v6(const char* text, const char* port) {
    unsigned char a[16];
    inet_pton(AF_INET6, text, a);
    return hex_words(a, 4) + ":" + port;
}

// Slots 0 and 5 have no remote end and count as listening, although slot 5 is in state 07, CLOSE.
// Slots 1 to 3 are connected, with state 0C in slot 3 having no name. The garbage row stands
// before slot 5 to prove that reading goes on after a bad line. 9C41 and 9C42 are ports 40001 and
// 40002.
const std::string FAKE_TCP = INET_HEAD + inet_line(0, v4("0.0.0.0", "0016"), v4("0.0.0.0", "0000"), "0A", Q0, 1001) +
                             inet_line(1, v4("127.0.0.1", "1F90"), v4("127.0.0.1", "9C41"), "01", "00000003:00000005", 1002) +
                             inet_line(2, v4("127.0.0.1", "9C41"), v4("127.0.0.1", "1F90"), "06", Q0, 0) +
                             inet_line(3, v4("192.0.2.9", "0050"), v4("127.0.0.1", "9C42"), "0C", Q0, 1004) + "   4: garbage\n" +
                             inet_line(5, v4("127.0.0.1", "0050"), v4("0.0.0.0", "0000"), "07", Q0, 1005);
// Slot 1 has the mapped form of an IPv4 address as its remote end, port 9C43 (40003), and a
// receive queue of hex A, which must print as 10.
const std::string FAKE_TCP6 =
    INET_HEAD + inet_line(0, v6("::", "0050"), v6("::", "0000"), "0A", Q0, 2001) +
    inet_line(1, v6("::1", "1F90"), v6("::ffff:127.0.0.1", "9C43"), "08",
              "00000000:0000000A", 2002);
// State names differ from TCP's: 07 prints as blank here, and 0A, LISTEN for TCP, as UNKNOWN. Hex
// 100 in the receive queue becomes 256, and D431 and D432 are ports 54321 and 54322.
const std::string FAKE_UDP = INET_HEAD + inet_line(0, v4("0.0.0.0", "0035"), v4("0.0.0.0", "0000"), "07", Q0, 3001) +
                             inet_line(1, v4("127.0.0.1", "D431"), v4("192.0.2.9", "0035"), "01", "00000000:00000100", 3002) +
                             inet_line(2, v4("127.0.0.1", "D432"), v4("192.0.2.9", "0035"), "0A", Q0, 3003);
const std::string FAKE_UDP6 =
    INET_HEAD + inet_line(0, v6("::1", "14E9"), v6("::", "0000"), "07", Q0, 4001);
// The local port field of a raw socket holds the protocol number: 1, and 255 for FF. The remote
// port is zero in both rows, yet the second counts as connected, so it is the remote address that
// tells them apart.
const std::string FAKE_RAW = INET_HEAD + inet_line(0, v4("0.0.0.0", "0001"), v4("0.0.0.0", "0000"), "07", Q0, 5001) +
                             inet_line(1, v4("127.0.0.1", "00FF"), v4("192.0.2.9", "0000"), "01", Q0, 5002);
const std::string FAKE_UNIX =
    "Num       RefCount Protocol Flags    Type St Inode Path\n"
    "\n"
    "0000000000000000: 00000002 00000000 00010000 0001 01 6001 /run/listen.sock\n"
    "0000000000000000: 00000003 00000000 00000000 0001 03 6002 /run/conn.sock\n"
    "0000000000000000: 00000002 00000000 00000000 0002 01 6003\n"
    "0000000000000000: 00000002 00000001 00060000 0005 04 6004 @abstract\x01\x7f\xc3\n"
    "0000000000000000: 00000002 00000000 00000000 0007 09 6005 /run/odd\n"
    "0000000000000000: 00000002 00000000 00000000 0003 00 6006\n"
    "0000000000000000: 00000002 00000000 00000000 0004 02 6007 /run/a\nb\n"
    "0000000000000000: 00000002 00000000 00010000 0001 01 6008 /run/second\n";

// raw6 is left out on purpose: a missing table is a warning.
RunResult run_fake(const std::string& command, const std::string& unix_table = FAKE_UNIX) {
    // The directory must last until the script has finished, because the script mounts and copies
    // files out of it.
    ScratchDir dir;
    // Pairs of a table's name under /proc/net and its text, held by pointer so that the texts are
    // not copied. Only the unix table can be replaced by the caller.
    const std::pair<const char*, const std::string*> tables[] = {
        {"tcp", &FAKE_TCP}, {"tcp6", &FAKE_TCP6}, {"udp", &FAKE_UDP},
        {"udp6", &FAKE_UDP6}, {"raw", &FAKE_RAW}, {"unix", &unix_table},
    };
    // Collects the source files for a single cp, each with a space in front.
    std::string copy;
    for (auto& [name, text] : tables) {
        dir.write(name, *text);
        copy += std::string(" ") + dir.file(name);
    }
    // /proc/self stays real (the sanitizers read it) through a second mount.
    mkdir(dir.file("realproc").c_str(), 0755);
    // The order matters. The resolver files are bound first, then the second proc is mounted, and
    // only then does the tmpfs cover /proc; afterwards /proc/self is linked to the second mount
    // and the tables are copied in. A failed step ends the script with 99, so a broken setup is
    // not taken for netstat's own result.
    return run_unshared({"--net", "--mount"}, B + resolver_binds(dir, HOSTS, SERVICES) + "mount -t proc proc " +
                                                  dir.file("realproc") +
                                                  " && mount -t tmpfs fake /proc && mkdir /proc/net && ln -s " +
                                                  dir.file("realproc/self") + " /proc/self && cp" + copy +
                                                  " /proc/net/ || exit 99\n" + command);
}

// The spaces at the end belong to the expected text: the columns are padded to their width, the
// last one included.
const std::string INET_TITLE = "Proto Recv-Q Send-Q Local Address           Foreign Address         State       \n";
const std::string UNIX_TITLE = "Proto RefCnt Flags       Type       State         I-Node Path\n";
const std::string BOGUS = "netstat: /proc/net/tcp: bogus data on line 6\n";
// Expected whenever raw sockets are listed, since the fake /proc/net has no raw6. The exit status
// stays 0.
const std::string NO_RAW6 = "netstat: /proc/net/raw6: No such file or directory\n";

// The expected rows are grouped by table and by connected or listening, and the cases join the
// groups their options select. Tables always come in the order tcp, tcp6, udp, udp6, raw, unix, so
// the order of joining is part of the test.
TEST(Netstat, HandMadeTables) {
    REQUIRE_NETNS();
    // Recv-Q is printed before Send-Q, the reverse of the table: 00000003:00000005 comes out as 5
    // and 3.
    const std::string tcp_conn_n =
        "tcp        5      3 127.0.0.1:8080          127.0.0.1:40001         ESTABLISHED \n"
        "tcp        0      0 127.0.0.1:40001         127.0.0.1:8080          TIME_WAIT   \n"
        "tcp        0      0 192.0.2.9:80            127.0.0.1:40002         UNKNOWN     \n";
    // An IPv6 socket is still labelled tcp, and its address is printed without brackets, so the
    // port follows the last colon.
    const std::string tcp6_conn_n = "tcp       10      0 ::1:8080                ::ffff:127.0.0.1:40003  CLOSE_WAIT  \n";
    const std::string udp_conn_n =
        "udp      256      0 127.0.0.1:54321         192.0.2.9:53            ESTABLISHED \n"
        "udp        0      0 127.0.0.1:54322         192.0.2.9:53            UNKNOWN     \n";
    // A remote port of zero prints as "*", and the state column holds the plain number.
    const std::string raw_conn_n = "raw        0      0 127.0.0.1:255           192.0.2.9:*             1           \n";
    // The CLOSE row is here because selection goes by the missing remote end and not by the
    // state's name.
    const std::string tcp_listen_n =
        "tcp        0      0 0.0.0.0:22              0.0.0.0:*               LISTEN      \n"
        "tcp        0      0 127.0.0.1:80            0.0.0.0:*               CLOSE       \n";
    const std::string tcp6_listen_n = "tcp        0      0 :::80                   :::*                    LISTEN      \n";
    const std::string udp_listen_n =
        "udp        0      0 0.0.0.0:53              0.0.0.0:*                           \n";
    const std::string udp6_listen_n = "udp        0      0 ::1:5353                :::*                                \n";
    const std::string raw_listen_n = "raw        0      0 0.0.0.0:1               0.0.0.0:*               7           \n";
    const std::string unix_listen =
        "unix  2      [ ACC ]     STREAM     LISTENING       6001 /run/listen.sock\n"
        "unix  2      [ ACC ]     STREAM     LISTENING       6008 /run/second\n";
    // An unconnected socket, state 01, shows a blank state unless its flags mark it as listening.
    // Control bytes and bytes above 7F in a path are made visible: 01 as ^A, 7F as ^?, C3 as M-C
    // and a newline as ^J.
    const std::string unix_conn =
        "unix  3      [ ]         STREAM     CONNECTED       6002 /run/conn.sock\n"
        "unix  2      [ ]         DGRAM                      6003 \n"
        "??    2      [ W N ]     SEQPACKET  DISCONNECTING   6004 @abstract^A^?M-C\n"
        "unix  2      [ ]         UNKNOWN    UNKNOWN         6005 /run/odd\n"
        "unix  2      [ ]         RAW        FREE            6006 \n"
        "unix  2      [ ]         RDM        CONNECTING      6007 /run/a^Jb\n";
    // With -a the TCP and UNIX rows are written out instead of joined from the groups, since
    // listening and connected rows alternate in those tables. The expected warnings follow the
    // tables read: BOGUS wherever tcp is listed, NO_RAW6 wherever raw is, and none for -x or -lu.
    const ScriptCase cases[] = {
        {"default: connected sockets of every kind", "$B/netstat -n",
         "Active Internet connections (w/o servers)\n" + INET_TITLE + tcp_conn_n + tcp6_conn_n + udp_conn_n +
             raw_conn_n + "Active UNIX domain sockets (w/o servers)\n" + UNIX_TITLE + unix_conn,
         BOGUS + NO_RAW6, 0},
        {"-l: listening only", "$B/netstat -ln",
         "Active Internet connections (only servers)\n" + INET_TITLE + tcp_listen_n + tcp6_listen_n + udp_listen_n +
             udp6_listen_n + raw_listen_n + "Active UNIX domain sockets (only servers)\n" + UNIX_TITLE + unix_listen,
         BOGUS + NO_RAW6, 0},
        {"-a: both, in table order", "$B/netstat -an",
         "Active Internet connections (servers and established)\n" + INET_TITLE +
             "tcp        0      0 0.0.0.0:22              0.0.0.0:*               LISTEN      \n"
             "tcp        5      3 127.0.0.1:8080          127.0.0.1:40001         ESTABLISHED \n"
             "tcp        0      0 127.0.0.1:40001         127.0.0.1:8080          TIME_WAIT   \n"
             "tcp        0      0 192.0.2.9:80            127.0.0.1:40002         UNKNOWN     \n"
             "tcp        0      0 127.0.0.1:80            0.0.0.0:*               CLOSE       \n" +
             tcp6_listen_n + tcp6_conn_n + udp_listen_n +
             "udp      256      0 127.0.0.1:54321         192.0.2.9:53            ESTABLISHED \n"
             "udp        0      0 127.0.0.1:54322         192.0.2.9:53            UNKNOWN     \n" +
             udp6_listen_n + raw_listen_n + raw_conn_n + "Active UNIX domain sockets (servers and established)\n" +
             UNIX_TITLE +
             "unix  2      [ ACC ]     STREAM     LISTENING       6001 /run/listen.sock\n" + unix_conn +
             "unix  2      [ ACC ]     STREAM     LISTENING       6008 /run/second\n",
         BOGUS + NO_RAW6, 0},
        {"-ltn", "$B/netstat -ltn",
         "Active Internet connections (only servers)\n" + INET_TITLE + tcp_listen_n + tcp6_listen_n, BOGUS, 0},
        {"-tu without -n: names from the hosts and services files", "$B/netstat -tu",
         "Active Internet connections (w/o servers)\n" + INET_TITLE +
             "tcp        5      3 localhost:http-alt      localhost:40001         ESTABLISHED \n"
             "tcp        0      0 localhost:40001         localhost:http-alt      TIME_WAIT   \n"
             "tcp        0      0 peer9:http              localhost:40002         UNKNOWN     \n"
             "tcp       10      0 ip6-localhost:http-alt  ::ffff:127.0.0.1:40003  CLOSE_WAIT  \n"
             "udp      256      0 localhost:54321         peer9:domain            ESTABLISHED \n"
             "udp        0      0 localhost:54322         peer9:domain            UNKNOWN     \n",
         BOGUS, 0},
        {"-lu without -n", "$B/netstat -lu",
         "Active Internet connections (only servers)\n" + INET_TITLE +
             "udp        0      0 0.0.0.0:domain          0.0.0.0:*                           \n"
             "udp        0      0 ip6-localhost:mdns      :::*                                \n",
         "", 0},
        {"-w: raw, the state in decimal", "$B/netstat -wan",
         "Active Internet connections (servers and established)\n" + INET_TITLE + raw_listen_n + raw_conn_n, NO_RAW6,
         0},
        {"-x", "$B/netstat -x", "Active UNIX domain sockets (w/o servers)\n" + UNIX_TITLE + unix_conn, "", 0},
        {"-lx", "$B/netstat -lx", "Active UNIX domain sockets (only servers)\n" + UNIX_TITLE + unix_listen, "", 0},
        {"-W: wide address columns", "$B/netstat -tnW",
         "Active Internet connections (w/o servers)\n"
         "Proto Recv-Q Send-Q Local Address                                       Foreign Address                 "
         "                    State       \n"
         "tcp        5      3 127.0.0.1:8080                                      127.0.0.1:40001                 "
         "                    ESTABLISHED \n"
         "tcp        0      0 127.0.0.1:40001                                     127.0.0.1:8080                  "
         "                    TIME_WAIT   \n"
         "tcp        0      0 192.0.2.9:80                                        127.0.0.1:40002                 "
         "                    UNKNOWN     \n"
         "tcp       10      0 ::1:8080                                            ::ffff:127.0.0.1:40003          "
         "                    CLOSE_WAIT  \n",
         BOGUS, 0},
        {"unknown option", "PATH=$B:$PATH netstat -z", "",
         "netstat: invalid option -- 'z'\n" + usage_text("netstat", "[-laentuwxrWp]"), 1},
    };
    run_cases(cases, [&](const ScriptCase& c) {
        // Each case gets its own namespaces and freshly written tables, so cases may be added or
        // reordered freely.
        RunResult r = run_fake(c.script);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    });
}

// Until its random pool is ready the kernel shows no socket addresses, only
// a placeholder; the rows are the same.
TEST(Netstat, UnixTableWithoutAddresses) {
    REQUIRE_NETNS();
    std::string hidden = FAKE_UNIX;
    // The placeholder is also 16 characters long and the colon is kept, so the columns stay where
    // they were. The loop ends because the inserted text holds no zeros and cannot match again.
    for (size_t at; (at = hidden.find("0000000000000000:")) != std::string::npos;)
        hidden.replace(at, 16, "(____ptrval____)");
    // Shared by the first two cases: whatever stands in the address column, the output must be the
    // same.
    const std::string expected = "Active UNIX domain sockets (servers and established)\n" + UNIX_TITLE +
                                 "unix  2      [ ACC ]     STREAM     LISTENING       6001 /run/listen.sock\n"
                                 "unix  3      [ ]         STREAM     CONNECTED       6002 /run/conn.sock\n"
                                 "unix  2      [ ]         DGRAM                      6003 \n"
                                 "??    2      [ W N ]     SEQPACKET  DISCONNECTING   6004 @abstract^A^?M-C\n"
                                 "unix  2      [ ]         UNKNOWN    UNKNOWN         6005 /run/odd\n"
                                 "unix  2      [ ]         RAW        FREE            6006 \n"
                                 "unix  2      [ ]         RDM        CONNECTING      6007 /run/a^Jb\n"
                                 "unix  2      [ ACC ]     STREAM     LISTENING       6008 /run/second\n";
    const ScriptCase cases[] = {
        {"hexadecimal addresses", "$B/netstat -ax", expected, "", 0},
        {"placeholders", "$B/netstat -ax", expected, "", 0},
        // A continuation of a path is never read as a socket, even with a
        // colon and numbers in it.
        {"path continued with a colon", "$B/netstat -ax",
         "Active UNIX domain sockets (servers and established)\n" + UNIX_TITLE +
             "unix  2      [ ]         STREAM     CONNECTED       7001 /run/a^J b: 00000002 00000000 00000000 0001 "
             "01 7002 /fake\n",
         "", 0},
    };
    // In the third table the path of 7001 continues on a line that looks like a row of its own,
    // apart from the space it begins with. The whole of that line must end up in the path, and
    // 7002 must not appear as a socket.
    const std::string tables[] = {
        FAKE_UNIX, hidden,
        "Num       RefCount Protocol Flags    Type St Inode Path\n"
        "(____ptrval____): 00000002 00000000 00000000 0001 03 7001 /run/a\n"
        " b: 00000002 00000000 00000000 0001 01 7002 /fake\n"};
    // Each row reads the table of the same index.
    const std::string* table = tables;
    // The pointer moves on with each call, so this relies on the cases being run once each and in
    // order. A new case needs a table at the same position.
    run_output_cases(cases, [&](const ScriptCase& c) { return run_fake(c.script, *table++); });
}

TEST(Netstat, RoutingTable) {
    REQUIRE_NETNS();
    REQUIRE_FEATURE(run_program({"/bin/sh", "-c", "command -v ip"}).status == 0, "needs ip");
    const std::string setup = B +
                              "ip link set lo up && ip link add veth0 type veth peer name veth1 && "
                              "ip addr add 192.0.2.1/24 dev veth0 && ip link set veth0 up && ip link set veth1 up && "
                              "ip route add default via 192.0.2.9 || exit 99\n";
    const ScriptCase cases[] = {
        {"-rn: MSS, window and irtt", "$B/netstat -rn",
         "Kernel IP routing table\nDestination     Gateway         Genmask         Flags   MSS Window  irtt Iface\n"
         "0.0.0.0         192.0.2.9       0.0.0.0         UG        0 0          0 veth0\n"
         "192.0.2.0       0.0.0.0         255.255.255.0   U         0 0          0 veth0\n",
         "", 0},
        {"-r: names", "$B/netstat -r",
         "Kernel IP routing table\nDestination     Gateway         Genmask         Flags   MSS Window  irtt Iface\n"
         "default         peer9           0.0.0.0         UG        0 0          0 veth0\n"
         "192.0.2.0       *               255.255.255.0   U         0 0          0 veth0\n",
         "", 0},
        {"-re: metric, ref and use", "$B/netstat -ren",
         "Kernel IP routing table\nDestination     Gateway         Genmask         Flags Metric Ref    Use Iface\n"
         "0.0.0.0         192.0.2.9       0.0.0.0         UG    0      0        0 veth0\n"
         "192.0.2.0       0.0.0.0         255.255.255.0   U     0      0        0 veth0\n",
         "", 0},
    };
    run_cases(cases, [&](const ScriptCase& c) {
        ScratchDir dir;
        // The network is set up inside the new namespace before the resolver files are bound, and
        // it disappears with the namespace, so cases do not share routes.
        RunResult r = run_unshared({"--net", "--mount"}, setup + resolver_binds(dir, HOSTS, SERVICES) + c.script);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    });
}

// The body rows of each table sorted: the kernel lists sockets in the order
// of its hash tables, which changes from run to run.
std::string sort_rows(const std::string& text) {
    std::istringstream in(text);
    std::string out, line;
    std::vector<std::string> rows;
    // Writes out the rows gathered so far in sorted order and empties the list. Called with no
    // rows, as between an "Active" line and the "Proto" line below it, it adds nothing.
    auto flush = [&] {
        std::sort(rows.begin(), rows.end());
        for (auto& r : rows) out += r + "\n";
        rows.clear();
    };
    while (std::getline(in, line)) {
        // Title lines keep their place and close the table before them, so rows are never sorted
        // across two tables.
        if (line.rfind("Active ", 0) == 0 || line.rfind("Proto ", 0) == 0) {
            flush();
            out += line + "\n";
        } else {
            rows.push_back(line);
        }
    }
    // No title follows the last table, so its rows are still waiting here.
    flush();
    return out;
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, as an empty string matches at every
// position.
void replace_all(std::string& s, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
}

// Returns a socket bound to the given address and port, or -1 if a step fails. Any family other
// than AF_INET is treated as IPv6.
int open_bound(int family, int type, int proto, const char* addr, int port) {
    // Close-on-exec keeps these sockets out of programs started later, so that -p finds them with
    // the process that opened them.
    int fd = socket(family, type | SOCK_CLOEXEC, proto);
    if (fd < 0) return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (family == AF_INET) {
        struct sockaddr_in sin = {};
        sin.sin_family = AF_INET;
        sin.sin_port = htons((uint16_t)port);
        inet_pton(AF_INET, addr, &sin.sin_addr);
        if (bind(fd, (struct sockaddr*)&sin, sizeof sin)) return -1;
    } else {
        struct sockaddr_in6 sin6 = {};
        sin6.sin6_family = AF_INET6;
        sin6.sin6_port = htons((uint16_t)port);
        inet_pton(AF_INET6, addr, &sin6.sin6_addr);
        if (bind(fd, (struct sockaddr*)&sin6, sizeof sin6)) return -1;
    }
    return fd;
}

// Returns what connect returns, 0 or -1. The storage type is large enough for both address
// families, and len carries the size of the one actually filled in.
int connect_to(int fd, int family, const char* addr, int port) {
    struct sockaddr_storage ss = {};
    socklen_t len;
    if (family == AF_INET) {
        auto* sin = (struct sockaddr_in*)&ss;
        sin->sin_family = AF_INET;
        sin->sin_port = htons((uint16_t)port);
        inet_pton(AF_INET, addr, &sin->sin_addr);
        len = sizeof *sin;
    } else {
        auto* sin6 = (struct sockaddr_in6*)&ss;
        sin6->sin6_family = AF_INET6;
        sin6->sin6_port = htons((uint16_t)port);
        inet_pton(AF_INET6, addr, &sin6->sin6_addr);
        len = sizeof *sin6;
    }
    return connect(fd, (struct sockaddr*)&ss, len);
}

// For a socket, fstat gives the same inode number that the kernel writes in its socket tables.
// This is how a row of netstat's output is traced back to a descriptor of the test.
std::string inode_of(int fd) {
    struct stat st;
    fstat(fd, &st);
    return std::to_string(st.st_ino);
}

// In a child in a fresh network namespace: opens TCP and UDP sockets on
// 127.0.0.1 and ::1, a raw socket and UNIX sockets, then runs netstat with
// each option set. Inode numbers become {name}, the child's program name
// {prog}; the rows of each table are sorted.
TEST(Netstat, RealSockets) {
    REQUIRE_NETNS();
    ScratchDir dir;
    // The runs share one set of sockets, so the expected blocks must agree with one another. The
    // expected text below repeats them in this order.
    const std::vector<std::vector<std::string>> runs = {{"-an"}, {"-ltu"}, {"-tu"}, {"-axp"}, {"-tunp"}, {"-wan"}};
    RunResult r = run_in_child([&] {
        // The setup steps have exit codes of their own, from 99 down to 88, so the status alone
        // tells which one failed. This call also makes the mounts private, which the mount of
        // /proc further down depends on.
        if (!isolate_resolver(dir, HOSTS, SERVICES)) return 99;
        // A PID namespace of its own, so that -p meets no process of other
        // users; its first process holds the sockets.
        if (unshare(CLONE_NEWPID)) return 91;
        // unshare with CLONE_NEWPID leaves the caller in its old namespace; only children made
        // afterwards enter the new one. The first of them becomes PID 1 there.
        pid_t first = fork();
        if (first < 0) return 90;
        if (first > 0) {
            int st;
            waitpid(first, &st, 0);
            // Passes the inner process's exit code on to the test; 89 stands for a death by
            // signal.
            return WIFEXITED(st) ? WEXITSTATUS(st) : 89;
        }
        // The inherited /proc still describes the old PID namespace. A new mount made by PID 1
        // shows only the processes of its own, which is what -p walks.
        if (mount("proc", "/proc", "proc", 0, nullptr)) _exit(88);
        // This socket serves only as a handle for the ioctl below. Loopback starts out down in a
        // new network namespace, and the connections below need it up.
        int ctl = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        struct ifreq req = {};
        std::strcpy(req.ifr_name, "lo");
        req.ifr_flags = IFF_UP;
        if (ioctl(ctl, SIOCSIFFLAGS, &req)) return 98;
        // All ports are fixed, because they appear literally in the expected rows. 8080 has a name
        // in SERVICES and 8443 has none, which gives -ltu one row of each kind.
        int listener = open_bound(AF_INET, SOCK_STREAM, 0, "127.0.0.1", 8080);
        int listener6 = open_bound(AF_INET6, SOCK_STREAM, 0, "::1", 8443);
        if (listener < 0 || listener6 < 0 || listen(listener, 4) || listen(listener6, 4)) return 97;
        // Binding the client before connecting fixes its port at 40001; otherwise the kernel would
        // choose a different one from run to run.
        int client = open_bound(AF_INET, SOCK_STREAM, 0, "127.0.0.1", 40001);
        if (client < 0 || connect_to(client, AF_INET, "127.0.0.1", 8080)) return 96;
        int served = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (served < 0 || write(client, "hello", 5) != 5) return 95;
        int udp = open_bound(AF_INET, SOCK_DGRAM, 0, "127.0.0.1", 5353);
        int udp6 = open_bound(AF_INET6, SOCK_DGRAM, 0, "::1", 5354);
        // Connecting a UDP socket sends nothing and needs no listener; it only sets the remote
        // address. That is enough to make the row ESTABLISHED and to move it from the listening
        // sockets to the connected ones.
        if (udp < 0 || udp6 < 0 || connect_to(udp6, AF_INET6, "::1", 5353)) return 94;
        int raw = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        int ux = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un sun = {};
        sun.sun_family = AF_UNIX;
        // The control byte in the name checks the escaping of a path that comes from the real
        // kernel: it must print as ^A. The whole path has to fit in sun_path, since it is copied
        // without a length limit.
        std::string path = dir.file("s\x01.sock");
        std::strcpy(sun.sun_path, path.c_str());
        if (raw < 0 || ux < 0 || bind(ux, (struct sockaddr*)&sun, sizeof sun) || listen(ux, 4)) return 93;
        int pair[2];
        // A connected pair without a path: two DGRAM rows in state CONNECTED with an empty path
        // column.
        if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair)) return 92;

        // The holder is the first process of its namespace, so its PID is always 1 and can be
        // written here as a constant.
        const char prog[] = "1/kestrix_tests";
        const std::pair<int, const char*> named[] = {{listener, "{listen}"}, {listener6, "{listen6}"}, {ux, "{unix}"},
                                                     {pair[0], "{pair0}"},   {pair[1], "{pair1}"}};
        std::string all;
        for (const auto& args : runs) {
            RunResult n = run_applet("netstat", args);
            std::string out = n.out;
            for (auto& [fd, name] : named) {
                std::string ino = inode_of(fd);
                // The I-Node column is six wide, right-aligned.
                char col[32];
                std::snprintf(col, sizeof col, "%6s", ino.c_str());
                // The padding is replaced together with the digits, so the result does not depend
                // on how many digits an inode has.
                replace_all(out, col, std::string(name));
            }
            replace_all(out, prog, "{prog}");
            replace_all(out, dir.path, "{dir}");
            // The rows are sorted after the names have been put in, so their order cannot depend
            // on inode numbers. Error text and status are added to the same text, and a single
            // comparison covers all runs.
            all += "$ netstat " + args[0] + "\n" + sort_rows(out) + n.err + "status " + std::to_string(n.status) + "\n";
        }
        std::fputs(all.c_str(), stdout);
        // _exit does not flush stdio buffers, so without this the collected text could be lost.
        std::fflush(stdout);
        _exit(0);
    });
    const std::string title_p = "Proto Recv-Q Send-Q Local Address           Foreign Address         State       PID/Program name    \n";
    EXPECT_EQ(r.out,
              "$ netstat -an\n"
              "Active Internet connections (servers and established)\n" + INET_TITLE +
                  "raw        0      0 0.0.0.0:1               0.0.0.0:*               7           \n"
                  "tcp        0      0 127.0.0.1:40001         127.0.0.1:8080          ESTABLISHED \n"
                  "tcp        0      0 127.0.0.1:8080          0.0.0.0:*               LISTEN      \n"
                  "tcp        0      0 ::1:8443                :::*                    LISTEN      \n"
                  "tcp        5      0 127.0.0.1:8080          127.0.0.1:40001         ESTABLISHED \n"
                  "udp        0      0 127.0.0.1:5353          0.0.0.0:*                           \n"
                  "udp        0      0 ::1:5354                ::1:5353                ESTABLISHED \n"
                  "Active UNIX domain sockets (servers and established)\n" + UNIX_TITLE +
                  "unix  2      [ ACC ]     STREAM     LISTENING     {unix} {dir}/s^A.sock\n"
                  "unix  3      [ ]         DGRAM      CONNECTED     {pair0} \n"
                  "unix  3      [ ]         DGRAM      CONNECTED     {pair1} \n"
                  "status 0\n"
                  "$ netstat -ltu\n"
                  "Active Internet connections (only servers)\n" + INET_TITLE +
                  "tcp        0      0 ip6-localhost:8443      :::*                    LISTEN      \n"
                  "tcp        0      0 localhost:http-alt      0.0.0.0:*               LISTEN      \n"
                  "udp        0      0 localhost:mdns          0.0.0.0:*                           \n"
                  "status 0\n"
                  "$ netstat -tu\n"
                  "Active Internet connections (w/o servers)\n" + INET_TITLE +
                  "tcp        0      0 localhost:40001         localhost:http-alt      ESTABLISHED \n"
                  "tcp        5      0 localhost:http-alt      localhost:40001         ESTABLISHED \n"
                  "udp        0      0 ip6-localhost:5354      ip6-localhost:mdns      ESTABLISHED \n"
                  "status 0\n"
                  "$ netstat -axp\n"
                  "Active UNIX domain sockets (servers and established)\n"
                  "Proto RefCnt Flags       Type       State         I-Node PID/Program name    Path\n"
                  "unix  2      [ ACC ]     STREAM     LISTENING     {unix} {prog}     {dir}/s^A.sock\n"
                  "unix  3      [ ]         DGRAM      CONNECTED     {pair0} {prog}     \n"
                  "unix  3      [ ]         DGRAM      CONNECTED     {pair1} {prog}     \n"
                  "status 0\n"
                  "$ netstat -tunp\n"
                  "Active Internet connections (w/o servers)\n" + title_p +
                  "tcp        0      0 127.0.0.1:40001         127.0.0.1:8080          ESTABLISHED {prog}\n"
                  "tcp        5      0 127.0.0.1:8080          127.0.0.1:40001         ESTABLISHED {prog}\n"
                  "udp        0      0 ::1:5354                ::1:5353                ESTABLISHED {prog}\n"
                  "status 0\n"
                  "$ netstat -wan\n"
                  "Active Internet connections (servers and established)\n" + INET_TITLE +
                  "raw        0      0 0.0.0.0:1               0.0.0.0:*               7           \n"
                  "status 0\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// -p as another user: in a PID namespace of its own, so that the processes
// the walk meets are the ones the script starts.
TEST(Netstat, ProgramsOfOtherUsers) {
    REQUIRE_NETNS();
    REQUIRE_FEATURE(can_unshare({"--net", "--pid", "--fork", "--mount-proc"}), "cannot make PID namespaces");
    REQUIRE_FEATURE(run_program({"/bin/sh", "-c", "command -v setpriv && command -v python3"}).status == 0,
                    "needs setpriv and python3");
    // Prefix that runs a command as user and group 65534 with no supplementary groups.
    const std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    // The Python process writes to the file only after listen has succeeded, and the loop waits
    // until the file is not empty, so netstat cannot run too early. The holder's PID changes from
    // run to run and is therefore replaced by the word PID.
    const std::string holder =
        "python3 -c 'import socket, signal; s = socket.socket(); s.bind((\"127.0.0.1\", 7070)); s.listen(); "
        "print(1, flush=True); signal.pause()' > \"$1\" & h=$!\n"
        "while [ ! -s \"$1\" ]; do sleep 0.05; done\n"
        "\"$B\"/netstat -lntp | sed \"s,$h/python3,PID/python3,\"\n"
        "kill $h\n";
    const std::string head =
        "Active Internet connections (only servers)\n"
        "Proto Recv-Q Send-Q Local Address           Foreign Address         State       PID/Program name    \n";
    const std::string row = "tcp        0      0 127.0.0.1:7070          0.0.0.0:*               LISTEN      PID/python3\n";
    // A program name with control codes, as a process may give itself.
    const std::string odd_holder =
        "e=$(printf '\\033[2Jpy\\007'); ln -s \"$(python3 -c 'import sys; print(sys.executable)')\" \"$D/$e\" || exit 98\n"
        "\"$D/$e\" -c 'import socket, signal; s = socket.socket(); s.bind((\"127.0.0.1\", 7070)); s.listen(); "
        "print(1, flush=True); signal.pause()' > \"$D/ready\" & h=$!\n"
        "while [ ! -s \"$D/ready\" ]; do sleep 0.05; done\n"
        "\"$B\"/netstat -lntp | sed \"s,$h/,PID/,\"\n"
        "kill $h\n";
    // The first case cuts the last 8 characters off the row, "python3" and the newline, leaving
    // "PID/" for the odd name to follow; its escape and bell bytes come out as spaces. The notes
    // about missing rights go to stderr and leave the status at 0.
    const ScriptCase cases[] = {
        {"control codes in a program name are blanked", odd_holder, head + row.substr(0, row.size() - 8) + " [2Jpy \n",
         "", 0},
        {"no socket of its own", nobody + "$B/netstat -lntp", head, "netstat: can't scan /proc - are you root?\n", 0},
        {"only its own processes", nobody + "sh $D/holder.sh $D/ready", head + row,
         "netstat: showing only processes with your user ID\n", 0},
        {"root sees every process", "sh $D/holder.sh $D/ready", head + row, "", 0},
    };
    run_cases(cases, [&](const ScriptCase& c) {
        ScratchDir dir;
        // Some cases run the script as user 65534, which must be able to create the ready file
        // here.
        chmod(dir.path.c_str(), 0777);
        dir.write("holder.sh", holder);
        chmod(dir.file("holder.sh").c_str(), 0644);
        // B ends in a newline, so only B is exported and D is a plain variable of this shell. That
        // suffices: holder.sh runs in a second shell and needs B from the environment, while $D is
        // expanded here. The new PID namespace with its own /proc limits the walk to processes the
        // script started.
        RunResult r = run_unshared({"--net", "--pid", "--fork", "--mount-proc"},
                                   "export " + B + "D=" + dir.path + "\nip link set lo up || exit 99\n" + c.script);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    });
}

// The line reader on its own, on the lines of the hand-made tables and on
// lines cut short.
TEST(Netstat, InetLineReader) {
    const struct {
        const char* name;
        std::string line;
        // 0 for a line that is accepted and -1 for one that is refused. The values after it are
        // compared only for accepted lines.
        int status;
        int family;
        const char* local;
        unsigned local_port, remote_port, state;
        // The send queue comes first, as in the table: 00000003:00000005 gives tx 3 and rx 5.
        unsigned long tx, rx;
        int uid;
        long inode;
    } cases[] = {
        {"IPv4", inet_line(1, v4("127.0.0.1", "1F90"), v4("127.0.0.1", "9C41"), "01", "00000003:00000005", 1002), 0,
         AF_INET, "127.0.0.1", 8080, 40001, 1, 3, 5, 0, 1002},
        {"IPv6", inet_line(1, v6("::1", "1F90"), v6("::ffff:127.0.0.1", "9C43"), "08", "00000000:0000000A", 2002), 0,
         AF_INET6, "::1", 8080, 40003, 8, 0, 10, 0, 2002},
        {"uid and negative inode",
         "   0: " + v4("127.0.0.1", "0016") + " " + v4("0.0.0.0", "0000") +
             " 0A 00000000:00000000 00:00000000 00000000  1000        0 -5 1\n",
         0,
         AF_INET, "127.0.0.1", 22, 0, 10, 0, 0, 1000, -5},
        {"header line", INET_HEAD, -1, 0, "", 0, 0, 0, 0, 0, 0, 0},
        {"garbage", "   4: garbage\n", -1, 0, "", 0, 0, 0, 0, 0, 0, 0},
        {"cut before the inode", "   0: 0100007F:0016 00000000:0000 0A 00000000:00000000 00:00000000 00000000  0 0\n",
         -1, 0, "", 0, 0, 0, 0, 0, 0, 0},
        {"address of 65 digits", "0: " + std::string(65, '0') + ":0016 00000000:0000 0A 0:0 0:0 0 0 0 1\n", -1, 0, "",
         0, 0, 0, 0, 0, 0, 0},
        {"empty", "", -1, 0, "", 0, 0, 0, 0, 0, 0, 0},
    };
    run_cases(cases, [&](const auto& c) {
        InetSockLine s;
        // This must stop the case on a mismatch, because the fields checked below mean something
        // only after a successful parse.
        ASSERT_EQ(parse_inet_line(c.line.c_str(), &s), c.status);
        // A refused line has nothing more to compare.
        if (c.status) return;
        ASSERT_EQ(s.local.sa.sa_family, c.family);
        char text[INET6_ADDRSTRLEN];
        // The address lies in a different member for each family, so the family has to be checked
        // before this line.
        const void* addr = c.family == AF_INET ? (const void*)&s.local.sin.sin_addr : (const void*)&s.local.sin6.sin6_addr;
        EXPECT_STREQ(inet_ntop(c.family, addr, text, sizeof text), c.local);
        EXPECT_EQ(s.local_port, c.local_port);
        EXPECT_EQ(s.remote_port, c.remote_port);
        EXPECT_EQ(s.state, c.state);
        EXPECT_EQ(s.tx_queue, c.tx);
        EXPECT_EQ(s.rx_queue, c.rx);
        EXPECT_EQ(s.uid, c.uid);
        // The sign is kept: the row with inode -5 is accepted and must come back as -5.
        EXPECT_EQ(s.inode, c.inode);
    });
}

// Two link forms carry an inode, "socket:[n]" and "[0000]:n". Everything else must give -1: a
// missing number, letters after the digits, a missing bracket, a minus sign, or a link to
// something other than a socket.
TEST(Netstat, DescriptorLinks) {
    const struct {
        const char* link;
        long inode;
    } cases[] = {
        {"socket:[2127]", 2127}, {"[0000]:1247", 1247},   {"socket:[]", -1},  {"socket:[12a]", -1},
        {"socket:[12", -1},      {"socket:[-5]", -1},     {"[0000]:", -1},    {"pipe:[5544]", -1},
        {"/dev/null", -1},       {"anon_inode:[eventfd]", -1}, {"", -1},
    };
    // The link is added to the message because the rows have no name to identify them by.
    run_cases(cases, [](const auto& c) { EXPECT_EQ(socket_inode_of_link(c.link), c.inode) << c.link; });
}
}  // namespace
