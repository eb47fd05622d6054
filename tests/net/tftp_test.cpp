// Black-box tests of tftp against tftpd-hpa and against the test's own TFTP
// peer for stray, invalid and error datagrams, on loopback in a fresh
// network namespace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/net/transfer_fixture.h"

namespace {
using transfer::Case;
using transfer::pattern;
using transfer::put_file;
// Bits that tell the fixture which server a case needs; 0 in that place means none.
constexpr unsigned TD = transfer::SRV_TFTPD, FT = transfer::SRV_FAKE_TFTP;

const char* const PROGRAMS[] = {"/usr/sbin/in.tftpd", "/usr/bin/python3"};
const std::string USAGE = usage_text("tftp", "[OPTIONS] HOST [PORT]");

// The leading space lets these be appended directly to a command.
const std::string SRV = " 127.0.0.1 6969", FAKE = " 127.0.0.1 6970";
// cmp is silent when the files match, so this gives the expected output something to show for
// success.
const std::string SAME = " && echo same";

// Sizes are chosen around the 512-byte block. 1024 is two full blocks, so an empty third one must
// end the transfer; 1000 is 512 + 488 and ends with its short block. 100000 is 195 full blocks and
// 160 bytes, and 1300 is two full blocks and 276 bytes.
void setup(const ScratchDir& d) {
    put_file(d, "tftp/small.txt", "small\n");
    put_file(d, "tftp/k1024", pattern(1024, 2));
    put_file(d, "tftp/k1000", pattern(1000, 3));
    put_file(d, "tftp/data.bin", pattern(100000, 4));
    transfer::make_dir(d, "tftp/dir");
    put_file(d, "tftp/dir/inner", "inner\n");
    put_file(d, "fake/file", pattern(1300, 5));
    put_file(d, "local1024", pattern(1024, 6));
    put_file(d, "local1000", pattern(1000, 7));
}

// Where a command goes on after tftp, "echo st=$?" records tftp's own status, and the case's
// status 0 is that of the last command. A closing "ls" that prints nothing shows that no local
// file was left behind. The 506-byte name reaches the server, which refuses it, whereas the
// 507-byte name is rejected by tftp itself, as the two messages show.
TEST(Tftp, GetFromTftpd) {
    REQUIRE_TRANSFER_ENV(PROGRAMS);
    transfer::run_cases(
        {
            {"short file", "$B/tftp -g -r small.txt" + SRV + "; echo st=$?; cat small.txt", "st=0\nsmall\n", "", 0,
             TD},
            {"multiple of 512", "$B/tftp -g -r k1024" + SRV + "; echo st=$?; cmp k1024 $D/tftp/k1024" + SAME,
             "st=0\nsame\n", "", 0, TD},
            {"not a multiple", "$B/tftp -g -l x -r k1000" + SRV + "; cmp x $D/tftp/k1000" + SAME, "same\n", "", 0, TD},
            {"many blocks", "$B/tftp -g -r data.bin" + SRV + "; cmp data.bin $D/tftp/data.bin" + SAME, "same\n", "", 0,
             TD},
            {"local name from the remote one", "$B/tftp -g -r dir/inner" + SRV + "; cat inner", "inner\n", "", 0, TD},
            {"-r from -l", "$B/tftp -g -l small.txt" + SRV + "; cat small.txt", "small\n", "", 0, TD},
            {"to standard output", "$B/tftp -g -l - -r small.txt" + SRV, "small\n", "", 0, TD},
            {"missing file", "$B/tftp -g -r nothere" + SRV + "; echo st=$?; ls", "st=1\n",
             "tftp: server error: (1) File not found\n", 0, TD},
            {"missing file leaves the local one", "echo keep > nothere; $B/tftp -g -r nothere" + SRV +
                                                      "; echo st=$?; cat nothere",
             "st=1\nkeep\n", "tftp: server error: (1) File not found\n", 0, TD},
            {"506-byte name", "$B/tftp -g -l x -r " + std::string(506, 'n') + SRV + "; echo st=$?; ls", "st=1\n",
             "tftp: server error: (0) File name too long\n", 0, TD},
            {"507-byte name", "$B/tftp -g -l x -r " + std::string(507, 'n') + SRV + "; echo st=$?; ls", "st=1\n",
             "tftp: remote filename is too long\n", 0, TD},
            {"unwritable local file", "mkdir ro; $B/tftp -g -l ro -r small.txt" + SRV + "; echo st=$?",
             "st=1\n", "tftp: can't open 'ro': Is a directory\n", 0, TD},
        },
        setup);
}

// Without -r the remote name is taken from -l, so "empty" must appear under that name on the
// server, with 0 bytes. Where tftp is the last command, its failure is the case's status 1
// directly.
TEST(Tftp, PutToTftpd) {
    REQUIRE_TRANSFER_ENV(PROGRAMS);
    transfer::run_cases(
        {
            {"multiple of 512", "$B/tftp -p -l $D/local1024 -r up" + SRV + "; echo st=$?; cmp $D/local1024 $D/tftp/up" + SAME,
             "st=0\nsame\n", "", 0, TD},
            {"not a multiple", "$B/tftp -p -l $D/local1000 -r up" + SRV + "; cmp $D/local1000 $D/tftp/up" + SAME,
             "same\n", "", 0, TD},
            {"empty file", ": > empty; $B/tftp -p -l empty" + SRV + "; echo st=$?; wc -c < $D/tftp/empty",
             "st=0\n0\n", "", 0, TD},
            {"standard input", "echo piped | $B/tftp -p -l - -r up" + SRV + "; cat $D/tftp/up", "piped\n", "", 0, TD},
            {"missing local file", "$B/tftp -p -l nope" + SRV, "", "tftp: can't open 'nope': No such file or directory\n",
             1, TD},
            {"local read error", "$B/tftp -p -l $D/empty -r up" + SRV + "; echo st=$?", "st=1\n", "tftp: read error\n", 0, TD},
            {"refused by the server", "$B/tftp -p -l $D/local1000 -r dir" + SRV + "; echo st=$?", "st=1\n",
             "tftp: server error: (0) Is a directory\n", 0, TD},
        },
        setup);
}

// The last field selects how the test's peer behaves. An error after a block has arrived removes
// the local file, even one that existed before, since its old content is already gone; this
// differs from an error before the first block, which leaves the file alone. A device node must
// survive, hence "nul" in the listing.
TEST(Tftp, WrongPeers) {
    REQUIRE_TRANSFER_ENV(PROGRAMS);
    transfer::run_cases(
        {
            {"stray and invalid datagrams", "$B/tftp -g -r file" + FAKE + "; echo st=$?; cmp file $D/fake/file" + SAME,
             "st=0\nsame\n", "", 0, FT, "stray"},
            {"a datagram longer than a block is not taken for one",
             "$B/tftp -g -r file" + FAKE + "; echo st=$?; cmp file $D/fake/file" + SAME, "st=0\nsame\n", "", 0, FT,
             "oversized"},
            {"duplicate block and a lost ACK",
             "$B/tftp -g -r file" + FAKE + "; echo st=$?; cmp file $D/fake/file" + SAME + "; grep -c ACK $D/fake/log",
             "st=0\nsame\n1\n", "", 0, FT, "dup"},
            {"error after a block", "$B/tftp -g -r file" + FAKE + "; echo st=$?; ls", "st=1\n",
             "tftp: server error: (1) file not found\n", 0, FT, "error"},
            {"error after a block to an existing file", "echo old > file; $B/tftp -g -r file" + FAKE + "; echo st=$?; ls",
             "st=1\n", "tftp: server error: (1) file not found\n", 0, FT, "error"},
            {"a device is not removed", "mknod nul c 1 3; $B/tftp -g -l nul -r file" + FAKE + "; echo st=$?; ls",
             "st=1\nnul\n", "tftp: server error: (1) file not found\n", 0, FT, "error"},
        },
        setup);
}

// These runs end before a transfer starts, so no server is requested.
TEST(Tftp, Usage) {
    REQUIRE_TRANSFER_ENV(PROGRAMS);
    transfer::run_cases(
        {
            {"neither -g nor -p", "$B/tftp -l x 127.0.0.1", "", USAGE, 1, 0},
            {"both -g and -p", "$B/tftp -g -p -l x 127.0.0.1", "", USAGE, 1, 0},
            {"no file names", "$B/tftp -g 127.0.0.1", "", USAGE, 1, 0},
            {"no host", "$B/tftp -g -l x", "", USAGE, 1, 0},
            {"unknown host", "$B/tftp -g -l x nohost.test", "", "tftp: bad address 'nohost.test'\n", 1, 0},
        },
        setup);
}

// Without a services database the request goes to port 69.
TEST(Tftp, DefaultPort) {
    REQUIRE_TRANSFER_ENV(PROGRAMS);
    // Covering /etc/services with /dev/null hides the tftp entry, and status 99 marks a failed
    // mount. The command starts its own server on port 69, adds its process id to P, and waits for
    // the UDP port, as a request sent too early would find no listener. The cases therefore ask
    // the fixture for no server.
    const std::string on_69 = "mount --bind /dev/null /etc/services || exit 99; "
                              "/usr/sbin/in.tftpd -L -a 127.0.0.1:69 -s -c $D/tftp & P=\"$P $!\"; wait_port u 69; ";
    transfer::run_cases(
        {
            {"get", on_69 + "$B/tftp -g -l - -r small.txt 127.0.0.1", "small\n", "", 0, 0},
            {"put", on_69 + "echo up | $B/tftp -p -l - -r up 127.0.0.1; cat $D/tftp/up", "up\n", "", 0, 0},
        },
        setup);
}

// A silent server: twelve sends spread over about 9.6 seconds, then the
// failure, with an existing local file left as it was. Only tftp's own run
// is timed, not the servers' start, which is slow on an emulated machine.
TEST(Tftp, Timeout) {
    REQUIRE_TRANSFER_ENV(PROGRAMS);
    // A directory owned by the test itself, so that the measured time can still be read after
    // run_cases has returned.
    ScratchDir timing;
    // The status is saved in st at once, because the next command would overwrite $?. The clock is
    // read in nanoseconds and divided by 1000000 to give milliseconds.
    transfer::run_cases({{"silent",
                          "echo keep > f; s=$(date +%s%N); $B/tftp -g -r f 127.0.0.1 6999; st=$?; "
                          "echo $(( ($(date +%s%N) - s) / 1000000 )) > " + timing.file("ms") + "; echo st=$st; cat f",
                          "st=1\nkeep\n", "tftp: timeout\n", 0, 0}},
                        setup);
    // 9600 in the file becomes 9.6 seconds. Text that is no number would read as 0 and fail the
    // lower bound.
    double secs = std::atof(timing.read("ms").c_str()) / 1000;
    EXPECT_GE(secs, 9.5);
    EXPECT_LE(secs, 12.0);
}

// Block numbers are 16 bits; a file of more than 65535 blocks goes on
// after the wrap from 65535 to 0.
TEST(Tftp, BlockNumbersWrap) {
    REQUIRE_TRANSFER_ENV(PROGRAMS);
    transfer::run_cases(
        {{"65536 blocks and more", "$B/tftp -g -r big" + SRV + "; echo st=$?; cmp big $D/tftp/big" + SAME,
          "st=0\nsame\n", "", 0, TD}},
        [](const ScratchDir& d) {
            // The usual files come first, then the large one is added to them.
            setup(d);
            // 65536 full blocks are followed by 700 bytes, that is one more full block and a last
            // one of 188. The 65535th block has number 65535, the 65536th has 0, and the final two
            // have 1 and 2, so data still flows after the wrap.
            put_file(d, "tftp/big", pattern(512 * 65536 + 700, 8));
        },
        120);
}

}  // namespace
