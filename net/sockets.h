// net/sockets.h: socket and address helpers shared by the network applets.
//
// Host texts become SockAddrBuf records, records become texts again, service
// names become ports, and the socket calls the applets need fail through the
// message family. All addresses are IPv4 or IPv6.
#pragma once
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

// One socket address and its valid length, in a single heap block of the
// header plus exactly addr_len bytes. The caller owns it (free). addr_len
// doubles as the length argument when the record is recvfrom's address
// buffer. Ports are kept in network byte order.
struct SockAddrBuf {
    socklen_t addr_len;
    union {
        struct sockaddr sa;
        struct sockaddr_in sin;
        struct sockaddr_in6 sin6;
    } addr;
};

// lookup_address's own flag; every other bit is getaddrinfo's ai_flags.
constexpr int LOOKUP_FATAL = 2;

SockAddrBuf* lookup_address(const char* text, uint16_t port, int family, int flags);
SockAddrBuf* lookup_address_or_die(const char* text, uint16_t port);
SockAddrBuf* lookup_numeric_address_or_die(const char* text, uint16_t port);
SockAddrBuf* lookup_address_in_family_or_die(const char* text, uint16_t port, int family);
void addr_set_port(SockAddrBuf* rec, uint16_t port);

// New strings for the caller to free; null when getnameinfo fails.
char* addr_to_numeric_text(const struct sockaddr* sa);
char* addr_to_numeric_text_with_port(const struct sockaddr* sa);
char* addr_to_host_name(const struct sockaddr* sa);

// The port and default_port are both in network byte order.
uint16_t resolve_service_port(const char* name, const char* protocol, uint16_t default_port);

void connect_or_die(int fd, const struct sockaddr* sa, socklen_t len);
int open_tcp_connection(const SockAddrBuf* rec);
// The same, giving up once timeout_ms have passed (never when 0): then -1
// with errno ETIMEDOUT.
int open_tcp_connection_within(const SockAddrBuf* rec, int timeout_ms);
int enable_broadcast(int fd);
int enable_reuseaddr(int fd);
int bind_socket_to_device(int fd, const char* ifname);

// Flags of the two display converters.
enum : int {
    DISPLAY_NUMERIC = 0x0FFF,       // any of these bits: no name lookup
    DISPLAY_HOST = 0x4000,          // a host address, worth a reverse lookup
    DISPLAY_DEFAULT_NAME = 0x8000,  // the zero address reads "default", else "*"
};

// netmask is in network byte order, as s_addr.
char* ipv4_to_display_name(const struct sockaddr_in* sin, int flags, in_addr_t netmask);
char* ipv6_to_display_name(const struct sockaddr_in6* sin6, int flags);
int parse_ipv4_or_host(const char* text, struct sockaddr_in* sin_out);
int parse_ipv6_host(const char* text, struct sockaddr_in6* sin6_out);

// Raw ICMP sockets; both give up set-user-id root right after opening.
int open_icmp_socket();
int open_icmpv6_socket();

// 16-bit fields of packets, in network byte order whatever the host's.
inline uint16_t get16(const unsigned char* p) { return (uint16_t)(p[0] << 8 | p[1]); }
inline void put16(unsigned char* p, uint16_t v) {
    p[0] = (unsigned char)(v >> 8);
    p[1] = (unsigned char)v;
}
