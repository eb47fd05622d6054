// Tests of `ulimit`, `umask` and `times`: what they show, what they set
// (checked through what the kernel then reports to a child), and their
// failures.
#include <sys/resource.h>

#include <regex>

#include "tests/shell/util_builtin_cases.h"

namespace {
// What the shell should show for a limit it inherited from this process.
std::string shown(int resource, int shift, bool hard) {
    struct rlimit lim;
    getrlimit(resource, &lim);
    rlim_t v = hard ? lim.rlim_max : lim.rlim_cur;
    // Infinity is tested before the shift, since a shifted RLIM_INFINITY would print as a huge
    // number. The shift turns bytes into the shown unit and rounds down: 9 gives 512-byte blocks,
    // 10 gives kilobytes (8388608 >> 10 = 8192), and 0 leaves seconds and plain counts as they
    // are.
    return v == RLIM_INFINITY ? "unlimited\n" : std::to_string((long long)(v >> shift)) + "\n";
}

// Expected values come from this process's own limits, which a child inherits across fork and
// exec, so the test holds whatever the machine's settings are.
TEST(UtilBuiltinUlimit, Showing) {
    std::string all;
    const struct {
        const char* label;
        int resource, shift;
    } rows[] = {
        {"time(seconds)", RLIMIT_CPU, 0},   {"file(blocks)", RLIMIT_FSIZE, 9},
        {"data(kb)", RLIMIT_DATA, 10},      {"stack(kb)", RLIMIT_STACK, 10},
        {"coredump(blocks)", RLIMIT_CORE, 9}, {"memory(kb)", RLIMIT_RSS, 10},
        {"locked memory(kb)", RLIMIT_MEMLOCK, 10}, {"process", RLIMIT_NPROC, 0},
        {"nofiles", RLIMIT_NOFILE, 0},      {"vmemory(kb)", RLIMIT_AS, 10},
        {"locks", RLIMIT_LOCKS, 0},
    };
    std::string all_hard;
    // The rows are joined in table order to form the whole text expected from `ulimit -a`, so
    // their order matters as much as their values.
    for (const auto& r : rows) {
        char label[32];
        // Labels are padded to 20 columns plus one blank. The longest, "locked memory(kb)", has 17
        // characters, so the 21 written and the final NUL fit in 32 bytes.
        snprintf(label, sizeof label, "%-20s ", r.label);
        all += label + shown(r.resource, r.shift, false);
        all_hard += label + shown(r.resource, r.shift, true);
    }
    const ScriptCase cases[] = {
        {"open files", "ulimit -n", shown(RLIMIT_NOFILE, 0, false), "", 0},
        {"soft is the default", "ulimit -Sn", shown(RLIMIT_NOFILE, 0, false), "", 0},
        {"hard", "ulimit -Hn", shown(RLIMIT_NOFILE, 0, true), "", 0},
        {"file size by default", "ulimit", shown(RLIMIT_FSIZE, 9, false), "", 0},
        {"last letter wins", "ulimit -n -s", shown(RLIMIT_STACK, 10, false), "", 0},
        {"stack in kb", "ulimit -s", shown(RLIMIT_STACK, 10, false), "", 0},
        {"all", "ulimit -a", all, "", 0},
        {"all hard", "ulimit -Ha", all_hard, "", 0},
    };
    RUN_UTIL_CASES(cases);
}

TEST(UtilBuiltinUlimit, Setting) {
    // Without -S or -H both limits change. Core and file sizes are given in 512-byte blocks, while
    // /proc shows bytes: 100 * 512 = 51200 and 3 * 512 = 1536. "hard only" goes from 100/100 to
    // 10/100 to 10/80 (soft/hard); the soft limit has to drop first, because the kernel refuses a
    // hard limit below it. The cases that ask for an unlimited file size rely on an inherited hard
    // limit that is already infinite.
    const ScriptCase cases[] = {
        {"both limits in blocks", "ulimit -c 100; ulimit -c; ulimit -Hc; grep 'core file' /proc/self/limits",
         "100\n100\nMax core file size        51200                51200                bytes     \n", "", 0},
        {"soft only", "ulimit -c 100; ulimit -Sc 50; ulimit -c; ulimit -Hc", "50\n100\n", "", 0},
        {"hard only", "ulimit -c 100; ulimit -Sc 10; ulimit -Hc 80; ulimit -c; ulimit -Hc", "10\n80\n", "", 0},
        {"last of H and S wins", "ulimit -c 100; ulimit -H -S -c 20; ulimit -c; ulimit -Hc", "20\n100\n", "", 0},
        {"file size", "ulimit -f 3; grep 'Max file size' /proc/self/limits",
         "Max file size             1536                 1536                 bytes     \n", "", 0},
        {"open files", "ulimit -n 64; ulimit -n; ulimit -Hn", "64\n64\n", "", 0},
        {"soft unlimited under unlimited hard", "ulimit -Hf unlimited; ulimit -Sf 1; ulimit -Sf unlimited; ulimit -f",
         "unlimited\n", "", 0},
        {"unlimited prefix", "ulimit -Sf unlimitedxyz; ulimit -f", "unlimited\n", "", 0},
    };
    RUN_UTIL_CASES(cases);
}

TEST(UtilBuiltinUlimit, Unlimited) {
    // Setting both limits to infinity needs a hard limit that already is.
    struct rlimit lim;
    getrlimit(RLIMIT_CORE, &lim);
    if (lim.rlim_max != RLIM_INFINITY) GTEST_SKIP() << "the hard core limit is not unlimited here";
    // Lowering the soft limit to 10 first makes sure the final "unlimited" comes from the command
    // and not from the inherited value.
    const ScriptCase cases[] = {
        {"core unlimited", "ulimit -Sc 10; ulimit -c unlimited; ulimit -c; ulimit -Hc", "unlimited\nunlimited\n", "", 0},
    };
    RUN_UTIL_CASES(cases);
}

TEST(UtilBuiltinUlimit, Failures) {
    // A refused `ulimit` has status 2 but does not end the script, so cases finishing with another
    // command exit 0. 36028797018963968 is 2^55 and fits in 64 bits by itself, but times 512 it is
    // 2^64 and overflows. "not a number" counts on an inherited soft core limit of 0, which the
    // refused value must leave alone; "soft above hard" likewise checks that the hard limit has
    // not moved.
    const ScriptCase cases[] = {
        {"value with all", "ulimit -a 5; echo $?", "2\n", "sh: ulimit: line 1: too many arguments\n", 0},
        {"two values", "ulimit -c 1 2", "", "sh: ulimit: line 1: too many arguments\n", 2},
        {"not a number", "ulimit -c 12x; ulimit -c", "0\n", "sh: ulimit: line 1: bad number\n", 0},
        {"empty value", "ulimit -c ''", "", "sh: ulimit: line 1: bad number\n", 2},
        {"sign", "ulimit -c +5", "", "sh: ulimit: line 1: bad number\n", 2},
        {"too large", "ulimit -n 99999999999999999999", "", "sh: ulimit: line 1: bad number\n", 2},
        {"too large once scaled", "ulimit -f 36028797018963968", "", "sh: ulimit: line 1: bad number\n", 2},
        {"soft above hard", "ulimit -Sn 50; ulimit -Hn 40; echo $?; ulimit -Hn",
         "2\n" + shown(RLIMIT_NOFILE, 0, true), "sh: ulimit: line 1: error setting limit (Invalid argument)\n", 0},
        {"bad option", "ulimit -x", "", "sh: ulimit: line 1: illegal option -x\n", 2},
    };
    RUN_UTIL_CASES(cases);
}

TEST(UtilBuiltinUmask, ShowAndSet) {
    ScratchDir d;
    // The symbolic form names what is allowed, the complement of the mask: 0356 masks 3, 5 and 6,
    // which leaves 4 (r), 2 (w) and 1 (x). Symbolic changes work on that complement too: 077
    // allows 700, g+r makes it 740, so the mask becomes 037. Long octal input keeps nine bits,
    // hence 0567. A new file starts from 666 and a directory from 777, so 666 under 027 and 777
    // under 137 both give 640.
    const ScriptCase cases[] = {
        {"octal", "umask 022; umask", "0022\n", "", 0},
        {"symbolic view", "umask 022; umask -S", "u=rwx,g=rx,o=rx\n", "", 0},
        {"all masked", "umask 777; umask -S; umask", "u=,g=,o=\n0777\n", "", 0},
        {"none masked", "umask 0; umask -S; umask", "u=rwx,g=rwx,o=rwx\n0000\n", "", 0},
        {"mixed", "umask 0356; umask -S", "u=r,g=w,o=x\n", "", 0},
        {"short octal", "umask 7; umask", "0007\n", "", 0},
        {"long octal keeps the last digits", "umask 1234567; umask", "0567\n", "", 0},
        {"symbolic set", "umask u=rwx,g=rx,o=; umask", "0027\n", "", 0},
        {"symbolic add", "umask 077; umask g+r; umask", "0037\n", "", 0},
        {"symbolic remove", "umask 022; umask o-rx; umask", "0027\n", "", 0},
        {"copy a class", "umask 027; umask o=g; umask -S", "u=rwx,g=rx,o=rx\n", "", 0},
        {"mode with -S", "umask -S 027; umask", "0027\n", "", 0},
        {"takes effect", "umask 027; : > @D/f; stat -c %a @D/f", "640\n", "", 0},
        {"symbolic takes effect", "umask u=rw,g=r,o=; mkdir @D/dd; stat -c %a @D/dd", "640\n", "", 0},
    };
    RUN_UTIL_CASES(cases, d.path);
}

TEST(UtilBuiltinUmask, Failures) {
    // A leading digit selects the octal reading and its "Illegal number" message; other operands
    // are read as symbolic modes. The final `umask` in two cases shows that a refused operand
    // leaves the old mask in force.
    const ScriptCase cases[] = {
        {"eight", "umask 022; umask 8; echo $?; umask", "2\n0022\n", "sh: umask: line 1: Illegal number: 8\n", 0},
        {"digit then junk", "umask 07x", "", "sh: umask: line 1: Illegal number: 07x\n", 2},
        {"nine inside", "umask 091", "", "sh: umask: line 1: Illegal number: 091\n", 2},
        {"bad symbolic", "umask 022; umask zz; echo $?; umask", "2\n0022\n", "sh: umask: line 1: illegal mode: zz\n", 0},
        {"bad operator", "umask u", "", "sh: umask: line 1: illegal mode: u\n", 2},
        {"bad option", "umask -x", "", "sh: umask: line 1: illegal option -x\n", 2},
    };
    RUN_UTIL_CASES(cases);
}

TEST(UtilBuiltinTimes, Format) {
    RunResult r = run_sh("times; echo $?");
    const std::regex line("[0-9]+m[0-9]+\\.[0-9]{3}s [0-9]+m[0-9]+\\.[0-9]{3}s\n");
    std::smatch m;
    // The match results hold iterators into the searched string, so `out` must stay alive and
    // unchanged while `m` is used.
    std::string out = r.out;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("^([^\n]*\n)([^\n]*\n)0\n$"))) << out;
    EXPECT_TRUE(std::regex_match(m[1].str(), line)) << out;
    EXPECT_TRUE(std::regex_match(m[2].str(), line)) << out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// Field 14 of /proc/PID/stat is user time in clock ticks, so 15 means 150 ms at 100 ticks a
// second. `wait` must come before `times`, because a child's time is added to its parent's totals
// when the child is reaped.
TEST(UtilBuiltinTimes, ChildTimeCounted) {
    // A child that spins until it has used 150 ms of processor time (on a
    // busy machine half a second of waiting may give it far less) shows up
    // in the second line; seconds and milliseconds are split at the tick rate.
    RunResult r = run_sh(
        "$SH -c 'trap \"exit 0\" TERM; while :; do :; done' & p=$!; "
        "while [ \"$(cut -d' ' -f14 /proc/$p/stat)\" -lt 15 ]; do sleep 0.05; done; kill $p; wait $p; times");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.out, m, std::regex("[0-9]+m[0-9]+\\.[0-9]{3}s [0-9]+m[0-9]+\\.[0-9]{3}s\n0m([0-9])\\.([0-9]{3})s 0m[0-9]\\.[0-9]{3}s\n")))
        << r.out;
    // "0m0.150s" gives 0 * 1000 + 150 = 150. The bound sits 50 ms lower, and the pattern above
    // limits the child's user time to less than ten seconds.
    EXPECT_GE(std::stoi(m[1].str()) * 1000 + std::stoi(m[2].str()), 100) << r.out;
}
}  // namespace
