// Tests of kill and killall: signals sent in a PID namespace of their own to
// processes the test started, and kill's entry called repeatedly in one
// process as the shell's builtin does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/messages.h"
#include "procps/procscan.h"
#include "tests/procps/proc_fixture.h"

namespace {
// Runs kill and killall against processes with known PIDs and judges them by output, exit status
// and how each process ended. The signal cases go through a shell script in a new PID namespace:
// it starts the sleepers, calls the applet, prints its status, ends the survivors with USR1 and
// reports what wait returned. kill_in_ns parses that report into an Outcome, while the killall
// cases compare the raw text. The matching rules are tested on a made-up /proc, where a refused
// kill names the process that matched.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains the pattern is
    // not replaced again. The pattern must not be empty: an empty one matches at every position
    // and the loop would not end.
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// Runs the applet with args (where $p is a plain sleeper and $g the leader
// of a process group of its own) and reports how both ended: the signal
// number as the shell shows it (128 + signal); an untouched one is ended
// with SIGUSR1 (138) afterwards.
struct Outcome {
    std::string out, err;
    // These three stay -1 when the report cannot be parsed. No case expects -1, so a script that
    // broke early fails its case.
    int status;
    int p, g;
    std::string pid_p, pid_g;
};

Outcome kill_in_ns(const std::string& applet, const std::string& args) {
    // The arguments are pasted in unquoted, so the shell expands $p and $g and splits the words.
    // The loop waits until field 5 of the stat line, the process group, equals $g; before setsid
    // has run, -$g would name no group. A background child of a non-interactive shell leads no
    // group, so setsid need not fork and $! stays the sleeper's PID.
    std::string script =
        "sleep 1000 >/dev/null 2>&1 & p=$!\n"
        "setsid sleep 1000 >/dev/null 2>&1 & g=$!\n"
        "while [ \"$(cut -d' ' -f5 /proc/$g/stat 2>/dev/null)\" != $g ]; do sleep 0.01; done\n"
        "echo \"$p $g\"\n"
        "\"$KX/" +
        applet + "\" " + args +
        "\n"
        "echo \"status $?\"\n"
        "kill -USR1 $p $g 2>/dev/null\n"
        "wait $p 2>/dev/null; echo \"p $?\"; wait $g 2>/dev/null; echo \"g $?\"\n";
    RunResult r = in_pid_ns(script);
    // The error text is filled in at once so that the early returns below still show why the
    // script failed.
    Outcome o{"", r.err, -1, -1, -1, "", ""};
    std::string p, g;
    size_t nl = r.out.find('\n');
    if (nl == std::string::npos) return o;
    std::string ids = r.out.substr(0, nl);
    p = ids.substr(0, ids.find(' '));
    g = ids.substr(ids.find(' ') + 1);
    std::string rest = r.out.substr(nl + 1);
    // Searched from the end, because the applet's own output stands between the PID line and the
    // status line and could hold the same word. Whatever precedes the match is the applet's
    // output.
    size_t st = rest.rfind("status ");
    if (st == std::string::npos) return o;
    o.out = rest.substr(0, st);
    std::sscanf(rest.c_str() + st, "status %d\np %d\ng %d", &o.status, &o.p, &o.g);
    o.err = r.err;
    o.pid_p = p;
    o.pid_g = g;
    return o;
}

struct SignalCase {
    const char* name;
    std::string args;
    // The expected error text may hold $p and $g, which are replaced with the real PIDs before the
    // comparison, as these are known only after the run.
    std::string out, err;
    int status, p, g;
};

TEST(Kill, SignalsByPid) {
    REQUIRE_PID_NS();
    // 143 is 128 + 15 (TERM), 137 is 128 + 9 (KILL), 129 is 128 + 1 (HUP), and 138 marks a process
    // the applet left alone. The large numbers catch truncation: -4294967297 cut to 32 bits is -1,
    // which means every process, 4294967298 becomes PID 2, and 2147483648 turns negative. In
    // "failures counted" two absent PIDs and one bad word give status 3, yet $p is still
    // terminated.
    const SignalCase cases[] = {
        {"default TERM", "$p", "", "", 0, 143, 138},
        {"number", "-9 $p", "", "", 0, 137, 138},
        {"-s name", "-s KILL $p", "", "", 0, 137, 138},
        {"-s number", "-s 1 $p", "", "", 0, 129, 138},
        {"name", "-KILL $p", "", "", 0, 137, 138},
        {"SIG name, any case", "-sigkill $p", "", "", 0, 137, 138},
        {"two pids", "-HUP $p $g", "", "", 0, 129, 129},
        {"process group", "-9 -$g", "", "", 0, 138, 137},
        {"signal 0 only checks", "-0 $p $g", "", "", 0, 138, 138},
        {"leading blank", "-9 \" $p\"", "", "", 0, 137, 138},
        {"bad pid, others still signalled", "$p abc", "", "kill: bad pid 'abc'\n", 1, 143, 138},
        {"beyond 32 bits is not -1", "-9 -4294967297", "", "kill: bad pid '-4294967297'\n", 1, 138, 138},
        {"beyond 32 bits positive", "-9 4294967298", "", "kill: bad pid '4294967298'\n", 1, 138, 138},
        {"beyond 31 bits", "-9 2147483648", "", "kill: bad pid '2147483648'\n", 1, 138, 138},
        {"plus sign", "+$p", "", "kill: bad pid '+$p'\n", 1, 138, 138},
        {"no such process", "99999", "", "kill: cannot kill pid 99999: No such process\n", 1, 138, 138},
        {"failures counted", "99998 99999 x $p", "",
         "kill: cannot kill pid 99998: No such process\nkill: cannot kill pid 99999: No such process\n"
         "kill: bad pid 'x'\n",
         3, 143, 138},
        {"signal without name", "-99 $p", "", "kill: cannot kill pid $p: Invalid argument\n", 1, 138, 138},
        {"unknown signal", "-FOO $p", "", "kill: bad signal name 'FOO'\n", 1, 138, 138},
        {"-s without signal", "-s", "", "kill: bad signal name 's'\n", 1, 138, 138},
        {"nobody to kill", "", "", "kill: you need to specify whom to kill\n", 1, 138, 138},
        {"signal, nobody to kill", "-9", "", "kill: you need to specify whom to kill\n", 1, 138, 138},
        {"-s signal, nobody to kill", "-s 9", "", "kill: you need to specify whom to kill\n", 1, 138, 138},
    };
    run_cases(cases, [&](const SignalCase& c) {
        Outcome o = kill_in_ns("kill", c.args);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, replace_all(replace_all(c.err, "$p", o.pid_p), "$g", o.pid_g));
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.p, c.p);
        EXPECT_EQ(o.g, c.g);
    });
}

