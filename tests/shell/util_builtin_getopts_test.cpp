// Tests of `getopts`: the scan through option words, OPTIND and OPTARG,
// the loud and the silent mode, and its failures.
#include "tests/shell/util_builtin_cases.h"

namespace {
// Prints one line per call until getopts says the options are done.
constexpr char loop[] = "while getopts $spec opt \"$@\"; do echo \"$opt [${OPTARG-unset}] $OPTIND\"; done; "
                        "echo \"end $opt [${OPTARG-unset}] $OPTIND\"";

// Builds a script that sets the words and runs the loop over them. `spec` is put in single quotes
// and so must not contain one. `args` is left unquoted for the shell to split: "-ab -c x" becomes
// three words, and an empty string leaves no words at all.
std::string scan(const std::string& spec, const std::string& args) {
    return "spec='" + spec + "'; set -- " + args + "; " + loop;
}

TEST(UtilBuiltinGetopts, Scanning) {
    // OPTIND already names the next word while letters of the current one remain: "-abv" with spec
    // "ab:" gives a at 2, then b with value v, still at 2. An option without a value leaves OPTARG
    // empty, and the end of the scan leaves it as it was, hence "end ? [v2] 4". A double dash is
    // consumed and moves the index to 3, but a lone dash is not and the index stays at 2.
    const ScriptCase cases[] = {
        {"value in the next word", "getopts ab: opt -a -b val; echo $? $opt $OPTIND; getopts ab: opt -a -b val; "
                                   "echo $? $opt $OPTARG $OPTIND; getopts ab: opt -a -b val; echo $? $opt $OPTIND",
         "0 a 2\n0 b val 4\n1 ? 4\n", "", 0},
        {"grouped letters", scan("abc", "-ab -c x"), "a [] 2\nb [] 2\nc [] 3\nend ? [] 3\n", "", 0},
        {"value in the same word", scan("ab:", "-bval -ab v2"), "b [val] 2\na [] 3\nb [v2] 4\nend ? [v2] 4\n", "", 0},
        {"value after letters", scan("ab:", "-abv"), "a [] 2\nb [v] 2\nend ? [v] 2\n", "", 0},
        {"double dash ends", scan("a", "-a -- -a"), "a [] 2\nend ? [] 3\n", "", 0},
        {"lone dash is an operand", scan("a", "-a - -a"), "a [] 2\nend ? [] 2\n", "", 0},
        {"operand ends", scan("a", "-a x -a"), "a [] 2\nend ? [] 2\n", "", 0},
        {"no words", scan("a", ""), "end ? [unset] 1\n", "", 0},
        {"dash value", scan("b:", "-b -a"), "b [-a] 3\nend ? [-a] 3\n", "", 0},
        {"operands after var", "set -- -x; getopts a opt -a; echo $opt", "a\n", "", 0},
    };
    RUN_UTIL_CASES(cases);
}

TEST(UtilBuiltinGetopts, LoudAndSilent) {
    // A bad option still returns 0, so the loop goes on to the next one. In loud mode the variable
    // is `?`, OPTARG is unset and a message is written. A leading colon in the spec silences the
    // message and puts the letter in OPTARG instead, and a missing value then shows as `:` rather
    // than `?`.
    const ScriptCase cases[] = {
        {"unknown loud", scan("a", "-x -a"), "? [unset] 2\na [] 3\nend ? [] 3\n", "Illegal option -x\n", 0},
        {"unknown silent", scan(":a", "-x -a"), "? [x] 2\na [] 3\nend ? [] 3\n", "", 0},
        {"unknown in a group", scan(":ab", "-axb"), "a [] 2\n? [x] 2\nb [] 2\nend ? [] 2\n", "", 0},
        {"colon is no option", scan(":a", "-:"), "? [:] 2\nend ? [:] 2\n", "", 0},
        {"missing value loud", scan("b:", "-b"), "? [unset] 2\nend ? [unset] 2\n", "No arg for -b option\n", 0},
        {"missing value silent", scan(":b:", "-b"), ": [b] 2\nend ? [b] 2\n", "", 0},
        {"missing value status", "getopts b: o -b; echo $? $o", "0 ?\n", "No arg for -b option\n", 0},
    };
    RUN_UTIL_CASES(cases);
}

TEST(UtilBuiltinGetopts, Index) {
    // An index one past the last word means the scan is done: with one word and OPTIND 2 the call
    // returns 1. Anything further restarts: with one word and OPTIND 4 the scan begins again and
    // finds a. A shift restarts it too, or -b, now the first word, would be missed at index 2.
    // OPTIND=0 returns 1 without setting the variable, unlike a normal end, which sets it to `?`.
    const ScriptCase cases[] = {
        {"optind reset", "getopts a o -a; OPTIND=1; getopts a o -a; echo $? $o $OPTIND", "0 a 2\n", "", 0},
        {"optind zero", "OPTIND=0; getopts a o -a; echo $? ${o-unset}", "1 unset\n", "", 0},
        {"index beyond the words restarts",
         "for i in 1 2 3; do getopts a o -a -a -a; done; echo $OPTIND; getopts a o -a; echo $? $o $OPTIND",
         "4\n0 a 2\n", "", 0},
        {"index at the end stays", "getopts a o -a x; getopts a o -a x; echo $OPTIND; getopts a o -a; echo $? $o",
         "2\n1 ?\n", "", 0},
        {"shift restarts", "set -- -a -b; getopts ab o; shift; getopts ab o; echo $o $OPTIND", "b 2\n", "", 0},
        {"function starts afresh", "f() { getopts a o \"$@\"; echo $o; }; f -a; getopts b o -b; echo $o", "a\nb\n",
         "", 0},
    };
    RUN_UTIL_CASES(cases);
}

TEST(UtilBuiltinGetopts, Failures) {
    // The second call in the read-only case shows that the failed one consumed nothing: it still
    // reads -a and leaves OPTIND at 2. Had the index moved on, it would have reported the end.
    const ScriptCase cases[] = {
        {"no operands", "getopts; echo $?", "2\n", "sh: getopts: line 1: usage: getopts optstring var [arg]\n", 0},
        {"one operand", "getopts ab", "", "sh: getopts: line 1: usage: getopts optstring var [arg]\n", 2},
        {"read-only var", "readonly v; getopts a v -a; echo $?; getopts a w -a; echo $w $OPTIND", "2\na 2\n",
         "sh: getopts: line 1: v: is read only\n", 0},
        {"read-only optarg", "readonly OPTARG; getopts a: v -a 1; echo $?", "2\n",
         "sh: getopts: line 1: OPTARG: is read only\n", 0},
        {"bad var name", "getopts a 1v -a", "", "sh: getopts: line 1: 1v: bad variable name\n", 2},
    };
    RUN_UTIL_CASES(cases);
}
}  // namespace
