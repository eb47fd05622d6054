// Black-box tests of getopt: the line is checked byte for byte, and eval-ed
// by /bin/sh to check that the quoting gives back the very arguments.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/harness.h"

namespace {
// Each row is one run of getopt with its expected output, error text and status. Errors in the
// parsed arguments still leave a usable line in out, so out and err can both be filled in one row.
struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string out, err;
    int status;
};

// The rows carry their environment between the arguments and the output.
template <class Rows>
void run_getopt_cases(const Rows& cases) {
    // The lambda only runs the row and returns the result. It checks nothing itself, so the
    // expected fields have to reach run_output_cases through the rows.
    run_output_cases(cases, [](const Case& c) {
        RunOptions opts;
        opts.env = c.env;
        return run_applet("getopt", c.args, opts);
    });
}

// The presence of the variable is what counts: a row of CompatibilityMode sets it to an empty
// value and still gets the compatible behaviour.
const std::vector<std::string> compat = {"GETOPT_COMPATIBLE=1"};

TEST(Getopt, NormalMode) {
    // The line starts with a blank and holds a -- even without operands, so a script can stop
    // there. An optional argument that is absent is printed as '', which keeps two words for each
    // such option. In the C-shell styles blanks and ! stand outside the quotes behind a backslash,
    // and a newline becomes \n, while a single quote is written the same way in all styles.
    const Case cases[] = {
        {"options and operand", {"-o", "ab:", "--", "-a", "-b", "x", "file"}, {}, " -a -b 'x' -- 'file'\n", "", 0},
        {"attached argument", {"-o", "ab:", "--", "-bx", "-a"}, {}, " -b 'x' -a --\n", "", 0},
        {"cluster", {"-o", "abc", "--", "-cab"}, {}, " -c -a -b --\n", "", 0},
        {"operands move behind", {"-o", "a", "--", "x", "-a", "y"}, {}, " -a -- 'x' 'y'\n", "", 0},
        {"+ stops at operand", {"-o", "+a", "--", "x", "-a"}, {}, " -- 'x' '-a'\n", "", 0},
        {"- returns operands", {"-o", "-a", "--", "x", "-a", "y"}, {}, " 'x' -a 'y' --\n", "", 0},
        {"-- ends options", {"-o", "a", "--", "-a", "--", "-a"}, {}, " -a -- '-a'\n", "", 0},
        {"optional argument", {"-o", "a::", "--", "-a", "-afoo"}, {}, " -a '' -a 'foo' --\n", "", 0},
        {"empty argument", {"-o", "b:", "--", "-b", ""}, {}, " -b '' --\n", "", 0},
        {"single quote", {"-o", "a", "--", "it's"}, {}, " -- 'it'\\''s'\n", "", 0},
        {"optstring after --", {"-u", "--", "ab:", "-b", "1", "x"}, {}, " -b 1 -- x\n", "", 0},
        {"optstring after options", {"-q", "ab:", "-b", "1"}, {}, " -b '1' --\n", "", 0},
        {"no operands", {"-o", "a"}, {}, " --\n", "", 0},
        {"unquoted", {"-u", "-o", "a", "--", "a b", "-a"}, {}, " -a -- a b\n", "", 0},
        {"sh style", {"-s", "sh", "-o", "a", "--", "a b!"}, {}, " -- 'a b!'\n", "", 0},
        {"bash style", {"-s", "bash", "-o", "a", "--", "a b!"}, {}, " -- 'a b!'\n", "", 0},
        {"tcsh style", {"-s", "tcsh", "-o", "a", "--", "a b", "x!y", "it's"}, {},
         " -- 'a'\\ 'b' 'x'\\!'y' 'it'\\''s'\n", "", 0},
        {"csh style", {"-s", "csh", "-o", "a", "--", "a\tb\nc"}, {}, " -- 'a'\\\t'b\\nc'\n", "", 0},
        {"unknown shell", {"-s", "zsh", "-o", "a", "--", "-a", "a b"}, {}, " -a -- 'a b'\n",
         "getopt: unknown shell 'zsh', assuming bash\n", 0},
        {"-T", {"-T"}, {}, "", "", 4},
        {"-T with more", {"-T", "-o", "a", "--", "-z"}, {}, "", "", 4},
    };
    run_getopt_cases(cases);
}

TEST(Getopt, Errors) {
    // A bad argument gives status 1 but the valid rest is still printed, unless -Q is given. A
    // missing optstring or a bad option of getopt's own prints no line at all, and only the latter
    // adds the usage text. Both -q and a leading colon in the optstring silence the message and
    // leave the status at 1.
    const Case cases[] = {
        {"unknown option", {"-o", "a", "--", "-z"}, {}, " --\n", "getopt: invalid option -- 'z'\n", 1},
        {"still prints the rest", {"-o", "ab", "--", "-a", "-z", "-b", "x"}, {}, " -a -b -- 'x'\n",
         "getopt: invalid option -- 'z'\n", 1},
        {"missing argument", {"-o", "b:", "--", "-b"}, {}, " --\n", "getopt: option requires an argument -- 'b'\n", 1},
        {"-n names the program", {"-n", "myscript", "-o", "a", "--", "-z"}, {}, " --\n",
         "myscript: invalid option -- 'z'\n", 1},
        {"-q silences", {"-q", "-o", "a", "--", "-z", "-a"}, {}, " -a --\n", "", 1},
        {"-Q prints nothing", {"-Q", "-o", "a", "--", "-z", "-a", "x"}, {}, "", "getopt: invalid option -- 'z'\n", 1},
        {"-Q on success", {"-Q", "-o", "a", "--", "-a", "x"}, {}, "", "", 0},
        {"leading colon in optstring", {"-o", ":b:", "--", "-z", "-b"}, {}, " --\n", "", 1},
        // No long options: the C library takes the dashes as letters.
        {"long option", {"-o", "a", "--", "--al"}, {}, " -a --\n",
         "getopt: invalid option -- '-'\ngetopt: invalid option -- 'l'\n", 1},
        {"no arguments", {}, {}, "", "getopt: missing optstring argument\n", 1},
        {"no optstring", {"-q"}, {}, "", "getopt: missing optstring argument\n", 1},
        {"unknown option of its own", {"-x"}, {}, "",
         "getopt: invalid option -- 'x'\n" + usage_text("getopt", "[OPTIONS]"), 1},
    };
    run_getopt_cases(cases);
}

