// tests/net/transfer_fixture.h: real servers for the wget and tftp tests.
//
// Every case runs a shell script in a fresh network and mount namespace:
// loopback comes up, the resolver reads the test's own files, the servers
// the case needs start on 127.0.0.1 there, the client runs in DIR/work, and
// the servers are stopped when the script ends. Nothing listens outside the
// namespace and nothing is left running.
#pragma once
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/net/netns.h"

namespace transfer {

constexpr int HTTP_PORT = 8080;   // lighttpd
constexpr int FAKE_HTTP = 8081;   // the test's own HTTP peer
constexpr int FTP_PORT = 2121;    // vsftpd
constexpr int FAKE_FTP = 2122;    // the test's own FTP peer
constexpr int TFTP_PORT = 6969;   // tftpd-hpa
constexpr int FAKE_TFTP = 6970;   // the test's own TFTP peer

inline const std::string HOSTS =
    "127.0.0.1 localhost srv.test\n"
    "::1 localhost6\n";

// Bytes that differ from block to block, so a misplaced block shows.
inline std::string pattern(size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = (char)(x >> 16);
    }
    return s;
}

inline void make_dir(const ScratchDir& d, const std::string& name, mode_t mode = 0755) {
    mkdir(d.file(name).c_str(), mode);
    chmod(d.file(name).c_str(), mode);
}

inline void put_file(const ScratchDir& d, const std::string& name, const std::string& content) {
    d.write(name, content);
    chmod(d.file(name).c_str(), 0644);
}

enum : unsigned {
    SRV_LIGHTTPD = 1,
    SRV_FAKE_HTTP = 2,
    SRV_VSFTPD = 4,
    SRV_FAKE_FTP = 8,
    SRV_TFTPD = 16,
    SRV_FAKE_TFTP = 32,
};

inline std::string server_script() { return std::string("python3 ") + KX_SOURCE_DIR + "/tests/net/transfer_server.py"; }

// The configuration files of the real servers; their roots are DIR/www,
// DIR/ftp and DIR/tftp, the fake peers' files are in DIR/fake.
inline void write_server_configs(const ScratchDir& d, const std::string& fake_mode) {
    chmod(d.path.c_str(), 0755);
    for (const char* sub : {"www", "ftp", "fake", "work", "empty", "logs"}) make_dir(d, sub);
    make_dir(d, "tftp", 0777);
    d.write("lighttpd.conf",
            "server.document-root = \"" + d.file("www") + "\"\n"
            "server.bind = \"127.0.0.1\"\n"
            "server.port = " + std::to_string(HTTP_PORT) + "\n"
            "server.modules = (\"mod_redirect\")\n"
            "index-file.names = (\"index.html\")\n"
            "$SERVER[\"socket\"] == \"[::1]:" + std::to_string(HTTP_PORT) + "\" { }\n"
            "server.errorlog = \"" + d.file("logs/lighttpd.err") + "\"\n"
            "server.username = \"\"\n"
            "url.redirect = (\"^/r1$\" => \"/r2\", \"^/r2$\" => \"/hello.txt\", \"^/loop$\" => \"/loop\",\n"
            "  \"^/rel$\" => \"hello.txt\", \"^/away$\" => \"http://srv.test:8080/hello.txt\",\n"
            "  \"^/c1$\" => \"/hello.txt\", \"^/c2$\" => \"/c1\", \"^/c3$\" => \"/c2\", \"^/c4$\" => \"/c3\",\n"
            "  \"^/c5$\" => \"/c4\")\n");
    d.write("vsftpd.conf",
            "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(FTP_PORT) +
                "\nbackground=NO\nanonymous_enable=YES\nlocal_enable=NO\nanon_root=" + d.file("ftp") +
                "\nno_anon_password=YES\nftp_username=ftp\nsecure_chroot_dir=" + d.file("empty") +
                "\nseccomp_sandbox=NO\npasv_enable=YES\npasv_address=127.0.0.1\n"
                "xferlog_enable=NO\nvsftpd_log_file=" + d.file("logs/vsftpd.log") + "\n");
    d.write("fake_mode", fake_mode);
}

