// net/ping.cpp: ping and ping6, ICMP and ICMPv6 echo.
//
// The alarm handler sends one request a second while the main flow sits in
// the receive call; the summary runs from SIGINT, from the last alarm or
// when the wanted number of replies is in, and ends the process.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/io.h"
#include "core/process.h"
#include "core/messages.h"
#include "core/numbers.h"
#include "core/options.h"
#include "core/wrappers.h"
#include "net/ping.h"
#include "net/sockets.h"

// Resolves one host and measures echo round trips to it, keeping its state in a single global
// because signal handlers take no argument of their own. ping_main fills that state from the
// options, then enters ping_ipv4 or ping_ipv6, neither of which returns. Each sets up its socket
// and sends the first request by a plain call, after which send_request rearms itself. Received
// datagrams go through the matching ping_handle function, which filters them before report_reply
// counts and prints. The identifier, destination and packet buffer must be ready before that first
// send.
PingState ping_state;

namespace {
constexpr char opt_spec[] = "qvc:s:w:W:I:46";
constexpr OptionSpec options = option_spec(opt_spec, "=1:q--v:v--q:c+:w+:W+");
constexpr auto OPT_q = option_bit(opt_spec, 'q');
constexpr auto OPT_v = option_bit(opt_spec, 'v');
constexpr auto OPT_s = option_bit(opt_spec, 's');
constexpr auto OPT_I = option_bit(opt_spec, 'I');
constexpr auto OPT_4 = option_bit(opt_spec, '4');
constexpr auto OPT_6 = option_bit(opt_spec, '6');

// With the 8-byte ICMP header this makes a 64-byte message, the length report_reply prints for an
// ordinary reply.
constexpr unsigned DEFAULT_PAYLOAD = 56;
constexpr unsigned SEEN_BITS = PING_SEEN_BITS;
// An IPv4 header without options, a length field of 5 in 4-byte words.
constexpr size_t IP_HEADER_MIN = 20;

constexpr unsigned char ICMP_ECHO_REPLY = 0, ICMP_ECHO_REQUEST = 8;
constexpr unsigned char ICMP6_ECHO_REQ = 128, ICMP6_ECHO_REP = 129;

struct TypeName {
    unsigned char type;
    const char* name;
};
constexpr TypeName icmp_names[] = {
    {0, "Echo Reply"},          {3, "Destination Unreachable"}, {4, "Source Quench"},
    {5, "Redirect (change route)"}, {8, "Echo Request"},        {11, "Time Exceeded"},
    {12, "Parameter Problem"},  {13, "Timestamp Request"},      {14, "Timestamp Reply"},
    {15, "Information Request"}, {16, "Information Reply"},     {17, "Address Mask Request"},
    {18, "Address Mask Reply"},
};
constexpr TypeName icmp6_names[] = {
    {1, "Destination Unreachable"}, {2, "Packet too big"},     {3, "Time Exceeded"},
    {4, "Parameter Problem"},       {128, "Echo Request"},     {129, "Echo Reply"},
    {130, "Listener Query"},        {131, "Listener Report"},  {132, "Listener Reduction"},
};

// Taking the array by reference lets one search serve both tables whatever their lengths. The
// result is a string constant, so the caller must not free it.
template <size_t N>
const char* type_name(const TypeName (&table)[N], unsigned type) {
    for (const TypeName& row : table)
        if (row.type == type) return row.name;
    return "unknown ICMP type";
}

PingState& st = ping_state;

// Internet checksum, summed as network-order words so it is right on
// either byte order.
uint16_t inet_checksum(const unsigned char* p, size_t len) {
    uint32_t sum = 0;
    for (; len > 1; p += 2, len -= 2) sum += get16(p);
    // An odd last byte counts as the high half of a word whose low half is zero.
    if (len) sum += (uint32_t)p[0] << 8;
    // Two folds are needed because the first can carry again: 0x2fffe becomes 2 + 0xfffe =
    // 0x10000, the second makes 0x10001, and the cast keeps the complement of 0x0001, which is
    // 0xfffe.
    sum = (sum >> 16) + (sum & 0xffff);
    sum += sum >> 16;
    return (uint16_t)~sum;
}

// Each handler holds off the other one, so the summary never runs in the
// middle of a send.
void set_handler(int sig, void (*handler)(int)) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGALRM);
    sigaddset(&sa.sa_mask, SIGINT);
    // The blocked receive call resumes after a handler returns instead of failing with EINTR at
    // each alarm.
    sa.sa_flags = SA_RESTART;
    set_sigaction(sig, &sa);
}