// One name a line in the order of the signal numbers, from HUP (1) to SYS (31). EXIT, which stands
// for 0 in the cases below, is not part of the full list.
const std::string all_names =
    "HUP\nINT\nQUIT\nILL\nTRAP\nABRT\nBUS\nFPE\nKILL\nUSR1\nSEGV\nUSR2\nPIPE\nALRM\nTERM\nSTKFLT\nCHLD\nCONT\nSTOP\n"
    "TSTP\nTTIN\nTTOU\nURG\nXCPU\nXFSZ\nVTALRM\nPROF\nWINCH\nPOLL\nPWR\nSYS\n";

TEST(Kill, ListsSignals) {
    // Numbers above 128 are read as exit statuses: 137 - 128 = 9 gives KILL and 130 - 128 = 2
    // gives INT. A number without a name, such as 40, comes back as it is. An unknown name ends
    // the listing, so the 3 after foo prints nothing. 4294967296 would become 0, and so EXIT, if
    // it were cut to 32 bits.
    const AppletCase cases[] = {
        {"all", {"-l"}, all_names, "", 0},
        {"number to name", {"-l", "9"}, "KILL\n", "", 0},
        {"name to number", {"-l", "kill"}, "9\n", "", 0},
        {"SIG name", {"-l", "SIGTERM"}, "15\n", "", 0},
        {"exit status of a killed process", {"-l", "137"}, "KILL\n", "", 0},
        {"zero", {"-l", "0"}, "EXIT\n", "", 0},
        {"EXIT", {"-l", "EXIT"}, "0\n", "", 0},
        {"no name", {"-l", "40"}, "40\n", "", 0},
        {"several", {"-l", "1", "HUP", "130"}, "HUP\n1\nINT\n", "", 0},
        {"unknown name stops", {"-l", "2", "foo", "3"}, "INT\n", "kill: unknown signal 'foo'\n", 1},
        {"trailing letters", {"-l", "12abc"}, "", "kill: unknown signal '12abc'\n", 1},
        {"too large", {"-l", "4294967296"}, "", "kill: unknown signal '4294967296'\n", 1},
    };
    run_applet_cases("kill", cases);
    RunResult r = run_applet("killall", {"-l", "9"});
    EXPECT_EQ(r.out, "KILL\n");
    EXPECT_EQ(r.status, 0);
}

