// Fuzzes tftp's handling of received packets for a get or a put. The first
// byte picks the direction (bit 0 set: get) and, for a put, the size of the
// local file (the bits above it, times 50 bytes). The rest is a sequence of
// datagrams, each after its length in two bytes (big-endian); one longer
// than a packet is dropped, as the receive drops it.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz.h"
#include "net/tftp.h"

namespace {
int null_fd = -1;
int file_fd = -1;
unsigned char* send_buf;
unsigned char* recv_buf;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet();
    null_fd = open("/dev/null", O_WRONLY);
    file_fd = memfd_create("local", 0);
    send_buf = (unsigned char*)std::malloc(TFTP_PACKET_LEN);
    recv_buf = (unsigned char*)std::malloc(TFTP_PACKET_LEN + 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size) return 0;
    TftpTransfer t{};
    t.get = data[0] & 1;
    t.sock = -1;
    t.send_buf = send_buf;
    t.recv_buf = recv_buf;
    if (t.get) {
        t.local_fd = null_fd;
    } else {
        if (ftruncate(file_fd, 0) || ftruncate(file_fd, (off_t)(data[0] >> 1) * 50)) return 0;
        lseek(file_fd, 0, SEEK_SET);
        t.local_fd = file_fd;
    }
    run_guarded([&] {
        for_each_record(data, size, 1, [&](const uint8_t* bytes, size_t n) {
            // The receive drops what is shorter than a header or longer
            // than a packet.
            if (n < 4 || n > TFTP_PACKET_LEN) return true;
            std::memcpy(recv_buf, bytes, n);
            if (!t.connected) {
                if (!answers_request(&t)) return true;
                t.connected = true;
            }
            TftpStep step = handle_reply(&t, n);
            if (step == TFTP_WAIT) return true;
            if (step != TFTP_NEXT) return false;
            // The last ACK of a get ends the transfer once it is sent.
            return !(t.finished && t.get);
        });
    });
    return 0;
}