// Starts the servers named in `which` and waits until they listen.
inline std::string start_servers(const ScratchDir& d, unsigned which, const std::string& fake_mode) {
    std::string s = std::string("B=") + KX_BIN_DIR + "\nD=" + d.path + "\n" +
                    "ip link set lo up || exit 99\n"
                    // tftpd-hpa will not bind while loopback is the only
                    // interface with an address.
                    "ip addr add 192.0.2.1/32 dev lo || exit 99\n"
                    "ip -6 addr add fe80::1/64 dev lo nodad || exit 99\n" + resolver_binds(d, HOSTS) +
                    "P=\n"
                    "trap 'kill $P 2>/dev/null; wait' EXIT\n"
                    "wait_port() { i=0; until ss -H -l$1n \"sport = :$2\" | grep -q .; do\n"
                    "  i=$((i+1)); [ $i -gt 200 ] && { echo \"no server on $2\" >&2; exit 98; }; sleep 0.02; done; }\n";
    const std::string py = server_script();
    if (which & SRV_LIGHTTPD)
        s += "/usr/sbin/lighttpd -D -f $D/lighttpd.conf >$D/logs/lighttpd.out 2>&1 & P=\"$P $!\"\n";
    if (which & SRV_FAKE_HTTP)
        s += py + " http " + std::to_string(FAKE_HTTP) + " $D/fake >$D/logs/fake.out 2>&1 & P=\"$P $!\"\n";
    if (which & SRV_VSFTPD) s += "/usr/sbin/vsftpd $D/vsftpd.conf >$D/logs/vsftpd.out 2>&1 & P=\"$P $!\"\n";
    if (which & SRV_FAKE_FTP)
        s += py + " ftp " + std::to_string(FAKE_FTP) + " $D/fake " + fake_mode + " >$D/logs/fake.out 2>&1 & P=\"$P $!\"\n";
    if (which & SRV_TFTPD)
        s += "/usr/sbin/in.tftpd -L -a 127.0.0.1:" + std::to_string(TFTP_PORT) +
             " -s -c $D/tftp >$D/logs/tftpd.out 2>&1 & P=\"$P $!\"\n";
    if (which & SRV_FAKE_TFTP)
        s += py + " tftp " + std::to_string(FAKE_TFTP) + " $D/fake " + fake_mode + " >$D/logs/fake.out 2>&1 & P=\"$P $!\"\n";
    if (which & SRV_LIGHTTPD) s += "wait_port t " + std::to_string(HTTP_PORT) + "\n";
    if (which & SRV_FAKE_HTTP) s += "wait_port t " + std::to_string(FAKE_HTTP) + "\n";
    if (which & SRV_VSFTPD) s += "wait_port t " + std::to_string(FTP_PORT) + "\n";
    if (which & SRV_FAKE_FTP) s += "wait_port t " + std::to_string(FAKE_FTP) + "\n";
    if (which & SRV_TFTPD) s += "wait_port u " + std::to_string(TFTP_PORT) + "\n";
    if (which & SRV_FAKE_TFTP) s += "wait_port u " + std::to_string(FAKE_TFTP) + "\n";
    s += "cd $D/work || exit 99\n";
    return s;
}

inline bool have_program(const char* path) { return access(path, X_OK) == 0; }

#define REQUIRE_TRANSFER_ENV(paths)                                                                  \
    do {                                                                                             \
        REQUIRE_ROOT();                                                                              \
        REQUIRE_FEATURE(can_isolate_network(), "cannot make network and mount namespaces");          \
        for (const char* p : paths) REQUIRE_FEATURE(transfer::have_program(p), std::string(p) + " is missing"); \
    } while (0)

struct Case {
    const char* name;
    std::string script;  // runs in DIR/work once the servers listen
    std::string out, err;
    int status;
    unsigned servers;
    std::string fake_mode = "ok";
};

// The fixture: fills a fresh scratch directory, then runs the case.
using Setup = void (*)(const ScratchDir&);

inline void run_cases(const std::vector<Case>& cases, Setup setup, int timeout = 60) {
    ::run_cases(cases, [&](const Case& c) {
        ScratchDir d;
        write_server_configs(d, c.fake_mode);
        setup(d);
        RunResult r = run_unshared({"--net", "--mount"}, start_servers(d, c.servers, c.fake_mode) + c.script, timeout);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    });
}

}  // namespace transfer