// Reached from a handler, or from a receive loop that still has both signals blocked, so the
// counters stand still while they are printed.
[[noreturn]] void finish() {
    set_handler(SIGINT, SIG_IGN);
    std::printf("\n--- %s ping statistics ---\n", st.host);
    std::printf("%lu packets transmitted, ", st.transmitted);
    std::printf("%lu packets received, ", st.received);
    if (st.duplicates) std::printf("%lu duplicates, ", st.duplicates);
    // Integer division rounds down: 3 sent and 2 received give 33%. Interrupting before anything
    // was counted as sent would otherwise divide by zero.
    std::printf("%lu%% packet loss\n",
                st.transmitted ? (st.transmitted - st.received) * 100 / st.transmitted : 0);
    // The starting value still in rtt_min means no reply carried a time. A timed reply was counted
    // as received or as a duplicate, so the divisor below cannot be zero here, and it includes
    // duplicates because their times are in rtt_sum too.
    if (st.rtt_min != UINT32_MAX) {
        uint32_t avg = (uint32_t)(st.rtt_sum / (st.received + st.duplicates));
        std::printf("round-trip min/avg/max = %u.%03u/%u.%03u/%u.%03u ms\n", st.rtt_min / 1000,
                    st.rtt_min % 1000, avg / 1000, avg % 1000, st.rtt_max / 1000, st.rtt_max % 1000);
    }
    // Without a deadline one reply is enough for success: -c 3 with two replies exits 0, while the
    // same result with -w added exits 1.
    bool failed = st.received == 0 || (st.deadline && st.received < st.count);
    exit_flushed(failed ? 1 : 0);
}

void finish_on_signal(int) { finish(); }

// Called directly for the first request and as the SIGALRM handler for later ones. An alarm fires
// once, so each run must arm the next.
void send_request(int) {
    size_t len = 8 + st.payload;
    unsigned char* p = st.packet;
    // The checksum field has to be zero while the sum is taken, and the buffer still holds the
    // previous request.
    std::memset(p, 0, st.payload + 12);
    p[0] = st.dest.sa.sa_family == AF_INET6 ? ICMP6_ECHO_REQ : ICMP_ECHO_REQUEST;
    put16(p + 4, st.identifier);
    // The first request is number 0, and the number wraps to 0 again after 65535.
    put16(p + 6, (uint16_t)st.transmitted);
    // The send time stays in this host's byte order: only we read it back.
    uint32_t now = (uint32_t)mono_clock_usec();
    // The buffer is 4 bytes longer than the message, so this fits even with an empty payload; len
    // then leaves the excess out of the datagram.
    std::memcpy(p + 8, &now, sizeof now);
    // Must follow the last change to the message, since the sum covers the time as well. For
    // ICMPv6 the kernel fills the checksum in.
    if (st.dest.sa.sa_family == AF_INET) put16(p + 2, inet_checksum(p, len));

    unsigned bit = st.transmitted % SEEN_BITS;
    // Sequence numbers 1024 apart share a bit, so number 1030 must clear what the reply to number
    // 6 left in bit 6, or its first reply would look like a duplicate.
    st.seen[bit / 8] &= (unsigned char)~(1u << (bit % 8));
    ++st.transmitted;
    if ((size_t)must_sendto(st.fd, p, len, &st.dest.sa, st.dest_len) != len) report_error_exit("write error");

    // With a deadline, sending goes on past the count until enough replies are in or time runs
    // out. With -c 3 alone, the third call finds transmitted at 3 and goes on to the final wait.
    if (!st.count || st.deadline || st.transmitted < st.count) {
        set_handler(SIGALRM, send_request);
        // elapsed counts sends, one a second from time 0: with -w 5 the fifth send happens at
        // second 4 and the alarm armed below ends the run at second 5.
        if (st.deadline && ++st.elapsed >= st.deadline) set_handler(SIGALRM, finish_on_signal);
        alarm(1);
        return;
    }
    // The last request: wait for late replies, about twice the slowest
    // round trip once there has been one (microseconds / 2^19).
    unsigned wait = st.linger;
    if (st.received || st.duplicates) {
        // A slowest trip of 3000000 microseconds gives 5 seconds.
        wait = st.rtt_max / 524288;
        // alarm(0) would cancel the alarm instead of firing at once, leaving the process waiting
        // for a reply that may not come.
        if (!wait) wait = 1;
    }
    set_handler(SIGALRM, finish_on_signal);
    alarm(wait);
}

