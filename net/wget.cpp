// net/wget.cpp: fetch one URL over HTTP/1.1 or passive FTP.
//
// Every failure ends the process. A download that fails removes the file it
// created, so that no file is left that looks complete; with -c the partial
// file stays, because it is a true prefix that a later -c run can finish.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cctype>
#include <climits>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/io.h"
#include "core/messages.h"
#include "core/numbers.h"
#include "core/options.h"
#include "core/strings.h"
#include "core/wrappers.h"
#include "net/sockets.h"
#include "net/wget.h"

namespace {
constexpr char opt_spec[] = "csqO:P:Y:U:t:T:";
constexpr OptionSpec options = option_spec(opt_spec, "-1");
constexpr auto OPT_c = option_bit(opt_spec, 'c');
constexpr auto OPT_s = option_bit(opt_spec, 's');
constexpr auto OPT_q = option_bit(opt_spec, 'q');
constexpr auto OPT_O = option_bit(opt_spec, 'O');
constexpr auto OPT_P = option_bit(opt_spec, 'P');
constexpr auto OPT_T = option_bit(opt_spec, 'T');

constexpr size_t FTP_LINE_LEN = 510;
// Large enough that a loopback transfer costs few system calls.
constexpr size_t CONN_BUF_LEN = 128 * 1024;

constexpr char DEFAULT_FTP_LOGIN[] = "anonymous:mdolvet@";

using Conn = WgetConn;

BodyFraming framing;  // of the reply or file being read
long long resume_offset;  // bytes already in the output file
int redirects_left = 5;

// -T: each connection and each wait for data ends after this long; 0 waits
// as long as it takes.
int timeout_ms;

int out_fd = -1;
bool out_resumed;           // out_fd is the -c file, positioned at its end
const char* remove_on_fail; // the file this run created, until it is complete

void remove_partial_output() {
    if (remove_on_fail) unlink(remove_on_fail);
}

// Texts from the peer are cut at their first control character before they
// reach a message line.
char* sanitize(char* text) {
    for (char* p = text; *p; ++p)
        if ((unsigned char)*p < 0x20) {
            *p = '\0';
            break;
        }
    return text;
}
}  // namespace

void split_url(const char* url, UrlParts* parts) {
    char* copy = must_strdup(url);
    char* host;
    if (!std::strncmp(copy, "http://", 7)) {
        parts->port = resolve_service_port("http", "tcp", htons(80));
        parts->is_ftp = false;
        host = copy + 7;
    } else if (!std::strncmp(copy, "ftp://", 6)) {
        parts->port = resolve_service_port("ftp", "tcp", htons(21));
        parts->is_ftp = true;
        host = copy + 6;
    } else {
        report_error_exit("not an http or ftp url: %s", sanitize(copy));
    }
    char* sep = host + std::strcspn(host, "/?#");
    if (*sep == '/') {
        *sep = '\0';
        parts->path = sep + 1;
    } else if (*sep) {
        // "?" and "#" belong to the path: move the host one byte left so
        // that its terminator does not overwrite them.
        std::memmove(host - 1, host, sep - host);
        sep[-1] = '\0';
        host--;
        parts->path = sep;
    } else {
        parts->path = sep;
    }
    parts->user = nullptr;
    char* at = std::strrchr(host, '@');
    if (at) {
        *at = '\0';
        parts->user = host;
        host = at + 1;
    }
    parts->host = host;
}

Conn* conn_on_fd(int fd) {
    Conn* c = (Conn*)must_malloc(sizeof(Conn));
    c->fd = fd;
    c->read_error = "read error";
    c->pos = c->len = 0;
    c->buf = (char*)must_malloc(CONN_BUF_LEN);
    return c;
}

void close_conn(Conn* c) {
    close(c->fd);
    std::free(c->buf);
    std::free(c);
}

