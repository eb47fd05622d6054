// net/sockets.cpp: socket and address helpers shared by the network applets.
#include "net/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "core/io.h"
#include "core/messages.h"
#include "core/numbers.h"
#include "core/wrappers.h"

namespace {
// Turns host texts into heap-allocated address records and back into texts, resolves ports, and
// opens connected and raw sockets. The lookup wrappers differ only in the family and flags they
// hand to lookup_address, whose failures go through lookup_failed. A record carries both the
// address and its length into the connect helpers, which exit when a connect fails and return only
// on a timeout. IPv4 display names take a separate path through a process-wide list that remembers
// earlier answers.
constexpr size_t HEADER_BYTES = offsetof(SockAddrBuf, addr);

// The common failure of the lookups: always a message, fatal on request.
// The text may come from a peer (a redirection's location): it is shown up
// to its first control character, as no address holds one.
SockAddrBuf* lookup_failed(const char* fmt, const char* text, int flags) {
    // The cast matters where char is signed: a byte such as 0xC3 would otherwise be negative,
    // count as below 0x20 and cut the text short.
    size_t shown = 0;
    while (text[shown] && (unsigned char)text[shown] >= 0x20) ++shown;
    char* cut = must_strndup(text, shown);
    report_error(fmt, cut);
    std::free(cut);
    if (flags & LOOKUP_FATAL) exit_fatal();
    return nullptr;
}

enum AddrTextMode { TEXT_NUMERIC, TEXT_NUMERIC_WITH_PORT, TEXT_HOST_NAME };

char* addr_to_text(const struct sockaddr* sa, AddrTextMode mode) {
    char host[128], serv[16];
    socklen_t len = sa->sa_family == AF_INET ? sizeof(struct sockaddr_in) : sizeof(struct sockaddr_in6);
    // The port stays digits in every mode, so no service name is looked up. In host name mode
    // getnameinfo itself falls back to the numeric form when the address has no name.
    int flags = NI_NUMERICSERV | (mode == TEXT_HOST_NAME ? 0 : NI_NUMERICHOST);
    if (getnameinfo(sa, len, host, sizeof host, serv, sizeof serv, flags)) return nullptr;
    if (mode != TEXT_NUMERIC_WITH_PORT) return must_strdup(host);
    if (sa->sa_family == AF_INET6 && std::strchr(host, ':')) return must_asprintf("[%s]:%s", host, serv);
    return must_asprintf("%s:%s", host, serv);
}

// IPv4 display names seen in this process, newest first; never pruned,
// since route and the interface listing ask about a handful of addresses.
struct DisplayName {
    DisplayName* next;
    struct sockaddr_in addr;
    int is_host;
    char name[];
};
DisplayName* display_names;

int open_raw_socket(int family, int protocol) {
    int fd = socket(family, SOCK_RAW, protocol);
    if (fd < 0) {
        if (errno == EPERM) report_error_exit("permission denied. (are you root?)");
        report_errno_exit("can't create raw socket");
    }
    // A set-user-id ping needs root for nothing but this socket.
    must_setuid(getuid());
    return fd;
}
}  // namespace

// Splits text into a host and an optional port, resolves the host and returns a new record. The
// port argument is in network byte order and counts only when the text has none of its own:
// [::1]:8080 gives host ::1 and port 8080, while a bare ::1 is all host and takes the argument.
SockAddrBuf* lookup_address(const char* text, uint16_t port, int family, int flags) {
    const char* host = text;
    size_t host_len;
    const char* port_text = nullptr;
    if (text[0] == '[') {
        const char* close = std::strchr(text, ']');
        if (!close || (close[1] && close[1] != ':')) return lookup_failed("bad address '%s'", text, flags);
        host = text + 1;
        host_len = close - host;
        if (close[1] == ':') port_text = close + 2;
    } else {
        const char* colon = std::strchr(text, ':');
        if (colon && colon == std::strrchr(text, ':')) {
            host_len = colon - text;
            port_text = colon + 1;
        } else {
            host_len = std::strlen(text);  // no colon, or a bare IPv6 address
        }
    }
    if (port_text) {
        uint32_t value = str_to_ulong(port_text, nullptr, 10);
        // The range is checked before the cast to 16 bits, which would turn 65616 into port 80.
        if (errno || value > 65535) return lookup_failed("bad port spec '%s'", text, flags);
        port = htons((uint16_t)value);
    }

    char* host_copy = must_strndup(host, host_len);
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    // LOOKUP_FATAL is masked out because getaddrinfo would read the bit as one of its own flags.
    hints.ai_flags = flags & ~LOOKUP_FATAL;
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* list = nullptr;
    int rc = getaddrinfo(host_copy, nullptr, &hints, &list);
    std::free(host_copy);
    if (rc || !list) {
        if (!rc) freeaddrinfo(list);
        return lookup_failed("bad address '%s'", text, flags);
    }
    const struct addrinfo* pick = list;
    for (const struct addrinfo* ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET) {
            pick = ai;
            break;
        }
    }
    // The block ends with the address actually stored, so an IPv4 record has no room for sin6, and
    // the struct must not be copied or assigned as a whole.
    SockAddrBuf* rec = (SockAddrBuf*)must_malloc(HEADER_BYTES + pick->ai_addrlen);
    rec->addr_len = pick->ai_addrlen;
    std::memcpy(&rec->addr, pick->ai_addr, pick->ai_addrlen);
    addr_set_port(rec, port);
    freeaddrinfo(list);
    return rec;
}

