// net/tftp.cpp: fetch or send one file over TFTP, octet mode, 512-byte
// blocks, one DATA and one ACK at a time with our own retransmission timer.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/applets.h"
#include "core/io.h"
#include "core/process.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/strings.h"
#include "core/wrappers.h"
#include "net/sockets.h"
#include "net/tftp.h"

namespace {
// Runs a TFTP transfer in lock step: one packet goes out, and the next block is dealt with only
// when the reply has arrived. tftp_main fills a Transfer with the request packet and hands it to
// tftp_transfer, which sends send_buf, waits in receive_reply and lets handle_reply judge what
// came. handle_reply moves the local file's data and leaves the next packet in send_buf, which
// stays there for resending. The first valid reply changes the server address from the request
// port to the port that reply came from.
constexpr char opt_spec[] = "gpl:r:";
constexpr OptionSpec options = option_spec(opt_spec, "g:p:g--p:p--g:");
constexpr auto OPT_g = option_bit(opt_spec, 'g');

constexpr size_t BLOCK_LEN = TFTP_BLOCK_LEN;
constexpr size_t PACKET_LEN = TFTP_PACKET_LEN;
constexpr size_t REQUEST_MAX = PACKET_LEN - 1;

enum : uint16_t { OP_RRQ = 1, OP_WRQ = 2, OP_DATA = 3, OP_ACK = 4, OP_ERROR = 5 };
enum : uint16_t { ERR_NONE = 0, ERR_ACCESS = 2, ERR_DISK_FULL = 3 };

constexpr const char* error_names[] = {
    "",
    "file not found",
    "access violation",
    "disk full",
    "bad operation",
    "unknown transfer id",
    "file already exists",
    "no such user",
    "bad option",
};

// The waits grow by half from 50 ms: 75, 112, 168 and so on up to 2000. The twelfth timeout of one
// packet gives up, after 11 resends and about 9.6 seconds; the next packet starts the count
// afresh.
constexpr int RETRIES = 12;
constexpr int FIRST_WAIT_MS = 50;
constexpr int MAX_WAIT_MS = 2000;

using Transfer = TftpTransfer;

void send_packet(Transfer* t) {
    must_sendto(t->sock, t->send_buf, t->send_len, &t->server->addr.sa, t->server->addr_len);
}

// Reports a local failure and makes the packet that tells the server, so
// that it stops at once.
TftpStep fail_locally(Transfer* t, uint16_t code, const char* text, bool with_errno) {
    if (with_errno)
        report_errno("%s", text);
    else
        report_error("%s", text);
    // This replaces the pending packet in send_buf, so the transfer cannot go on afterwards. The
    // layout is opcode, code, text and NUL: the text "write error" has 11 characters and makes 16
    // bytes.
    put16(t->send_buf, OP_ERROR);
    put16(t->send_buf + 2, code);
    size_t len = std::strlen(text);
    std::memcpy(t->send_buf + 4, text, len + 1);
    t->send_len = len + 5;
    return TFTP_ABORT;
}

// For receive_reply, which returns no step that would make tftp_transfer send the error packet.
void local_error(Transfer* t, uint16_t code, const char* text, bool with_errno) {
    fail_locally(t, code, text, with_errno);
    send_packet(t);
}

// Compares addresses without ports, because a server may answer from a port other than the one the
// request went to.
bool same_host(const SockAddrBuf* a, const struct sockaddr_storage* from) {
    if (a->addr.sa.sa_family != from->ss_family) return false;
    if (from->ss_family == AF_INET)
        return a->addr.sin.sin_addr.s_addr == ((const struct sockaddr_in*)from)->sin_addr.s_addr;
    if (from->ss_family == AF_INET6)
        return !std::memcmp(&a->addr.sin6.sin6_addr, &((const struct sockaddr_in6*)from)->sin6_addr,
                            sizeof(struct in6_addr));
    return false;
}

bool same_port(const SockAddrBuf* a, const struct sockaddr_storage* from) {
    if (from->ss_family == AF_INET) return a->addr.sin.sin_port == ((const struct sockaddr_in*)from)->sin_port;
    return a->addr.sin6.sin6_port == ((const struct sockaddr_in6*)from)->sin6_port;
}

// Waits for the next reply that belongs to this transfer until deadline_us.
// Returns its length, 0 on timeout, -1 after a reported failure.
ssize_t receive_reply(Transfer* t, uint64_t deadline_us) {
    for (;;) {
        // The clock is read again on each round, so stray datagrams and interrupted polls use up
        // the wait instead of prolonging it.
        uint64_t now = mono_clock_usec();
        if (now >= deadline_us) return 0;
        struct pollfd pfd = {t->sock, POLLIN, 0};
        // Rounded up to whole milliseconds: with 300 microseconds left poll waits 1 ms, where 0
        // would make the loop spin until the deadline.
        int r = poll(&pfd, 1, (int)((deadline_us - now + 999) / 1000));
        if (r < 0) {
            if (errno == EINTR || errno == ENOMEM) continue;
            report_errno("poll");
            return -1;
        }
        if (r == 0) continue;
        struct sockaddr_storage from;
        socklen_t from_len = sizeof from;
        ssize_t n;
        // MSG_TRUNC gives the datagram's whole length: one longer than a
        // packet was cut, and taking it would store part of a block as if
        // it were the whole.
        do n = recvfrom(t->sock, t->recv_buf, PACKET_LEN, MSG_TRUNC, (struct sockaddr*)&from, &from_len);
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            // A refused datagram shows up as an error of the next receive.
            if (errno == ECONNREFUSED) continue;
            local_error(t, ERR_NONE, "read error", true);
            return -1;
        }
        if (n < 4 || (size_t)n > PACKET_LEN || !same_host(t->server, &from)) continue;
        // Datagrams queued before the socket was connected still arrive
        // from anywhere, so the sender is checked on every reply.
        if (t->connected) {
            if (!same_port(t->server, &from)) continue;
            return n;
        }
        // The first reply fixes the server's transfer port; it has to come
        // from the host the request went to and be an answer to the request.
        if (!answers_request(t)) continue;
        // The record was allocated for the family it was looked up with, so no more than addr_len
        // bytes may be written.
        if (from_len > t->server->addr_len) from_len = t->server->addr_len;
        std::memcpy(&t->server->addr, &from, from_len);
        connect_or_die(t->sock, &t->server->addr.sa, t->server->addr_len);
        t->connected = true;
        return n;
    }
}

