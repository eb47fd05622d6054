// Black-box tests of wget against lighttpd and vsftpd, and against the
// test's own HTTP and FTP peers for replies a real server will not send,
// all on loopback in a fresh network namespace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/net/transfer_fixture.h"

namespace {
using transfer::Case;
using transfer::pattern;
using transfer::put_file;
// Each name is one bit of Case::servers, so a case could combine them with |. start_servers starts
// only the servers whose bits are set and waits for their ports; 0 starts none, which suits cases
// that need no peer or whose script starts its own.
constexpr unsigned LH = transfer::SRV_LIGHTTPD, FH = transfer::SRV_FAKE_HTTP, VS = transfer::SRV_VSFTPD,
                   FF = transfer::SRV_FAKE_FTP;

// The same bytes go to www/data.bin and ftp/data.bin. At 300000 bytes the file is much longer than
// the prefixes of 1000 and 7000 bytes that the resume cases leave in place, so cmp checks both the
// kept part and the large part fetched after it.
const std::string DATA = pattern(300000);
// Sent as one header value in the longheader reply. The Content-Length and body after it are
// valid, so the length of the line is the one reason for that case to fail.
const std::string LONG_LINE(10000, 'x');

std::string conn(int port, const std::string& host = "127.0.0.1") {
    return "Connecting to " + host + ":" + std::to_string(port) + " (127.0.0.1:" + std::to_string(port) + ")\n";
}
// Cases that run wget without -q expect one of these lines before any error text; with -q the line
// must be absent, so a successful quiet case expects an empty stderr.
const std::string C_LH = conn(transfer::HTTP_PORT), C_FH = conn(transfer::FAKE_HTTP), C_VS = conn(transfer::FTP_PORT),
                  C_FF = conn(transfer::FAKE_FTP);

// The port numbers are written out here and again in several cases, while conn() takes them from
// the constants in the fixture. Changing a constant means changing these strings too. Each ends in
// a slash, so a case appends just the file name.
const std::string WWW = "http://127.0.0.1:8080/", FAKE = "http://127.0.0.1:8081/", FTP = "ftp://127.0.0.1:2121/",
                  FFTP = "ftp://127.0.0.1:2122/";

// Every test here passes the whole list to REQUIRE_TRANSFER_ENV, including tests whose cases start
// just one of these servers.
const char* const PROGRAMS[] = {"/usr/sbin/lighttpd", "/usr/sbin/vsftpd", "/usr/bin/python3"};

// The 26 bytes match the chunk size line "1A" in the chunked reply, since 0x1A is 26. The expected
// output uses the same function, so a new length needs only a new size line in setup().
std::string chunked_body() { return std::string(26, 'z'); }

// Runs once per case, on a fresh directory: write_server_configs has already made www, ftp and
// fake, and no server has started yet. Every case gets all the files, whichever servers it uses,
// so changing one here can affect cases in several tests.
void setup(const ScratchDir& d) {
    put_file(d, "www/hello.txt", "hello\n");
    put_file(d, "www/data.bin", DATA);
    transfer::make_dir(d, "www/dir");
    put_file(d, "www/dir/index.html", "index\n");
    put_file(d, "ftp/data.bin", DATA);
    put_file(d, "ftp/small.txt", "small\n");
    // Twenty distinct characters make an offset readable in the output: a transfer restarted at 6
    // must begin with the character 6.
    put_file(d, "fake/file", "0123456789abcdefghij");
    // This holds the status line alone, so each reply adds its own headers and the blank line that
    // ends them. CHUNKED below already includes that blank line, and what follows it is the first
    // chunk size.
    const char* H200 = "HTTP/1.1 200 OK\r\n";
    const char* CHUNKED = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Resp { const char* name; std::string raw; };
    // Each malformed reply breaks one rule. In bigchunk the size is hexadecimal, so 100000000
    // means 2^32 bytes; longchunk announces 5 bytes but sends "hello there", leaving " there"
    // where the line end belongs. A \x escape swallows every hex digit after it, so the text
    // behind one must start with another character, as the t in "\x01thing" does.
    const Resp resps[] = {
        {"plain", std::string(H200) + "Content-Length: 6\r\n\r\nhello\n"},
        {"noclen", std::string(H200) + "\r\nuntil close\n"},
        {"fullbody", std::string(H200) + "Content-Length: 11\r\n\r\nfull body!\n"},
        {"partial", "HTTP/1.1 206 Partial Content\r\nContent-Length: 3\r\n\r\nxyz"},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked \r\n\r\n5;name=value\r\nhello\r\n1A  \r\n" +
                        chunked_body() + "\r\n0\r\nX-Trailer: yes\r\n\r\n"},
        {"badchunk", std::string(CHUNKED) + "5\r\nhello\r\nzz\r\nmore\r\n0\r\n\r\n"},
        {"negchunk", std::string(CHUNKED) + "-5\r\nhello\r\n0\r\n\r\n"},
        {"bigchunk", std::string(CHUNKED) + "100000000\r\nhello\r\n0\r\n\r\n"},
        {"longchunk", std::string(CHUNKED) + "5\r\nhello there\r\n0\r\n\r\n"},
        {"chunkeof", std::string(CHUNKED) + "5\r\nhello\r\n"},
        {"short", std::string(H200) + "Content-Length: 100\r\n\r\nonly this\n"},
        {"badstatus", "garbage\r\n\r\n"},
        {"nocode", "HTTP/1.1 OK\r\n\r\n"},
        {"longheader", std::string(H200) + "X-Long: " + LONG_LINE + "\r\nContent-Length: 2\r\n\r\nok"},
        {"badheader", std::string(H200) + "no colon here\r\n\r\n"},
        {"badclen", std::string(H200) + "Content-Length: 12x\r\n\r\n"},
        {"negclen", std::string(H200) + "Content-Length: -1\r\n\r\n"},
        {"gzip", std::string(H200) + "Transfer-Encoding: gzip\r\n\r\n"},
        {"continue", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"},
        {"nocontent", "HTTP/1.1 204 No Content\r\n\r\n"},
        {"ctrl", "HTTP/1.1 500 Bad\x01thing\r\n\r\n"},
        {"toolocal", "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:8080/hello.txt\r\n\r\n"},
        {"headers", std::string(H200) + "Content-Length: 2\r\n\r\nok"},
        {"evilloc", "HTTP/1.1 302 Found\r\nLocation: http://ev\x1b]0;X\x07il/x\r\n\r\n"},
        {"evilport", "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:80\x1b[2J/x\r\n\r\n"},
        {"hangbody", std::string(H200) + "Content-Length: 100\r\n\r\npartial"},
    };
    // The entry's name is also the path the cases request: plain is stored as fake/plain.resp and
    // fetched as FAKE + "plain". The paths hang and silent are requested too but have no reply
    // file.
    for (const Resp& r : resps) put_file(d, std::string("fake/") + r.name + ".resp", r.raw);
}

// What the fake peers were sent, one line per request.
const std::string LOG = "; cat $D/fake/log";

TEST(Wget, HttpFromLighttpd) {
    // The expected status is that of the script's last command. Where echo or ls follows wget, it
    // is 0 even for a failed download, and wget's own status is checked through the printed st=
    // line.
    REQUIRE_TRANSFER_ENV(PROGRAMS);
    // The redirect limit is tested on both sides: c4 passes through c3, c2 and c1 to hello.txt,
    // which is four redirects and succeeds, while c5 needs a fifth and fails. The bare host gets a
    // 403 because setup() puts an index.html in www/dir but not in www itself. Resuming the
    // complete 6-byte hello.txt asks for data from offset 6, past the last byte, hence the 416.
    // The device made with mknod c 1 7 is Linux's full device, where every write fails for lack of
    // space.
    transfer::run_cases(
        {
            {"counted body", "$B/wget " + WWW + "hello.txt; echo st=$?; cat hello.txt", "st=0\nhello\n", C_LH, 0, LH},
            {"binary, quiet", "$B/wget -q " + WWW + "data.bin; echo st=$?; cmp data.bin $D/www/data.bin && echo same",
             "st=0\nsame\n", "", 0, LH},
            {"to standard output", "$B/wget -q -O - " + WWW + "hello.txt", "hello\n", "", 0, LH},
            {"-P directory", "mkdir sub; $B/wget -q -P sub " + WWW + "hello.txt; cat sub/hello.txt", "hello\n", "", 0,
             LH},
            {"directory url saves index.html", "$B/wget -q " + WWW + "dir/; cat index.html", "index\n", "", 0, LH},
            {"host alone saves index.html", "$B/wget -q http://127.0.0.1:8080; echo st=$?; ls", "st=1\n",
             "wget: server returned error: HTTP/1.1 403 Forbidden\n", 0, LH},
            {"derived name exists", "echo old > hello.txt; $B/wget -q " + WWW + "hello.txt; echo st=$?; cat hello.txt",
             "st=1\nold\n", "wget: can't open 'hello.txt': File exists\n", 0, LH},
            {"-O overwrites", "echo older > f; $B/wget -q -O f " + WWW + "hello.txt; cat f", "hello\n", "", 0, LH},
            {"not found", "$B/wget " + WWW + "nothere; echo st=$?; ls", "st=1\n",
             C_LH + "wget: server returned error: HTTP/1.1 404 Not Found\n", 0, LH},
            {"two redirects", "$B/wget -O - " + WWW + "r1", "hello\n", C_LH, 0, LH},
            {"four redirects", "$B/wget -q -O - " + WWW + "c4", "hello\n", "", 0, LH},
            {"fifth redirect", "$B/wget -q " + WWW + "c5; echo st=$?; ls", "st=1\n", "wget: too many redirections\n",
             0, LH},
            {"redirect loop", "$B/wget -q -O out " + WWW + "loop; echo st=$?; ls", "st=1\n",
             "wget: too many redirections\n", 0, LH},
            {"location without scheme", "$B/wget -q " + WWW + "rel; echo st=$?; ls", "st=1\n",
             "wget: not an http or ftp url: hello.txt\n", 0, LH},
            {"redirect to another host", "$B/wget -O - " + WWW + "away", "hello\n",
             C_LH + conn(transfer::HTTP_PORT, "srv.test"), 0, LH},
            {"resume with a range",
             "head -c 1000 $D/www/data.bin > data.bin; $B/wget -q -c " + WWW +
                 "data.bin; echo st=$?; cmp data.bin $D/www/data.bin && echo same",
             "st=0\nsame\n", "", 0, LH},
            {"resume of a missing file", "$B/wget -q -c " + WWW + "hello.txt; cat hello.txt", "hello\n", "", 0, LH},
            {"resume of a complete file",
             "cp $D/www/hello.txt .; $B/wget -q -c " + WWW + "hello.txt; echo st=$?; cat hello.txt",
             "st=1\nhello\n", "wget: server returned error: HTTP/1.1 416 Range Not Satisfiable\n", 0, LH},
            {"spider", "$B/wget -q -s " + WWW + "hello.txt; echo st=$?; ls", "st=0\n", "", 0, LH},
            {"spider of a missing file", "$B/wget -q -s " + WWW + "nothere; echo st=$?", "st=1\n",
             "wget: server returned error: HTTP/1.1 404 Not Found\n", 0, LH},
            {"-O - turns -c off", "echo part > x; $B/wget -q -c -O - " + WWW + "hello.txt; cat x", "hello\npart\n",
             "", 0, LH},
            {"write fails on a device", "mknod full c 1 7; $B/wget -q -O full " + WWW + "data.bin; echo st=$?; ls",
             "st=1\nfull\n", "wget: short write: No space left on device\n", 0, LH},
            {"ipv6 literal", "$B/wget -O - http://[::1]:8080/hello.txt", "hello\n",
             "Connecting to [::1]:8080 ([::1]:8080)\n", 0, LH},
            {"-t and -T accepted", "$B/wget -q -t 3 -T 9 -O - " + WWW + "hello.txt", "hello\n", "", 0, LH},
            {"-Y off ignores the proxy", "http_proxy=http://127.0.0.1:1 $B/wget -q -Y off -O - " + WWW + "hello.txt",
             "hello\n", "", 0, LH},
        },
        setup);
}

// These cases check both directions: the request as the fake peer logged it, and what wget does
// with replies that are unusual or broken.
TEST(Wget, HttpRequestAndBodies) {
    REQUIRE_TRANSFER_ENV(PROGRAMS);
    // DIR/work starts empty, so an expected output of just "st=1" also proves, through ls, that
    // the failed download left no file behind. The case that resumes with -c uses cat instead,
    // because there the partial file must stay.
    const std::string FAIL = "; echo st=$?; ls";
    // In the log a request's lines are joined by |, so the blank line that ends it shows as ||. It
    // follows the body directly, as in "okGET /headers". For the range case, echo 1234 writes 5
    // bytes with its newline, so the request must say bytes=5- and the reply's xyz is appended.
    // The redirect through the proxy is meant to fail: lighttpd is not running, and the second log
    // line proves that the request for port 8080 went to the proxy.
    transfer::run_cases(
        {
            {"request headers", "$B/wget -q -O - -U agent/1 " + FAKE + "headers" + LOG,
             "okGET /headers HTTP/1.1|Host: 127.0.0.1:8081|User-Agent: agent/1||\n", "", 0, FH},
            {"query without a path", "$B/wget -q -O - http://127.0.0.1:8081?q=1" + LOG,
             "GET /?q=1 HTTP/1.1|Host: 127.0.0.1:8081|User-Agent: Wget||\n", "wget: no response from server\n", 0, FH},
            {"zone left out of the host header", "$B/wget -O - 'http://[fe80::1%lo]:8081/headers'" + LOG,
             "okGET /headers HTTP/1.1|Host: [fe80::1]:8081|User-Agent: Wget||\n",
             "Connecting to [fe80::1%lo]:8081 ([fe80::1%lo]:8081)\n", 0, FH},
            {"fragment stays in the path", "$B/wget -q -O - " + FAKE + "p#frag" + LOG,
             "GET /p#frag HTTP/1.1|Host: 127.0.0.1:8081|User-Agent: Wget||\n", "wget: no response from server\n",
             0, FH},
            {"user part not sent", "$B/wget -q -O - http://me:pw@127.0.0.1:8081/plain" + LOG,
             "hello\nGET /plain HTTP/1.1|Host: 127.0.0.1:8081|User-Agent: Wget||\n", "", 0, FH},
            {"range header", "echo 1234 > partial; $B/wget -q -c " + FAKE + "partial; cat partial" + LOG,
             "1234\nxyzGET /partial HTTP/1.1|Host: 127.0.0.1:8081|User-Agent: Wget|Range: bytes=5-||\n", "", 0, FH},
            {"server ignores the range", "echo 12345678 > fullbody; $B/wget -q -c " + FAKE + "fullbody; cat fullbody",
             "full body!\n", "", 0, FH},
            {"206 without -c", "$B/wget -q " + FAKE + "partial" + FAIL, "st=1\n",
             "wget: server returned error: HTTP/1.1 206 Partial Content\n", 0, FH},
            {"through a proxy", "http_proxy=http://127.0.0.1:8081 $B/wget -O - http://far.test/plain" + LOG,
             "hello\nGET http://far.test/plain HTTP/1.1|Host: far.test|User-Agent: Wget||\n", C_FH, 0, FH},
            {"ftp through a proxy", "ftp_proxy=http://127.0.0.1:8081 $B/wget -q -O - ftp://far.test/d/plain" + LOG,
             "hello\nGET ftp://far.test/d/plain HTTP/1.1|Host: far.test|User-Agent: Wget||\n", "", 0, FH},
            {"redirect through the proxy",
             "http_proxy=http://127.0.0.1:8081 $B/wget -q -O - " + FAKE + "toolocal; echo st=$?" + LOG,
             "st=1\nGET http://127.0.0.1:8081/toolocal HTTP/1.1|Host: 127.0.0.1:8081|User-Agent: Wget||\n"
             "GET http://127.0.0.1:8080/hello.txt HTTP/1.1|Host: 127.0.0.1:8080|User-Agent: Wget||\n",
             "wget: no response from server\n", 0, FH},
            {"body until close", "$B/wget -q " + FAKE + "noclen; cat noclen", "until close\n", "", 0, FH},
            {"chunked with extensions and trailers", "$B/wget -q " + FAKE + "chunked; cat chunked",
             "hello" + chunked_body(), "", 0, FH},
            {"interim response", "$B/wget -q -O - " + FAKE + "continue", "abc", "", 0, FH},
            {"no content", "$B/wget -q " + FAKE + "nocontent; echo st=$?; wc -c < nocontent", "st=0\n0\n", "", 0, FH},
            {"body shorter than its length", "$B/wget -q " + FAKE + "short" + FAIL, "st=1\n",
             "wget: connection closed prematurely\n", 0, FH},
            {"short body keeps the -c prefix", "$B/wget -q -c " + FAKE + "short; echo st=$?; cat short",
             "st=1\nonly this\n", "wget: connection closed prematurely\n", 0, FH},
            {"short body to a named file", "echo old > out; $B/wget -q -O out " + FAKE + "short" + FAIL, "st=1\n",
             "wget: connection closed prematurely\n", 0, FH},
            {"chunked body without its last chunk", "$B/wget -q " + FAKE + "chunkeof" + FAIL, "st=1\n",
             "wget: connection closed prematurely\n", 0, FH},
            {"chunk size not hexadecimal", "$B/wget -q " + FAKE + "badchunk" + FAIL, "st=1\n",
             "wget: bad chunk size: zz\n", 0, FH},
            {"chunk longer than its size", "$B/wget -q " + FAKE + "longchunk" + FAIL, "st=1\n",
             "wget: bad chunk:  there\n", 0, FH},
            {"negative chunk size", "$B/wget -q " + FAKE + "negchunk" + FAIL, "st=1\n", "wget: bad chunk size: -5\n",
             0, FH},
            {"chunk size overflows", "$B/wget -q " + FAKE + "bigchunk" + FAIL, "st=1\n",
             "wget: bad chunk size: 100000000\n", 0, FH},
            {"malformed status line", "$B/wget -q " + FAKE + "badstatus" + FAIL, "st=1\n",
             "wget: bad status line: garbage\n", 0, FH},
            {"status line without a code", "$B/wget -q " + FAKE + "nocode" + FAIL, "st=1\n",
             "wget: bad status line: HTTP/1.1 OK\n", 0, FH},
            {"control characters cut", "$B/wget -q " + FAKE + "ctrl" + FAIL, "st=1\n",
             "wget: server returned error: HTTP/1.1 500 Bad\n", 0, FH},
            {"over-long header line", "$B/wget -q " + FAKE + "longheader" + FAIL, "st=1\n",
             "wget: header line too long\n", 0, FH},
            {"header without a colon", "$B/wget -q " + FAKE + "badheader" + FAIL, "st=1\n",
             "wget: bad header line: no colon here\n", 0, FH},
            {"content-length garbage", "$B/wget -q " + FAKE + "badclen" + FAIL, "st=1\n",
             "wget: content-length 12x is garbage\n", 0, FH},
            {"negative content-length", "$B/wget -q " + FAKE + "negclen" + FAIL, "st=1\n",
             "wget: content-length -1 is garbage\n", 0, FH},
            {"gzip coding", "$B/wget -q " + FAKE + "gzip" + FAIL, "st=1\n",
             "wget: transfer encoding 'gzip' is not supported\n", 0, FH},
            {"server closes at once", "$B/wget -q " + FAKE + "silent" + FAIL, "st=1\n",
             "wget: no response from server\n", 0, FH},
        },
        setup);
}

// No case here starts a server. Names resolve from the fixture's HOSTS, which lists srv.test but
// not nohost.test, so the lookup fails without any outside resolver.
TEST(Wget, ConnectionAndUrlErrors) {
    REQUIRE_TRANSFER_ENV(PROGRAMS);
    // Only the refused connection prints a "Connecting to" line. The other cases run without -q as
    // well, so its absence there shows that the URL, port or host name was rejected before any
    // connection was tried. Port 99999 is above the highest TCP port, 65535.
    transfer::run_cases(
        {
            {"not http or ftp", "$B/wget https://127.0.0.1/x", "", "wget: not an http or ftp url: https://127.0.0.1/x\n",
             1, 0},
            {"nothing listens", "$B/wget http://127.0.0.1:1/x; echo st=$?; ls",
             "st=1\n", "Connecting to 127.0.0.1:1 (127.0.0.1:1)\n"
             "wget: cannot connect to remote host (127.0.0.1): Connection refused\n", 0, 0},
            {"unknown host", "$B/wget http://nohost.test/x", "", "wget: bad address 'nohost.test'\n", 1, 0},
            {"bad port", "$B/wget http://127.0.0.1:99999/x", "", "wget: bad port spec '127.0.0.1:99999'\n", 1, 0},
            {"no url", "$B/wget", "", usage_text("wget", "[-csq] [-O file] [-Y on/off] [-P DIR] [-U agent] url"), 1,
             0},
        },
        setup);
}

// Texts of a peer reach messages only up to their first control character.
TEST(Wget, PeerTextsInMessages) {
    REQUIRE_TRANSFER_ENV(PROGRAMS);
    transfer::run_cases(
        {
            {"location with a terminal title", "$B/wget " + FAKE + "evilloc", "", C_FH + "wget: bad address 'ev'\n", 1,
             FH},
            {"location with a control code in the port", "$B/wget -q " + FAKE + "evilport", "",
             "wget: bad port spec '127.0.0.1:80'\n", 1, FH},
        },
        setup);
}

// -T bounds the connection and every wait for data; the run fails as any
// failure does, and a file it made is removed.
TEST(Wget, Timeout) {
    REQUIRE_TRANSFER_ENV(PROGRAMS);
    // The time the command took, in whole seconds, must be under 4.
    auto quick = [](const std::string& cmd) {
        // $? has to be read directly after the command, before the time test replaces it. date
        // counts whole seconds, so a run of little more than 3 seconds can already measure as 4;
        // with -T 1 that still leaves room for a slow machine. The closing ls shows whether a file
        // was left and makes the script's status 0.
        return "s=$(date +%s); " + cmd + "; echo st=$?; [ $(( $(date +%s) - s )) -lt 4 ] && echo quick; ls";
    };
    // The cases' server bits have no entry for this peer, so the script starts it, using wait_port
    // and P from start_servers. Adding its pid to P matters: the exit trap kills the pids in P and
    // then waits for all children, so a server left out would hold the script until the timeout.
    // Its output is not redirected and would show up in the compared text.
    const std::string fullq = transfer::server_script() + " fullq 8082 $D/fake & P=\"$P $!\"; wait_port t 8082; ";
    // In the -c case the listing names hangbody and cat then prints "partial" without a newline,
    // the 7 bytes that came of the announced 100. The bad number is reported with no "Connecting
    // to" line, although -q is not given.
    transfer::run_cases(
        {
            {"server says nothing", quick("$B/wget -q -T 1 " + FAKE + "hang"), "st=1\nquick\n",
             "wget: download timed out\n", 0, FH},
            {"body stops halfway", quick("$B/wget -q -T 1 " + FAKE + "hangbody"), "st=1\nquick\n",
             "wget: download timed out\n", 0, FH},
            // The server sends the whole file again, which is what the -c
            // file holds then.
            {"-c keeps what came", "echo 1 > hangbody; " + quick("$B/wget -q -c -T 1 " + FAKE + "hangbody") +
                                       "; cat hangbody",
             "st=1\nquick\nhangbody\npartial", "wget: download timed out\n", 0, FH},
            {"connection never answered", fullq + quick("$B/wget -T 1 http://127.0.0.1:8082/x"), "st=1\nquick\n",
             conn(8082) + "wget: download timed out\n", 0, 0},
            {"bad number", "$B/wget -T x " + WWW + "hello.txt", "", "wget: invalid number 'x'\n", 1, LH},
        },
        setup);
}

// Without a services database the schemes' own ports are used.
TEST(Wget, DefaultPorts) {
    REQUIRE_TRANSFER_ENV(PROGRAMS);
    // The peers run on ports 80 and 21, outside the fixture's constants, so the scripts start them
    // and the cases pass 0 as their servers.
    const std::string py = transfer::server_script();
    // Binding /dev/null over the services file makes it read as empty. The mount exists only in
    // the case's own mount namespace. If it fails the script exits with 99, so the case cannot
    // pass on an answer from the real database.
    const std::string hide = "mount --bind /dev/null /etc/services || exit 99; ";
    // A URL without a port prints the host alone, and the port chosen shows only in the
    // parentheses, which is where these cases check it.
    transfer::run_cases(
        {
            {"http on 80",
             hide + py + " http 80 $D/fake & P=\"$P $!\"; wait_port t 80; $B/wget -O - http://127.0.0.1/plain",
             "hello\n", "Connecting to 127.0.0.1 (127.0.0.1:80)\n", 0, 0},
            {"ftp on 21",
             hide + py + " ftp 21 $D/fake ok & P=\"$P $!\"; wait_port t 21; $B/wget -O - ftp://user:pw@127.0.0.1/file",
             "0123456789abcdefghij", "Connecting to 127.0.0.1 (127.0.0.1:21)\n", 0, 0},
        },
        setup);
}

TEST(Wget, FtpFromVsftpd) {
    REQUIRE_TRANSFER_ENV(PROGRAMS);
    // Resuming data.bin keeps 7000 local bytes, so cmp proves that the other 293000 were added at
    // the right place. In the case beyond the size the local file holds small.txt twice, 12 bytes
    // against the server's 6, and the result must be the server's file alone. A refused login is
    // reported without its reply code, while the RETR error keeps its 550.
    transfer::run_cases(
        {
            {"anonymous", "$B/wget " + FTP + "data.bin; echo st=$?; cmp data.bin $D/ftp/data.bin && echo same",
             "st=0\nsame\n", C_VS, 0, VS},
            {"to standard output", "$B/wget -q -O - " + FTP + "small.txt", "small\n", "", 0, VS},
            {"resume with REST",
             "head -c 7000 $D/ftp/data.bin > data.bin; $B/wget -q -c " + FTP +
                 "data.bin; echo st=$?; cmp data.bin $D/ftp/data.bin && echo same",
             "st=0\nsame\n", "", 0, VS},
            {"resume offset beyond the size",
             "cat $D/ftp/small.txt $D/ftp/small.txt > small.txt; $B/wget -q -c " + FTP + "small.txt; cat small.txt",
             "small\n", "", 0, VS},
            {"missing file", "$B/wget -q " + FTP + "nothere; echo st=$?; ls", "st=1\n",
             "wget: bad response to RETR: 550 Failed to open file.\n", 0, VS},
            {"login refused", "$B/wget -q ftp://someone:pw@127.0.0.1:2121/small.txt; echo st=$?; ls", "st=1\n",
             "wget: ftp login: This FTP server is anonymous only.\n", 0, VS},
            {"spider", "$B/wget -q -s " + FTP + "small.txt; echo st=$?; ls", "st=0\n", "", 0, VS},
        },
        setup);
}

TEST(Wget, FtpDialogue) {
    REQUIRE_TRANSFER_ENV(PROGRAMS);
    // The commands every successful login leads to, in the order the peer must log them; REST, if
    // sent, comes after PASV and just before RETR. The refused anonymous login ends after PASS, so
    // that case lists its two commands itself.
    const std::string DIALOGUE = "USER user\nPASS pw\nTYPE I\nSIZE file\nPASV\n";
    // The last field, where given, is the fake peer's mode; otherwise it is "ok". echo 01234
    // writes 6 bytes including the newline, hence REST 6 and a file that continues with 6789. In
    // norest mode the same commands are logged, but the file must hold the full 20 characters from
    // the start, with nothing left of the old prefix.
    transfer::run_cases(
        {
            {"user and password", "$B/wget -O - ftp://user:pw@127.0.0.1:2122/file" + LOG,
             "0123456789abcdefghij" + DIALOGUE + "RETR file\nQUIT\n", C_FF, 0, FF},
            {"anonymous by default", "$B/wget -q -O - " + FFTP + "file; echo st=$?" + LOG,
             "st=1\nUSER anonymous\nPASS mdolvet@\n", "wget: ftp login: Login incorrect.\n", 0, FF},
            {"wrong password", "$B/wget -q ftp://user:no@127.0.0.1:2122/file; echo st=$?; ls", "st=1\n",
             "wget: ftp login: Login incorrect.\n", 0, FF},
            {"rest", "echo 01234 > file; $B/wget -q -c ftp://user:pw@127.0.0.1:2122/file; cat file" + LOG,
             "01234\n6789abcdefghij" + DIALOGUE + "REST 6\nRETR file\nQUIT\n", "", 0, FF},
            {"rest refused starts over",
             "echo 01234 > file; $B/wget -q -c ftp://user:pw@127.0.0.1:2122/file; cat file" + LOG,
             "0123456789abcdefghij" + DIALOGUE + "REST 6\nRETR file\nQUIT\n", "", 0, FF, "norest"},
            {"control connection closed", "$B/wget -q ftp://user:pw@127.0.0.1:2122/file; echo st=$?; ls", "st=1\n",
             "wget: error getting response\n", 0, FF, "hangup"},
            {"data shorter than SIZE", "$B/wget -q ftp://user:pw@127.0.0.1:2122/file; echo st=$?; ls", "st=1\n",
             "wget: connection closed prematurely\n", 0, FF, "short"},
        },
        setup);
}

}  // namespace