SockAddrBuf* lookup_address_or_die(const char* text, uint16_t port) {
    return lookup_address(text, port, AF_UNSPEC, LOOKUP_FATAL);
}

SockAddrBuf* lookup_numeric_address_or_die(const char* text, uint16_t port) {
    return lookup_address(text, port, AF_UNSPEC, LOOKUP_FATAL | AI_NUMERICHOST);
}

SockAddrBuf* lookup_address_in_family_or_die(const char* text, uint16_t port, int family) {
    return lookup_address(text, port, family, LOOKUP_FATAL);
}

void addr_set_port(SockAddrBuf* rec, uint16_t port) {
    if (rec->addr.sa.sa_family == AF_INET)
        rec->addr.sin.sin_port = port;
    else if (rec->addr.sa.sa_family == AF_INET6)
        rec->addr.sin6.sin6_port = port;
}

char* addr_to_numeric_text(const struct sockaddr* sa) { return addr_to_text(sa, TEXT_NUMERIC); }

char* addr_to_numeric_text_with_port(const struct sockaddr* sa) { return addr_to_text(sa, TEXT_NUMERIC_WITH_PORT); }

char* addr_to_host_name(const struct sockaddr* sa) { return addr_to_text(sa, TEXT_HOST_NAME); }

// Tries name as a decimal port first and as a service name second; a null or unknown name gives
// default_port. The text 69 becomes htons(69), while 70000 is out of range and is looked up as a
// service.
uint16_t resolve_service_port(const char* name, const char* protocol, uint16_t default_port) {
    if (!name) return default_port;
    int saved = errno;
    uint16_t port = default_port;
    uint32_t value = str_to_ulong(name, nullptr, 10);
    if (!errno && value <= 65535) {
        port = htons((uint16_t)value);
    } else {
        struct servent* se = getservbyname(name, protocol);
        if (se) port = (uint16_t)se->s_port;
    }
    // The number parser and the service lookup may both change errno, so the caller's value is put
    // back.
    errno = saved;
    return port;
}

namespace {
[[noreturn]] void connect_failed(const struct sockaddr* sa) {
    if (sa->sa_family == AF_INET)
        report_errno_exit("%s (%s)", "cannot connect to remote host",
                          inet_ntoa(((const struct sockaddr_in*)sa)->sin_addr));
    report_errno_exit("cannot connect to remote host");
}
}  // namespace

void connect_or_die(int fd, const struct sockaddr* sa, socklen_t len) {
    if (connect(fd, sa, len) == 0) return;
    connect_failed(sa);
}

int open_tcp_connection(const SockAddrBuf* rec) {
    int fd = must_socket(rec->addr.sa.sa_family, SOCK_STREAM, 0);
    connect_or_die(fd, &rec->addr.sa, rec->addr_len);
    return fd;
}

// Connects in non-blocking mode, waits in poll for the outcome and then restores the descriptor's
// flags. Only a timeout comes back as -1; a failed connect ends the process.
int open_tcp_connection_within(const SockAddrBuf* rec, int timeout_ms) {
    if (timeout_ms <= 0) return open_tcp_connection(rec);
    int fd = must_socket(rec->addr.sa.sa_family, SOCK_STREAM, 0);
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (connect(fd, &rec->addr.sa, rec->addr_len)) {
        if (errno != EINPROGRESS) connect_failed(&rec->addr.sa);
        struct pollfd p = {fd, POLLOUT, 0};
        int r;
        while ((r = poll(&p, 1, timeout_ms)) < 0 && errno == EINTR) {
        }
        if (r < 0) report_errno_exit("poll");
        if (r == 0) {
            close(fd);
            errno = ETIMEDOUT;
            return -1;
        }
        int err = 0;
        socklen_t len = sizeof err;
        // poll also reports a refused connection as ready, so SO_ERROR tells whether the connect
        // worked. Its value goes into errno, which the failure message is made from.
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err) {
            errno = err;
            connect_failed(&rec->addr.sa);
        }
    }
    // Back to the original flags, so that later reads and writes block as on a fresh socket.
    fcntl(fd, F_SETFL, flags);
    return fd;
}

