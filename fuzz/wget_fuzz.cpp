// Fuzzes wget's reading of server replies: for HTTP the status line,
// headers, redirections and the counted, chunked or open-ended body; for
// FTP the replies of the control connection (SIZE, PASV) with a body after
// each 150. The first byte picks the mode: bit 0 resumes a download (a 206
// is then acceptable), bit 1 reads FTP, the bits above cut the stream into
// records of that many bytes (0: one record), so that lines and chunks also
// arrive split over several reads. The rest is what the server sends; a
// redirection's next reply, or an FTP body, follows in the same stream.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz.h"
#include "net/wget.h"

namespace {
int null_fd = -1;
char* line;

// The replies as a stream of records; -1 when they do not fit the socket.
int open_stream(const uint8_t* data, size_t size, size_t piece) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv)) return -1;
    int big = 1 << 22;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    fcntl(sv[0], F_SETFL, O_NONBLOCK);
    if (!piece) piece = size ? size : 1;
    // Few records, so that they all fit the socket's buffer.
    if (size / piece > 64) piece = size / 64 + 1;
    for (size_t at = 0; at < size; at += piece) {
        size_t n = size - at < piece ? size - at : piece;
        if (write(sv[0], data + at, n) != (ssize_t)n) {
            close(sv[0]);
            close(sv[1]);
            return -1;
        }
    }
    close(sv[0]);
    return sv[1];
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet();
    null_fd = open("/dev/null", O_WRONLY);
    line = (char*)std::malloc(WGET_LINE_LEN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size) return 0;
    bool resuming = data[0] & 1, ftp = data[0] & 2;
    int fd = open_stream(data + 1, size - 1, data[0] >> 2);
    if (fd < 0) return 0;
    WgetConn* c = conn_on_fd(fd);
    char* location = nullptr;
    UrlParts target;
    std::memset(&target, 0, sizeof target);
    run_guarded([&] {
        BodyFraming body{};
        if (ftp) {
            for (int replies = 0; replies < 16; ++replies) {
                int code = ftp_exchange(c, nullptr, nullptr, line);
                if (code == 213) {
                    body.length = ftp_size_value(line);
                    body.length_known = true;
                } else if (code == 227) {
                    pasv_port(line);
                } else if (code == 150) {
                    download_body(c, line, &body, null_fd);
                    body = BodyFraming{};
                }
            }
            return;
        }
        for (int redirects = 0; redirects < 5; ++redirects) {
            int status = read_reply_head(c, line, resuming, &body, &location);
            if (!location) {
                if (status == 204) {
                    body.length_known = true;
                    body.chunked = false;
                    body.length = 0;
                }
                download_body(c, line, &body, null_fd);
                return;
            }
            body.length_known = body.chunked = false;
            // The parts live as long as the process, as in the applet.
            if (location[0] != '/') split_url(location, &target);
            std::free(location);
            location = nullptr;
        }
    });
    std::free(location);
    close_conn(c);
    return 0;
}
