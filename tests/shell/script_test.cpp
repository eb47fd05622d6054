// Black-box tests of the shell running scripts: `sh -c` strings, script
// files, standard input; per construct and per builtin, with the exact
// output, messages and status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness.h"

namespace {
// The system's tools, and this shell as $SH for nested shells.
RunOptions script_opts(const std::vector<std::string>& env = {}, const std::string& cwd = "") {
    RunOptions opts;
    // The caller's entries go in ahead of the two fixed ones. A table that needs a different
    // starting environment fills a RunOptions of its own, as LookupOrder does.
    opts.env = env;
    opts.env.push_back("PATH=/usr/bin:/bin");
    opts.env.push_back("SH=" + applet_path("sh"));
    opts.cwd = cwd;
    return opts;
}
// For tables that need no extra environment or working directory; the others call run_script_cases
// with options of their own.
#define RUN_CASES(table) run_script_cases(table, script_opts())

// The last column is the status of the whole script, not of the command under test: "false; echo
// $?" prints 1 but ends with 0, because echo ran last.
TEST(ShellScript, StatusesAndLists) {
    // In the "program killed" row $$ is in single quotes, so the nested shell expands it and kills
    // itself. The outer shell prints "Terminated" and sees 128 + 15 = 143.
    const ScriptCase cases[] = {
        {"false", "false; echo $?", "1\n", "", 0},
        {"not", "! false; echo $?; ! true; echo $?", "0\n1\n", "", 0},
        {"and or", "true && echo a; false && echo b; false || echo c; true || echo d", "a\nc\n", "", 0},
        {"not found", "nosuchcmd; echo $?", "127\n", "sh: nosuchcmd: not found\n", 0},
        {"last status is exit status", "false", "", "", 1},
        {"subst status", "x=$(exit 3); echo $?", "3\n", "", 0},
        {"assignments only", "x=1 y=2; echo $?", "0\n", "", 0},
        {"exit n", "exit 7; echo no", "", "", 7},
        {"exit keeps status", "false; exit", "", "", 1},
        {"sequence", "echo a; echo b", "a\nb\n", "", 0},
        {"subshell status", "(exit 4); echo $?", "4\n", "", 0},
        {"subshell keeps variables", "x=1; (x=2); echo $x", "1\n", "", 0},
        {"group", "{ echo a; echo b; } | cat", "a\nb\n", "", 0},
        {"pipeline status of last", "false | true; echo $?; true | false; echo $?", "0\n1\n", "", 0},
        {"program killed", "$SH -c '/usr/bin/kill -TERM $$'; echo $?", "143\n", "Terminated\n", 0},
    };
    RUN_CASES(cases);
}

// A failure ends the shell unless its status is being tested: in an if or while condition, to the
// left of && or ||, or under !. Thus "false && true" leaves a status of 1 and the script still
// goes on.
TEST(ShellScript, Errexit) {
    // The last row shows that set -e does not carry into a command substitution: false fails
    // inside it, yet "still" is printed and assigned.
    const ScriptCase cases[] = {
        {"or list", "set -e; false || true; echo ok", "ok\n", "", 0},
        {"stops", "set -e; false; echo no", "", "", 1},
        {"if condition", "set -e; if false; then :; fi; echo ok", "ok\n", "", 0},
        {"and list left", "set -e; false && true; echo ok", "ok\n", "", 0},
        {"not", "set -e; ! true; echo ok", "ok\n", "", 0},
        // The subshell stops at its own failure, and its status stops the
        // shell as a failed command would.
        {"subshell", "set -e; (false; echo no); echo no2", "", "", 1},
        {"function body", "set -e; f() { false; echo no; }; f; echo no2", "", "", 1},
        {"while condition", "set -e; while false; do :; done; echo ok", "ok\n", "", 0},
        {"pipeline", "set -e; true | false; echo no", "", "", 1},
        {"eval", "set -e; eval false; echo no", "", "", 1},
        {"off in substitution", "set -e; x=$(false; echo still); echo $x", "still\n", "", 0},
    };
    RUN_CASES(cases);
}

// How long a prefix assignment lasts depends on the command it precedes. It is gone after a
// regular builtin or a program, but stays in the shell after a special builtin such as : or after
// a function.
TEST(ShellScript, PrefixAssignments) {
    // Assignments take effect from left to right, so in "a=1 b=$a env" the program sees b=1. A
    // prefix PATH already governs the search for its own command, hence the 127 for cat, while
    // assigning to a read-only name ends the shell with 2.
    const ScriptCase cases[] = {
        {"regular builtin", "a=1 true; echo \"[$a]\"", "[]\n", "", 0},
        {"special builtin", "a=1 :; echo \"[$a]\"", "[1]\n", "", 0},
        {"function", "f() { echo in:$a; }; a=1 f; echo out:$a", "in:1\nout:1\n", "", 0},
        {"program sees them", "a=1 b=$a env | grep '^b='", "b=1\n", "", 0},
        {"program does not keep them", "a=1 env >/dev/null; echo \"[$a]\"", "[]\n", "", 0},
        {"read-only", "readonly r=1; r=2 true; echo no", "", "sh: r: is read only\n", 2},
        {"PATH for one command", "PATH=/nonexistent cat </dev/null; echo $?", "127\n",
         "sh: cat: not found\n", 0},
    };
    RUN_CASES(cases);
}

// The status of a loop is that of the last body command run, or 0 if the body never ran, even
// after an earlier false.
TEST(ShellScript, Loops) {
    // A count larger than the nesting depth is cut down to it, so "break 9" leaves both loops and
    // goes on to "end", while 0 is an error that ends the shell. "continue 2" starts the next
    // round of the outer loop, so neither "echo no" is reached.
    const ScriptCase cases[] = {
        {"for", "for i in 1 2 3; do echo $i; done", "1\n2\n3\n", "", 0},
        {"for over params", "set -- a 'b c'; for i; do echo \"[$i]\"; done", "[a]\n[b c]\n", "", 0},
        {"for status none", "false; for i in; do :; done; echo $?", "0\n", "", 0},
        {"break 2", "for i in 1 2 3; do for j in a b; do echo $i$j; break 2; done; done; echo end", "1a\nend\n", "", 0},
        {"continue", "for i in 1 2 3; do [ $i = 2 ] && continue; echo $i; done", "1\n3\n", "", 0},
        {"continue 2", "for i in 1 2; do for j in a b; do continue 2; echo no; done; echo no; done; echo end", "end\n", "", 0},
        {"break outside loop", "break; echo after", "after\n", "", 0},
        {"break 0", "for i in 1; do break 0; done", "", "sh: break: line 1: Illegal number: 0\n", 2},
        {"break large", "for i in 1 2; do for j in 1 2; do break 9; done; done; echo end", "end\n", "", 0},
        {"while", "i=; while [ \"$i\" != xxx ]; do i=x$i; done; echo $i", "xxx\n", "", 0},
        {"until", "i=; until [ \"$i\" = xx ]; do i=x$i; done; echo $i", "xx\n", "", 0},
        {"loop status", "for i in 1 2; do false; done; echo $?", "1\n", "", 0},
        {"while break status", "while true; do break; done; echo $?", "0\n", "", 0},
    };
    RUN_CASES(cases);
}

// Quoting decides whether a pattern character is special, also when it comes from a variable: with
// p='[0-9]' an unquoted $p matches 5, but with p='*' the quoted "$p" matches only a literal star,
// so x falls through to the second item.
TEST(ShellScript, IfAndCase) {
    // An if whose condition fails and that has no else gives 0, not the 1 of its condition.
    const ScriptCase cases[] = {
        {"if else", "if false; then echo a; elif true; then echo b; else echo c; fi", "b\n", "", 0},
        {"if no branch status", "if false; then :; fi; echo $?", "0\n", "", 0},
        {"case glob", "case abc in a*) echo yes;; *) echo no;; esac", "yes\n", "", 0},
        {"case alternatives", "case b in a|b) echo ab;; esac", "ab\n", "", 0},
        {"case quoted pattern", "case 'a*' in \"a*\") echo lit;; esac; case ab in \"a*\") echo no;; esac", "lit\n", "", 0},
        {"case pattern from variable", "p='[0-9]'; case 5 in $p) echo digit;; esac", "digit\n", "", 0},
        {"case quoted variable", "p='*'; case x in \"$p\") echo no;; *) echo star;; esac", "star\n", "", 0},
        {"case no match status", "false; case x in y) ;; esac; echo $?", "0\n", "", 0},
        {"case escaped", "case '*' in \\*) echo star;; esac", "star\n", "", 0},
    };
    RUN_CASES(cases);
}

// A call has its own positional parameters, and the caller's come back when it ends: after "set --
// 1" inside f, the outer $1 and $# are still x and 2. $0 is not changed by a call.
TEST(ShellScript, Functions) {
    // Locals must be undone on every way out, including a return from inside a loop, and a name
    // that was unset before must be unset again. "local -" does the same for the option letters. A
    // function that redefines itself finishes its old body first, so that body must stay valid
    // until the call returns: the two calls print old, then new.
    const ScriptCase cases[] = {
        {"arguments", "f() { echo $# $1 $2; }; f a b", "2 a b\n", "", 0},
        {"dollar zero unchanged", "f() { echo $0; }; f", "sh\n", "", 0},
        {"return status", "f() { return 5; echo no; }; f; echo $?", "5\n", "", 0},
        {"return keeps status", "f() { false; return; }; f; echo $?", "1\n", "", 0},
        {"params restored", "set -- x y; f() { set -- 1; echo $1; }; f; echo $1 $#", "1\nx 2\n", "", 0},
        {"local", "v=outer; f() { local v=inner; echo $v; }; f; echo $v", "inner\nouter\n", "", 0},
        {"local unset after", "f() { local w=1; }; f; echo \"[${w-unset}]\"", "[unset]\n", "", 0},
        {"local in loop return", "v=1; f() { local v=2; for i in 1; do return; done; }; f; echo $v", "1\n", "", 0},
        {"local options", "f() { local -; set -f; }; f; echo $-", "\n", "", 0},
        {"recursion", "f() { if [ \"$1\" != xxx ]; then f x$1; else echo $1; fi; }; f", "xxx\n", "", 0},
        {"redefine while running", "f() { f() { echo new; }; echo old; }; f; f", "old\nnew\n", "", 0},
        {"unset -f", "f() { echo f; }; unset -f f; f", "", "sh: f: not found\n", 127},
        {"unset -v leaves function", "f() { echo f; }; unset -v f; f", "f\n", "", 0},
        {"unset falls back to function", "f() { echo f; }; unset f; f", "", "sh: f: not found\n", 127},
        {"shift in function", "f() { shift; echo $@; }; f a b c", "b c\n", "", 0},
    };
    RUN_CASES(cases);
}

// All rows share one scratch directory, so a row that writes needs a file name no other row relies
// on.
TEST(ShellScript, Redirections) {
    ScratchDir d;
    // The noclobber row must fail to overwrite this file and then still read "old" from it.
    d.write("existing", "old\n");
    // Used by both read-write rows; neither may change it, or the other would fail.
    d.write("state", "keep me\n");
    std::string dir = d.path;
    // Scripts reach the directory through $D. Messages contain the expanded path, so those
    // expectations are built from dir instead.
    const std::vector<std::string> env = {"D=" + dir};
    // A failed redirection ends the shell with 2 on a special builtin such as exec, but on other
    // commands it only gives status 1 and the script goes on. ">&" followed by a file name sends
    // both output and errors there, but with an explicit descriptor, as in "2>&$D/x", it is
    // refused. Noclobber spares devices, and ">|" overrides it.
    const ScriptCase cases[] = {
        {"out and in", "echo x > $D/a; cat < $D/a", "x\n", "", 0},
        {"append", "echo 1 > $D/b; echo 2 >> $D/b; cat $D/b", "1\n2\n", "", 0},
        {"exec fd", "exec 3>$D/c; echo x >&3; exec 3>&-; cat $D/c; echo y >&3", "x\n",
         "sh: 3: Bad file descriptor\n", 1},
        {"noclobber", "set -C; echo y > $D/existing; echo $?; cat $D/existing", "1\nold\n",
         "sh: can't create " + dir + "/existing: File exists\n", 0},
        {"noclobber device", "set -C; echo y > /dev/null; echo ok", "ok\n", "", 0},
        {"clobber", "set -C; echo z >| $D/existing2; echo w >| $D/existing2; cat $D/existing2", "w\n", "", 0},
        {"read-write keeps content", "exec 3<>$D/state; exec 3>&-; cat $D/state", "keep me\n", "", 0},
        {"read-write reads", "read -r x <>$D/state 2>/dev/null; cat <>$D/state", "keep me\n", "", 0},
        {"to file and stderr", "{ echo out; echo err >&2; } >&$D/both; cat $D/both", "out\nerr\n", "", 0},
        {"dup to word fails", "echo hi 2>&$D/x; echo $?", "1\n", "sh: redir error\n", 0},
        {"close stdout", "echo hi >&-; echo $?", "1\n", "", 0},
        {"same fd", "echo hi 2>&2", "hi\n", "", 0},
        {"missing input", "cat < /nonexistent/x; echo $?", "1\n", "sh: can't open /nonexistent/x: no such file\n", 0},
        {"nonexistent directory", "echo x 2>/nonexistent/f; echo st=$?", "st=1\n",
         "sh: can't create /nonexistent/f: nonexistent directory\n", 0},
        {"undone after command", "echo a > $D/u; echo b; cat $D/u", "b\na\n", "", 0},
        {"compound redirected", "for i in 1 2; do echo $i; done > $D/loop; cat $D/loop", "1\n2\n", "", 0},
        {"stderr to stdout", "$SH -c 'echo e >&2' 2>&1", "e\n", "", 0},
        {"special builtin redirection fails", "exec < /nonexistent; echo no", "",
         "sh: can't open /nonexistent: no such file\n", 2},
        {"regular builtin redirection fails", "echo x < /nonexistent; echo $?", "1\n",
         "sh: can't open /nonexistent: no such file\n", 0},
    };
    run_script_cases(cases, script_opts(env));
}

// Quoting the marker turns expansion off, and "<<-" strips leading tabs from the body and from the
// marker line.
TEST(ShellScript, HereDocuments) {
    // The body's own newline counts too, so wc reports 10001 for the expanding document. The
    // literal one also keeps the two characters of $x, giving 10003.
    std::string big(10000, 'x');
    // Both scripts are named variables because the table is given c_str() pointers, which are
    // valid only while the strings live.
    const std::string big_script = "cat <<E | wc -c\n" + big + "\nE\n";
    const std::string big_literal = "cat <<'E' | wc -c\n" + big + "$x\nE\n";
    // In an expanding document a backslash is removed only before characters that are special
    // there, so \$x becomes $x while a\b stays as it is. In the last row the substitution strips
    // the final newline, so eval must accept a marker that ends at the end of its text.
    const ScriptCase cases[] = {
        {"expanding", "x=v; cat <<E\na $x \\$x `echo c`\nE\n", "a v $x c\n", "", 0},
        {"literal", "x=v; cat <<'E'\na $x\nE\n", "a $x\n", "", 0},
        {"tabs", "cat <<-E\n\tin\n\tE\n", "in\n", "", 0},
        {"two", "cat <<A; cat <<B\n1\nA\n2\nB\n", "1\n2\n", "", 0},
        {"in substitution", "x=$(cat <<E\nin\nE\n); echo $x", "in\n", "", 0},
        {"large expanding", big_script.c_str(), "10001\n", "", 0},
        {"large literal", big_literal.c_str(), "10003\n", "", 0},
        {"backslash kept", "cat <<E\na\\b\nE\n", "a\\b\n", "", 0},
        {"marker as the last line", "cat <<E\nhi\nE", "hi\n", "", 0},
        {"marker from a substitution", "eval \"$(printf 'cat <<E\\nhi\\nE\\n')\"; echo $?", "hi\n0\n", "", 0},
    };
    RUN_CASES(cases);
}

// Misuse of a special builtin usually ends the shell with 2, as with "shift x", "set -y", "export
// 1a=b" or a dot file that is not found. An unknown name after "set -o" only returns 1, and "shift
// 5" with two parameters leaves both in place.
TEST(ShellScript, Builtins) {
    // Listings must be quoted so that the shell can read them back: a single quote inside a value
    // closes the quoting, is written in double quotes, and opens the quoting again, so it's
    // becomes 'it'"'"'s'. Parameters given to a dot script replace the caller's only while it
    // runs: $1 is a inside and x again after.
    const ScriptCase cases[] = {
        {"true false colon", "true; echo $?; false; echo $?; :; echo $?", "0\n1\n0\n", "", 0},
        {"echo printf test", "echo a b; printf '%s-%s\\n' a b c; test 1 = 1 && echo t; [ a = b ] || echo f",
         "a b\na-b\nc-\nt\nf\n", "", 0},
        {"double bracket", "[[ -n x ]] && echo yes", "yes\n", "", 0},
        {"eval", "x=5; eval 'echo $x'; eval \"y=7\"; echo $y", "5\n7\n", "", 0},
        {"eval joins", "eval echo a   b", "a b\n", "", 0},
        {"eval no args", "false; eval; echo $?", "1\n", "", 0},
        {"eval break", "for i in 1 2; do eval break; echo no; done; echo end", "end\n", "", 0},
        {"shift", "set -- 1 2 3; shift; echo $@; shift 2; echo $#", "2 3\n0\n", "", 0},
        {"shift too many", "set -- 1 2; shift 5; echo $#", "2\n", "", 0},
        {"shift bad", "shift x", "", "sh: shift: line 1: Illegal number: x\n", 2},
        {"set params", "set -- a b; echo $#; set --; echo $#", "2\n0\n", "", 0},
        {"set dash", "set -x; set -; echo $-", "\n", "+ set -\n", 0},
        {"set -o list", "set -o | head -2; set -o | tail -1; set -o | wc -l",
         "errexit         off\nnoglob          off\nvi              off\n14\n", "", 0},
        {"set +o list", "set -f; set +o | head -2", "set +o errexit\nset -o noglob\n", "", 0},
        {"set -o name", "set -o noglob; echo $-; set +o noglob; echo $-", "f\n\n", "", 0},
        {"set unknown long", "set -o nosuch; echo $?", "1\n", "sh: set: line 1: illegal option -o nosuch\n", 0},
        {"set unknown letter", "set -y; echo no", "", "sh: set: line 1: illegal option -y\n", 2},
        {"set lists variables", "unset x; x='a b'; set | grep '^x='", "x='a b'\n", "", 0},
        {"export list", "export KXV=\"it's\"; export | grep KXV", "export KXV='it'\"'\"'s'\n", "", 0},
        {"export unset name", "export KXU; export -p | grep KXU", "export KXU\n", "", 0},
        {"export to program", "KXE=1; export KXE; $SH -c 'echo $KXE'", "1\n", "", 0},
        {"export bad name", "export 1a=b", "", "sh: export: line 1: 1a: bad variable name\n", 2},
        {"readonly", "readonly r=1; r=2; echo no", "", "sh: r: is read only\n", 2},
        {"readonly list", "readonly KXR=v; readonly | grep KXR", "readonly KXR='v'\n", "", 0},
        {"unset readonly", "readonly r=1; unset r; echo $? $r", "1 1\n", "", 0},
        {"unset nothing", "unset nosuchname; echo $?", "0\n", "", 0},
        {"unset builtin var", "unset PS2; echo \"[${PS2-unset}]\"; PS2=a; echo $PS2", "[unset]\na\n", "", 0},
        {"return from dot", "echo 'echo in; return 3; echo no' > ./kx_dot_$$; . ./kx_dot_$$; echo $?; rm ./kx_dot_$$",
         "in\n3\n", "", 0},
        {"dot args", "echo 'echo $1 $#' > ./kx_dot2_$$; set -- x; . ./kx_dot2_$$ a b; echo $1; rm ./kx_dot2_$$",
         "a 2\nx\n", "", 0},
        {"dot not found", ". nosuchfile_kx; echo no", "", "sh: .: line 1: nosuchfile_kx: not found\n", 2},
        {"exec program", "exec echo replaced; echo no", "replaced\n", "", 0},
        {"exec not found", "exec /nonexistent/x; echo no", "", "sh: exec: line 1: /nonexistent/x: not found\n", 127},
        {"help", "help | head -2", "Built-in commands:\n------------------\n", "", 0},
        {"local at top", "local x=1; echo $x", "1\n", "", 0},
    };
    ScratchDir work;  // the dot scripts are written here
    // The dot scripts are written and removed under ./ names, so the shell must run in the scratch
    // directory.
    run_script_cases(cases, script_opts({}, work.path));
}

// An EXIT trap sees the final status in $? and does not change it unless it calls exit itself:
// "exit 3" still ends with 3 after an echo, but with 5 after "exit 5". Other traps likewise leave
// $? as it was, so a trap that runs false is followed by 0.
TEST(ShellScript, Traps) {
    // $PPID is in single quotes, so the nested shell expands it and signals the shell under test,
    // which runs the trap once that child has ended and before "echo after". A subshell keeps only
    // ignored signals, whereas a substitution can still list the parent's traps. Ignoring is
    // inherited by programs, so the last child survives its own USR1.
    const ScriptCase cases[] = {
        {"exit trap", "trap 'echo bye' EXIT; exit 3", "bye\n", "", 3},
        {"exit in exit trap", "trap 'exit 5' EXIT; exit 3", "", "", 5},
        {"exit trap at end", "trap 'echo bye $?' EXIT; false", "bye 1\n", "", 1},
        {"listing", "trap 'echo it'\"'\"'s' INT; trap", "trap -- 'echo it'\"'\"'s' INT\n", "", 0},
        {"reset", "trap 'echo x' INT; trap - INT; trap", "", "", 0},
        {"single operand resets", "trap 'echo x' TERM; trap TERM; trap", "", "", 0},
        {"bad trap", "trap x 99", "", "sh: trap: line 1: 99: bad trap\n", 2},
        {"subst sees traps", "trap 'echo t' INT; echo \"$(trap)\"", "trap -- 'echo t' INT\n", "", 0},
        {"subshell sees only ignored", "trap 'echo t' INT; trap '' TERM; (trap)", "trap -- '' TERM\n", "", 0},
        {"signal trap runs", "trap 'echo got' USR1; $SH -c '/usr/bin/kill -USR1 $PPID'; echo after", "got\nafter\n", "", 0},
        {"trap status restored", "trap 'false' USR1; $SH -c '/usr/bin/kill -USR1 $PPID'; echo $?", "0\n", "", 0},
        {"ignored for children", "trap '' USR1; $SH -c '/usr/bin/kill -USR1 $$; echo alive'", "alive\n", "", 0},
    };
    RUN_CASES(cases);
}

// Starting a background command gives 0 whatever becomes of it; its own status comes from wait,
// which gives 127 for a process that is not a child.
TEST(ShellScript, BackgroundAndWait) {
    // In the last row $$ stands outside the quotes, so it is the main shell's own number even
    // inside the parentheses. The signal arrives after 0.2 seconds and must end wait at once with
    // 128 + 10 = 138 instead of letting it last the 2 seconds of the sleep, whose output goes to
    // /dev/null so that it does not hold the script's output open. In "background input" cat does
    // not get the pipe, so x is not printed.
    const ScriptCase cases[] = {
        {"wait for last", "$SH -c 'exit 6' & wait $!; echo $?", "6\n", "", 0},
        {"wait all", "$SH -c 'echo a' & wait; echo b", "a\nb\n", "", 0},
        {"wait not a child", "wait 12345; echo $?", "127\n", "", 0},
        {"bang pid", "true & [ \"$!\" -gt 0 ] && echo set", "set\n", "", 0},
        {"background input", "echo x | { cat & wait; }", "", "", 0},
        {"status of background", "false & echo $?", "0\n", "", 0},
        {"trap interrupts wait", "trap 'echo trapped' USR1; sleep 2 >/dev/null 2>&1 & ($SH -c 'sleep 0.2; /usr/bin/kill -USR1 '$$) & wait; echo st=$?",
         "trapped\nst=138\n", "", 0},
    };
    RUN_CASES(cases);
}

// Commands are traced after expansion and without quotes, so $x and "$x" look alike in the trace.
// The line is written before the command's own redirections count, so "2>/dev/null" does not hide
// it.
TEST(ShellScript, Xtrace) {
    const ScriptCase cases[] = {
        {"trace", "set -x; echo hi", "hi\n", "+ echo hi\n", 0},
        {"PS4 and assignments", "PS4='>> '; set -x; a=1 echo there; b=2", "there\n", ">> a=1 echo there\n>> b=2\n", 0},
        {"trace reaches original stderr", "set -x; echo hi 2>/dev/null", "hi\n", "+ echo hi\n", 0},
        {"expanded words", "x='a b'; set -x; echo $x \"$x\"", "a b a b\n", "+ echo a b a b\n", 0},
    };
    RUN_CASES(cases);
}

// Input is parsed and run one line at a time. A syntax error therefore suppresses everything on
// its own line, so "echo a; if" prints nothing, but not the lines already run, so "before"
// appears.
TEST(ShellScript, BadInput) {
    // The errors found while parsing or expanding end the shell with 2. The last two rows are
    // failed attempts to execute a file, which only give 126. Mode 644 has no execute bit at all,
    // so the row gives the same result for root.
    const ScriptCase cases[] = {
        {"syntax error", "echo a; if", "", "sh: syntax error: unexpected end of file\n", 2},
        {"syntax error stops all", "echo before\nfi\necho after", "before\n", "sh: syntax error: unexpected \"fi\"\n", 2},
        {"bad substitution", "echo ${x", "", "sh: syntax error: bad substitution\n", 2},
        {"arithmetic", "echo $((1+1))", "", "sh: syntax error: you disabled math support for $((arith)) syntax\n", 2},
        {"read-only assignment", "readonly x=1; x=2; echo no", "", "sh: x: is read only\n", 2},
        {"unset parameter", "set -u; echo $nosuch; echo no", "", "sh: nosuch: parameter not set\n", 2},
        {"error message word", "echo ${x?custom text}", "", "sh: x: custom text\n", 2},
        {"error or null", "x=; echo ${x:?}", "", "sh: x: parameter not set or null\n", 2},
        {"assign to positional", "echo ${1=x}", "", "sh: 1: bad variable name\n", 2},
        {"bad slice length", "x=abc; echo ${x:1:z}", "", "sh: Illegal number: z\n", 2},
        {"not executable", "f=./kx_noexec_$$; echo x > $f; chmod 644 $f; $f 2>/dev/null; echo $?; rm $f", "126\n", "", 0},
        {"directory", "/; echo $?", "126\n", "sh: /: Permission denied\n", 0},
    };
    ScratchDir work;  // the unexecutable file is written here
    run_script_cases(cases, script_opts({}, work.path));
}
}  // namespace

