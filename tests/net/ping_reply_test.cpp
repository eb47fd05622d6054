// Unit tests of ping's reading of replies: datagrams as the raw socket
// hands them over, including ones no sane kernel or peer would send.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/messages.h"
#include "net/ping.h"
#include "tests/harness.h"

namespace {
constexpr uint16_t ID = 0x4b58;
constexpr uint32_t NOW = 5000000;
using Bytes = std::vector<unsigned char>;

// An ICMP message: type, code, zero checksum, identifier, sequence, then
// the send time (host order, as ping writes it) and zero bytes up to
// `payload` bytes.
Bytes icmp(unsigned char type, uint16_t id, uint16_t seq, uint32_t sent, size_t payload = 56) {
    Bytes m = {type, 0, 0, 0, (unsigned char)(id >> 8), (unsigned char)id, (unsigned char)(seq >> 8),
               (unsigned char)seq};
    Bytes rest(payload, 0);
    if (payload >= 4) std::memcpy(rest.data(), &sent, 4);
    m.insert(m.end(), rest.begin(), rest.end());
    return m;
}

// An IPv4 datagram with a header of `ihl` words and TTL 64.
Bytes ipv4(const Bytes& msg, unsigned ihl = 5) {
    Bytes d(ihl * 4 > 20 ? ihl * 4 : 20, 0);
    d[0] = (unsigned char)(0x40 | ihl);
    d[8] = 64;
    d[9] = 1;
    d.resize(ihl * 4);
    d.insert(d.end(), msg.begin(), msg.end());
    return d;
}

// The datagram with its first n bytes only.
Bytes cut(Bytes d, size_t n) {
    d.resize(n);
    return d;
}

// The datagram claiming a header of ihl words, whatever it holds.
Bytes claim_ihl(Bytes d, unsigned ihl) {
    d[0] = (unsigned char)(0x40 | ihl);
    return d;
}

struct Case {
    const char* name;
    bool ipv6;
    unsigned payload;
    unsigned long transmitted;
    std::vector<Bytes> datagrams;
    std::string out, err;
};

RunResult handle(const Case& c) {
    return run_in_child([&] {
        prog_name = "ping";
        PingState& st = ping_state;
        std::memset(&st, 0, sizeof st);
        st.payload = c.payload;
        st.transmitted = c.transmitted;
        st.identifier = ID;
        st.rtt_min = UINT32_MAX;
        struct sockaddr_in from4 = {};
        from4.sin_family = AF_INET;
        from4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        struct sockaddr_in6 from6 = {};
        from6.sin6_family = AF_INET6;
        from6.sin6_addr = in6addr_loopback;
        for (const Bytes& d : c.datagrams) {
            // Exactly the bytes that arrived, on the heap, so that the
            // sanitizer build sees a read past them.
            std::vector<unsigned char> copy(d);
            if (c.ipv6)
                ping_handle_ipv6(copy.data(), copy.size(), &from6, 64, NOW);
            else
                ping_handle_ipv4(copy.data(), copy.size(), &from4, NOW);
        }
        std::printf("received=%lu duplicates=%lu\n", st.received, st.duplicates);
        return 0;
    });
}

TEST(PingReply, Datagrams) {
    const Case cases[] = {
        {"echo reply", false, 56, 1, {ipv4(icmp(0, ID, 0, NOW - 1250))},
         "64 bytes from 127.0.0.1: seq=0 ttl=64 time=1.250 ms\nreceived=1 duplicates=0\n", ""},
        {"duplicate", false, 56, 2, {ipv4(icmp(0, ID, 1, NOW - 10)), ipv4(icmp(0, ID, 1, NOW - 20))},
         "64 bytes from 127.0.0.1: seq=1 ttl=64 time=0.010 ms\n"
         "64 bytes from 127.0.0.1: seq=1 ttl=64 time=0.020 ms (DUP!)\nreceived=1 duplicates=1\n",
         ""},
        {"options in the IP header", false, 56, 1, {ipv4(icmp(0, ID, 0, NOW - 3), 6)},
         "64 bytes from 127.0.0.1: seq=0 ttl=64 time=0.003 ms\nreceived=1 duplicates=0\n", ""},
        {"sequence not sent yet", false, 56, 1, {ipv4(icmp(0, ID, 1, NOW))}, "received=0 duplicates=0\n", ""},
        {"foreign identifier", false, 56, 1, {ipv4(icmp(0, ID + 1, 0, NOW))}, "received=0 duplicates=0\n", ""},
        {"own request", false, 56, 1, {ipv4(icmp(8, ID, 0, NOW))}, "received=0 duplicates=0\n", ""},
        {"unreachable", false, 56, 1, {ipv4(icmp(3, ID, 0, NOW))}, "received=0 duplicates=0\n",
         "ping: warning: got ICMP 3 (Destination Unreachable)\n"},
        {"unknown type", false, 56, 1, {ipv4(icmp(42, ID, 0, NOW))}, "received=0 duplicates=0\n",
         "ping: warning: got ICMP 42 (unknown ICMP type)\n"},
        {"too short for the payload", false, 56, 1, {cut(ipv4(icmp(0, ID, 0, NOW)), 60)},
         "received=0 duplicates=0\n", ""},
        {"small payload, no time", false, 2, 1, {ipv4(icmp(0, ID, 0, NOW, 2))},
         "10 bytes from 127.0.0.1: seq=0 ttl=64\nreceived=1 duplicates=0\n", ""},
        // A header length below 5 words is no IPv4 header: with no payload
        // the 8 bytes that arrived were read as a reply and its TTL was
        // taken from beyond them.
        {"header length zero", false, 0, 1, {icmp(0, ID, 0, NOW, 0)}, "received=0 duplicates=0\n", ""},
        {"header length four words", false, 0, 1, {ipv4(icmp(0, ID, 0, NOW, 0), 4)}, "received=0 duplicates=0\n", ""},
        {"header longer than the datagram", false, 0, 1, {claim_ihl(ipv4(icmp(0, ID, 0, NOW, 8)), 15)},
         "received=0 duplicates=0\n", ""},
        {"ipv6 echo reply", true, 56, 1, {icmp(129, ID, 0, NOW - 999)},
         "64 bytes from ::1: seq=0 ttl=64 time=0.999 ms\nreceived=1 duplicates=0\n", ""},
        {"ipv6 unreachable", true, 56, 1, {icmp(1, ID, 0, NOW)}, "received=0 duplicates=0\n",
         "ping: warning: got ICMP 1 (Destination Unreachable)\n"},
        {"ipv6 own request", true, 56, 1, {icmp(128, ID, 0, NOW)}, "received=0 duplicates=0\n", ""},
        {"ipv6 too short", true, 56, 1, {icmp(129, ID, 0, NOW, 55)}, "received=0 duplicates=0\n", ""},
    };
    run_cases(cases, [&](const Case& c) {
        RunResult r = handle(c);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 0);
    });
}
}  // namespace
