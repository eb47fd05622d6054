// tests/net/netns.h: isolation for the network tests.
//
// Name lookups must never leave the machine: every test that resolves a name
// runs in a fresh network namespace (nothing but an unconfigured loopback)
// and a private mount namespace whose /etc/hosts, /etc/nsswitch.conf,
// /etc/resolv.conf and /etc/services are the test's own files.
#pragma once
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tests/harness.h"

inline const char TEST_NSSWITCH[] = "hosts: files\nservices: files\nnetworks: files\n";
// Loopback only, and nothing listens there.
inline const char TEST_RESOLV[] = "nameserver 127.0.0.1\n";

inline const char* const RESOLVER_FILES[][2] = {
    {"hosts", "/etc/hosts"},
    {"nsswitch.conf", "/etc/nsswitch.conf"},
    {"resolv.conf", "/etc/resolv.conf"},
    {"services", "/etc/services"},
};

inline void write_resolver_files(const ScratchDir& dir, const std::string& hosts, const std::string& services) {
    chmod(dir.path.c_str(), 0755);
    dir.write("hosts", hosts);
    dir.write("nsswitch.conf", TEST_NSSWITCH);
    dir.write("resolv.conf", TEST_RESOLV);
    dir.write("services", services);
    for (const auto& f : RESOLVER_FILES) chmod(dir.file(f[0]).c_str(), 0644);
}

// For a forked child: new network and mount namespaces, then the test's own
// resolver files over the system's. False when any step fails.
inline bool isolate_resolver(const ScratchDir& dir, const std::string& hosts, const std::string& services = "") {
    write_resolver_files(dir, hosts, services);
    if (unshare(CLONE_NEWNET | CLONE_NEWNS)) return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) return false;
    for (const auto& f : RESOLVER_FILES)
        if (mount(dir.file(f[0]).c_str(), f[1], nullptr, MS_BIND, nullptr)) return false;
    return true;
}

// The same for a shell script run under `unshare --mount --net`.
inline std::string resolver_binds(const ScratchDir& dir, const std::string& hosts, const std::string& services = "") {
    write_resolver_files(dir, hosts, services);
    std::string script;
    for (const auto& f : RESOLVER_FILES)
        script += std::string("mount --bind ") + dir.file(f[0]) + " " + f[1] + " || exit 99\n";
    return script;
}

// Runs a /bin/sh script in new namespaces of the given kinds.
inline RunResult run_unshared(const std::vector<std::string>& flags, const std::string& script, int timeout = 60) {
    std::vector<std::string> argv{"/usr/bin/unshare"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.insert(argv.end(), {"/bin/sh", "-c", script});
    RunOptions opts;
    opts.timeout_secs = timeout;
    return run_program(argv, opts);
}

inline bool can_isolate_network() { return can_unshare({"--net", "--mount", "--uts"}); }

#define REQUIRE_NETNS()                                                                     \
    do {                                                                                    \
        REQUIRE_ROOT();                                                                     \
        REQUIRE_FEATURE(can_isolate_network(), "cannot make network and mount namespaces"); \
    } while (0)
// The tests that set up veth pairs and read the kernel's view back need ip.
#define REQUIRE_NETNS_WITH_IP()                                                                   \
    do {                                                                                          \
        REQUIRE_NETNS();                                                                          \
        REQUIRE_FEATURE(run_program({"/bin/sh", "-c", "command -v ip"}).status == 0, "needs ip"); \
    } while (0)

// Round-trip times change from run to run; everything else of ping's output
// is compared exactly. The patterns insist on the three decimals.
inline std::string mask_times(const std::string& text) {
    static const std::regex time_re(" time=[0-9]+\\.[0-9]{3} ms");
    static const std::regex rtt_re("round-trip min/avg/max = [0-9]+\\.[0-9]{3}/[0-9]+\\.[0-9]{3}/[0-9]+\\.[0-9]{3} ms");
    std::string t = std::regex_replace(text, time_re, " time=T ms");
    return std::regex_replace(t, rtt_re, "round-trip min/avg/max = T ms");
}