// The shell's builtin calls the entry again and again in its own process:
// each call must report through its result and leave no state behind.
TEST(Kill, EntryCalledRepeatedlyInOneProcess) {
    RunResult r = run_in_child([] {
        // A group of its own: a text wrongly taken as PID 0 must hit this
        // child only, not the test runner's group.
        setpgid(0, 0);
        // kill_main is called directly here, so the test itself sets the name that the expected
        // messages begin with.
        prog_name = "kill";
        std::string self = std::to_string(getpid());
        // Good and failing calls alternate, so that a signal, an error count or a list mode kept
        // from one call would change the result of a later one. The calls that name this process
        // use signal 0 or an unknown signal, so it survives them.
        std::vector<std::vector<std::string>> calls = {
            {"kill", "-l", "9"},  {"kill", "abc"},        {"kill", "-FOO", self}, {"kill"},
            {"kill", "-0", self}, {"kill", "-l", "nope"}, {"kill", "-s"},         {"kill", "-0", self, "x", "y"},
            {"kill", "-l", "15"},
        };
        std::string results;
        for (auto& call : calls) {
            std::vector<char*> argv;
            for (auto& a : call) argv.push_back(a.data());
            // The list ends with a null pointer, as the argument list of a main function does. It
            // is built anew for each call, so a call that reorders it cannot affect the next.
            argv.push_back(nullptr);
            results += std::to_string(kill_main((int)call.size(), argv.data()));
        }
        std::printf("%s\n", results.c_str());
        return 0;
    });
    // One digit for each call in order: the eighth, with the bad PIDs x and y, gives 2. The digits
    // appear only if every call returned instead of ending the process.
    EXPECT_EQ(r.out, "KILL\nTERM\n011101120\n");
    EXPECT_EQ(r.err,
              "kill: bad pid 'abc'\nkill: bad signal name 'FOO'\nkill: you need to specify whom to kill\n"
              "kill: unknown signal 'nope'\nkill: bad signal name 's'\nkill: bad pid 'x'\nkill: bad pid 'y'\n");
    EXPECT_EQ(r.status, 0);
}

// killall: processes found by name in a namespace of their own; how each
// known process ended tells which were signalled.
struct NameCase {
    const char* name;
    std::string args;
    std::string out, err;
    int status;
    std::string ends;  // sleeper, second sleeper, script, renamed program
};

TEST(Killall, SignalsByName) {
    REQUIRE_PID_NS();
    ScratchDir dir;
    // The script blocks in the shell itself (opening a FIFO), so that it
    // has no child of its own that a name could match.
    dir.write("longscriptname123", "#!/bin/sh\nread x < ./fifo\n");
    // The shell starts the script by its path, which needs the execute bit.
    chmod(dir.file("longscriptname123").c_str(), 0755);
    // Opening a FIFO for reading blocks until a writer opens it, and none does, so the script
    // stays alive until it is signalled.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/bin/sleep", dir.file("linkname").c_str()), 0);
    // The links are read until they show sleep, because right after the fork a child is still the
    // shell and would match under the wrong name. exec keeps the PID, so $l is the sleeper itself
    // and not a bash around it.
    const std::string setup =
        "cd '" + dir.path +
        "'\n"
        "sleep 1000 >/dev/null 2>&1 & a=$!\n"
        "sleep 1001 >/dev/null 2>&1 & b=$!\n"
        "./longscriptname123 >/dev/null 2>&1 & s=$!\n"
        // comm "linkname", first argument "/x/argvname", program sleep.
        "bash -c 'exec -a /x/argvname ./linkname 1000' >/dev/null 2>&1 & l=$!\n"
        "until readlink /proc/$a/exe | grep -q sleep && readlink /proc/$b/exe | grep -q sleep &&\n"
        "  readlink /proc/$l/exe | grep -q sleep && grep -q longscript /proc/$s/cmdline; do sleep 0.01; done\n";
    // "sleep" ends both sleepers by comm and the renamed one by its program, while the script
    // survives with 138. The kernel cuts the script's comm to 15 characters, "longscriptname1",
    // and that cut form must not match by itself. Each name without a match adds 1 to the status;
    // -q drops the message but keeps the count.
    const NameCase cases[] = {
        {"by comm and by program", "sleep", "", "", 0, "143 143 138 143"},
        {"long script name through its interpreter", "-9 longscriptname123", "", "", 0, "138 138 137 138"},
        {"cut script name alone is no match", "longscriptname1", "", "killall: longscriptname1: no process killed\n", 1,
         "138 138 138 138"},
        {"by first argument", "argvname", "", "", 0, "138 138 138 143"},
        {"by comm of a link", "-HUP linkname", "", "", 0, "138 138 138 129"},
        {"no match", "nosuch", "", "killall: nosuch: no process killed\n", 1, "138 138 138 138"},
        {"two without match", "nosuch other", "",
         "killall: nosuch: no process killed\nkillall: other: no process killed\n", 2, "138 138 138 138"},
        {"quiet", "-q nosuch", "", "", 1, "138 138 138 138"},
        {"quiet with signal", "-q -KILL sleep", "", "", 0, "137 137 138 137"},
        {"quiet, -s signal", "-q -s HUP sleep", "", "", 0, "129 129 138 129"},
        {"not itself", "killall", "", "", 0, "138 138 138 138"},
        {"bad signal", "-BAD sleep", "", "killall: bad signal name 'BAD'\n", 1, "138 138 138 138"},
        {"nobody", "", "", "killall: you need to specify whom to kill\n", 1, "138 138 138 138"},
        {"quiet alone", "-q", "", usage_text("killall", "[-l] [-q] [-SIG] process-name..."), 1, "138 138 138 138"},
    };
    run_cases(cases, [&](const NameCase& c) {
        // The processes are waited for in the order a, b, s, l, which is the order of the four
        // numbers in ends.
        std::string script = setup + "\"$KX/killall\" " + c.args +
                             "\necho \"status $?\"\n"
                             "kill -USR1 $a $b $s $l 2>/dev/null\n"
                             "r=''; for x in $a $b $s $l; do wait $x 2>/dev/null; r=\"$r $?\"; done; echo \"ends$r\"\n";
        RunResult r = in_pid_ns(script);
        std::string want = c.out + "status " + std::to_string(c.status) + "\nends " + c.ends + "\n";
        EXPECT_EQ(r.out, want);
        EXPECT_EQ(r.err, c.err);
    });
}