namespace {
// The %builtin element sets the place in PATH at which builtins such as help are looked up, so a
// program in an earlier directory wins. Regular builtins such as echo ignore that order, and a
// function comes before either.
TEST(ShellScript, LookupOrder) {
    ScratchDir d;
    d.write("help", "#!/bin/sh\necho program help\n");
    // A program named echo in its own directory: scripts run by the
    // system shell must not find it.
    ASSERT_EQ(run_program({"/bin/mkdir", d.file("e")}).status, 0);
    d.write("e/echo", "#!/bin/sh\nprintf 'program echo\\n'\n");
    d.write("tool", "#!/bin/sh\necho tool $1\n");
    ASSERT_EQ(run_program({"/bin/mkdir", d.file("fn")}).status, 0);
    // "loaded" is printed when the file is read, not when the function is called, so seeing it
    // once for two calls shows that the definition was kept.
    d.write("fn/greet", "greet() { echo hello $1; }\necho loaded\n");
    // Defines no function of its own name, which must end the shell with 2 rather than run the
    // file as a program.
    d.write("fn/nofunc", "x=1\n");
    RunOptions opts;
    // This PATH only serves the commands before a script sets its own.
    opts.env = {"D=" + d.path, "PATH=/usr/bin:/bin"};
    // The chmod must come before the PATH change, since the new PATH would not find it; for the
    // same reason one row calls head by its full path. Both rows that run tool and then fail guard
    // the remembered location: a prefix PATH must not use it, and assigning PATH must drop it, so
    // "tool b" gives 127 although "tool a" has just run.
    const ScriptCase cases[] = {
        {"program before a later builtin element", "chmod +x $D/*; PATH=$D:%builtin; help", "program help\n", "", 0},
        {"builtin element first", "chmod +x $D/*; PATH=%builtin:$D; help | /usr/bin/head -1", "Built-in commands:\n", "", 0},
        {"regular builtins always win", "chmod +x $D/e/echo; PATH=$D/e:%builtin; echo builtin", "builtin\n", "", 0},
        {"path search and cache", "chmod +x $D/*; PATH=$D; tool a; tool b", "tool a\ntool b\n", "", 0},
        {"cached program and other path", "chmod +x $D/*; PATH=$D; tool a; PATH=/nonexistent tool b; echo $?",
         "tool a\n127\n", "sh: tool: not found\n", 0},
        {"PATH change forgets", "chmod +x $D/*; PATH=$D; tool a; PATH=/nonexistent; tool b; echo $?",
         "tool a\n127\n", "sh: tool: not found\n", 0},
        {"function before builtin", "echo() { printf 'f:%s\\n' \"$1\"; }; echo x", "f:x\n", "", 0},
        {"function files", "PATH=$D/fn%func:/usr/bin; greet you; greet again", "loaded\nhello you\nhello again\n", "", 0},
        {"function file without the function", "PATH=$D/fn%func; nofunc; echo no", "",
         "sh: nofunc not defined in " + d.path + "/fn/nofunc\n", 2},
        {"slash names skip the search", "chmod +x $D/*; $D/tool z", "tool z\n", "", 0},
    };
    run_script_cases(cases, opts);
}
}  // namespace

