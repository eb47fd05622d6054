// Tests of renice on processes started in a PID namespace of their own; the
// nice values are read back from /proc.
#include <gtest/gtest.h>

#include "tests/procps/proc_fixture.h"

namespace {
// The search resumes after the inserted text, so a replacement that itself contains the searched
// text is not replaced again. The searched text must not be empty: find would keep matching and
// the loop would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

struct Case {
    const char* name;
    std::string args;  // $p: a sleeper; $g: leader of its own group; nobody's sleeper is $u
    // Goes through replace_all before the comparison, so it may name $p and $g, whose PIDs are
    // known only once the script has run.
    std::string err;
    int status;
    std::string nice;  // of p, g and u afterwards
};

TEST(Renice, Priorities) {
    REQUIRE_PID_NS();
    // Without setpriv the third sleeper would not come up, and the until loop in the script, which
    // waits for it, would spin forever.
    REQUIRE_FEATURE(access("/usr/bin/setpriv", X_OK) == 0, "setpriv (util-linux) is missing");
    const std::string usage = usage_text("renice", "{{-n INCREMENT} | PRIORITY} [[-p | -g | -u] ID...]");
    const Case cases[] = {
        {"absolute", "10 $p", "", 0, "10 0 0"},
        {"absolute negative", "-5 $p", "", 0, "-5 0 0"},
        {"relative", "-n 5 $p", "", 0, "5 0 0"},
        {"relative, joined", "-n5 -p $p", "", 0, "5 0 0"},
        {"relative negative", "-n -2 $p", "", 0, "-2 0 0"},
        {"process and group", "-n 5 -p $p -g $g", "", 0, "5 5 0"},
        {"ID joined to the kind", "3 -g$g -p$p", "", 0, "3 3 0"},
        {"kind switch only", "7 -g -p $p", "", 0, "7 0 0"},
        {"user by name", "10 -u nobody", "", 0, "0 0 10"},
        {"user by number is no user", "10 -u 0", "renice: unknown user 0\n", 1, "0 0 0"},
        {"unknown user", "10 -u nosuchuser", "renice: unknown user nosuchuser\n", 1, "0 0 0"},
        {"bad value, others still set", "10 $p abc $g", "renice: bad value: abc\n", 1, "10 10 0"},
        {"beyond 32 bits", "10 4294967296", "renice: bad value: 4294967296\n", 1, "0 0 0"},
        {"group beyond 32 bits is not 0", "10 -g 4294967296", "renice: bad value: 4294967296\n", 1, "0 0 0"},
        {"beyond the PID range", "10 2147483648", "renice: bad value: 2147483648\n", 1, "0 0 0"},
        {"negative ID", "10 -- -5", "renice: bad value: --\nrenice: bad value: -5\n", 1, "0 0 0"},
        {"no such process", "10 99999", "renice: setpriority: No such process\n", 1, "0 0 0"},
        {"relative, no such process", "-n 1 99999", "renice: getpriority: No such process\n", 1, "0 0 0"},
        {"no operand", "", usage, 1, "0 0 0"},
        {"-n without increment", "-n", usage, 1, "0 0 0"},
        {"bad priority", "abc $p", "renice: invalid number 'abc'\n", 1, "0 0 0"},
        {"priority out of range", "2000000000 $p",
         "renice: number 2000000000 is not in -1073741824..1073741823 range\n", 1, "0 0 0"},
        {"priority only", "5", "", 0, "0 0 0"},
    };
    run_cases(cases, [&](const Case& c) {
        // The loop waits until the three processes have become sleep: before its exec, setpriv may
        // still run as root, and -u nobody would miss it. Field 5 of stat is the process group, so
        // g must lead its own group before -g $g can find it. Field 19 is the nice value; the
        // unquoted echo joins the three lines from cut into one, such as "10 10 0".
        std::string script =
            "sleep 1000 >/dev/null 2>&1 & p=$!\n"
            "setsid sleep 1000 >/dev/null 2>&1 & g=$!\n"
            "setpriv --reuid=65534 --regid=65534 --clear-groups sleep 1000 >/dev/null 2>&1 & u=$!\n"
            "until readlink /proc/$p/exe | grep -q sleep && readlink /proc/$g/exe | grep -q sleep &&\n"
            "  readlink /proc/$u/exe | grep -q sleep && [ $(cut -d' ' -f5 /proc/$g/stat) = $g ]; do sleep 0.01; done\n"
            "echo \"$p $g\"\n"
            "\"$KX/renice\" " +
            c.args +
            "\n"
            "echo \"status $?\"\n"
            "echo $(cut -d' ' -f19 /proc/$p/stat /proc/$g/stat /proc/$u/stat)\n";
        RunResult r = in_pid_ns(script);
        std::string p, g;
        // The output is three lines: the two PIDs, the exit status of renice and the nice values.
        // Without a first newline there is nothing to split, so the case stops here and shows the
        // error text.
        size_t nl = r.out.find('\n');
        ASSERT_NE(nl, std::string::npos) << r.err;
        std::string ids = r.out.substr(0, nl);
        p = ids.substr(0, ids.find(' '));
        g = ids.substr(ids.find(' ') + 1);
        EXPECT_EQ(r.out.substr(nl + 1), "status " + std::to_string(c.status) + "\n" + c.nice + "\n");
        EXPECT_EQ(r.err, replace_all(replace_all(c.err, "$p", p), "$g", g));
    });
}
}  // namespace
