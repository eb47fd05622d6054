// Black-box tests of ping and ping6 on the real kernel, each run in a fresh
// network namespace: over loopback, over a veth link into a second
// namespace, against hosts that stay silent, and against forged replies
// sent from a raw socket of the test itself.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>

#include "core/io.h"
#include "core/process.h"
#include "tests/harness.h"
#include "tests/net/netns.h"

namespace {
// This goes at the head of each script, so that the cases can write $B/ping for the built applet.
// It ends in a newline because the scripts are put together by plain concatenation.
const std::string B = std::string("B=") + KX_BIN_DIR + "\n";
// A new network namespace starts with its loopback device down, and without this no address in it
// answers. No case expects status 99, so a failed setup shows up as a wrong status, not as an odd
// ping result.
const std::string LO_UP = "ip link set lo up || exit 99\n";
// localhost has an address of each family, so the -4 and -6 cases show which one ping picks.
// v6only has an IPv6 address alone, which makes a lookup under -4 fail.
const std::string HOSTS =
    "127.0.0.1 localhost\n"
    "::1 localhost6 localhost\n"
    "2001:db8::99 v6only\n";
// The kernel stops answering echo requests, which gives a silent host without leaving loopback.
// The setting belongs to the network namespace, so it must be written in the one whose address is
// being pinged.
const std::string IGNORE_V4 = "echo 1 > /proc/sys/net/ipv4/icmp_echo_ignore_all || exit 99\n";
const std::string IGNORE_V6 = "echo 1 > /proc/sys/net/ipv6/icmp/echo_ignore_all || exit 99\n";

std::string usage() { return usage_text("ping", "[OPTIONS] HOST"); }

// The first line of output. `bytes` is the payload alone, 56 by default, while reply() counts the
// 8 bytes of ICMP header too. `from` is given only when -I names an address that is used; a device
// name leaves it out.
std::string head(const std::string& host, const std::string& addr, int bytes = 56, const std::string& from = "") {
    return "PING " + host + " (" + addr + ")" + (from.empty() ? "" : " from " + from) + ": " + std::to_string(bytes) +
           " data bytes\n";
}

// One reply line, with `bytes` as payload plus 8: -s 4000 gives 4008. The T stands where
// mask_times() puts it for the measured time. `timed` is false when the payload is under 4 bytes
// and cannot hold the send time.
std::string reply(const std::string& from, int seq, int bytes = 64, bool timed = true) {
    return std::to_string(bytes) + " bytes from " + from + ": seq=" + std::to_string(seq) + " ttl=64" +
           (timed ? " time=T ms" : "") + "\n";
}

// The closing statistics. `loss` is written out by the caller and not worked out here, so that the
// percentage is really tested: 2 sent and 1 received is given as 50. Duplicates are not part of
// `got`.
std::string summary(const std::string& host, int sent, int got, int loss, bool timed = true, int dups = 0) {
    std::string s = "\n--- " + host + " ping statistics ---\n" + std::to_string(sent) + " packets transmitted, " +
                    std::to_string(got) + " packets received, ";
    if (dups) s += std::to_string(dups) + " duplicates, ";
    s += std::to_string(loss) + "% packet loss\n";
    // The line is missing in two situations: no reply came at all, or the payload was too short to
    // carry a time.
    if (timed) s += "round-trip min/avg/max = T ms\n";
    return s;
}

// The expected result of one shell script. `status` is that of the whole script, so a script that
// runs ping in the background must end with `wait $p` to hand on ping's own status.
struct Case {
    const char* name;
    std::string script;  // after loopback and the resolver files are set up
    std::string out, err;
    int status;
    // Bounds on the run time in seconds, compared once the script has ended. Cases that test a
    // wait narrow them; the others keep these wide defaults.
    double min_secs = 0, max_secs = 30;
};

// Runs each case in namespaces and a scratch directory of its own, so a setting changed by one
// script cannot reach the next. `prefix` is shell text shared by all cases of a call, such as the
// veth setup.
void run_ping_cases(const std::vector<Case>& cases, const std::string& prefix) {
    run_cases(cases, [&](const Case& c) {
        ScratchDir dir;
        // The time measured includes making the namespaces and running the prefix, so max_secs has
        // to leave room for more than ping's own run.
        auto start = std::chrono::steady_clock::now();
        // The order matters: the loopback device and the resolver files must be ready before ping
        // runs, and `prefix` may define shell functions that the case's script calls. The mount
        // namespace keeps the resolver binds away from the host's own files.
        RunResult r = run_unshared({"--net", "--mount"}, B + LO_UP + resolver_binds(dir, HOSTS) + prefix + c.script);
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Only standard output is masked, since only reply and round-trip lines hold times.
        // Messages on standard error must match to the letter.
        EXPECT_EQ(mask_times(r.out), c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_GE(secs, c.min_secs);
        EXPECT_LE(secs, c.max_secs);
    });
}

// Requests go out one second apart, which explains the bounds: -c 2 needs about one second, hence
// 0.9, and an interrupt after 1.5 s finds sequences 0 and 1 sent and answered. The -s 3 and -s 4
// cases sit on either side of the 4 bytes the send time takes.
TEST(Ping, Loopback) {
    REQUIRE_NETNS();
    const std::string v4 = "127.0.0.1", v6 = "::1";
    run_ping_cases(
        {
            {"ipv4", "$B/ping -c 2 127.0.0.1", head(v4, v4) + reply(v4, 0) + reply(v4, 1) + summary(v4, 2, 2, 0), "", 0,
             0.9, 5},
            {"ping6", "$B/ping6 -c 2 ::1", head(v6, v6) + reply(v6, 0) + reply(v6, 1) + summary(v6, 2, 2, 0), "", 0},
            {"ping -6 address", "$B/ping -6 -c 1 ::1", head(v6, v6) + reply(v6, 0) + summary(v6, 1, 1, 0), "", 0},
            {"a name prefers ipv4", "$B/ping -c 1 localhost",
             head("localhost", v4) + reply(v4, 0) + summary("localhost", 1, 1, 0), "", 0},
            {"-6 picks ipv6", "$B/ping -6 -c 1 localhost",
             head("localhost", v6) + reply(v6, 0) + summary("localhost", 1, 1, 0), "", 0},
            {"-6 wins over -4", "$B/ping -4 -6 -c 1 localhost",
             head("localhost", v6) + reply(v6, 0) + summary("localhost", 1, 1, 0), "", 0},
            {"ping6 by name", "$B/ping6 -c 1 localhost",
             head("localhost", v6) + reply(v6, 0) + summary("localhost", 1, 1, 0), "", 0},
            {"-4 with an ipv6-only name", "$B/ping -4 -c 1 v6only", "", "ping: bad address 'v6only'\n", 1},
            {"no payload", "$B/ping -s 0 -c 2 127.0.0.1",
             head(v4, v4, 0) + reply(v4, 0, 8, false) + reply(v4, 1, 8, false) + summary(v4, 2, 2, 0, false), "", 0},
            {"payload too short for the time", "$B/ping -s 3 -c 1 127.0.0.1",
             head(v4, v4, 3) + reply(v4, 0, 11, false) + summary(v4, 1, 1, 0, false), "", 0},
            {"payload just holds the time", "$B/ping -s 4 -c 1 127.0.0.1",
             head(v4, v4, 4) + reply(v4, 0, 12) + summary(v4, 1, 1, 0), "", 0},
            {"ipv6 no payload", "$B/ping6 -s 0 -c 1 ::1",
             head(v6, v6, 0) + reply(v6, 0, 8, false) + summary(v6, 1, 1, 0, false), "", 0},
            {"large payload", "$B/ping -s 4000 -c 1 127.0.0.1",
             head(v4, v4, 4000) + reply(v4, 0, 4008) + summary(v4, 1, 1, 0), "", 0},
            {"quiet", "$B/ping -q -c 2 127.0.0.1", head(v4, v4) + summary(v4, 2, 2, 0), "", 0},
            {"bound to a device", "$B/ping -I lo -c 1 127.0.0.1", head(v4, v4) + reply(v4, 0) + summary(v4, 1, 1, 0), "",
             0},
            {"ipv6 bound to a device", "$B/ping6 -I lo -c 1 ::1", head(v6, v6) + reply(v6, 0) + summary(v6, 1, 1, 0), "",
             0},
            {"source address", "$B/ping -I 127.0.0.1 -c 1 127.0.0.1",
             head(v4, v4, 56, v4) + reply(v4, 0) + summary(v4, 1, 1, 0), "", 0},
            {"ipv6 source address", "$B/ping6 -I ::1 -c 1 ::1",
             head(v6, v6, 56, v6) + reply(v6, 0) + summary(v6, 1, 1, 0), "", 0},
            {"source of the other family is dropped", "$B/ping -I ::1 -c 1 127.0.0.1",
             head(v4, v4) + reply(v4, 0) + summary(v4, 1, 1, 0), "", 0},
            {"-I neither device nor address", "$B/ping -I nosuchif -c 1 127.0.0.1", "", "ping: bad address 'nosuchif'\n",
             1},
            {"-I takes no names", "$B/ping -I localhost -c 1 127.0.0.1", "", "ping: bad address 'localhost'\n", 1},
            {"unknown host", "$B/ping -c 1 nosuch.invalid", "", "ping: bad address 'nosuch.invalid'\n", 1},
            {"unknown host for ping6", "$B/ping6 -c 1 nosuch.invalid", "", "ping6: bad address 'nosuch.invalid'\n", 1},
            {"-q and -v", "$B/ping -q -v 127.0.0.1", "", usage(), 1},
            {"no host", "$B/ping -c 1", "", usage(), 1},
            {"two hosts", "$B/ping 127.0.0.1 ::1", "", usage(), 1},
            {"bad count", "$B/ping -c x 127.0.0.1", "", "ping: invalid number 'x'\n", 1},
            {"negative deadline", "$B/ping -w -1 127.0.0.1", "", "ping: invalid number '-1'\n", 1},
            {"payload too large", "$B/ping -s 65536 127.0.0.1", "", "ping: number 65536 is not in 0..65535 range\n", 1},
            {"interrupted", "$B/ping 127.0.0.1 & p=$!; sleep 1.5; kill -INT $p; wait $p",
             head(v4, v4) + reply(v4, 0) + reply(v4, 1) + summary(v4, 2, 2, 0), "", 0, 1.4, 5},
        },
        "");
}

// With -w 2 requests leave at 0 s and 1 s and ping ends at 2 s, so two are sent. With -c 2 -W 2
// and no answer the last leaves at 1 s and is waited for until 3 s, hence 2.9. One reply is enough
// for status 0, except when -w cuts a count short: 2 of 5 gives 1.
TEST(Ping, Deadlines) {
    REQUIRE_NETNS();
    const std::string v4 = "127.0.0.1", v6 = "::1";
    // In the last case the host goes silent at 0.5 s, between the two requests: the first is
    // answered and the second is not, so loss is 50%. The upper bound of 4 s proves that the 20 s
    // of -W were not waited out.
    run_ping_cases(
        {
            {"-w sends for its seconds", "$B/ping -w 2 127.0.0.1",
             head(v4, v4) + reply(v4, 0) + reply(v4, 1) + summary(v4, 2, 2, 0), "", 0, 1.9, 4},
            {"-w ends a count early: failure", "$B/ping -w 2 -c 5 127.0.0.1",
             head(v4, v4) + reply(v4, 0) + reply(v4, 1) + summary(v4, 2, 2, 0), "", 1, 1.9, 4},
            {"a count ends a deadline early", "$B/ping -c 2 -w 5 127.0.0.1",
             head(v4, v4) + reply(v4, 0) + reply(v4, 1) + summary(v4, 2, 2, 0), "", 0, 0.9, 3},
            {"silent host, -w", IGNORE_V4 + "$B/ping -w 2 127.0.0.1", head(v4, v4) + summary(v4, 2, 0, 100, false), "",
             1, 1.9, 4},
            {"silent host, -c and -W", IGNORE_V4 + "$B/ping -c 1 -W 1 127.0.0.1",
             head(v4, v4) + summary(v4, 1, 0, 100, false), "", 1, 0.9, 3},
            {"silent host, -c 2 -W 2", IGNORE_V4 + "$B/ping -c 2 -W 2 127.0.0.1",
             head(v4, v4) + summary(v4, 2, 0, 100, false), "", 1, 2.9, 5},
            {"silent ipv6 host", IGNORE_V6 + "$B/ping6 -c 1 -W 1 ::1", head(v6, v6) + summary(v6, 1, 0, 100, false), "",
             1, 0.9, 3},
            {"silent ipv6 host, -w", IGNORE_V6 + "$B/ping6 -w 1 ::1", head(v6, v6) + summary(v6, 1, 0, 100, false), "",
             1, 0.9, 3},
            // Once a reply has come, the last request waits about twice the
            // slowest round trip (at least a second), not the -W time.
            {"host falls silent", "$B/ping -c 2 -W 20 127.0.0.1 & p=$!; sleep 0.5; " + IGNORE_V4 + "wait $p",
             head(v4, v4) + reply(v4, 0) + summary(v4, 2, 1, 50), "", 0, 1.9, 4},
        },
        "");
}

// Neither -W nor -w is given and no reply ever comes, so the run time is the default wait itself.
// The lower bound of 9.9 s catches a wait that has become shorter.
TEST(Ping, DefaultWaitForLateReplies) {
    REQUIRE_NETNS();
    const std::string v4 = "127.0.0.1";
    run_ping_cases({{"ten seconds", IGNORE_V4 + "$B/ping -c 1 127.0.0.1", head(v4, v4) + summary(v4, 1, 0, 100, false), "", 1,
                9.9, 13}},
              "");
}

// A second namespace at the end of a veth pair: replies cross a real link.
const std::string VETH =
    "sleep 30 & holder=$!\n"
    "unshare --net sleep 30 & peer=$!\n"
    "trap 'kill $peer $holder' EXIT\n"
    "while [ \"$(readlink /proc/$peer/ns/net)\" = \"$(readlink /proc/self/ns/net)\" ]; do sleep 0.05; done\n"
    "ip link add veth0 type veth peer name veth1 netns $peer || exit 99\n"
    "ip addr add 192.0.2.1/24 dev veth0 && ip -6 addr add 2001:db8::1/64 dev veth0 nodad && "
    "ip -6 addr add fe80::1/64 dev veth0 nodad && ip link set veth0 up "
    "|| exit 99\n"
    "nsenter --net=/proc/$peer/ns/net sh -c 'ip link set lo up && ip addr add 192.0.2.2/24 dev veth1 && "
    "ip -6 addr add 2001:db8::2/64 dev veth1 nodad && ip -6 addr add fe80::2/64 dev veth1 nodad && "
    "ip link set veth1 up' || exit 99\n"
    "peer_sh() { nsenter --net=/proc/$peer/ns/net sh -c \"$1\"; }\n";

// A link-local address means nothing without a device, which comes either from -I or from the
// %veth0 suffix. The suffix stays in the heading and the statistics but not in the reply line. The
// silent cases change the setting through peer_sh, because it is the peer's namespace that
// answers.
TEST(Ping, AcrossVethLink) {
    REQUIRE_NETNS();
    // Both tools are used by the VETH setup. They are looked for beforehand, so that their absence
    // is reported as an unmet need and not as a row of cases ending in 99.
    REQUIRE_FEATURE(run_program({"/bin/sh", "-c", "command -v ip && command -v nsenter"}).status == 0,
                    "needs ip (iproute2) and nsenter");
    const std::string p4 = "192.0.2.2", p6 = "2001:db8::2";
    run_ping_cases(
        {
            {"ipv4 peer", "$B/ping -c 2 192.0.2.2", head(p4, p4) + reply(p4, 0) + reply(p4, 1) + summary(p4, 2, 2, 0),
             "", 0},
            {"ipv6 peer", "$B/ping6 -c 2 2001:db8::2",
             head(p6, p6) + reply(p6, 0) + reply(p6, 1) + summary(p6, 2, 2, 0), "", 0},
            {"link-local, device from -I", "$B/ping6 -I veth0 -c 1 fe80::2",
             head("fe80::2", "fe80::2") + reply("fe80::2", 0) + summary("fe80::2", 1, 1, 0), "", 0},
            {"link-local, scope in the address", "$B/ping6 -c 1 fe80::2%veth0",
             head("fe80::2%veth0", "fe80::2%veth0") + reply("fe80::2", 0) + summary("fe80::2%veth0", 1, 1, 0), "", 0},
            {"bound to the veth", "$B/ping -I veth0 -c 1 192.0.2.2", head(p4, p4) + reply(p4, 0) + summary(p4, 1, 1, 0),
             "", 0},
            {"from the veth address", "$B/ping -I 192.0.2.1 -c 1 192.0.2.2",
             head(p4, p4, 56, "192.0.2.1") + reply(p4, 0) + summary(p4, 1, 1, 0), "", 0},
            {"bound to the wrong device", "$B/ping -I lo -c 1 -W 1 192.0.2.2",
             head(p4, p4) + summary(p4, 1, 0, 100, false), "", 1},
            {"silent peer", "peer_sh 'echo 1 > /proc/sys/net/ipv4/icmp_echo_ignore_all'\n$B/ping -c 1 -W 1 192.0.2.2",
             head(p4, p4) + summary(p4, 1, 0, 100, false), "", 1},
            {"silent ipv6 peer", "peer_sh 'echo 1 > /proc/sys/net/ipv6/icmp/echo_ignore_all'\n$B/ping6 -w 2 2001:db8::2",
             head(p6, p6) + summary(p6, 2, 0, 100, false), "", 1},
        },
        VETH);
}

// Set-user-id install: an ordinary user gets the raw socket, and the
// process runs as that user as soon as the socket is open.
TEST(Ping, SetuidCopyServesUnprivilegedUser) {
    REQUIRE_NETNS();
    ScratchDir dir;
    // The unprivileged user has to pass through this directory to run the copy, so it must be open
    // to others whatever mode it was made with.
    chmod(dir.path.c_str(), 0755);
    std::string copy = dir.file("kestrix");
    // A copy is used so that the built binary never gets the set-user-id bit. chown has to come
    // before chmod, because changing the owner of an executable clears that bit.
    ASSERT_EQ(std::system((std::string("cp ") + KX_BINARY + " " + copy + " && chown root:root " + copy + " && chmod 4755 " + copy).c_str()),
              0);
    // The link target is relative and so resolves inside the scratch directory. One binary serves
    // both commands, told apart by the name it is called under.
    ASSERT_EQ(symlink("kestrix", dir.file("ping").c_str()), 0);
    ASSERT_EQ(symlink("kestrix", dir.file("ping6").c_str()), 0);
    // Drops user, group, supplementary groups and inheritable capabilities, so that the
    // set-user-id bit is the one thing left that can give the process the right to a raw socket.
    const std::string as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all ";
    const std::string v4 = "127.0.0.1", v6 = "::1";
    // The four numbers after Uid: are the real, effective, saved and filesystem user ids. The
    // saved one matters too: were it still 0, the process could become root again. The grep runs
    // at 0.5 s, between the replies to sequences 0 and 1, so its line is expected between theirs.
    run_ping_cases(
        {
            {"ping", as_nobody + dir.file("ping") +
                         " -c 2 127.0.0.1 & p=$!; sleep 0.5; grep '^Uid:' /proc/$p/status; wait $p",
             head(v4, v4) + reply(v4, 0) + "Uid:\t65534\t65534\t65534\t65534\n" + reply(v4, 1) + summary(v4, 2, 2, 0), "",
             0},
            {"ping6", as_nobody + dir.file("ping6") + " -c 1 ::1", head(v6, v6) + reply(v6, 0) + summary(v6, 1, 1, 0), "",
             0},
            // Nothing is printed before the socket is open.
            {"without the set-user-id bit", as_nobody + "$B/ping -c 1 127.0.0.1", "",
             "ping: permission denied. (are you root?)\n", 1},
            {"ping6 without the set-user-id bit", as_nobody + "$B/ping6 -c 1 ::1", "",
             "ping6: permission denied. (are you root?)\n", 1},
            {"with a source address", as_nobody + "$B/ping -c 1 -I 127.0.0.1 127.0.0.1", "",
             "ping: permission denied. (are you root?)\n", 1},
        },
        // No unprivileged ICMP sockets, and no capabilities kept.
        "echo '1 0' > /proc/sys/net/ipv4/ping_group_range || exit 99\n");
}

// ---- Forged replies from a raw socket of the test ----

uint16_t checksum(const unsigned char* p, size_t len) {
    // The Internet checksum: the ones' complement of the ones' complement sum of 16-bit words. The
    // 32-bit sum collects the carries, which are folded back in below: 0x1fffe becomes 1 + 0xfffe
    // = 0xffff.
    uint32_t sum = 0;
    // Words are put together high byte first on any host; forge() stores the result in the same
    // order.
    for (; len > 1; p += 2, len -= 2) sum += (uint32_t)(p[0] << 8 | p[1]);
    // An odd last byte counts as the high half of a word whose low half is zero. The 7-byte
    // message of the tests takes this path.
    if (len) sum += (uint32_t)p[0] << 8;
    while (sum >> 16) sum = (sum >> 16) + (sum & 0xffff);
    return (uint16_t)~sum;
}

// One ICMP message to send to a running ping, described by how it differs from a proper reply to
// it. Each test lists them in the order they are sent.
struct Forged {
    unsigned char type;
    int id_delta;  // added to ping's identifier
    uint16_t seq;
    // May be less than the 8 bytes of an ICMP header, for messages that end inside it.
    size_t len;           // bytes of the ICMP message
    int64_t age_usec = 0;  // the send time written into the message lies this far back; -1: none
};

// Builds the message in full and cuts it to length afterwards, so that every field can be written
// without checking whether it still fits.
std::vector<unsigned char> forge(const Forged& f, uint16_t identifier, bool v6) {
    // 12 bytes are the 8 of the header plus the 4 of the send time, the furthest that is written
    // below. Without this minimum a `len` of 4 would make the writes run past the end.
    std::vector<unsigned char> m(f.len < 12 ? 12 : f.len, 0);
    m[0] = f.type;
    uint16_t id = (uint16_t)(identifier + f.id_delta);
    m[4] = id >> 8;
    m[5] = id & 0xff;
    m[6] = f.seq >> 8;
    m[7] = f.seq & 0xff;
    if (f.age_usec >= 0) {
        // Same form as ping's own stamp: the low 32 bits of the microsecond clock in host order.
        // An age of 5000000 therefore reads as a round trip of a little over 5000 ms.
        uint32_t then = (uint32_t)(mono_clock_usec() - f.age_usec);
        std::memcpy(&m[8], &then, 4);
    }
    // Must come before the checksum, which covers just the bytes that are sent. A `len` of 4
    // leaves type, code and checksum; 8 leaves the header without the time.
    m.resize(f.len);
    // For ICMPv6 the kernel fills in the checksum on raw sockets, since it also covers the IPv6
    // addresses. For IPv4 it is up to the sender, and it needs 4 bytes for the field to exist. The
    // field is still zero while the sum is taken, as the method requires.
    if (!v6 && f.len >= 4) {
        uint16_t cs = checksum(m.data(), m.size());
        m[2] = cs >> 8;
        m[3] = cs & 0xff;
    }
    return m;
}

// Starts ping in a new network namespace, waits for its first reply, sends
// the forged messages to it over loopback and passes its output on.
int ping_with_forgeries(const std::vector<std::string>& args, bool v6, const std::vector<Forged>& forged) {
    // This moves the calling process itself into the new namespace, so the tests call the function
    // inside run_in_child(). Status 99 means that setting up failed, 98 that no raw socket could
    // be had and 97 that a message was not sent whole.
    if (unshare(CLONE_NEWNET) || std::system("ip link set lo up")) return 99;
    int out[2];
    if (pipe(out)) return 99;
    // The child's pid is needed beyond waiting for it: execv() keeps it, and its low 16 bits are
    // the identifier that ping puts into its requests.
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        // Once copied to descriptor 1 the original goes, so that ping's standard output is the
        // only write end it holds.
        close(out[1]);
        std::vector<std::string> a = args;
        std::vector<char*> argv;
        for (std::string& s : a) argv.push_back(s.data());
        argv.push_back(nullptr);
        execv(applet_path(args[0]).c_str(), argv.data());
        // Reached only if execv() fails. _exit() leaves without flushing stdio buffers inherited
        // from the parent, which would otherwise be written twice.
        _exit(127);
    }
    // While the parent holds a write end, read() never reports the end of the output, and the
    // final loop would sit out its whole timeout.
    close(out[1]);
    std::string got;
    // Appends what is there to `got`. False means that nothing came in time, that ping closed its
    // output, or an error; the loops below stop on any of them.
    auto read_some = [&](int timeout_ms) {
        struct pollfd p = {out[0], POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return false;
        char buf[4096];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) return false;
        got.append(buf, n);
        return true;
    };
    // Two lines are the heading and the reply to sequence 0. Only after that reply does a forged
    // sequence 0 count as a duplicate. The forgeries then have most of a second before request 1
    // leaves: seven of them at 20 ms each take about 0.14 s, so their lines come before the reply
    // to sequence 1.
    while (std::count(got.begin(), got.end(), '\n') < 2)
        if (!read_some(5000)) break;

    // On such a socket the kernel adds the IP header itself, so forge() supplies the ICMP message
    // alone.
    int fd = v6 ? socket(AF_INET6, SOCK_RAW, IPPROTO_ICMPV6) : socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (fd < 0) return 98;
    struct sockaddr_in to4 = {};
    to4.sin_family = AF_INET;
    to4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    struct sockaddr_in6 to6 = {};
    to6.sin6_family = AF_INET6;
    to6.sin6_addr = in6addr_loopback;
    for (const Forged& f : forged) {
        std::vector<unsigned char> m = forge(f, (uint16_t)pid, v6);
        ssize_t n = v6 ? sendto(fd, m.data(), m.size(), 0, (struct sockaddr*)&to6, sizeof to6)
                       : sendto(fd, m.data(), m.size(), 0, (struct sockaddr*)&to4, sizeof to4);
        if (n != (ssize_t)m.size()) return 97;
        usleep(20000);  // keeps the reply lines in the order sent
    }
    close(fd);
    // Collects the rest until ping exits and its end of the pipe closes. The 20 s are a limit for
    // a ping that has stopped making progress.
    while (read_some(20000)) {
    }
    // The pid cannot belong to another process yet, as the child has not been waited for. If it
    // has already exited, the signal changes nothing and its real status is still returned.
    kill(pid, SIGKILL);  // only if it is still running after all that
    int status = 0;
    waitpid(pid, &status, 0);
    // ping's standard output is passed on in one piece here, while its standard error was
    // inherited and went straight through. The tests can therefore compare the two separately.
    std::fwrite(got.data(), 1, got.size(), stdout);
    // A death by signal becomes 128 plus its number, as in a shell: SIGKILL gives 137, which no
    // test accepts.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Milliseconds of the round-trip line: min, avg, max.
std::vector<double> round_trip(const std::string& out) {
    // Needs the output before mask_times(), which takes the numbers away. Without a round-trip
    // line the result is empty, so callers check for three values before they index it.
    std::smatch m;
    static const std::regex re("round-trip min/avg/max = ([0-9.]+)/([0-9.]+)/([0-9.]+) ms\n");
    if (!std::regex_search(out, m, re)) return {};
    return {std::stod(m[1]), std::stod(m[2]), std::stod(m[3])};
}

TEST(PingForgedReplies, Ipv4) {
    REQUIRE_ROOT();
    REQUIRE_FEATURE(can_unshare({"--net"}), "cannot make network namespaces");
    const std::string v4 = "127.0.0.1";
    // Of the six messages just two leave a trace: the late duplicate as a reply line, and type 14
    // as a warning, which ping gives for IPv4 without -v. The others must be dropped in silence
    // and leave the counts alone.
    RunResult r = run_in_child([] {
        return ping_with_forgeries({"ping", "-c", "2", "127.0.0.1"}, false,
                                   {
                                       {0, 1, 0, 64},           // someone else's echo
                                       {0, 0, 0, 4},            // shorter than a header
                                       {0, 0, 0, 40},           // shorter than our payload
                                       {0, 0, 0, 64, 5000000},  // seen already: a duplicate, 5 s late
                                       {0, 0, 9, 64},           // a sequence number not sent yet
                                       {14, 0, 0, 64},          // another type with our identifier
                                   });
    });
    std::string dup = "64 bytes from 127.0.0.1: seq=0 ttl=64 time=T ms (DUP!)\n";
    // The duplicate is counted apart: 2 received and 1 duplicate, with the loss still 0%.
    EXPECT_EQ(mask_times(r.out), head(v4, v4) + reply(v4, 0) + dup + reply(v4, 1) + summary(v4, 2, 2, 0, true, 1));
    EXPECT_EQ(r.err, "ping: warning: got ICMP 14 (Timestamp Reply)\n");
    EXPECT_EQ(r.status, 0);
    // The duplicate's time counts, and the average is taken over every
    // reported reply: about 5000 ms / 3.
    std::vector<double> rtt = round_trip(r.out);
    ASSERT_EQ(rtt.size(), 3u) << r.out;
    // The smallest time comes from a real loopback reply, so it must stay far below the forged 5
    // seconds.
    EXPECT_LT(rtt[0], 100);
    EXPECT_GE(rtt[2], 5000);
    EXPECT_LT(rtt[2], 5200);
    EXPECT_GE(rtt[1], 5000 / 3.0);
    // The bound allows a duplicate of up to 5200 ms and two real replies of up to 100 ms each:
    // 5400 / 3 = 1800 ms.
    EXPECT_LT(rtt[1], 5400 / 3.0);
}

// With no payload the length check alone would let a datagram through that
// ends inside the ICMP header, leaving an earlier reply's bytes in the
// buffer to be read as this one's. (Linux itself drops ICMP shorter than a
// header before raw sockets see it; ping does not rely on that.)
TEST(PingForgedReplies, Ipv4NoPayload) {
    REQUIRE_ROOT();
    REQUIRE_FEATURE(can_unshare({"--net"}), "cannot make network namespaces");
    const std::string v4 = "127.0.0.1";
    // The lengths stand around the 8-byte header: 4 and 7 must vanish, 8 is the shortest that
    // counts, and 20 is accepted as longer than needed. Both accepted ones carry sequence 0 again,
    // hence two duplicates.
    RunResult r = run_in_child([] {
        return ping_with_forgeries({"ping", "-s", "0", "-c", "2", "127.0.0.1"}, false,
                                   {
                                       {0, 0, 0, 4},   // cut inside the header
                                       {0, 0, 0, 7},   // one byte short of it
                                       {0, 0, 0, 8},   // a whole header: a duplicate
                                       {0, 0, 0, 20},  // longer, but we sent no time to measure
                                   });
    });
    // Compared without masking, because with an empty payload no line holds a time.
    EXPECT_EQ(r.out, head(v4, v4, 0) + reply(v4, 0, 8, false) + "8 bytes from 127.0.0.1: seq=0 ttl=64 (DUP!)\n" +
                         "20 bytes from 127.0.0.1: seq=0 ttl=64 (DUP!)\n" + reply(v4, 1, 8, false) +
                         summary(v4, 2, 2, 0, false, 2));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(PingForgedReplies, Ipv6Verbose) {
    REQUIRE_ROOT();
    REQUIRE_FEATURE(can_unshare({"--net"}), "cannot make network namespaces");
    const std::string v6 = "::1";
    // A full reply here is 8 + 56 = 64 bytes, so 63 is one byte short. Echo replies that do not
    // fit are dropped without a word even under -v; only the other types are warned about.
    RunResult r = run_in_child([] {
        return ping_with_forgeries({"ping6", "-v", "-c", "2", "::1"}, true,
                                   {
                                       {129, 1, 0, 64},  // someone else's echo
                                       {129, 0, 0, 4},   // shorter than a header
                                       {129, 0, 0, 63},  // shorter than our payload
                                       {129, 0, 0, 64},  // a duplicate
                                       {129, 0, 7, 64},  // not sent yet
                                       {200, 0, 0, 64},  // a type nobody names
                                       {1, 0, 0, 64},    // a named error type
                                   });
    });
    std::string dup = "64 bytes from ::1: seq=0 ttl=64 time=T ms (DUP!)\n";
    EXPECT_EQ(mask_times(r.out), head(v6, v6) + reply(v6, 0) + dup + reply(v6, 1) + summary(v6, 2, 2, 0, true, 1));
    // The warnings come in the order of sending, and -v must not produce one for ping's own
    // requests.
    EXPECT_EQ(r.err,
              "ping6: warning: got ICMP 200 (unknown ICMP type)\n"
              "ping6: warning: got ICMP 1 (Destination Unreachable)\n");
    EXPECT_EQ(r.status, 0);
}

// Without -v the socket filter lets nothing but echo replies through.
TEST(PingForgedReplies, Ipv6Filtered) {
    REQUIRE_ROOT();
    REQUIRE_FEATURE(can_unshare({"--net"}), "cannot make network namespaces");
    const std::string v6 = "::1";
    // Types 200 and 1 are the ones that give warnings in the verbose test, so an empty standard
    // error shows that they were held back. The 8-byte message is an echo reply, so it passes the
    // filter and has to be stopped by the length check.
    RunResult r = run_in_child([] {
        return ping_with_forgeries({"ping6", "-c", "2", "::1"}, true,
                                   {
                                       {200, 0, 0, 64},
                                       {1, 0, 0, 64},
                                       {129, 0, 0, 8},  // shorter than our payload
                                   });
    });
    EXPECT_EQ(mask_times(r.out), head(v6, v6) + reply(v6, 0) + reply(v6, 1) + summary(v6, 2, 2, 0));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}
}  // namespace