TEST(Getopt, CompatibilityMode) {
    // Compatible mode takes the first argument as the optstring and prints without quotes, so "a
    // b" can no longer be told from two words. With the variable set, even a first argument of -o
    // is an optstring: the dash is stripped, o is the known letter, and the following -o and x
    // give " -o -- x". Running with no arguments is then no error.
    const Case cases[] = {
        {"optstring first", {"ab:", "-a", "-b", "x", "file"}, {}, " -a -b x -- file\n", "", 0},
        {"no quoting", {"a", "--", "a b", "it's"}, {}, " -- a b it's\n", "", 0},
        {"error", {"a", "-z"}, {}, " --\n", "getopt: invalid option -- 'z'\n", 1},
        {"forced by environment", {"-ab:", "-b", "x", "y"}, compat, " -b x -- y\n", "", 0},
        {"+ and - stripped", {"+-+a", "x", "-a"}, compat, " -a -- x\n", "", 0},
        {"options not read", {"-o", "-o", "x"}, compat, " -o -- x\n", "", 0},
        {"nothing at all", {}, compat, " --\n", "", 0},
        {"empty value still forces", {"-o", "-o"}, {"GETOPT_COMPATIBLE="}, " -o --\n", "", 0},
    };
    run_getopt_cases(cases);
}

// The line eval-ed by a shell must give back the parsed arguments exactly.
struct EvalCase {
    const char* name;
    std::vector<std::string> args;  // after "getopt"
    // The angle brackets make empty arguments and blanks at the edges visible.
    std::string shown;              // each resulting argument as <arg>
};

TEST(Getopt, EvalInShell) {
    // In the "empty" row -b has an optional argument, which must be attached. The separate empty
    // word is therefore an operand, and the result has one empty argument before the -- and one
    // after it.
    const EvalCase cases[] = {
        {"plain", {"-o", "ab:", "--", "-a", "-b", "x", "file"}, "<-a><-b><x><--><file>"},
        {"quotes and blanks", {"-o", "b:", "--", "-b", "it's  here", "a'b'c", " "}, "<-b><it's  here><--><a'b'c>< >"},
        {"specials", {"-o", "b:", "--", "-b", "$HOME `x` \\ \"", "*", "a\nb"},
         "<-b><$HOME `x` \\ \"><--><*><a\nb>"},
        {"empty", {"-o", "b::", "--", "-b", ""}, "<-b><><--><>"},
        {"quote only", {"-o", "a", "--", "'", "''"}, "<--><'><''>"},
    };
    run_cases(cases, [](const EvalCase& c) {
        // The first word after the script becomes $0, here the path of getopt, and the rest become
        // "$@". Exit code 9 reports a failing getopt, and the -- after set keeps a leading -a from
        // being read as an option of set.
        std::vector<std::string> argv{"/bin/sh", "-c",
                                      "out=$(\"$0\" \"$@\") || exit 9; eval set -- \"$out\"; "
                                      "for a; do printf '<%s>' \"$a\"; done",
                                      applet_path("getopt")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        expect_result(run_program(argv), c.shown, "", 0);
    });
}

// The C-shell style, read back by a real tcsh: the line goes into a script
// as the words of `set argv`, which tcsh parses as it would after eval.
TEST(Getopt, EvalInTcsh) {
    REQUIRE_FEATURE(access("/usr/bin/tcsh", X_OK) == 0, "tcsh is not installed");
    const EvalCase cases[] = {
        {"blanks", {"-o", "b:", "--", "-b", "a b", "a\tb", "x  y"}, "<-b><a b><--><a\tb><x  y>"},
        {"history and quote", {"-o", "b:", "--", "-b", "x!y", "it's", "!"}, "<-b><x!y><--><it's><!>"},
        {"specials", {"-o", "a", "--", "$HOME", "*", "`x`", "\"", "\\"}, "<--><$HOME><*><`x`><\"><\\>"},
    };
    run_cases(cases, [](const EvalCase& c) {
        // The style has to come first: the rows contain their own --, and words after that are
        // arguments to parse.
        std::vector<std::string> args{"-s", "tcsh"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult g = run_applet("getopt", args);
        ASSERT_EQ(g.status, 0);
        // An empty output would make size() - 1 below wrap around, so the row ends here.
        ASSERT_FALSE(g.out.empty());
        ScratchDir dir;
        // The final newline is cut off so that the closing parenthesis stays on the line of the
        // list. The :q modifiers keep each word whole, so blanks do not split it and * is not
        // expanded.
        dir.write("t.csh", "set argv = (" + g.out.substr(0, g.out.size() - 1) +
                               ")\nforeach a ($argv:q)\nprintf '<%s>' $a:q\nend\n");
        RunResult r = run_program({"/usr/bin/tcsh", "-f", dir.file("t.csh")});
        // On failure the line printed by getopt is shown too, which tells wrong quoting from a
        // wrong reading by the shell.
        EXPECT_EQ(r.out, c.shown) << g.out;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    });
}
}  // namespace
