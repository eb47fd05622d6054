// net/tftp.h: what a packet that tftp receives means for its transfer,
// apart from the socket and the retransmission timer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/sockets.h"

constexpr size_t TFTP_BLOCK_LEN = 512;
constexpr size_t TFTP_PACKET_LEN = TFTP_BLOCK_LEN + 4;

struct TftpTransfer {
    bool get;
    int sock;
    SockAddrBuf* server;
    bool connected;
    // The local file of a get is opened only when the first block is in, so
    // a transfer that never started leaves an existing file as it was.
    const char* local_name;  // null for standard input or output
    int local_fd;
    bool remove_local;
    unsigned char* send_buf;  // TFTP_PACKET_LEN bytes
    size_t send_len;
    unsigned char* recv_buf;  // TFTP_PACKET_LEN + 1 bytes
    uint16_t block;           // the last block written or sent
    bool finished;            // that block was the last one
};

enum TftpStep {
    TFTP_WAIT,    // not the awaited packet: keep waiting
    TFTP_NEXT,    // send_buf holds the next packet to send
    TFTP_DONE,    // the transfer is complete
    TFTP_FAILED,  // reported; the transfer is over
    TFTP_ABORT,   // a local failure, reported; send_buf tells the server
};

// Whether the first reply, at least 4 bytes in recv_buf, answers the
// request; it fixes the server's transfer port.
bool answers_request(const TftpTransfer* t);

// What the reply of n bytes (at least 4) in recv_buf means; writes a block
// that arrived to the local file and reads the next one to send.
TftpStep handle_reply(TftpTransfer* t, size_t n);