// Matching on a hand-made /proc in an empty PID namespace: no PID listed
// there exists, so every match shows as a refused kill, and process 1 is
// killall itself.
TEST(Killall, MatchingRules) {
    REQUIRE_PID_NS();
    FakeProc proc;
    // Process 1 bears the wanted name too, so a killall that failed to skip itself would show up
    // in the "sleep" case.
    proc.add(1, stat_line({.pid = 1, .comm = "sleep"}), std::string("sleep\0", 6));
    // The literal is split because "\05" would be read as a single octal escape instead of a NUL
    // followed by the digit 5.
    proc.add(9001, stat_line({.pid = 9001, .comm = "sleep"}),
             std::string("sleep\0"
                         "5\0",
                         8));
    proc.add(9002, stat_line({.pid = 9002, .comm = "longscriptname1"}),
             std::string("/bin/sh\0/x/longscriptname123\0", 29));
    proc.add(9003, stat_line({.pid = 9003, .comm = "other"}), std::string("/usr/bin/foo\0-x\0", 16));
    // Its comm, first argument and program all differ, so each case shows which of the three
    // sources made the match.
    proc.add(9004, stat_line({.pid = 9004, .comm = "bar"}), std::string("baz\0", 4), 0, "/opt/qux");
    proc.add(9005, stat_line({.pid = 9005, .comm = "averyveryverylo"}), std::string("prog\0", 5));
    proc.add(9006, "", std::string("sleep\0", 6));  // vanished
    // With an empty command line and no exe link, as a kernel thread has, comm is the one name
    // left to match.
    proc.add(9007, stat_line({.pid = 9007, .comm = "kworker"}), "");
    const struct {
        const char* name;
        std::string args, err;
        int status;
    } cases[] = {
        {"comm, not itself", "sleep", "killall: cannot kill pid 9001: No such process\n", 1},
        {"interpreter's argument", "longscriptname123", "killall: cannot kill pid 9002: No such process\n", 1},
        {"cut comm alone", "longscriptname1", "killall: longscriptname1: no process killed\n", 1},
        {"first argument", "foo", "killall: cannot kill pid 9003: No such process\n", 1},
        {"program", "qux", "killall: cannot kill pid 9004: No such process\n", 1},
        {"first argument without a path", "baz", "killall: cannot kill pid 9004: No such process\n", 1},
        {"only comm known", "kworker", "killall: cannot kill pid 9007: No such process\n", 1},
        {"long comm without a second argument", "averyveryverylong", "killall: averyveryverylong: no process killed\n",
         1},
        {"several names", "foo qux",
         "killall: cannot kill pid 9003: No such process\nkillall: cannot kill pid 9004: No such process\n", 2},
        {"quiet", "-q foo qux nosuch", "", 3},
    };
    run_cases(cases, [&](const auto& c) {
        // exec puts killall in the shell's place as process 1, which is the entry it must
        // recognise as itself in the made-up tree.
        RunResult r = in_pid_ns("exec \"$KX/killall\" " + c.args, proc.dir.path);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
    });
}
}  // namespace