int enable_broadcast(int fd) {
    int on = 1;
    return setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
}

int enable_reuseaddr(int fd) {
    int on = 1;
    return setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

int bind_socket_to_device(int fd, const char* ifname) {
    char name[32];
    std::memset(name, 0, sizeof name);
    copy_ifname(name, ifname);
    int rc = setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, name, sizeof name);
    if (rc) report_errno("can't bind to interface %s", ifname);
    return rc;
}

char* ipv4_to_display_name(const struct sockaddr_in* sin, int flags, in_addr_t netmask) {
    if (sin->sin_family != AF_INET) {
        errno = EAFNOSUPPORT;
        return nullptr;
    }
    in_addr_t addr = sin->sin_addr.s_addr;
    if (addr == INADDR_ANY && !(flags & DISPLAY_NUMERIC))
        return must_strdup(flags & DISPLAY_DEFAULT_NAME ? "default" : "*");
    if (flags & DISPLAY_NUMERIC) return must_strdup(inet_ntoa(sin->sin_addr));

    // Host bits outside the mask make it a host whatever the caller says.
    int is_host = (addr & ~netmask) || (flags & DISPLAY_HOST) ? 1 : 0;
    for (const DisplayName* d = display_names; d; d = d->next)
        if (d->addr.sin_addr.s_addr == addr && d->is_host == is_host) return must_strdup(d->name);

    // Networks are never looked up by name.
    const char* name = nullptr;
    if (is_host) {
        struct hostent* h = gethostbyaddr(&sin->sin_addr, 4, AF_INET);
        if (h) name = h->h_name;
    }
    // A failed lookup is stored as dotted text like any other answer, so the resolver is not asked
    // again for the same host.
    if (!name) name = inet_ntoa(sin->sin_addr);
    size_t len = std::strlen(name);
    DisplayName* d = (DisplayName*)must_malloc(sizeof(DisplayName) + len + 1);
    d->addr = *sin;
    d->is_host = is_host;
    std::memcpy(d->name, name, len + 1);
    d->next = display_names;
    display_names = d;
    return must_strdup(d->name);
}

char* ipv6_to_display_name(const struct sockaddr_in6* sin6, int flags) {
    if (sin6->sin6_family != AF_INET6) {
        errno = EAFNOSUPPORT;
        return nullptr;
    }
    if (flags & 0x7FFF) {
        char text[INET6_ADDRSTRLEN];
        return must_strdup(inet_ntop(AF_INET6, &sin6->sin6_addr, text, sizeof text));
    }
    if (IN6_IS_ADDR_UNSPECIFIED(&sin6->sin6_addr)) return must_strdup(flags & DISPLAY_DEFAULT_NAME ? "default" : "*");
    char host[128];
    // No flags are set, so an address without a name comes back in numeric form and only a real
    // failure gives null.
    if (getnameinfo((const struct sockaddr*)sin6, sizeof(struct sockaddr_in6), host, sizeof host, nullptr, 0, 0)) {
        report_error("getnameinfo failed");
        return nullptr;
    }
    return must_strdup(host);
}

// Returns 1 for the word default, which leaves the zero address, 0 for an address or a host name
// that resolved, and -1 when the lookup failed. The family is set in every case.
int parse_ipv4_or_host(const char* text, struct sockaddr_in* sin_out) {
    std::memset(sin_out, 0, sizeof *sin_out);
    sin_out->sin_family = AF_INET;
    if (!std::strcmp(text, "default")) return 1;
    if (inet_aton(text, &sin_out->sin_addr)) return 0;
    struct hostent* h = gethostbyname(text);
    if (!h || h->h_addrtype != AF_INET || !h->h_addr_list[0]) return -1;
    std::memcpy(&sin_out->sin_addr, h->h_addr_list[0], sizeof sin_out->sin_addr);
    return 0;
}

int parse_ipv6_host(const char* text, struct sockaddr_in6* sin6_out) {
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET6;
    struct addrinfo* list = nullptr;
    int rc = getaddrinfo(text, nullptr, &hints, &list);
    if (rc) {
        report_error("getaddrinfo: %s: %d", text, rc);
        return -1;
    }
    // The hints ask for IPv6 only, so the first result is a whole sockaddr_in6, scope included.
    std::memcpy(sin6_out, list->ai_addr, sizeof *sin6_out);
    freeaddrinfo(list);
    return 0;
}

int open_icmp_socket() { return open_raw_socket(AF_INET, IPPROTO_ICMP); }

int open_icmpv6_socket() { return open_raw_socket(AF_INET6, IPPROTO_ICMPV6); }
