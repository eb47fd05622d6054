// Word expansion, black-box: parameters and their operations, "$@" and
// "$*", field splitting regions, tilde, command substitution, globbing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness.h"

namespace {
// Every script finds the system's tools.
template <class Rows>
void run_expand_cases(const Rows& cases, RunOptions opts = {}) {
    // The options are taken by value, so PATH is appended to this call's own copy: the caller's
    // object stays unchanged, and entries it already holds, such as HOME, are kept.
    opts.env.push_back("PATH=/usr/bin:/bin");
    run_script_cases(cases, opts);
}

// Prints each argument in brackets, so that word boundaries show.
#define SHOW "show() { for a; do printf '[%s]' \"$a\"; done; echo; }; "

TEST(ShellExpand, Parameters) {
    // Each row gives a name, the script, its standard output, its standard error and its exit
    // status. Scripts are escaped twice, once for C++ and once for the shell. No row assigns u or
    // nosuch, because they stand for unset parameters; giving either a value would change what the
    // default and alternate rows mean.
    const ScriptCase cases[] = {
        {"trims", "x=/a/b/c; echo ${x##*/} ${x#*/} ${x%/*} ${x%%/*}", "c a/b/c /a/b\n", "", 0},
        {"trim no match", "x=abc; echo ${x#z} ${x%z}", "abc abc\n", "", 0},
        {"trims by plain text",
         "x=pre_mid_post; y=; echo ${x#pre_} ${x##pre_} ${x%_post} ${x%%_post} ${x#mid} ${x%mid} ${x#pre_mid_post_} "
         "${x%\"_post\"} ${x#pre_mid_post} ${x#} \"${x%\"post\"}\" ${x#\\p} \"[${y#a}][${y%}]\"",
         "mid_post mid_post pre_mid pre_mid pre_mid_post pre_mid_post pre_mid_post pre_mid pre_mid_post pre_mid_ "
         "re_mid_post [][]\n",
         "", 0},
        {"quoted operand pattern", "x='*abc'; echo \"${x#*}\" \"${x#\"*\"}\" \"${x#\\*}\"", "*abc abc abc\n", "", 0},
        {"unquoted literal star", "x='*abc'; echo ${x#'*'}", "abc\n", "", 0},
        {"replacements", "x=abcabc; echo ${x/b/X} ${x//b/X} ${x:1:3} ${x:10}", "aXcabc aXcaXc bca\n", "", 0},
        {"replace longest", "x=aXbXc; echo ${x/X*X/-}", "a-c\n", "", 0},
        {"replace escaped slash", "z=/usr/bin; echo \"${z//\\//:}\" ${z//\\//:} \"${z/\"/\"/-}\" \"${z//u/U}\"",
         ":usr:bin :usr:bin -usr/bin /Usr/bin\n", "", 0},
        {"replace empty", "x=abc; echo ${x/b} ${x//}", "ac abc\n", "", 0},
        {"slice", "x=abcdef; echo ${x:2} ${x:0:2} ${x:4:9}", "cdef ab ef\n", "", 0},
        {"length", "x=abcdef; echo ${#x} ${#nosuch}", "6 0\n", "", 0},
        {"defaults", "echo ${u-d1} ${u:-d2}; e=; echo \"[${e-d3}]\" ${e:-d4}", "d1 d2\n[] d4\n", "", 0},
        {"alternates", "s=1; e=; echo ${s+a1} \"[${e+a2}]\" \"[${e:+a3}]\" \"[${u+a4}]\"", "a1 [a2] [] []\n", "", 0},
        {"assign", "echo ${v=set1} $v; e=; echo ${e:=set2} $e", "set1 set1\nset2 set2\n", "", 0},
        {"assign read-only", "readonly r; echo ${r=x}", "", "sh: r: is read only\n", 2},
        {"nounset default works", "set -u; echo ${nosuch:-x}", "x\n", "", 0},
        {"special params", "set -- a b c; echo $# $1 $3 ${10-none}", "3 a c none\n", "", 0},
        {"dollar dollar", "[ $$ -gt 1 ] && echo ok", "ok\n", "", 0},
        // Letters come in reverse table order.
        {"options", "set -f -u; echo $-", "uf\n", "", 0},
        {"status", "false; echo $?; echo $?", "1\n0\n", "", 0},
        {"no bg pid", "echo \"[$!]\"", "[]\n", "", 0},
        {"prefix assignments see each other", "a=1 b=$a env | grep '^b='", "b=1\n", "", 0},
        {"assignment no split", "x='a  b'; y=$x; echo \"$y\"", "a  b\n", "", 0},
        {"nested", "x=abc; y=x; echo ${x%${x#?}}", "a\n", "", 0},
        // The operand assigns the variable being trimmed: the old value is
        // the one trimmed.
        {"operand assigns the value", "x=; echo \"[${x#${x:=abcdefghijklmnopqrstuvwxyz}}]\" \"$x\" ${y%${y:=1}}",
         "[] abcdefghijklmnopqrstuvwxyz\n", "", 0},
        {"dollar literal", "echo \\$x '$x' \"\\$x\" $", "$x $x $x $\n", "", 0},
    };
    run_expand_cases(cases);
}

// Expansion recurses once per level of substitution, so the depth is
// limited when the word is read, as the nesting of commands is.
TEST(ShellExpand, DeepSubstitutionNesting) {
    // 1000 is the deepest nesting accepted and 1001 the first refused, so the pair pins the exact
    // limit. 30000 checks that input far past it still ends in the same message and not in a
    // crash.
    for (int levels : {1000, 1001, 30000}) {
        std::string text = "echo ";
        // As u is unset, every level has to expand its operand, so the x is reached only through
        // all of them. Two levels give echo ${u:-${u:-x}}.
        for (int i = 0; i < levels; ++i) text += "${u:-";
        text += "x";
        // One closing brace per level keeps the text well formed, so depth is the only thing left
        // to complain about.
        text += std::string(levels, '}');
        RunOptions opts;
        // The text goes in as input and not as a -c argument: at 30000 levels it is 5 + 150000 + 1
        // + 30000 = 180006 bytes, more than the 128 KiB Linux allows for a single argument.
        opts.input = text + "\n";
        RunResult r = run_applet("sh", {}, opts);
        if (levels <= 1000) {
            EXPECT_EQ(r.out, "x\n") << levels;
            EXPECT_EQ(r.err, "") << levels;
            EXPECT_EQ(r.status, 0) << levels;
        } else {
            // The command is refused while it is being read, so echo never runs and nothing
            // reaches standard output.
            EXPECT_EQ(r.out, "") << levels;
            EXPECT_EQ(r.err, "sh: syntax error: substitutions nested too deeply\n") << levels;
            EXPECT_EQ(r.status, 2) << levels;
        }
    }
}

// Quoted "$@" gives one word per parameter and none at all without parameters, while quoted "$*"
// is one word even then. Text touching "$@" sticks to the outer words: "x$@y" with a and b gives
// xa and by. "$*" joins with the first character of IFS, or with nothing when IFS is empty, so a
// and 'b c' become ab c.
TEST(ShellExpand, PositionalWords) {
    // SHOW is pasted in front of each script by literal concatenation. Called with no arguments,
    // show runs its loop zero times and prints a bare newline; one empty argument prints []. That
    // difference is what separates "at none" from "star none".
    const ScriptCase cases[] = {
        {"at", SHOW "set -- a 'b c'; show \"$@\"", "[a][b c]\n", "", 0},
        {"at none", SHOW "set --; show \"$@\"; show x\"$@\"", "\n[x]\n", "", 0},
        {"star none", SHOW "set --; show \"$*\"", "[]\n", "", 0},
        {"star joined", SHOW "set -- a 'b c'; show \"$*\"; IFS=:; show \"$*\"; IFS=; show \"$*\"", "[a b c]\n[a:b c]\n[ab c]\n", "", 0},
        {"at unquoted", SHOW "set -- a 'b c'; show $@", "[a][b][c]\n", "", 0},
        {"at with text", SHOW "set -- a b; show \"x$@y\"", "[xa][by]\n", "", 0},
        {"at empty param", SHOW "set -- ''; show \"$@\"", "[]\n", "", 0},
        {"at in default", SHOW "set -- a 'b c'; show ${1+\"$@\"}", "[a][b c]\n", "", 0},
        {"for over at", "set -- a 'b c'; for i in \"$@\"; do echo $i; done", "a\nb c\n", "", 0},
    };
    run_expand_cases(cases);
}

// Replacements by literal text (found by search), by patterns without '*'
// (one length to try) and by general patterns, with the same results.
TEST(ShellExpand, Replacements) {
    const ScriptCase cases[] = {
        // No anchors: '#' and '%' at the start of the pattern are text.
        {"at the start and end", "x=abcabc; echo ${x/a/-} ${x/c/-} ${x//#a/-} ${x/%c/-} ${x//abc/-}",
         "-bcabc ab-abc abcabc abcabc --\n", "", 0},
        {"star", "x=abcabc; echo ${x/a*/-} ${x/*c/-} ${x//b*/-} ${x/*/-} ${x//*/-} ${x//*a/-} ${x//*b*/-}",
         "- - a- - - -bc -\n", "", 0},
        {"question mark", "x=abcabc; echo ${x/?/-} ${x//?/-} ${x//b?/-} ${x/?c/-} ${x//a?\?/-}",
         "-bcabc ------ a-a- a-abc --\n", "", 0},
        {"brackets", "x=a1b2c3; echo ${x//[0-9]/-} ${x//[!0-9]/-} ${x//[[:alpha:]]/} ${x/[bc]*[0-9]/-} ${x//[]a]/-}",
         "a-b-c- -1-2-3 123 a1- -1b2c3\n", "", 0},
        {"unclosed bracket is text", "x='a[b[c'; echo ${x//[/-} ${x//[b/-} ${x//[[:alpha:]/-}", "a-b-c a-[c a[b[c\n", "",
         0},
        {"escaped and quoted pattern bytes",
         "x='a*b?c[d]e\\f'; echo \"${x//\\*/-}\" \"${x//\\[d]/-}\" \"${x//\"[d]\"/-}\" ${x//\\\\/-} ${x//'?'/-}",
         "a-b?c[d]e\\f a*b?c-e\\f a*b?c-e\\f a*b?c[d]e-f a*b-c[d]e\\f\n", "", 0},
        {"pattern from a variable", "x='a*b?c'; p='*'; echo \"${x//$p/-}\" \"${x//\"$p\"/-}\" ${x//\\**/-}",
         "- a-b?c a-\n", "", 0},
        {"empty pattern and value",
         "x=abc; e=; echo \"[${x//$e/-}]\" \"[${x/}]\" \"[${e//a/-}]\" \"[${e/*/-}]\" \"[${u//a/-}]\"",
         "[abc] [abc] [] [] []\n", "", 0},
        {"overlapping matches", "x=aaaa; echo ${x//a/b} ${x//aa/b} ${x/a/} \"[${x//a/}]\" ${x//*a/b} ${x//a?/-}",
         "bbbb bb aaa [] b --\n", "", 0},
        {"blanks", "x='a b  c'; echo \"${x// /_}\" \"${x//  /_}\" \"${x//[[:space:]]/}\"", "a_b__c a b_c abc\n", "", 0},
        {"slashes", "x=/usr/local/bin; echo \"${x//\\//:}\" ${x/\\/usr/} ${x//[/]/.}", ":usr:local:bin /local/bin /usr/local/bin\n",
         "", 0},
        {"bytes above 127", "x=$(printf 'a\\303\\251b'); y=${x//$(printf '\\251')/-}; echo \"${y//[$(printf '\\200-\\377')]/+}\"",
         "a+-b\n", "", 0},
    };
    run_expand_cases(cases);
}

// A 40 KB value is replaced in about the time it is read: a pattern is not
// tried at every pair of positions.
TEST(ShellExpand, ReplacementsOfLongValues) {
    // The value is 40000 letters a. Most patterns below cannot match it, which is the costly case:
    // trying every start with every end would take about 40000 * 40000 / 2, or 800 million,
    // attempts.
    const char* fill = "x=$(head -c 40000 /dev/zero | tr '\\0' a); ";
    // Only the resulting length is compared: 40000 means that nothing was replaced, and 80000 that
    // each a became the two letters bc.
    struct {
        const char* op;
        const char* out;
    } rows[] = {
        {"${x//b/-}", "40000\n"},      {"${x/b/-}", "40000\n"},         {"${x//a/bc}", "80000\n"},
        {"${x//ab/-}", "40000\n"},     {"${x//?b/-}", "40000\n"},       {"${x//a*b/-}", "40000\n"},
        {"${x//*b/-}", "40000\n"},     {"${x//*b*/-}", "40000\n"},      {"${x//b*/-}", "40000\n"},
        {"${x//[[:space:]]/}", "40000\n"}, {"${x//[!a]*a/-}", "40000\n"}, {"${x/%a/-}", "40000\n"},
    };
    RunOptions opts;
    opts.env.push_back("PATH=/usr/bin:/bin");
    // The time limit is what makes this a test of speed, since a slow search would still print the
    // right lengths.
    opts.timeout_secs = 30;
    run_cases(rows, [&](const auto& row) {
        // The result goes through an assignment, where it is not split into fields, and only its
        // length is printed, which keeps the output to one short line.
        std::string script = std::string(fill) + "y=" + row.op + "; echo ${#y}";
        RunResult r = run_applet("sh", {"-c", script}, opts);
        EXPECT_EQ(r.out, row.out) << row.op;
        EXPECT_EQ(r.status, 0) << row.op;
    });
}

// Only the results of expansions are split, so banana stays whole with IFS=a. A run of blanks
// counts as one separator, but each other separator ends a field, so a::b has an empty one in the
// middle; a separator at the very end adds no further field. In "length splits", ${#x} is 12 and
// splitting it at 1 leaves an empty field and 2.
TEST(ShellExpand, FieldSplitting) {
    // IFS may be changed before show is called because show quotes "$a" and its other text is
    // literal, so the brackets mark the caller's fields whatever IFS holds.
    const ScriptCase cases[] = {
        {"colon fields", SHOW "IFS=:; x=a::b; show $x", "[a][][b]\n", "", 0},
        {"space and colon", SHOW "IFS=' :'; x='a : b'; show $x", "[a][b]\n", "", 0},
        {"blanks trimmed", SHOW "x='  a  b  '; show $x", "[a][b]\n", "", 0},
        {"empty unquoted vanishes", SHOW "e=; show $e x \"$e\"", "[x][]\n", "", 0},
        {"quoted not split", SHOW "x='a b'; show \"$x\" '$x'", "[a b][$x]\n", "", 0},
        {"literal text not split", SHOW "IFS=a; show banana", "[banana]\n", "", 0},
        {"substitution split", SHOW "show $(echo 'a  b')", "[a][b]\n", "", 0},
        {"substitution quoted", SHOW "show \"$(echo 'a  b')\"", "[a  b]\n", "", 0},
        {"unquoted operand text", SHOW "show ${u:-'a b' c}", "[a b][c]\n", "", 0},
        {"escaped blanks in operand text", SHOW "x='a b'; show ${u:-a\\ b} ${x:+$x\\ c} ${u:-d\\\tb}",
         "[a b][a][b c][d\tb]\n", "", 0},
        {"empty IFS", SHOW "IFS=; x='a b'; show $x", "[a b]\n", "", 0},
        {"trailing separator", SHOW "IFS=:; x=a:b:; show $x", "[a][b]\n", "", 0},
        {"length splits", SHOW "IFS=1; x=0123456789ab; show ${#x}", "[][2]\n", "", 0},
        // A backslash or a byte above 0x80 from a value is a separator
        // like any other.
        {"backslash separator", SHOW "IFS='\\'; x='a\\b\\\\c\\'; show $x", "[a][b][][c]\n", "", 0},
        {"backslash and colon", SHOW "IFS=':\\ '; x='a \\ b:\\c'; show $x", "[a][b][][c]\n", "", 0},
        {"high byte separator", SHOW "IFS=$(printf '\\201'); x=$(printf 'a\\201b'); show $x", "[a][b]\n", "", 0},
    };
    run_expand_cases(cases);
}

// Text from a tilde is neither split nor globbed, while command substitution drops all trailing
// newlines. In "large output" the loop runs 10 times, from an empty i up to nine x, and writes 41
// bytes each time; the 410 bytes lose their last newline, hence 409.
TEST(ShellExpand, TildeAndSubstitution) {
    RunOptions home;
    // The directory need not exist, as the tilde rows only print the text put in its place.
    home.env.push_back("HOME=/home/kx");
    const ScriptCase cases[] = {
        {"home", "echo ~ ~/x a~", "/home/kx /home/kx/x a~\n", "", 0},
        {"quoted tilde", "echo \"~\" '~' \\~", "~ ~ ~\n", "", 0},
        {"no such user", "echo ~nosuchuser_kx/x", "~nosuchuser_kx/x\n", "", 0},
        {"root", "echo ~root", "/root\n", "", 0},
        {"empty home", "HOME=; echo ~", "~\n", "", 0},
        {"home not split", "HOME='/a b:c'; IFS=' /:'; set -- ~ ~/x; echo $#; IFS=; echo \"$*\"", "2\n/a b:c/a b:c/x\n",
         "", 0},
        {"assignment colons", "p=~:~/b; echo $p", "/home/kx:/home/kx/b\n", "", 0},
        {"in operand", "echo ${u:-~} \"${u:-~}\"", "/home/kx /home/kx\n", "", 0},
        {"trailing newlines", "echo \"[$(printf 'a\\n\\n\\n')]\"", "[a]\n", "", 0},
        {"status kept", "x=$(false); echo $?", "1\n", "", 0},
        {"empty", "echo \"[$()]\"", "[]\n", "", 0},
        {"backquotes", "echo `echo a` \"`echo b c`\"", "a b c\n", "", 0},
        {"nested", "echo $(echo $(echo deep))", "deep\n", "", 0},
        {"subshell variables", "x=1; y=$(x=2; echo $x); echo $x $y", "1 2\n", "", 0},
        {"large output", "x=$(i=; while [ \"$i\" != xxxxxxxxxx ]; do echo 0123456789012345678901234567890123456789; i=x$i; done); echo ${#x}", "409\n", "", 0},
    };
    run_expand_cases(cases, home);
}

TEST(ShellExpand, Pathnames) {
    ScratchDir d;
    // The files are not created in alphabetical order, so "sorted" cannot pass merely by listing
    // them as they were made.
    d.write("b.txt", "");
    d.write("a.txt", "");
    // Names with a leading dot are matched only by a pattern that starts with a dot itself.
    d.write(".hidden", "");
    d.write("c.log", "");
    d.write("x*y", "");
    RunOptions opts;
    // The patterns are relative, so the shell has to start in the scratch directory for the bare
    // names to match.
    opts.cwd = d.path;
    // All rows share this one directory, so their order matters: "directories" creates s and has
    // to come after "star skips dot", whose expected list would otherwise need s too.
    const ScriptCase cases[] = {
        {"sorted", "echo *.txt", "a.txt b.txt\n", "", 0},
        {"question", "echo ?.log", "c.log\n", "", 0},
        {"class", "echo [ab].txt", "a.txt b.txt\n", "", 0},
        {"no match", "echo *.none", "*.none\n", "", 0},
        {"dot files", "echo .*", ". .. .hidden\n", "", 0},
        {"star skips dot", "echo *", "a.txt b.txt c.log x*y\n", "", 0},
        {"bracket alone", "echo [ a[b", "[ a[b\n", "", 0},
        {"quoted star", "echo \"*\" '*.txt' \\*", "* *.txt *\n", "", 0},
        {"quoted part literal", "echo x\"*\"y", "x*y\n", "", 0},
        {"noglob", "set -f; echo *.txt", "*.txt\n", "", 0},
        {"from variable", "p='*.log'; echo $p \"$p\"", "c.log *.log\n", "", 0},
        {"directories", "mkdir -p s/t; : > s/t/f; echo s/*/f */t", "s/t/f s/t\n", "", 0},
    };
    run_expand_cases(cases, opts);
}
}  // namespace