// Both address families end here; len counts from the ICMP header, and the callers have already
// checked the length and the identifier. After 65536 requests each sequence number has been in
// use, so the early return below no longer applies.
void report_reply(size_t len, const unsigned char* msg, const char* from, int ttl, uint32_t now_usec) {
    uint16_t seq = get16(msg + 6);
    // A sequence number not sent yet is not an answer to us; counting it
    // would report more replies than requests.
    if (st.transmitted < 65536 && seq >= st.transmitted) return;
    // Below 4 payload bytes the send time was cut off the request.
    const unsigned char* sent_time = len >= 12 && st.payload >= 4 ? msg + 8 : nullptr;
    ++st.received;
    uint32_t rtt = 0;
    if (sent_time) {
        uint32_t then;
        std::memcpy(&then, sent_time, sizeof then);
        // Unsigned subtraction stays right when the 32-bit clock wraps, about every 71 minutes:
        // 0x00000100 - 0xFFFFFF00 is 0x200, or 512 microseconds.
        rtt = now_usec - then;
        st.rtt_sum += rtt;
        if (rtt < st.rtt_min) st.rtt_min = rtt;
        if (rtt > st.rtt_max) st.rtt_max = rtt;
    }
    unsigned bit = seq % SEEN_BITS;
    unsigned char mask = (unsigned char)(1u << (bit % 8));
    bool dup = st.seen[bit / 8] & mask;
    if (dup) {
        ++st.duplicates;
        // Takes back the increment above, so received counts answered requests and duplicates
        // cannot hide a loss.
        --st.received;
    } else {
        st.seen[bit / 8] |= mask;
    }
    // Quiet mode drops the line alone; the counters for the summary are already up to date.
    if (st.opts & OPT_q) return;
    std::printf("%d bytes from %s: seq=%u ttl=%d", (int)len, from, seq, ttl);
    if (sent_time) std::printf(" time=%u.%03u ms", rtt / 1000, rtt % 1000);
    if (dup) std::printf(" (DUP!)");
    std::printf("\n");
    // Shows the reply at once even when stdout is a pipe, which would otherwise be fully buffered.
    std::fflush(stdout);
}

// The handlers share the counters and the seen table with the reporter, so
// they wait while one datagram is dealt with.
void hold_signals(int how) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGALRM);
    sigaddset(&set, SIGINT);
    // An alarm that falls due while blocked stays pending and is delivered at the unblock, so a
    // request is delayed rather than lost.
    sigprocmask(how, &set, nullptr);
}

// A count of 0 means no limit. Duplicates do not bring the end nearer.
bool enough_replies() { return st.count && st.received >= st.count; }