namespace {
// A substitution of `echo` gives what a child running it would give,
// whichever way the shell runs it.
TEST(ShellScript, SubstitutionOfEcho) {
    // Changes and errors inside the substitution must not leak out: ${y=1} leaves y unset in the
    // shell, and the nounset error only makes x empty with status 2. An unquoted empty $e vanishes
    // while "$e" is still a word, hence the space before the bracket. \c stops the output after
    // "a, tab, b, space". The long row makes a 1000 characters long, and five of them with four
    // spaces give 5004. Text printed earlier, like the a from printf, must not end up in x.
    const ScriptCase cases[] = {
        {"words and variables", "a=1 b=2; x=$(echo $a$b \"q  r\" 's*' \\*); echo \"[$x]\"", "[12 q  r s* *]\n", "", 0},
        {"options", "x=$(echo -n a); y=$(echo -e 'a\\tb' \\\\c); echo \"[$x][$y]\"", "[a][a\tb ]\n", "", 0},
        {"status before and after", "false; x=$(echo $?); echo \"[$x] $?\"", "[1] 0\n", "", 0},
        {"status is kept", "x=$(echo a); false; echo $?", "1\n", "", 0},
        {"split values", "c='u  v'; e=; z=$(echo $c \"$c\" $e \"$e\"); echo \"[$z]\"", "[u v u  v ]\n", "", 0},
        {"no splitting without IFS", "IFS=:; c='u  v'; z=$(echo $c); echo \"[$z]\"", "[u  v]\n", "", 0},
        {"split by IFS", "IFS=:; c='u:v'; z=$(echo $c); echo \"[$z]\"", "[u v]\n", "", 0},
        {"glob values", "c=/no*such; z=$(echo $c /no?such); echo \"[$z]\"", "[/no*such /no?such]\n", "", 0},
        {"home", "HOME=/h; z=$(echo ~ \"~\"); echo \"[$z]\"", "[/h ~]\n", "", 0},
        {"trailing newlines", "x=$(echo \"a\n\n\"); echo \"[$x]\"", "[a]\n", "", 0},
        {"a function named echo", "echo() { printf 'F%s\\n' \"$@\"; }; w=$(echo hi); printf '[%s]\\n' \"$w\"", "[Fhi]\n", "",
         0},
        {"nounset", "set -u; x=$(echo $nosuch); echo \"[$x] $?\"", "[] 2\n", "sh: nosuch: parameter not set\n", 0},
        {"trace", "set -x; x=$(echo a)", "", "+ echo a\n+ x=a\n", 0},
        {"assignment in the operand stays", "x=$(echo ${y=1}); echo \"[$x][$y]\"", "[1][]\n", "", 0},
        {"positional parameters", "set -- a 'b  c'; x=$(echo $1 \"$2\" $#); echo \"[$x]\"", "[a b  c 2]\n", "", 0},
        {"long output", "a=0123456789; a=$a$a$a$a$a$a$a$a$a$a; a=$a$a$a$a$a$a$a$a$a$a; x=$(echo $a $a $a $a $a); "
                        "echo ${#x}",
         "5004\n", "", 0},
        {"output of the shell before", "printf a; x=$(echo b); echo \"$x\"", "ab\n", "", 0},
        {"standard output closed", "x=$(echo a) >&-; echo \"[$x]\" >&2", "", "[a]\n", 0},
    };
    RUN_CASES(cases);
}
}  // namespace
