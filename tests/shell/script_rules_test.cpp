// Black-box tests of rules that scripts written for other shells lean on:
// what ends a command line, set's option words, the operands and fields
// of substitutions, the status a case passes on, errexit around
// subshells and the line numbers in messages.
#include "tests/shell/util_builtin_cases.h"

namespace {
TEST(ShellRules, TopLevelClosingTokens) {
    const ScriptCase cases[] = {
        // Nothing at the top of a command line is open for these to close;
        // the whole line is refused before any of it runs.
        {"brace", "echo a; }", "", "sh: syntax error: unexpected \"}\"\n", 2},
        {"fi after fi", "if true; then echo a; fi; fi", "", "sh: syntax error: unexpected \"fi\"\n", 2},
        {"for after an assignment is a command", "FOO=bar for x in a b; do echo $x; done", "",
         "sh: syntax error: unexpected \"do\"\n", 2},
        {"after a background command", "echo a & }", "", "sh: syntax error: unexpected \"}\"\n", 2},
        {"after and", "echo a && }", "", "sh: syntax error: unexpected \"}\"\n", 2},
        {"after a group", "{ echo a; }; }", "", "sh: syntax error: unexpected \"}\"\n", 2},
        {"done", "echo a; done", "", "sh: syntax error: unexpected \"done\"\n", 2},
        {"esac", "echo a; esac", "", "sh: syntax error: unexpected \"esac\"\n", 2},
        {"then", "echo a; then", "", "sh: syntax error: unexpected \"then\"\n", 2},
        {"parenthesis", "echo a; )", "", "sh: syntax error: unexpected \")\"\n", 2},
        {"double semicolon", "echo a; ;;", "", "sh: syntax error: unexpected \";;\"\n", 2},
        {"in eval", "eval 'echo a; }'; echo no", "", "sh: eval: line 1: syntax error: unexpected \"}\"\n", 2},
        {"on a later line", "echo a\necho b; fi\necho c", "a\n", "sh: syntax error: unexpected \"fi\"\n", 2},
        // The same tokens still close what is open, and a separator at the
        // end of the line is no error.
        {"trailing semicolon", "echo a;", "a\n", "", 0},
        {"trailing ampersand", "echo a & wait", "a\n", "", 0},
        {"group then command", "{ echo a; }; echo b", "a\nb\n", "", 0},
        {"if then command", "if true; then echo a; fi; echo b", "a\nb\n", "", 0},
        {"case then command", "case x in x) echo a;; esac; echo b", "a\nb\n", "", 0},
        {"substitution", "echo $(echo a; ) `echo b;`", "a b\n", "", 0},
        {"loop body", "for x in a b; do echo $x; done; echo c", "a\nb\nc\n", "", 0},
    };
    RUN_UTIL_CASES(cases);
}

TEST(ShellRules, SetOptionWords) {
    const ScriptCase cases[] = {
        // A lone `+` is a word of no options; only `-` and `--` end them.
        {"plus between options", "set -x + -v a b; set +xv; echo \"$*\"", "a b\n", "+ set +xv\n", 0},
        {"plus before words", "set + a b; echo \"$*\" $#", "a b 2\n", "", 0},
        {"plus alone keeps parameters", "set -- x y; set +; echo $#", "2\n", "", 0},
        {"plus, then more options", "set -e + +e; false; echo still", "still\n", "", 0},
        {"plus after options", "set -e +; false; echo no", "", "", 1},
        {"plus as a parameter after --", "set -- + a; echo \"$*\"", "+ a\n", "", 0},
        {"dash ends options", "set -x; set - -e a; echo \"$*\"", "-e a\n", "+ set - -e a\n", 0},
    };
    RUN_UTIL_CASES(cases);
}

TEST(ShellRules, OperandsOfAssignments) {
    const ScriptCase cases[] = {
        // The operand expands as the assignment around it does.
        {"tilde after colon", "HOME=/h; y=${u-x:~}; echo $y", "x:/h\n", "", 0},
        {"colon form", "HOME=/h; y=${u:-x:~}; echo $y", "x:/h\n", "", 0},
        {"alternate", "HOME=/h; u=1; y=${u+x:~/b}; echo $y", "x:/h/b\n", "", 0},
        {"several colons", "HOME=/h; y=${u-x:~:~/a}; echo $y", "x:/h:/h/a\n", "", 0},
        {"leading tilde then colon", "HOME=/h; y=${u-~:~}; echo $y", "/h:/h\n", "", 0},
        {"nested operand", "HOME=/h; y=${u-${v-x:~}}; echo $y", "x:/h\n", "", 0},
        {"export argument", "HOME=/h; export y=${u-x:~}; echo $y", "x:/h\n", "", 0},
        {"prefix assignment", "HOME=/h; y=${u-x:~} env | grep ^y=", "y=x:/h\n", "", 0},
        // Not after an `=` inside the operand, not inside double quotes,
        // and not in an ordinary argument.
        {"after an equals sign", "HOME=/h; y=${u-a=~}; echo $y", "a=~\n", "", 0},
        {"quoted", "HOME=/h; y=\"${u-x:~}\"; echo $y", "x:~\n", "", 0},
        {"argument", "HOME=/h; echo ${u-x:~}", "x:~\n", "", 0},
        {"assigned default", "HOME=/h; y=${u=x:~}; echo $y $u", "x:~ x:~\n", "", 0},
    };
    RUN_UTIL_CASES(cases);
}

TEST(ShellRules, ParametersWithEmptyIfs) {
    const ScriptCase cases[] = {
        // With nothing to split at, each parameter is still a field.
        {"at", "IFS=; set -- a \"b c\"; printf '[%s]' $@; echo", "[a][b c]\n", "", 0},
        {"star", "IFS=; set -- a \"b c\"; printf '[%s]' $*; echo", "[a][b c]\n", "", 0},
        {"empty parameter leaves no field", "IFS=; set -- a '' b; printf '[%s]' $@; echo", "[a][b]\n", "", 0},
        {"joined to text", "IFS=; set -- a '' b; printf '[%s]' x$@y; echo", "[xa][by]\n", "", 0},
        {"only empty parameters", "IFS=; set -- '' ''; printf '[%s]' $@; echo", "[]\n", "", 0},
        {"for loop", "IFS=; set -- a b; for i in $*; do echo \"<$i>\"; done", "<a>\n<b>\n", "", 0},
        {"in a default", "IFS=; set -- a b; printf '[%s]' ${x-$@}; echo", "[a][b]\n", "", 0},
        {"not globbed apart", "IFS=; set -- 'a*' b; cd /; printf '[%s]' $@; echo", "[a*][b]\n", "", 0},
        {"empty parameters are no value", "IFS=; set -- '' ''; printf '[%s]' ${*:+y}; echo", "[]\n", "", 0},
        // Where no fields are made they are still joined with nothing.
        {"quoted star", "IFS=; set -- a b; printf '[%s]' \"$*\" \"$@\"; echo", "[ab][a][b]\n", "", 0},
        {"assignment", "IFS=; set -- a b; x=$*; echo \"$x\"", "ab\n", "", 0},
        {"case subject", "IFS=; set -- a b; case $@ in ab) echo m;; esac", "m\n", "", 0},
    };
    RUN_UTIL_CASES(cases);
}

TEST(ShellRules, CaseStatus) {
    const ScriptCase cases[] = {
        // Body and patterns see the status of the command before the case.
        {"body", "f() { return 6; }; f; case x in x) echo $?;; esac", "6\n", "", 0},
        {"pattern", "f() { return 6; }; f; case 6 in $?) echo m;; *) echo other;; esac", "m\n", "", 0},
        {"subject", "false; case $? in 1) echo one;; *) echo other;; esac", "one\n", "", 0},
        {"first command of the body only", "false; case x in x) echo $?; echo $?;; esac", "1\n0\n", "", 0},
        {"substitution in a pattern", "false; case x in $(exit 4)x) echo $?;; esac", "1\n", "", 0},
        {"after or", "set -e; false || case x in x) echo $?;; esac", "1\n", "", 0},
        // The case itself: the body's status, or 0.
        {"no item matched", "false; case x in y) ;; esac; echo $?", "0\n", "", 0},
        {"empty body", "false; case x in x) ;; esac; echo $?", "0\n", "", 0},
        {"no items", "false; case x in esac; echo $?", "0\n", "", 0},
        {"body status", "case x in x) false;; esac; echo $?", "1\n", "", 0},
        {"last item without semicolons", "false; case x in (x) true; esac; echo $?", "0\n", "", 0},
    };
    RUN_UTIL_CASES(cases);
}

TEST(ShellRules, ErrexitAndSubshells) {
    const ScriptCase cases[] = {
        // A failed subshell is a failed step.
        {"failed subshell", "set -e; (cd /missing && echo no); echo done", "",
         "sh: cd: line 1: can't cd to /missing\n", 2},
        {"exit status kept", "set -e; (exit 3); echo no", "", "", 3},
        {"with redirection", "set -e; (exit 3) >/dev/null; echo no", "", "", 3},
        {"in a function", "set -e; f() { (false); echo no; }; f; echo no2", "", "", 1},
        {"successful subshell", "set -e; (true); echo ok", "ok\n", "", 0},
        // Tested places stay tested.
        {"if condition", "set -e; if (false); then :; else echo else; fi; echo ok", "else\nok\n", "", 0},
        {"left of or", "set -e; (false) || echo or; echo ok", "or\nok\n", "", 0},
        {"left of and", "set -e; (false) && echo x; echo ok", "ok\n", "", 0},
        {"negated", "set -e; ! (false); echo ok", "ok\n", "", 0},
        {"while condition", "set -e; while (false); do :; done; echo ok", "ok\n", "", 0},
        {"called in a condition", "set -e; f() { (false); echo in; }; f || echo caught; echo ok", "in\nok\n", "",
         0},
        {"background", "set -e; (false) & wait; echo ok", "ok\n", "", 0},
        {"off in substitution", "set -e; x=$( (false); echo y); echo $x", "y\n", "", 0},
    };
    RUN_UTIL_CASES(cases);
}

TEST(ShellRules, LinesAfterContinuations) {
    ScratchDir d;
    const ScriptCase cases[] = {
        {"continued word", "echo a\\\nb\nnosuch\n", "ab\n", ": line 3: nosuch: not found\n", 127},
        {"two continued words", "echo a\\\nb c\\\nd\nnosuch\n", "ab cd\n", ": line 4: nosuch: not found\n", 127},
        {"continued quoted word", "echo \"x\\\ny\"\nfi\n", "xy\n", ": line 3: syntax error: unexpected \"fi\"\n", 2},
        {"continuation between words", "echo a \\\nb\nnosuch\n", "a b\n", ": line 3: nosuch: not found\n", 127},
        {"continued document line", "cat <<E\na\\\nb\nE\nnosuch\n", "ab\n", ": line 5: nosuch: not found\n", 127},
        {"continued substitution", "x=$(echo a\\\nb)\necho $x\nnosuch\n", "ab\n", ": line 4: nosuch: not found\n",
         127},
        {"error on the continued line", "echo a\\\nb; nosuch\n", "ab\n", ": line 2: nosuch: not found\n", 127},
    };
    // Each script runs from a file, whose name starts every message.
    run_cases(cases, [&](const ScriptCase& c) {
        d.write("s", c.script);
        RunOptions opts;
        opts.env.push_back("PATH=/usr/bin:/bin");
        expect_result(run_applet("sh", {d.file("s")}, opts), c.out, d.file("s") + c.err, c.status);
    });
}
}  // namespace
