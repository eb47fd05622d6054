// Tests of the socket and address helpers, run in forked children that
// have their own network namespace and resolver files.
#include "net/sockets.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "core/messages.h"
#include "tests/harness.h"
#include "tests/net/netns.h"

namespace {
const std::string HOSTS =
    "127.0.0.1 localhost\n"
    "192.0.2.5 box.example.net box\n"
    "2001:db8::7 dual\n"
    "192.0.2.7 dual\n"
    "2001:db8::8 v6only\n"
    "192.0.2.0 netname\n"
    "2001:db8::5 v6box\n";
// "ftp" exists for tcp and "tftp" for udp, so asking for ftp/udp has to miss. The service named
// "65536" maps to 1234, a port that reading the text as a number could not give.
const std::string SERVICES =
    "ftp 21/tcp\n"
    "tftp 69/udp\n"
    "65536 1234/tcp\n";

// Runs body in a child with the test resolver and loopback up; what it
// prints is compared by the caller. Status 99: the isolation failed.
RunResult isolated(const std::function<int(const ScratchDir&)>& body) {
    // The directory belongs to the parent and outlasts the child. The body receives it too, so
    // that it can rewrite the resolver files in the middle of a run.
    ScratchDir dir;
    return run_in_child([&] {
        // Set after the fork, so the parent's value stays as it was. The expected messages start
        // with this name.
        prog_name = "kx";
        // The order matters: if the isolation fails, the || stops before "ip" runs, so the
        // machine's own loopback is left alone. A new network namespace starts with lo down, and
        // the connection tests need it up.
        if (!isolate_resolver(dir, HOSTS, SERVICES) || std::system("ip link set lo up")) return 99;
        return body(dir);
    });
}

// The record as text, decoded here rather than by the helpers under test.
void print_record(const SockAddrBuf* rec) {
    // Null is an ordinary result here: a lookup without LOOKUP_FATAL reports failure that way.
    if (!rec) {
        std::printf("null\n");
        return;
    }
    // Large enough for the text of both families. "?" remains when the family is neither of the
    // two below.
    char text[INET6_ADDRSTRLEN] = "?";
    unsigned port = 0;
    const char* family = "other";
    if (rec->addr.sa.sa_family == AF_INET) {
        family = "inet";
        inet_ntop(AF_INET, &rec->addr.sin.sin_addr, text, sizeof text);
        port = ntohs(rec->addr.sin.sin_port);
    } else if (rec->addr.sa.sa_family == AF_INET6) {
        family = "inet6";
        inet_ntop(AF_INET6, &rec->addr.sin6.sin6_addr, text, sizeof text);
        port = ntohs(rec->addr.sin6.sin6_port);
    }
    // The length is part of the check: 16 is the size of sockaddr_in and 28 that of sockaddr_in6,
    // so a record whose length does not fit its family shows up as a mismatch.
    std::printf("len=%u %s %s port %u\n", (unsigned)rec->addr_len, family, text, port);
}

// The lookup is stored as a callable, not as a result, because it has to run in the child once the
// test resolver files are in place, and because a fatal one ends the process that makes it.
struct LookupCase {
    const char* name;
    std::function<SockAddrBuf*()> call;
    std::string out, err;
    int status;
};

TEST(Sockets, LookupAddress) {
    REQUIRE_NETNS();
    const int U = AF_UNSPEC;
    // Ports go in as network order, so htons(21) is printed as 21. A port in the text replaces the
    // caller's, even zero: "box:0" with htons(9) gives 0. Text with several colons and no
    // brackets, such as "fe80::1", is taken whole as an address and keeps the caller's port.
    // "example" is not in HOSTS, yet "example:99999" complains about the port, so the port is
    // judged before the name. A failure prints the same message with or without LOOKUP_FATAL; the
    // flag turns a null result into exit status 1.
    const LookupCase cases[] = {
        {"bracketed with port", [&] { return lookup_address("[::1]:8080", 0, U, 0); }, "len=28 inet6 ::1 port 8080\n",
         "", 0},
        {"bracketed keeps the port", [&] { return lookup_address("[::1]", htons(21), U, 0); },
         "len=28 inet6 ::1 port 21\n", "", 0},
        {"bracketed name", [&] { return lookup_address("[box]:80", 0, U, 0); }, "len=16 inet 192.0.2.5 port 80\n", "",
         0},
        {"junk after the bracket", [&] { return lookup_address("[::1]x", 0, U, 0); }, "null\n",
         "kx: bad address '[::1]x'\n", 0},
        {"junk after the bracket, fatal", [&] { return lookup_address("[::1]x", 0, U, LOOKUP_FATAL); }, "",
         "kx: bad address '[::1]x'\n", 1},
        {"no closing bracket", [&] { return lookup_address("[::1", 0, U, 0); }, "null\n", "kx: bad address '[::1'\n",
         0},
        {"bracket, empty port", [&] { return lookup_address("[::1]:", 0, U, 0); }, "null\n",
         "kx: bad port spec '[::1]:'\n", 0},
        {"port too large", [&] { return lookup_address("example:99999", 0, U, 0); }, "null\n",
         "kx: bad port spec 'example:99999'\n", 0},
        {"empty port", [&] { return lookup_address("example:", 0, U, 0); }, "null\n", "kx: bad port spec 'example:'\n",
         0},
        {"port with junk", [&] { return lookup_address("example:8x", 0, U, 0); }, "null\n",
         "kx: bad port spec 'example:8x'\n", 0},
        {"port with a sign", [&] { return lookup_address("box:+5", 0, U, 0); }, "null\n",
         "kx: bad port spec 'box:+5'\n", 0},
        {"bad port, fatal", [&] { return lookup_address_or_die("box:-1", 0); }, "", "kx: bad port spec 'box:-1'\n", 1},
        {"highest port", [&] { return lookup_address("box:65535", 0, U, 0); }, "len=16 inet 192.0.2.5 port 65535\n", "",
         0},
        {"port zero replaces the caller's", [&] { return lookup_address("box:0", htons(9), U, 0); },
         "len=16 inet 192.0.2.5 port 0\n", "", 0},
        {"bare ipv6 has no port", [&] { return lookup_address("fe80::1", htons(7), U, 0); },
         "len=28 inet6 fe80::1 port 7\n", "", 0},
        {"host and port", [&] { return lookup_address("127.0.0.1:21", 0, U, 0); }, "len=16 inet 127.0.0.1 port 21\n",
         "", 0},
        {"name keeps the port", [&] { return lookup_address("box", htons(80), U, 0); },
         "len=16 inet 192.0.2.5 port 80\n", "", 0},
        {"both families: ipv4 wins", [&] { return lookup_address("dual", 0, U, 0); }, "len=16 inet 192.0.2.7 port 0\n",
         "", 0},
        {"both families, ipv6 asked", [&] { return lookup_address_in_family_or_die("dual", 0, AF_INET6); },
         "len=28 inet6 2001:db8::7 port 0\n", "", 0},
        {"ipv6 only", [&] { return lookup_address("v6only", 0, U, 0); }, "len=28 inet6 2001:db8::8 port 0\n", "", 0},
        {"ipv6 only, ipv4 asked", [&] { return lookup_address_in_family_or_die("v6only", 0, AF_INET); }, "",
         "kx: bad address 'v6only'\n", 1},
        {"unknown name", [&] { return lookup_address("nosuch", 0, U, 0); }, "null\n", "kx: bad address 'nosuch'\n", 0},
        {"unknown name, fatal", [&] { return lookup_address_or_die("nosuch:80", 0); }, "",
         "kx: bad address 'nosuch:80'\n", 1},
        {"empty text", [&] { return lookup_address("", 0, U, 0); }, "null\n", "kx: bad address ''\n", 0},
        {"numeric only: a number", [&] { return lookup_numeric_address_or_die("192.0.2.9", htons(5)); },
         "len=16 inet 192.0.2.9 port 5\n", "", 0},
        {"numeric only: no names", [&] { return lookup_numeric_address_or_die("box", 0); }, "",
         "kx: bad address 'box'\n", 1},
    };
    run_cases(cases, [&](const LookupCase& c) {
        // A child for each case keeps a fatal lookup from ending the whole test.
        RunResult r = isolated([&](const ScratchDir&) {
            // A fatal lookup exits inside call(), before print_record starts, which is why those
            // cases expect empty output and not "null".
            print_record(c.call());
            return 0;
        });
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    });
}

// Takes the port in host order and stores it in network order. The text must be a numeric address:
// names are not resolved, and the address would stay 0.0.0.0.
struct sockaddr_in ipv4(const char* text, unsigned port = 0) {
    struct sockaddr_in sin = {};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    inet_pton(AF_INET, text, &sin.sin_addr);
    return sin;
}

// The IPv6 counterpart of ipv4(). Flow label and scope id stay zero from the initializer.
struct sockaddr_in6 ipv6(const char* text, unsigned port = 0) {
    struct sockaddr_in6 sin6 = {};
    sin6.sin6_family = AF_INET6;
    sin6.sin6_port = htons(port);
    inet_pton(AF_INET6, text, &sin6.sin6_addr);
    return sin6;
}

// Prints a helper's new string (or null) and frees it.
void show(const char* label, char* text) {
    // Passing null to %s is undefined, hence the substitute text. The free() below accepts null as
    // it is.
    std::printf("%s: %s\n", label, text ? text : "(null)");
    std::free(text);
}

TEST(Sockets, AddressToText) {
    REQUIRE_NETNS();
    RunResult r = isolated([](const ScratchDir&) {
        struct sockaddr_in a4 = ipv4("192.0.2.5", 80), unknown4 = ipv4("192.0.2.99", 80);
        struct sockaddr_in6 a6 = ipv6("2001:db8::1", 80), box6 = ipv6("2001:db8::5", 80);
        show("numeric v4", addr_to_numeric_text((struct sockaddr*)&a4));
        show("numeric v6", addr_to_numeric_text((struct sockaddr*)&a6));
        show("port v4", addr_to_numeric_text_with_port((struct sockaddr*)&a4));
        show("port v6", addr_to_numeric_text_with_port((struct sockaddr*)&a6));
        show("name v4", addr_to_host_name((struct sockaddr*)&a4));
        show("no name v4", addr_to_host_name((struct sockaddr*)&unknown4));
        show("name v6", addr_to_host_name((struct sockaddr*)&box6));
        return 0;
    });
    EXPECT_EQ(r.out,
              "numeric v4: 192.0.2.5\n"
              "numeric v6: 2001:db8::1\n"
              "port v4: 192.0.2.5:80\n"
              "port v6: [2001:db8::1]:80\n"
              "name v4: box.example.net\n"
              "no name v4: 192.0.2.99\n"
              "name v6: v6box\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// No names are looked up here, so a plain child without the resolver set-up is enough.
TEST(Sockets, SetPort) {
    RunResult r = run_in_child([] {
        SockAddrBuf* rec = (SockAddrBuf*)std::calloc(1, sizeof(SockAddrBuf));
        rec->addr_len = sizeof(struct sockaddr_in6);
        rec->addr.sin6.sin6_family = AF_INET6;
        addr_set_port(rec, htons(443));
        std::printf("%u\n", ntohs(rec->addr.sin6.sin6_port));
        // The same record is reused with just its family changed; addr_len keeps the IPv6 size.
        // The helper therefore has to choose the field by the family and not by the length.
        rec->addr.sin.sin_family = AF_INET;
        addr_set_port(rec, htons(80));
        std::printf("%u\n", ntohs(rec->addr.sin.sin_port));
        // Any other family has no port to set: nothing changes.
        std::memset(&rec->addr, 0x5a, sizeof rec->addr);
        // Has to follow the memset, which overwrites the family as well.
        rec->addr.sa.sa_family = AF_UNIX;
        addr_set_port(rec, 0);
        // 0x5a5a reads the same in both byte orders, so no ntohs is needed. Had the call stored
        // its port, 0 would be found here instead.
        std::printf("%d\n", rec->addr.sin.sin_port == 0x5a5a);
        std::free(rec);
        return 0;
    });
    EXPECT_EQ(r.out, "443\n80\n1\n");
}

TEST(Sockets, ServicePorts) {
    REQUIRE_NETNS();
    RunResult r = isolated([](const ScratchDir&) {
        // The fallback is kept in host order and converted at the call.
        struct Row {
            const char *name, *protocol;
            unsigned fallback;
        };
        // Fallbacks such as 97 and 98 match no entry in SERVICES, so seeing one in the output
        // means that the lookup gave up. "0" is a valid number and yields port 0, not the
        // fallback. "+21" is refused as a number because of its sign, is no service name either,
        // and ends as 97.
        const Row rows[] = {
            {"ftp", "tcp", 99}, {"tftp", "udp", 99}, {"ftp", "udp", 99}, {"8080", "tcp", 99}, {"0", "tcp", 99},
            {"65535", "tcp", 99}, {"65536", "tcp", 99}, {"nosuch", "tcp", 99}, {nullptr, "tcp", 80}, {"", "tcp", 98},
            {"+21", "tcp", 97},
        };
        for (const Row& row : rows) {
            errno = EBADF;  // the caller's errno survives
            uint16_t port = resolve_service_port(row.name, row.protocol, htons(row.fallback));
            // errno is read while the arguments are evaluated, before printf itself runs and could
            // change it.
            std::printf("%s/%s: %u%s\n", row.name ? row.name : "(null)", row.protocol, ntohs(port),
                        errno == EBADF ? "" : " errno changed");
        }
        return 0;
    });
    EXPECT_EQ(r.out,
              "ftp/tcp: 21\n"
              "tftp/udp: 69\n"
              "ftp/udp: 99\n"
              "8080/tcp: 8080\n"
              "0/tcp: 0\n"
              "65535/tcp: 65535\n"
              "65536/tcp: 1234\n"  // out of range, so looked up as a service name
              "nosuch/tcp: 99\n"
              "(null)/tcp: 80\n"
              "/tcp: 98\n"
              "+21/tcp: 97\n");
    EXPECT_EQ(r.err, "");
}

// The calls share one child because the cache lives in the process: the first group fills it, the
// hosts file is then replaced, and the second group must still see the old answers. Moving a call
// across the rewrite changes what it tests.
TEST(Sockets, Ipv4DisplayNames) {
    REQUIRE_NETNS();
    RunResult r = isolated([](const ScratchDir& dir) {
        in_addr_t mask24 = inet_addr("255.255.255.0"), host_mask = inet_addr("255.255.255.255");
        struct sockaddr_in zero = ipv4("0.0.0.0"), box = ipv4("192.0.2.5"), net = ipv4("192.0.2.0");
        struct sockaddr_in unknown = ipv4("198.51.100.1");
        show("zero, default", ipv4_to_display_name(&zero, DISPLAY_DEFAULT_NAME, 0));
        show("zero", ipv4_to_display_name(&zero, 0, 0));
        // The numeric flag wins over both special texts for the zero address, "default" and "*".
        show("zero, numeric", ipv4_to_display_name(&zero, 1 | DISPLAY_DEFAULT_NAME, 0));
        show("numeric", ipv4_to_display_name(&box, 0x800, host_mask));
        show("network", ipv4_to_display_name(&net, 0, mask24));
        show("network as host", ipv4_to_display_name(&net, DISPLAY_HOST, mask24));
        show("host bits", ipv4_to_display_name(&box, 0, mask24));
        show("host by flag", ipv4_to_display_name(&box, DISPLAY_HOST, host_mask));
        show("no name", ipv4_to_display_name(&unknown, DISPLAY_HOST, host_mask));
        // The name service now says something else; the cache still knows.
        dir.write("hosts", "192.0.2.5 renamed\n192.0.2.0 renamednet\n198.51.100.1 late\n");
        // This helper asks the resolver afresh. Its answer "renamed" proves that the new hosts
        // file is in effect, so the old names that follow can come from nowhere but the cache.
        show("resolver now", addr_to_host_name((struct sockaddr*)&box));
        show("cached host", ipv4_to_display_name(&box, 0, mask24));
        show("cached network", ipv4_to_display_name(&net, 0, mask24));
        show("cached host network", ipv4_to_display_name(&net, DISPLAY_HOST, mask24));
        // A failed lookup is remembered too: the number comes back although the file now names
        // this address "late".
        show("cached no name", ipv4_to_display_name(&unknown, DISPLAY_HOST, host_mask));
        // A kind not asked before is a new lookup.
        show("box as network", ipv4_to_display_name(&box, 0, host_mask));
        struct sockaddr_in6 v6 = ipv6("::1");
        // Cleared first, so that EAFNOSUPPORT can only come from the call below.
        errno = 0;
        char* none = ipv4_to_display_name((struct sockaddr_in*)&v6, 0, 0);
        std::printf("wrong family: %s %d\n", none ? none : "(null)", errno == EAFNOSUPPORT);
        return 0;
    });
    EXPECT_EQ(r.out,
              "zero, default: default\n"
              "zero: *\n"
              "zero, numeric: 0.0.0.0\n"
              "numeric: 192.0.2.5\n"
              "network: 192.0.2.0\n"
              "network as host: netname\n"
              "host bits: box.example.net\n"
              "host by flag: box.example.net\n"
              "no name: 198.51.100.1\n"
              "resolver now: renamed\n"
              "cached host: box.example.net\n"
              "cached network: 192.0.2.0\n"
              "cached host network: netname\n"
              "cached no name: 198.51.100.1\n"
              "box as network: 192.0.2.5\n"
              "wrong family: (null) 1\n");
    EXPECT_EQ(r.err, "");
}

TEST(Sockets, Ipv6DisplayNames) {
    REQUIRE_NETNS();
    RunResult r = isolated([](const ScratchDir&) {
        struct sockaddr_in6 zero = ipv6("::"), box = ipv6("2001:db8::5"), other = ipv6("2001:db8::99");
        show("numeric", ipv6_to_display_name(&box, 1));
        // Without this flag the same address is shown as "v6box", so the bit by itself asks for
        // the numeric form.
        show("numeric high bit", ipv6_to_display_name(&box, 0x4000));
        show("zero numeric", ipv6_to_display_name(&zero, 1 | DISPLAY_DEFAULT_NAME));
        show("zero, default", ipv6_to_display_name(&zero, DISPLAY_DEFAULT_NAME));
        show("zero", ipv6_to_display_name(&zero, 0));
        show("name", ipv6_to_display_name(&box, 0));
        // DISPLAY_DEFAULT_NAME matters for the zero address alone; another address without a name
        // is shown as its number.
        show("no name", ipv6_to_display_name(&other, DISPLAY_DEFAULT_NAME));
        struct sockaddr_in v4 = ipv4("192.0.2.5");
        errno = 0;
        char* none = ipv6_to_display_name((struct sockaddr_in6*)&v4, 0);
        std::printf("wrong family: %s %d\n", none ? none : "(null)", errno == EAFNOSUPPORT);
        return 0;
    });
    EXPECT_EQ(r.out,
              "numeric: 2001:db8::5\n"
              "numeric high bit: 2001:db8::5\n"
              "zero numeric: ::\n"
              "zero, default: default\n"
              "zero: *\n"
              "name: v6box\n"
              "no name: 2001:db8::99\n"
              "wrong family: (null) 1\n");
    EXPECT_EQ(r.err, "");
}

TEST(Sockets, ParseHosts) {
    REQUIRE_NETNS();
    RunResult r = isolated([](const ScratchDir&) {
        // "10.1" is the old short form in which the last part fills the remaining bytes, giving
        // 10.0.0.1. "default" returns 1 with the zero address, which sets it apart from a parsed
        // address or name (0) and from a failure (-1).
        for (const char* text : {"default", "10.1", "192.0.2.1", "box", "nosuch", "2001:db8::1"}) {
            struct sockaddr_in sin;
            // Filled with a non-zero pattern, so that the zero address, the family and the zero
            // port printed below must have been written by the call, on failure as well.
            std::memset(&sin, 0x5a, sizeof sin);
            int rc = parse_ipv4_or_host(text, &sin);
            std::printf("v4 %s: %d %s family %d port %u\n", text, rc, inet_ntoa(sin.sin_addr), sin.sin_family == AF_INET,
                        sin.sin_port);
        }
        for (const char* text : {"2001:db8::1", "v6box", "nosuch"}) {
            struct sockaddr_in6 sin6 = {};
            int rc = parse_ipv6_host(text, &sin6);
            char buf[INET6_ADDRSTRLEN];
            std::printf("v6 %s: %d %s\n", text, rc, inet_ntop(AF_INET6, &sin6.sin6_addr, buf, sizeof buf));
        }
        return 0;
    });
    EXPECT_EQ(r.out,
              "v4 default: 1 0.0.0.0 family 1 port 0\n"
              "v4 10.1: 0 10.0.0.1 family 1 port 0\n"
              "v4 192.0.2.1: 0 192.0.2.1 family 1 port 0\n"
              "v4 box: 0 192.0.2.5 family 1 port 0\n"
              "v4 nosuch: -1 0.0.0.0 family 1 port 0\n"
              "v4 2001:db8::1: -1 0.0.0.0 family 1 port 0\n"
              "v6 2001:db8::1: 0 2001:db8::1\n"
              "v6 v6box: 0 2001:db8::5\n"
              "v6 nosuch: -1 ::\n");
    // One line for the whole run: the failing IPv6 lookup reports itself, while the two failing
    // IPv4 ones stay silent. The message holds the numeric code, taken from the header here so
    // that the test does not depend on its value.
    EXPECT_EQ(r.err, "kx: getaddrinfo: nosuch: " + std::to_string(EAI_NONAME) + "\n");
}

TEST(Sockets, Connections) {
    REQUIRE_NETNS();
    // Nothing listens on port 1 in a fresh namespace.
    RunResult r4 = isolated([](const ScratchDir&) {
        struct sockaddr_in to = ipv4("127.0.0.1", 1);
        // The refused connection ends the child with status 1, so the return below is not reached.
        connect_or_die(socket(AF_INET, SOCK_STREAM, 0), (struct sockaddr*)&to, sizeof to);
        return 0;
    });
    EXPECT_EQ(r4.err, "kx: cannot connect to remote host (127.0.0.1): Connection refused\n");
    EXPECT_EQ(r4.status, 1);
    RunResult r6 = isolated([](const ScratchDir&) {
        SockAddrBuf* rec = lookup_address_or_die("[::1]:1", 0);
        open_tcp_connection(rec);
        return 0;
    });
    // Unlike connect_or_die with an IPv4 address above, the message for this IPv6 address does not
    // name the peer.
    EXPECT_EQ(r6.err, "kx: cannot connect to remote host: Connection refused\n");
    EXPECT_EQ(r6.status, 1);

    RunResult ok = isolated([](const ScratchDir&) {
        int server = socket(AF_INET, SOCK_STREAM, 0);
        std::printf("reuseaddr %d\n", enable_reuseaddr(server));
        struct sockaddr_in at = ipv4("127.0.0.1", 0);
        socklen_t len = sizeof at;
        // Port 0 lets the kernel choose a free port, and getsockname then stores the real one in
        // "at" for the client to use. Status 98 keeps a failed set-up apart from the 99 of
        // isolated().
        if (bind(server, (struct sockaddr*)&at, sizeof at) || listen(server, 1) ||
            getsockname(server, (struct sockaddr*)&at, &len))
            return 98;
        char text[32];
        std::snprintf(text, sizeof text, "127.0.0.1:%u", ntohs(at.sin_port));
        // Connecting before accept works in a single process, because the kernel completes the
        // handshake for a listening socket and queues the connection.
        int fd = open_tcp_connection(lookup_address_or_die(text, 0));
        int peer = accept(server, nullptr, nullptr);
        std::printf("connected %d\n", fd >= 0 && peer >= 0 && write(fd, "x", 1) == 1);
        int value = 0;
        socklen_t vlen = sizeof value;
        // Reads the option back from the kernel, so the helper's return value of 0 is not the sole
        // evidence that it was set.
        getsockopt(server, SOL_SOCKET, SO_REUSEADDR, &value, &vlen);
        std::printf("reuseaddr set %d\n", value);
        int udp = socket(AF_INET, SOCK_DGRAM, 0);
        std::printf("broadcast %d\n", enable_broadcast(udp));
        getsockopt(udp, SOL_SOCKET, SO_BROADCAST, &value, &vlen);
        std::printf("broadcast set %d\n", value);
        std::printf("device lo %d\n", bind_socket_to_device(udp, "lo"));
        // A missing interface is reported on stderr and returned as -1; the process goes on and
        // ends with status 0.
        std::printf("device nosuch %d\n", bind_socket_to_device(udp, "nosuchif0"));
        return 0;
    });
    EXPECT_EQ(ok.out, "reuseaddr 0\nconnected 1\nreuseaddr set 1\nbroadcast 0\nbroadcast set 1\ndevice lo 0\ndevice nosuch -1\n");
    EXPECT_EQ(ok.err, "kx: can't bind to interface nosuchif0: No such device\n");
    EXPECT_EQ(ok.status, 0);
}

// Raw sockets need privilege, but no names or connections are involved, so the children run
// without isolated().
TEST(Sockets, RawSockets) {
    REQUIRE_ROOT();
    RunResult r = run_in_child([] {
        prog_name = "kx";
        int a = open_icmp_socket(), b = open_icmpv6_socket();
        int type = 0;
        socklen_t len = sizeof type;
        getsockopt(a, SOL_SOCKET, SO_TYPE, &type, &len);
        std::printf("%d %d %d\n", a >= 0, b >= 0, type == SOCK_RAW);
        return 0;
    });
    EXPECT_EQ(r.out, "1 1 1\n");
    EXPECT_EQ(r.status, 0);
    RunResult full = run_in_child([] {
        prog_name = "kx";
        // No descriptor left to make; given back at exit for the runtime's
        // own clean-up.
        static struct rlimit saved;
        getrlimit(RLIMIT_NOFILE, &saved);
        // A lambda without captures is needed to pass as atexit's plain function pointer, so the
        // saved limits have to be static for it to reach them.
        std::atexit([] { setrlimit(RLIMIT_NOFILE, &saved); });
        // Just the soft limit drops to 0. Keeping the hard limit lets the exit handler raise the
        // soft one again.
        struct rlimit none = {0, saved.rlim_max};
        // The limit applies to new descriptors. Those already open keep working, so the error
        // message still reaches stderr.
        setrlimit(RLIMIT_NOFILE, &none);
        open_icmp_socket();
        return 0;
    });
    EXPECT_EQ(full.err, "kx: can't create raw socket: Too many open files\n");
    EXPECT_EQ(full.status, 1);
}
}  // namespace