namespace {
[[noreturn]] void timed_out() { report_error_exit("download timed out"); }

Conn* open_conn(const SockAddrBuf* rec) {
    int fd = open_tcp_connection_within(rec, timeout_ms);
    if (fd < 0) timed_out();
    return conn_on_fd(fd);
}

// Refills an empty buffer; 0 at the end of the stream.
size_t conn_fill(Conn* c) {
    if (c->pos < c->len) return c->len - c->pos;
    if (timeout_ms > 0) {
        struct pollfd p = {c->fd, POLLIN, 0};
        int r;
        while ((r = poll(&p, 1, timeout_ms)) < 0 && errno == EINTR) {
        }
        if (r == 0) timed_out();
    }
    ssize_t r = read_retry(c->fd, c->buf, CONN_BUF_LEN);
    if (r < 0) report_errno_exit("%s", c->read_error);
    c->pos = 0;
    c->len = r;
    return r;
}

// Reads one line including its "\n" into line (NUL-terminated). Returns its
// length, 0 at the end of the stream with nothing read, or -1 when the line
// did not fit; the rest of such a line is read and dropped.
long conn_get_line(Conn* c, char* line, size_t size) {
    size_t n = 0;
    bool too_long = false;
    for (;;) {
        if (!conn_fill(c)) break;
        char* start = c->buf + c->pos;
        size_t avail = c->len - c->pos;
        char* nl = (char*)std::memchr(start, '\n', avail);
        size_t take = nl ? (size_t)(nl - start) + 1 : avail;
        if (!too_long) {
            if (n + take < size) {
                std::memcpy(line + n, start, take);
                n += take;
            } else {
                too_long = true;
            }
        }
        c->pos += take;
        if (nl) break;
    }
    line[n] = '\0';
    if (too_long) return -1;
    return (long)n;
}

void conn_write(Conn* c, const char* fmt, ...) KX_PRINTF(2, 3);
void conn_write(Conn* c, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char* text;
    if (vasprintf(&text, fmt, ap) < 0) report_error_exit("out of memory");
    va_end(ap);
    size_t len = std::strlen(text);
    if (write_all(c->fd, text, len) != (ssize_t)len) report_errno_exit("write error");
    std::free(text);
}

// Informational line on standard error without the applet prefix.
void print_progress_line(const char* fmt, ...) KX_PRINTF(1, 2);
void print_progress_line(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char* text;
    int len = vasprintf(&text, fmt, ap);
    va_end(ap);
    if (len < 0) return;
    std::fflush(stdout);
    write_all(2, text, len);
    std::free(text);
}

long get_checked_line(Conn* c, char* line) {
    long n = conn_get_line(c, line, WGET_LINE_LEN);
    if (n < 0) report_error_exit("header line too long");
    return n;
}

// Returns the value of the next header with the lower-cased name left at the
// start of line, or null at the blank line that ends the block.
char* get_header_line(Conn* c, char* line) {
    long n = get_checked_line(c, line);
    if (n == 0) report_error_exit("connection closed prematurely");
    char* s = line;
    while (*s == '\r') ++s;
    if (*s == '\n') return nullptr;
    char* p = s;
    for (; isalnum((unsigned char)*p) || *p == '-' || *p == '.'; ++p) *p = (char)tolower((unsigned char)*p);
    if (*p != ':') report_error_exit("bad header line: %s", sanitize(line));
    *p++ = '\0';
    if (s != line) std::memmove(line, s, p - s);
    while (*p == ' ' || *p == '\t') ++p;
    p[std::strcspn(p, "\r\n")] = '\0';
    size_t len = std::strlen(p);
    while (len && (p[len - 1] == ' ' || p[len - 1] == '\t')) p[--len] = '\0';
    return p;
}

// A chunk-size line: hexadecimal digits, optionally followed by blanks and
// an extension after ";". Anything else is refused, and so is a size beyond
// 32 bits.
long long read_chunk_size(Conn* c, char* line) {
    long n = get_checked_line(c, line);
    if (n == 0) report_error_exit("connection closed prematurely");
    unsigned long long size = 0;
    char* p = line;
    for (; isxdigit((unsigned char)*p); ++p) {
        size = size * 16 + (isdigit((unsigned char)*p) ? *p - '0' : (tolower((unsigned char)*p) - 'a' + 10));
        if (size > UINT32_MAX) break;
    }
    char* q = p;
    while (*q == ' ' || *q == '\t') ++q;
    if (p == line || size > UINT32_MAX || (*q != ';' && *q != '\r' && *q != '\n'))
        report_error_exit("bad chunk size: %s", sanitize(line));
    return (long long)size;
}

// The -c file is rewritten from its start when the server sends the whole
// body instead of the rest.
void start_output_over() {
    if (!out_resumed) return;
    if (ftruncate(out_fd, 0)) report_errno_exit("ftruncate");
    must_lseek(out_fd, 0, SEEK_SET);
    out_resumed = false;
}

void open_output(const char* name, bool derived, bool keep_partial) {
    if (out_fd >= 0) return;
    int flags = O_WRONLY | O_CREAT | O_TRUNC | (derived ? O_EXCL : 0);
    out_fd = open(name, flags, 0666);
    if (out_fd < 0) report_errno_exit("can't open '%s'", name);
    // Only a regular file can be a partial download; -O /dev/null is not.
    struct stat st;
    if (!keep_partial && !fstat(out_fd, &st) && S_ISREG(st.st_mode)) remove_on_fail = name;
}

}  // namespace