void set_receive_buffer() {
    int size = (int)(st.payload * 2 + 7168);
    // The result is not checked: on failure the socket keeps the buffer size it had.
    setsockopt(st.fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

// Only echo replies reach an IPv6 socket unless -v asks for everything.
void set_icmp6_filter() {
    struct icmp6_filter filter;
    if (st.opts & OPT_v) {
        ICMP6_FILTER_SETPASSALL(&filter);
    } else {
        ICMP6_FILTER_SETBLOCKALL(&filter);
        ICMP6_FILTER_SETPASS(ICMP6_ECHO_REP, &filter);
    }
    if (setsockopt(st.fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter))
        report_errno_exit("setsockopt(ICMP6_FILTER)");
}

// The hop limit an IPv6 reply arrived with, from its ancillary data; -1
// when it came without one.
int hop_limit_of(struct msghdr* msg) {
    int hop_limit = -1;
    for (struct cmsghdr* c = CMSG_FIRSTHDR(msg); c; c = CMSG_NXTHDR(msg, c))
        if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT && c->cmsg_len >= CMSG_LEN(sizeof(int)))
            std::memcpy(&hop_limit, CMSG_DATA(c), sizeof hop_limit);
    return hop_limit;
}

// Sets the socket up for the destination's family, sends the first request
// and hands every datagram that arrives to the family's handler until
// enough replies came or a signal ends the run.
[[noreturn]] void run_ping() {
    const bool v6 = st.dest.sa.sa_family == AF_INET6;
    if (st.source) {
        if (!v6 && setsockopt(st.fd, IPPROTO_IP, IP_MULTICAST_IF, &st.source->addr, st.source->addr_len))
            report_error_exit("can't set multicast source interface");
        must_bind(st.fd, &st.source->addr.sa, st.source->addr_len);
    }
    if (st.ifname) bind_socket_to_device(st.fd, st.ifname);
    if (v6) set_icmp6_filter();
    enable_broadcast(st.fd);
    set_receive_buffer();
    if (v6) {
        int offset = 2, on = 1;
        setsockopt(st.fd, SOL_RAW, IPV6_CHECKSUM, &offset, sizeof offset);
        // The hop limit of each reply comes as ancillary data.
        setsockopt(st.fd, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on);
        if (st.ifindex) st.dest.sin6.sin6_scope_id = st.ifindex;
    }
    set_handler(SIGINT, finish_on_signal);

    size_t size = st.payload + 136;
    unsigned char* buf = (unsigned char*)must_malloc(size);
    send_request(0);
    for (;;) {
        union {
            struct sockaddr_in sin;
            struct sockaddr_in6 sin6;
        } from;
        char control[48];
        struct iovec iov = {buf, size};
        struct msghdr msg;
        std::memset(&msg, 0, sizeof msg);
        msg.msg_name = &from;
        msg.msg_namelen = v6 ? sizeof from.sin6 : sizeof from.sin;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        if (v6) {
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
        }
        ssize_t n = recvmsg(st.fd, &msg, 0);
        if (n < 0) {
            if (errno != EINTR) report_errno("recvfrom");
            continue;
        }
        hold_signals(SIG_BLOCK);
        uint32_t now = (uint32_t)mono_clock_usec();
        if (v6)
            ping_handle_ipv6(buf, (size_t)n, &from.sin6, hop_limit_of(&msg), now);
        else
            ping_handle_ipv4(buf, (size_t)n, &from.sin, now);
        if (enough_replies()) break;
        hold_signals(SIG_UNBLOCK);
    }
    finish();
}
}  // namespace

