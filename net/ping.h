// net/ping.h: ping's state and its reading of replies, apart from the
// socket, the alarm and the clock.
#pragma once
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

#include "net/sockets.h"

constexpr unsigned PING_SEEN_BITS = 1024;

// Everything the handlers and the main flow share.
struct PingState {
    int fd;
    union {
        struct sockaddr sa;
        struct sockaddr_in sin;
        struct sockaddr_in6 sin6;
    } dest;
    socklen_t dest_len;
    SockAddrBuf* source;
    const char* ifname;
    unsigned ifindex;
    const char* host;
    unsigned opts;
    uint16_t identifier;
    unsigned payload;
    unsigned count, deadline, linger;
    unsigned char* packet;  // payload + 12 bytes, made before the first alarm
    unsigned long transmitted, received, duplicates;
    uint32_t rtt_min, rtt_max;
    uint64_t rtt_sum;
    unsigned elapsed;
    unsigned char seen[PING_SEEN_BITS / 8];
};
extern PingState ping_state;

// One received datagram: for IPv4 with its IP header, for IPv6 the ICMPv6
// message alone with the hop limit from its ancillary data (-1 without).
// now_usec is the low 32 bits of the monotonic clock at its arrival.
void ping_handle_ipv4(const unsigned char* buf, size_t len, const struct sockaddr_in* from, uint32_t now_usec);
void ping_handle_ipv6(const unsigned char* msg, size_t len, const struct sockaddr_in6* from, int hop_limit,
                      uint32_t now_usec);