bool open_local_for_get(Transfer* t) {
    if (t->local_fd >= 0) return true;
    t->local_fd = open(t->local_name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (t->local_fd < 0) {
        char* text = must_asprintf("can't open '%s'", t->local_name);
        fail_locally(t, ERR_ACCESS, text, true);
        return false;
    }
    // A device or pipe named with -l is written to, never removed.
    struct stat st;
    t->remove_local = !fstat(t->local_fd, &st) && S_ISREG(st.st_mode);
    return true;
}

bool tftp_transfer(Transfer* t) {
    for (;;) {
        int retries = RETRIES, wait_ms = FIRST_WAIT_MS;
        send_packet(t);
        // Nothing answers the ACK of the last block, so a get ends once it is sent. A put has DATA
        // in send_buf and still waits for its ACK.
        if (t->finished && get16(t->send_buf) == OP_ACK) return true;
        uint64_t deadline = mono_clock_usec() + (uint64_t)wait_ms * 1000;
        for (;;) {
            ssize_t n = receive_reply(t, deadline);
            if (n < 0) return false;
            if (n == 0) {
                if (--retries == 0) {
                    report_error("timeout");
                    return false;
                }
                wait_ms += wait_ms / 2;
                if (wait_ms > MAX_WAIT_MS) wait_ms = MAX_WAIT_MS;
                send_packet(t);
                deadline = mono_clock_usec() + (uint64_t)wait_ms * 1000;
                continue;
            }
            TftpStep step = handle_reply(t, (size_t)n);
            // The deadline and the packet stay as they are: resending at each duplicate could make
            // both sides send every later block twice.
            if (step == TFTP_WAIT) continue;
            if (step == TFTP_NEXT) break;
            if (step == TFTP_DONE) return true;
            if (step == TFTP_ABORT) send_packet(t);
            return false;
        }
    }
}

}  // namespace

// A get is answered by DATA block 1, a put by ACK block 0, and either by an ERROR whatever its
// code.
bool answers_request(const TftpTransfer* t) {
    uint16_t op = get16(t->recv_buf), block = get16(t->recv_buf + 2);
    bool fits = op == OP_ERROR || (t->get ? op == OP_DATA : op == OP_ACK);
    return fits && (op == OP_ERROR || block == (t->get ? 1 : 0));
}

