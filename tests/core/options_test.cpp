// Unit tests of the option parser, with the spec and rule strings the
// applets use.
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/messages.h"
#include "core/options.h"
#include "core/strings.h"
#include "core/wrappers.h"
#include "tests/harness.h"

namespace {
// Runs parse_options in a child (a violation ends the process) and prints
// the mask, the operand index and whatever the case's printer adds.
struct Argv {
    // Owns the bytes that ptrs points into. Once ptrs is filled, words must not grow and the
    // struct must not be copied, or the pointers would refer to strings of another object or to
    // freed ones.
    std::vector<std::string> words;
    std::vector<char*> ptrs;
    explicit Argv(std::vector<std::string> w) : words(std::move(w)) {
        // Takes the addresses from the member, after the move, since w no longer holds the strings
        // by then.
        for (std::string& s : words) ptrs.push_back(s.data());
        // The null ends the vector as it ends main's argv; no count is passed to the parser.
        ptrs.push_back(nullptr);
    }
    char** get() { return ptrs.data(); }
};

// One command line and its expected result. A null rules means the spec is used alone, and out is
// empty for a violation because the child ends before it prints.
struct Case {
    const char* name;
    const char* spec;
    const char* rules;
    std::vector<std::string> args;
    std::string out;  // "mask optind" on success
    int status;
};

// The mask and optind come back as text on the child's standard output, since variables set in the
// child are lost to the parent.
RunResult parse_plain(const Case& c) {
    return run_in_child([&] {
        prog_name = "t";  // not an applet: a violation prints no usage text
        // The rules reach parse_options through this global, so it must be set before the call. It
        // is set in the child and does not carry over to the next case.
        opt_rules = c.rules;
        Argv a(c.args);
        // No result pointers are passed, so no row may give an option that takes an argument. Rows
        // that need values belong in ArgumentsListsNumbersAndCounters.
        uint32_t m = parse_options(a.get(), c.spec);
        std::printf("%u %d", m, optind);
        return 0;
    });
}

TEST(Options, MasksRulesAndOperandCounts) {
    // Bits follow the order of letters in the spec: in "wfas" w is 1 and f is 2, so -f -w gives 3
    // and the operands start at index 3. With "f-i:i-f" the later letter clears the earlier: -f -i
    // leaves only i, mask 2. An implied letter is set as if given: cp -a yields p, d, R and a,
    // bits 0, 1, 2 and 8. "=1", "-2" and "?2" demand exactly one, at least two and at most two
    // operands.
    const Case cases[] = {
        {"letters own bits", "wfas", nullptr, {"rmmod", "-f", "-w"}, "3 3", 0},
        {"unknown option", "wfas", nullptr, {"rmmod", "-x"}, "", 1},
        {"f-i: last wins", "fiRrv", "f-i:i-f", {"rm", "-f", "-i"}, "2 3", 0},
        {"i-f: last wins", "fiRrv", "f-i:i-f", {"rm", "-i", "-f"}, "1 3", 0},
        {"exclusive", "qvc:s:w:W:I:46", "=1:q--v:v--q:c+:w+:W+", {"ping", "-q", "-v", "h"}, "", 1},
        {"no host", "qvc:s:w:W:I:46", "=1:q--v:v--q:c+:w+:W+", {"ping"}, "", 1},
        {"two hosts", "qvc:s:w:W:I:46", "=1:q--v:v--q:c+:w+:W+", {"ping", "a", "b"}, "", 1},
        {"one host", "qvc:s:w:W:I:46", "=1:q--v:v--q:c+:w+:W+", {"ping", "-q", "a"}, "1 2", 0},
        {"implies", "pdRfilsLarPHv", "-2:l--s:s--l:Pd:rRd:Rd:apdR:HL", {"cp", "-a", "x", "y"},
         std::to_string((1u << 0) | (1u << 1) | (1u << 2) | (1u << 8)) + " 2", 0},
        {"r implies R and d", "pdRfilsLarPHv", "-2:l--s:s--l:Pd:rRd:Rd:apdR:HL", {"cp", "-r", "x", "y"},
         std::to_string((1u << 1) | (1u << 2) | (1u << 9)) + " 2", 0},
        {"cp needs two", "pdRfilsLarPHv", "-2:l--s:s--l:Pd:rRd:Rd:apdR:HL", {"cp", "x"}, "", 1},
        {"cp l and s", "pdRfilsLarPHv", "-2:l--s:s--l:Pd:rRd:Rd:apdR:HL", {"cp", "-l", "-s", "x", "y"}, "", 1},
        {"H turns h off", "lnqvscFiHhe:f:Lorm:aI", "H-h:c-n:q-n:l-n:e::f::m+", {"grep", "-h", "-H", "p"},
         std::to_string(1u << 8) + " 3", 0},
        {"at most two", "rw", "?2", {"mount", "a", "b", "c"}, "", 1},
        {"x- always on and refused", "ab", "a-", {"t"}, "1 1", 0},
        {"x- refused when given", "ab", "a-", {"t", "-a"}, "", 1},
        {"required set", "gpl:r:", "g:p:g--p:p--g:", {"tftp", "h"}, "", 1},
        {"tftp get", "gpl:r:", "g:p:g--p:p--g:", {"tftp", "-g", "h"}, "1 2", 0},
        {"tftp both", "gpl:r:", "g:p:g--p:p--g:", {"tftp", "-g", "-p", "h"}, "", 1},
        {"needs", "abc", "a?b", {"t", "-a"}, "", 1},
        {"needs met", "abc", "a?b", {"t", "-a", "-b"}, "3 3", 0},
        {"dash and empty never rewritten", "ab", "-", {"t", "-", ""}, "0 1", 0},
        {"plus stops at operand", "+ab", nullptr, {"t", "x", "-a"}, "0 1", 0},
        {"digit rule runs on", "ab", "?1b", {"t", "x"}, "", 1},
        {"digit rule then required", "ab", "?1b", {"t", "-b", "x"}, "2 2", 0},
    };
    run_cases(cases, [&](const Case& c) {
        RunResult r = parse_plain(c);
        // The child's messages are shown on a mismatch, which tells a rule violation from another
        // failure.
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
    });
}

// A leading '!' in the spec makes a violation return to the caller: the mask is all ones, nothing
// is printed and the process goes on.
TEST(Options, SoftViolationReturnsAllOnes) {
    RunResult r = run_in_child([] {
        opt_rules = "q--v";
        // A marker that no parse of "qv" could produce, as its masks stay below 4. Finding 77
        // afterwards proves that the failed parse left parsed_opts alone.
        parsed_opts = 77;
        Argv a({"t", "-v", "-q"});
        uint32_t m = parse_options(a.get(), "!qv");
        std::printf("%x %u", m, parsed_opts);
        return 0;
    });
    EXPECT_EQ(r.out, "ffffffff 77");
    EXPECT_EQ(r.err, "");
}

TEST(Options, UsageOnViolationForAnApplet) {
    // The name belongs to an applet here, so the usage text follows the message. The violation
    // ends the child with status 1, and the return of 0 is not reached.
    RunResult r = run_in_child([] {
        prog_name = "rm";
        opt_rules = nullptr;
        Argv a({"rm", "-z"});
        parse_options(a.get(), "fiRrv");
        return 0;
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rm: invalid option -- 'z'\n" + usage_text("rm", "[OPTIONS] FILE..."));
}

TEST(Options, ArgumentsListsNumbersAndCounters) {
    RunResult r = run_in_child([] {
        prog_name = "t";
        opt_rules = "--:tt:vv:?:X::T::t:x:t--x:x--t";
        // The first word has no dash and is still read as options. Its f takes the next word,
        // "arch", while -C takes "dir", which leaves "member" as the first operand.
        Argv a({"tar", "xvvf", "arch", "-C", "dir", "member"});
        // Values for C and f arrive in the order of the spec, and the counters after them. The two
        // v in "xvvf" make v_count 2, but set the v bit just once.
        const char *c_arg = nullptr, *f_arg = nullptr;
        int t_count = 0, v_count = 0;
        uint32_t m = parse_options(a.get(), "txC:f:Opvk", &c_arg, &f_arg, &t_count, &v_count);
        std::printf("%u %s %s v=%d t=%d %s", m, c_arg, f_arg, v_count, t_count, a.get()[optind]);
        return 0;
    });
    // x (bit 1), C (2), f (3), v (6)
    EXPECT_EQ(r.out, std::to_string((1u << 1) | (1u << 2) | (1u << 3) | (1u << 6)) + " dir arch v=2 t=0 member");
    EXPECT_EQ(r.status, 0) << r.err;

    r = run_in_child([] {
        prog_name = "t";
        opt_rules = "H-h:c-n:q-n:l-n:e::f::m+";
        // Both -e words are collected in a list and come out in the order given. The later -c
        // clears n through the rule "c-n", so bit 1 is missing from the mask.
        Argv a({"grep", "-e", "one", "-n", "-c", "-e", "two", "-m", "4", "file"});
        StrList *e_list = nullptr, *f_list = nullptr;
        // Starts at a value the command line does not give, so m=4 can only come from the parser.
        int m_num = -1;
        uint32_t m = parse_options(a.get(), "lnqvscFiHhe:f:Lorm:aI", &e_list, &f_list, &m_num);
        std::printf("%u m=%d ", m, m_num);
        while (char* s = strlist_pop(&e_list)) std::printf("%s,", s);
        return 0;
    });
    // c (bit 5) turned n (1) off; e (10) and m (15) given
    EXPECT_EQ(r.out, std::to_string((1u << 5) | (1u << 10) | (1u << 15)) + " m=4 one,two,");
    EXPECT_EQ(r.status, 0) << r.err;

    // A repeated numeric option keeps its last value, so -c 3 -c 9 gives 9. Text that is no number
    // ends the run with a message and without usage text.
    const struct {
        std::vector<std::string> args;
        std::string out, err;
        int status;
    } numbers[] = {
        {{"ping", "-c", "3", "host"}, "3", "", 0},
        {{"ping", "-c", "3", "-c", "9", "host"}, "9", "", 0},
        {{"ping", "-c", "x", "host"}, "", "ping: invalid number 'x'\n", 1},
    };
    for (const auto& n : numbers) {
        RunResult rn = run_in_child([&] {
            prog_name = "ping";
            opt_rules = "=1:q--v:v--q:c+:w+:W+";
            Argv a(n.args);
            int count = 0, w = 0, W = 0;
            const char *s = nullptr, *I = nullptr;
            // The pointers follow the spec's order c, s, w, W, I. Those marked '+' in the rules
            // must point to int and the others to char pointers; a swapped pair would store a
            // value of the wrong type.
            parse_options(a.get(), "qvc:s:w:W:I:46", &count, &s, &w, &W, &I);
            std::printf("%d", count);
            return 0;
        });
        EXPECT_EQ(rn.out, n.out);
        EXPECT_EQ(rn.err, n.err);
        EXPECT_EQ(rn.status, n.status);
    }
}

TEST(Options, TarNeedsTOrX) {
    const char* rules = "--:tt:vv:?:X::T::t:x:t--x:x--t";
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {{{"tar", "vf", "a"}, 1}, {{"tar", "-t", "-x"}, 1}, {{"tar", "tf", "a"}, 0}};
    // The first row has neither t nor x, the second has both, which exclude each other, and the
    // third has t alone.
    run_cases(cases, [&](const auto& c) {
        RunResult r = run_in_child([&] {
            prog_name = "t";
            opt_rules = rules;
            Argv a(c.args);
            const char *C = nullptr, *f = nullptr;
            StrList *X = nullptr, *T = nullptr;
            int t = 0, v = 0;
            parse_options(a.get(), "txC:f:Opvk", &C, &f, &X, &T, &t, &v);
            return 0;
        });
        // Rows have no name, so the option word identifies the one that failed.
        EXPECT_EQ(r.status, c.status) << c.args[1];
    });
}

TEST(Options, OptionBitComesFromTheSpec) {
    // Checked while compiling, so option_bit must stay usable in constant expressions. Only
    // letters own bits: in "!+o:n:qQs:Tu" the leading signs and the colons are skipped, which puts
    // Q fourth, at 1 << 3. Digits count as letters, so '6' in the last spec is the ninth.
    static_assert(option_bit("fiRrv", 'f') == 1);
    static_assert(option_bit("fiRrv", 'v') == 16);
    static_assert(option_bit("!+o:n:qQs:Tu", 'Q') == 8);
    static_assert(option_bit("qvc:s:w:W:I:46", '6') == 1u << 8);
}
}  // namespace

// Through the applets' links, so that a run against another build (the
// release, its own C library) shows the same scanner.
TEST(Options, OperandOrderAndScannerMessages) {
    ScratchDir d;
    d.write("f", "text\n");
    const std::string f = d.file("f");
    struct Case {
        const char* name;
        std::vector<std::string> env, args;
        std::string out, err;
        int status;
    };
    const std::string usage = usage_text("cat", "[-u] [FILE]...");
    // Options are scanned to the end before any file is read: with an unknown option after f the
    // output stays empty. Under POSIXLY_CORRECT the word -u becomes a file name, so f is printed
    // first and the failed open sets status 1.
    const Case cases[] = {
        {"an option after an operand still counts", {}, {f, "-u"}, "text\n", "", 0},
        {"POSIXLY_CORRECT: an operand ends the options", {"POSIXLY_CORRECT=1"}, {f, "-u"}, "text\n",
         "cat: can't open '-u': No such file or directory\n", 1},
        {"-- ends the options", {}, {"--", "-u"}, "", "cat: can't open '-u': No such file or directory\n", 1},
        {"unknown option", {}, {f, "-z"}, "", "cat: invalid option -- 'z'\n" + usage, 1},
        {"a long option is an unknown '-'", {}, {"--foo"}, "", "cat: invalid option -- '-'\n" + usage, 1},
    };
    run_cases(cases, [&](const Case& c) {
        RunOptions o;
        o.env = c.env;
        RunResult r = run_applet("cat", c.args, o);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    });
}
