// Black-box tests of hostname and dnsdomainname, each in its own UTS
// namespace, with names resolved through a test /etc/hosts.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/harness.h"
#include "tests/net/netns.h"

namespace {
// Begins every script, which can then call the programs under test as $B/NAME.
const std::string B = std::string("B=") + KX_BIN_DIR + "\n";
// The first name after an address is the canonical one: "box" resolves to box.example.net, and the
// part after its first dot is the domain. "plain" has no dot and so no domain; "deep" has a domain
// of several parts.
const std::string HOSTS =
    "127.0.0.1 localhost\n"
    "192.0.2.5 box.example.net box\n"
    "192.0.2.6 plain\n"
    "192.0.2.7 deep.sub.example.org deep\n";

// Each script runs after the UTS name is set to "box".
void run_hostname_cases(const std::vector<ScriptCase>& cases) {
    run_cases(cases, [&](const ScriptCase& c) {
        ScratchDir dir;
        dir.write("one", "# the name of this box\n\n   myhost   # set at install\n");
        dir.write("two", "first\nsecond\n");
        // Linux allows 64 bytes in a node name, so the second line fails after "early" has been
        // set.
        dir.write("toolong", "early\n" + std::string(65, 'x') + "\n");
        dir.write("blank", "# nothing\n\n \t \n");
        chmod(dir.file("one").c_str(), 0644);
        // Status 99 tells a failed set-up from a failure of the command under test. The hosts file
        // must be in place before the case's script resolves a name.
        std::string script = B + "D=" + dir.path + "\n" + resolver_binds(dir, HOSTS) + "$B/hostname box || exit 99\n" +
                             c.script;
        // The new UTS namespace keeps the name changes off the host, and the mount namespace does
        // the same for the test's /etc/hosts.
        RunResult r = run_unshared({"--uts", "--mount", "--net"}, script);
        EXPECT_EQ(r.out, c.out);
        std::string err = c.err;  // "$D" stands for the scratch directory
        // Replaces every "$D", as the shell does in the script itself. The loop ends because the
        // scratch path holds no "$D" of its own.
        for (size_t at; (at = err.find("$D")) != std::string::npos;) err.replace(at, 2, dir.path);
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.status, c.status);
    });
}

#define REQUIRE_UTSNS()                                                                            \
    do {                                                                                           \
        REQUIRE_ROOT();                                                                            \
        REQUIRE_FEATURE(can_isolate_network(), "cannot make UTS, mount and network namespaces"); \
    } while (0)

TEST(Hostname, Prints) {
    REQUIRE_UTSNS();
    // Together the option cases fix the precedence -f, -s, -d, -i, whatever the order on the
    // command line. A name without a dot prints no domain and still succeeds, whereas a name that
    // does not resolve is an error with status 1.
    run_hostname_cases({
        {"node name", "$B/hostname", "box\n", "", 0},
        {"-v changes nothing", "$B/hostname -v", "box\n", "", 0},
        {"empty node name", "$B/hostname '' && $B/hostname", "?\n", "", 0},
        {"full name", "$B/hostname -f", "box.example.net\n", "", 0},
        {"short name", "$B/hostname -s", "box\n", "", 0},
        {"domain", "$B/hostname -d", "example.net\n", "", 0},
        {"addresses", "$B/hostname -i", "192.0.2.5 \n", "", 0},
        {"-s comes before -d", "$B/hostname -s -d", "box\n", "", 0},
        {"-f comes before all", "$B/hostname -d -i -s -f", "box.example.net\n", "", 0},
        {"-d comes before -i", "$B/hostname -i -d", "example.net\n", "", 0},
        {"domain of several parts", "$B/hostname deep && $B/hostname -d && $B/hostname -s",
         "sub.example.org\ndeep\n", "", 0},
        {"dnsdomainname", "$B/dnsdomainname", "example.net\n", "", 0},
        {"dnsdomainname ignores other options", "$B/dnsdomainname -f", "example.net\n", "", 0},
        {"no dot: nothing at all", "$B/hostname plain && $B/dnsdomainname && $B/hostname -d", "", "", 0},
        {"no dot: -s and -f", "$B/hostname plain && $B/hostname -s && $B/hostname -f", "plain\nplain\n", "", 0},
        {"name unknown to the resolver", "$B/hostname nosuch && $B/hostname -f", "", "hostname: nosuch: Unknown host\n",
         1},
        {"dnsdomainname, name unknown", "$B/hostname nosuch && $B/dnsdomainname", "",
         "dnsdomainname: nosuch: Unknown host\n", 1},
        {"bad option", "PATH=$B:$PATH hostname -x", "",
         "hostname: invalid option -- 'x'\n" + usage_text("hostname", "[OPTIONS] [HOSTNAME | -F FILE]"), 1},
    });
}

TEST(Hostname, Sets) {
    REQUIRE_UTSNS();
    // Where setting must fail, "s=$?; ...; exit $s" keeps hostname's status while a second call
    // shows which name is in force. After the file "toolong" that is "early": lines take effect as
    // they are read, and an error does not undo them. Setting needs privilege, so the case run as
    // user 65534 leaves "box".
    run_hostname_cases({
        {"from the command line", "$B/hostname newname && $B/hostname && uname -n", "newname\nnewname\n", "", 0},
        {"from a file with comments", "$B/hostname -F $D/one && $B/hostname", "myhost\n", "", 0},
        {"-F wins over an operand", "$B/hostname -F $D/one other && $B/hostname", "myhost\n", "", 0},
        {"the last line wins", "$B/hostname -F $D/two && $B/hostname", "second\n", "", 0},
        {"lines are set in order", "$B/hostname -F $D/toolong; s=$?; $B/hostname; exit $s", "early\n",
         "hostname: sethostname: Invalid argument\n", 1},
        {"a file without a name", "$B/hostname -F $D/blank && $B/hostname", "box\n", "", 0},
        {"missing file", "$B/hostname -F $D/none", "",
         "hostname: can't open '$D/none': No such file or directory\n", 1},
        {"name too long", "$B/hostname " + std::string(65, 'x'), "", "hostname: sethostname: Invalid argument\n", 1},
        {"64 characters fit", "$B/hostname " + std::string(64, 'y') + " && $B/hostname", std::string(64, 'y') + "\n",
         "", 0},
        {"not permitted", "setpriv --reuid=65534 --regid=65534 --clear-groups $B/hostname other; s=$?; $B/hostname; exit $s",
         "box\n", "hostname: sethostname: Operation not permitted\n", 1},
        {"printing needs no privilege", "setpriv --reuid=65534 --regid=65534 --clear-groups $B/hostname -f",
         "box.example.net\n", "", 0},
    });
}
}  // namespace