void download_body(Conn* c, char* line, BodyFraming* body, int out_fd) {
    if (body->chunked) {
        body->length = read_chunk_size(c, line);
        if (!body->length) return;
    }
    for (;;) {
        if (body->length_known && body->length == 0) {
            if (!body->chunked) return;
            // The chunk data must end exactly at a line end; anything more
            // means the sizes and the data disagree.
            if (get_checked_line(c, line) == 0) report_error_exit("connection closed prematurely");
            if (std::strcmp(line, "\r\n") && std::strcmp(line, "\n")) report_error_exit("bad chunk: %s", sanitize(line));
            body->length = read_chunk_size(c, line);
            if (!body->length) return;
            continue;
        }
        size_t avail = conn_fill(c);
        if (!avail) {
            if (body->length_known) report_error_exit("connection closed prematurely");
            return;
        }
        if (body->length_known && (long long)avail > body->length) avail = (size_t)body->length;
        if (write_all(out_fd, c->buf + c->pos, avail) != (ssize_t)avail) report_errno_exit("short write");
        c->pos += avail;
        if (body->length_known) body->length -= (long long)avail;
    }
}

int read_reply_head(Conn* c, char* line, bool resuming, BodyFraming* body, char** location) {
    int status;
    for (;;) {
        if (get_checked_line(c, line) == 0) report_error_exit("no response from server");
        // "HTTP/x.y NNN text": anything else is not a status line.
        char* p = line;
        bool ok = !std::strncmp(p, "HTTP/", 5);
        p = skip_to_blank(p);
        p = skip_blanks(p);
        ok = ok && isdigit((unsigned char)p[0]) && isdigit((unsigned char)p[1]) &&
             isdigit((unsigned char)p[2]) && (!p[3] || isspace((unsigned char)p[3]));
        if (!ok) report_error_exit("bad status line: %s", sanitize(line));
        status = (p[0] - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0');
        if (status != 100) break;
        while (get_header_line(c, line)) {
        }
    }
    if (!(status == 200 || status == 204 || (status == 206 && resuming) || (status >= 300 && status <= 303)))
        report_error_exit("server returned error: %s", sanitize(line));

    *location = nullptr;
    while (char* value = get_header_line(c, line)) {
        if (!std::strcmp(line, "content-length")) {
            uint32_t n = str_to_ulong(value, nullptr, 10);
            if (errno) report_error_exit("content-length %s is garbage", sanitize(value));
            body->length = n;
            body->length_known = true;
        } else if (!std::strcmp(line, "transfer-encoding")) {
            for (char* q = value; *q; ++q) *q = (char)tolower((unsigned char)*q);
            if (std::strcmp(value, "chunked"))
                report_error_exit("transfer encoding '%s' is not supported", sanitize(value));
            body->chunked = true;
            body->length_known = true;
        } else if (!std::strcmp(line, "location") && status >= 300) {
            *location = must_strdup(value);
            break;
        }
    }
    return status;
}

namespace {

// What follows the three digits and the blank of a reply line.
char* reply_text(char* line) { return sanitize(line + 4); }

}  // namespace

int ftp_exchange(Conn* c, const char* command, const char* arg, char* line) {
    if (command) conn_write(c, "%s%s\r\n", command, arg ? arg : "");
    for (;;) {
        errno = 0;
        long n = conn_get_line(c, line, FTP_LINE_LEN + 1);
        if (n == 0) report_errno_exit("error getting response");
        line[std::strcspn(line, "\r\n")] = '\0';
        if (n > 0 && isdigit((unsigned char)line[0]) && std::strlen(line) >= 4 && line[3] == ' ') break;
    }
    char code[4] = {line[0], line[1], line[2], '\0'};
    return must_nonneg_int(code);
}

uint32_t ftp_size_value(char* line) {
    char* text = line + 4;
    text[std::strcspn(text, " \t")] = '\0';
    uint32_t size = str_to_ulong(text, nullptr, 10);
    if (errno) report_error_exit("SIZE value is garbage");
    return size;
}

uint16_t pasv_port(char* line) {
    char* end = std::strrchr(line, ')');
    if (end) *end = '\0';
    char* comma = std::strrchr(line, ',');
    if (!comma) report_error_exit("bad response to %s: %s", "PASV", sanitize(line));
    *comma = '\0';
    unsigned low = must_uint_range(comma + 1, 0, 255);
    comma = std::strrchr(line, ',');
    if (!comma) report_error_exit("bad response to %s: %s", "PASV", sanitize(line));
    unsigned high = must_uint_range(comma + 1, 0, 255);
    return (uint16_t)(high * 256 + low);
}

int wget_main(int argc, char** argv) {
    (void)argc;
    const char *out_name = nullptr, *dir = nullptr, *proxy_mode = "on", *agent = "Wget", *tries, *timeout;
    unsigned opts = parse_options(argv, options, &out_name, &dir, &proxy_mode, &agent, &tries, &timeout);
    argv += optind;
    if (opts & OPT_T) timeout_ms = (int)must_uint_range(timeout, 0, INT_MAX / 1000) * 1000;

    UrlParts target, server;
    split_url(argv[0], &target);
    bool use_proxy = false;
    if (std::strcmp(proxy_mode, "off")) {
        const char* proxy = std::getenv(target.is_ftp ? "ftp_proxy" : "http_proxy");
        if (proxy && *proxy) {
            split_url(proxy, &server);
            use_proxy = true;
        }
    }
    if (!use_proxy) {
        server.port = target.port;
        server.host = must_strdup(target.host);
    }
    // The zone of a link-local literal means nothing to the server; the
    // connection keeps it in server's copy.
    if (target.host[0] == '[') {
        char* pct = std::strchr(target.host, '%');
        char* close = std::strchr(target.host, ']');
        if (pct && close && pct < close && (close[1] == ':' || !close[1])) std::memmove(pct, close, std::strlen(close) + 1);
    }

    bool derived = false;
    if (opts & OPT_O) {
        if (!std::strcmp(out_name, "-")) {
            out_fd = 1;
            opts &= ~OPT_c;
        }
    } else {
        out_name = base_name(target.path);
        if (!*out_name || *out_name == '/') out_name = "index.html";
        if (opts & OPT_P) out_name = join_path(dir, out_name);
        derived = true;
    }
    if (opts & OPT_c) {
        out_fd = open(out_name, O_WRONLY);
        if (out_fd >= 0) {
            resume_offset = must_lseek(out_fd, 0, SEEK_END);
            out_resumed = true;
        }
    }
    std::atexit(remove_partial_output);

    char* line = (char*)must_malloc(WGET_LINE_LEN);
    for (;;) {  // one round per resolution
        SockAddrBuf* rec = lookup_address_or_die(server.host, server.port);
        if (!(opts & OPT_q)) {
            char* numeric = addr_to_numeric_text_with_port(&rec->addr.sa);
            char* host = sanitize(must_strdup(server.host));
            print_progress_line("Connecting to %s (%s)\n", host, numeric ? numeric : "");
            std::free(host);
            std::free(numeric);
        }

        if (!use_proxy && target.is_ftp) {
            if (!target.user) target.user = must_strdup(DEFAULT_FTP_LOGIN);
            Conn* ctl = open_conn(rec);
            ctl->read_error = "error getting response";
            if (ftp_exchange(ctl, nullptr, nullptr, line) != 220) report_error_exit("%s", reply_text(line));
            char* pass = std::strchr(target.user, ':');
            if (pass) *pass++ = '\0';
            switch (ftp_exchange(ctl, "USER ", target.user, line)) {
            case 230:
                break;
            case 331:
                if (ftp_exchange(ctl, "PASS ", pass ? pass : "", line) == 230) break;
                [[fallthrough]];
            default:
                report_error_exit("ftp login: %s", reply_text(line));
            }
            ftp_exchange(ctl, "TYPE I", nullptr, line);
            if (ftp_exchange(ctl, "SIZE ", target.path, line) == 213) {
                framing.length = ftp_size_value(line);
                framing.length_known = true;
            }
            if (ftp_exchange(ctl, "PASV", nullptr, line) != 227)
                report_error_exit("bad response to %s: %s", "PASV", sanitize(line));
            addr_set_port(rec, htons(pasv_port(line)));
            Conn* data = open_conn(rec);

            // A resume point beyond the file, or a server that cannot
            // restart, means fetching the file from its start.
            if (resume_offset && framing.length_known && resume_offset > framing.length) resume_offset = 0;
            if (resume_offset) {
                char offset[24];
                std::snprintf(offset, sizeof offset, "%lld", resume_offset);
                if (ftp_exchange(ctl, "REST ", offset, line) == 350) {
                    if (framing.length_known) framing.length -= resume_offset;
                } else {
                    resume_offset = 0;
                }
            }
            if (ftp_exchange(ctl, "RETR ", target.path, line) > 150)
                report_error_exit("bad response to %s: %s", "RETR", sanitize(line));
            if (opts & OPT_s) return 0;
            if (!resume_offset) start_output_over();
            open_output(out_name, derived, opts & OPT_c);
            download_body(data, line, &framing, out_fd);
            close_conn(data);
            if (ftp_exchange(ctl, nullptr, nullptr, line) != 226) report_error_exit("ftp error: %s", reply_text(line));
            ftp_exchange(ctl, "QUIT", nullptr, line);
            remove_on_fail = nullptr;
            return 0;
        }

        for (;;) {  // one round per request to this address
            Conn* c = open_conn(rec);
            if (use_proxy)
                conn_write(c, "GET %stp://%s/%s HTTP/1.1\r\n", target.is_ftp ? "f" : "ht", target.host, target.path);
            else
                conn_write(c, "GET /%s HTTP/1.1\r\n", target.path);
            conn_write(c, "Host: %s\r\nUser-Agent: %s\r\n", target.host, agent);
            if (resume_offset) conn_write(c, "Range: bytes=%lld-\r\n", resume_offset);
            conn_write(c, "\r\n");

            char* location;
            int status = read_reply_head(c, line, resume_offset != 0, &framing, &location);
            if (location) {
                if (--redirects_left == 0) report_error_exit("too many redirections");
                close_conn(c);
                framing.length_known = framing.chunked = false;
                if (location[0] == '/') {
                    target.path = location + 1;
                    continue;
                }
                split_url(location, &target);
                if (use_proxy) continue;
                server.host = must_strdup(target.host);
                server.port = target.port;
                std::free(rec);
                break;
            }

            if (opts & OPT_s) return 0;
            // No body follows a 204, whatever the connection does next.
            if (status == 204) {
                framing.length_known = true;
                framing.chunked = false;
                framing.length = 0;
            }
            if (status != 206) start_output_over();
            open_output(out_name, derived, opts & OPT_c);
            download_body(c, line, &framing, out_fd);
            remove_on_fail = nullptr;
            return 0;
        }
    }
}