void ping_handle_ipv4(const unsigned char* buf, size_t len, const struct sockaddr_in* from, uint32_t now_usec) {
    if (len < st.payload + 8) return;
    // The low four bits count 4-byte words: a first byte of 0x45 gives 20.
    size_t ihl = (buf[0] & 0x0f) * 4u;
    // A header length below the fixed IP header is no IPv4 datagram: the
    // TTL and the ICMP message would be read from the wrong bytes, or past
    // the end. With a small payload the length check above is weaker than
    // the IP header itself; never read an ICMP header that did not arrive.
    if (ihl < IP_HEADER_MIN || len < ihl + 8) return;
    const unsigned char* msg = buf + ihl;
    // A raw socket sees ICMP meant for other processes too; the identifier picks out replies to
    // this one.
    if (get16(msg + 4) != st.identifier) return;
    // Our own requests come back to this socket when the target is this host, so an echo request
    // is passed over without a warning.
    if (msg[0] == ICMP_ECHO_REPLY)
        report_reply(len - ihl, msg, inet_ntoa(from->sin_addr), buf[8], now_usec);
    else if (msg[0] != ICMP_ECHO_REQUEST)
        report_error("warning: got ICMP %d (%s)", msg[0], type_name(icmp_names, msg[0]));
}

void ping_handle_ipv6(const unsigned char* msg, size_t len, const struct sockaddr_in6* from, int hop_limit,
                      uint32_t now_usec) {
    // No IP header precedes the message here, so this check alone covers the 8 header bytes read
    // below.
    if (len < st.payload + 8) return;
    if (get16(msg + 4) != st.identifier) return;
    if (msg[0] == ICMP6_ECHO_REP) {
        char text[INET6_ADDRSTRLEN];
        inet_ntop(AF_INET6, &from->sin6_addr, text, sizeof text);
        report_reply(len, msg, text, hop_limit, now_usec);
    } else if (msg[0] != ICMP6_ECHO_REQ) {
        report_error("warning: got ICMP %d (%s)", msg[0], type_name(icmp6_names, msg[0]));
    }
}

int ping_main(int argc, char** argv) {
    // ping6 is ping with -6 put in front of the caller's arguments.
    if (!std::strcmp(prog_name, "ping6")) {
        char** args = (char**)must_malloc((argc + 2) * sizeof(char*));
        args[0] = argv[0];
        args[1] = (char*)"-6";
        std::memcpy(args + 2, argv + 1, argc * sizeof(char*));
        argv = args;
    }
    int count = 0, deadline = 0, linger = 10;
    const char* size_text = nullptr;
    const char* iface = nullptr;
    st.opts = parse_options(argv, options, &count, &size_text, &deadline, &linger, &iface);
    st.count = (unsigned)count;
    st.deadline = (unsigned)deadline;
    st.linger = (unsigned)linger;
    st.payload = st.opts & OPT_s ? must_u16(size_text) : DEFAULT_PAYLOAD;
    st.rtt_min = UINT32_MAX;
    if (st.opts & OPT_I) {
        st.ifindex = if_nametoindex(iface);
        if (st.ifindex)
            st.ifname = iface;
        else
            st.source = lookup_numeric_address_or_die(iface, 0);
    }

    st.identifier = (uint16_t)getpid();
    st.host = argv[optind];
    int family = st.opts & OPT_6 ? AF_INET6 : st.opts & OPT_4 ? AF_INET : AF_UNSPEC;
    SockAddrBuf* dest = lookup_address_in_family_or_die(st.host, 0, family);
    std::memcpy(&st.dest, &dest->addr, dest->addr_len);
    st.dest_len = dest->addr_len;
    if (st.source && st.source->addr.sa.sa_family != st.dest.sa.sa_family) {
        std::free(st.source);
        st.source = nullptr;
    }
    st.packet = (unsigned char*)must_zalloc(st.payload + 12);
    // Before anything is printed: without the right to the socket there is
    // no ping, and no "PING" line may say otherwise.
    st.fd = st.dest.sa.sa_family == AF_INET6 ? open_icmpv6_socket() : open_icmp_socket();

    char* dest_text = addr_to_numeric_text(&st.dest.sa);
    std::printf("PING %s (%s)", st.host, dest_text ? dest_text : "?");
    if (st.source) {
        char* source_text = addr_to_numeric_text(&st.source->addr.sa);
        std::printf(" from %s", source_text ? source_text : "?");
    }
    std::printf(": %d data bytes\n", (int)st.payload);

    run_ping();
}
