// net/wget.h: wget's reading of a server's reply, apart from the
// connection it came on, so that any byte stream can be read through it.
#pragma once
#include <cstddef>
#include <cstdint>

// Header and status lines longer than this are refused: a line cut in two
// could otherwise be read as a header of its own.
constexpr size_t WGET_LINE_LEN = 8192;

// All texts point into one private copy of the URL.
struct UrlParts {
    char* path;
    char* user;
    char* host;
    uint16_t port;
    bool is_ftp;
};

// A connection with its own read buffer; requests are written straight to
// the descriptor.
struct WgetConn {
    int fd;
    const char* read_error;  // the message when a read fails
    size_t pos, len;
    char* buf;
};

// How the body that follows the headers ends.
struct BodyFraming {
    long long length;  // bytes still expected, or left in the current chunk
    bool length_known;
    bool chunked;
};

void split_url(const char* url, UrlParts* parts);

// A connection over an open descriptor, which it then owns.
WgetConn* conn_on_fd(int fd);
void close_conn(WgetConn* c);

// Reads the status line, past interim "100" replies, and the header block
// up to its end or up to the location of a redirection, which comes back in
// *location (a new string; null otherwise). line holds WGET_LINE_LEN bytes.
// Returns the status; a refused reply ends the process. A 206 is accepted
// only when resuming.
int read_reply_head(WgetConn* c, char* line, bool resuming, BodyFraming* body, char** location);

// Copies the body to out_fd, as framed by body.
void download_body(WgetConn* c, char* line, BodyFraming* body, int out_fd);

// Sends command and arg (unless command is null) on the FTP control
// connection and reads the reply, past its continuation lines, into line.
// Returns the reply's code.
int ftp_exchange(WgetConn* c, const char* command, const char* arg, char* line);

// The value of a 213 reply to SIZE; garbage ends the process.
uint32_t ftp_size_value(char* line);

// The data port of a 227 reply to PASV, in host order; the host part is not
// used. A reply without a port ends the process.
uint16_t pasv_port(char* line);