TftpStep handle_reply(TftpTransfer* t, size_t n) {
    uint16_t op = get16(t->recv_buf), got = get16(t->recv_buf + 2);
    if (op == OP_ERROR) {
        t->recv_buf[n < PACKET_LEN ? n : PACKET_LEN - 1] = '\0';
        char* text = (char*)t->recv_buf + 4;
        for (char* p = text; *p; ++p)
            if ((unsigned char)*p < 0x20) *p = '\0';
        if (!*text) text = (char*)(got < sizeof error_names / sizeof *error_names ? error_names[got] : "");
        report_error("server error: (%u) %s", got, text);
        return TFTP_FAILED;
    }
    // The cast keeps the sum in 16 bits: after block 65535 comes 0, where the plain int sum of
    // 65536 would match no packet.
    if (t->get && op == OP_DATA && got == (uint16_t)(t->block + 1)) {
        if (!open_local_for_get(t)) return TFTP_ABORT;
        size_t len = n - 4;
        if (write_all(t->local_fd, t->recv_buf + 4, len) != (ssize_t)len)
            return fail_locally(t, ERR_DISK_FULL, "write error", false);
        // A short block ends the file, so one of 1024 bytes takes a third, empty block.
        if (len < BLOCK_LEN) t->finished = true;
        t->block++;
        put16(t->send_buf, OP_ACK);
        put16(t->send_buf + 2, t->block);
        t->send_len = 4;
        return TFTP_NEXT;
    }
    // The ACK of block 0 is the answer to the request and leads to the first DATA; an ACK of the
    // block before fails this test and causes no resend.
    if (!t->get && op == OP_ACK && got == t->block) {
        if (t->finished) return TFTP_DONE;
        ssize_t len = read_all(t->local_fd, t->send_buf + 4, BLOCK_LEN);
        if (len < 0) return fail_locally(t, ERR_NONE, "read error", false);
        if ((size_t)len < BLOCK_LEN) t->finished = true;
        t->block++;
        put16(t->send_buf, OP_DATA);
        put16(t->send_buf + 2, t->block);
        t->send_len = (size_t)len + 4;
        return TFTP_NEXT;
    }
    // Duplicates and anything else: keep waiting out the same timer.
    return TFTP_WAIT;
}

int tftp_main(int argc, char** argv) {
    (void)argc;
    const char *local = nullptr, *remote = nullptr;
    unsigned opts = parse_options(argv, options, &local, &remote);
    argv += optind;
    if (!remote) remote = local;
    if (!local && remote) local = path_tail(remote);
    if (!remote || !*argv) print_usage_and_fail();

    Transfer t{};
    t.get = opts & OPT_g;
    uint16_t port = resolve_service_port(argv[1], "udp", htons(69));
    t.server = lookup_address_or_die(argv[0], port);
    t.send_buf = (unsigned char*)must_malloc(PACKET_LEN);
    t.recv_buf = (unsigned char*)must_malloc(PACKET_LEN + 1);
    t.sock = must_socket(t.server->addr.sa.sa_family, SOCK_DGRAM, 0);
    enable_reuseaddr(t.sock);

    // Stays -1 for a get into a named file until open_local_for_get runs for the first block. A
    // put opens its file here, so a missing one is found before any packet is sent.
    t.local_fd = -1;
    if (!std::strcmp(local, "-")) {
        t.local_fd = t.get ? 1 : 0;
    } else if (t.get) {
        t.local_name = local;
    } else {
        t.local_fd = open(local, O_RDONLY);
        if (t.local_fd < 0) report_errno_exit("can't open '%s'", local);
    }

    size_t name_len = std::strlen(remote);
    // The 9 bytes are the opcode, the name's NUL and "octet" with its own. The name a.txt gives 14
    // bytes, with the mode at offset 8; the longest name that passes has 506.
    if (name_len + 9 > REQUEST_MAX) {
        report_error("remote filename is too long");
        return 1;
    }
    put16(t.send_buf, t.get ? OP_RRQ : OP_WRQ);
    std::memcpy(t.send_buf + 2, remote, name_len + 1);
    std::memcpy(t.send_buf + 3 + name_len, "octet", 6);
    t.send_len = name_len + 9;

    if (tftp_transfer(&t)) return 0;
    // Set only when this run opened a regular file for a get, so a failed get leaves no partial
    // file and a put's source is not touched.
    if (t.remove_local) unlink(t.local_name);
    return 1;
}
