// Tests of `command`: running a name past the functions, a special builtin
// run without its special properties, and what -v, -V and -p tell.
#include <sys/stat.h>

#include "tests/shell/util_builtin_cases.h"

namespace {
// bin/tool on PATH, a program that says who it is.
struct ToolDir {
    ScratchDir d;
    ToolDir() {
        // The directory has to exist before bin/tool is written into it.
        mkdir(d.file("bin").c_str(), 0755);
        // The arguments are echoed after the name, so a case sees both that this program ran and
        // what it was given: `command -- tool -x` must print "tool -x", with the double dash gone.
        d.write("bin/tool", "#!/bin/sh\necho tool \"$@\"\n");
        chmod(d.file("bin/tool").c_str(), 0755);
    }
};

// Runs a table with bin/tool reachable by name. `n` must be the number of elements, since the
// table arrives as a bare pointer.
void run_with_tool(const ScriptCase* cases, size_t n, const std::string& dir) {
    std::vector<ScriptCase> copies(cases, cases + n);
    for (ScriptCase& c : copies) c.script = "PATH=@D/bin:/usr/bin:/bin; " + c.script;
    run_util_cases(copies.data(), n, dir);
}

TEST(UtilBuiltinCommand, Runs) {
    ToolDir t;
    // Functions are skipped but builtins and programs are still found: with a function `tool`
    // defined, `command tool x` prints "tool x" and a plain `tool` prints "fn". A name that exists
    // only as a function therefore ends in 127. In the wrapper case, `cd` calls itself without end
    // if command does not skip the function. With -p the search leaves PATH aside, so cat is found
    // under PATH=/nowhere and tool is not found although PATH leads to it.
    const ScriptCase cases[] = {
        {"program", "command tool a b", "tool a b\n", "", 0},
        {"past a function of the same name", "tool() { echo fn; }; command tool x; tool", "tool x\nfn\n", "", 0},
        {"builtin past a function", "echo() { printf 'fn\\n'; }; command echo hi", "hi\n", "", 0},
        {"the wrapper idiom", "cd() { command cd \"$@\" && echo now $PWD; }; cd /", "now /\n", "", 0},
        {"nested", "tool() { echo fn; }; command command tool", "tool\n", "", 0},
        {"double dash", "command -- tool -x", "tool -x\n", "", 0},
        {"no name", "command; echo $?", "0\n", "", 0},
        {"only -p", "command -p; echo $?", "0\n", "", 0},
        {"not found", "command nosuch; echo $?", "127\n", "sh: nosuch: not found\n", 0},
        {"status of the program", "command false; echo $?", "1\n", "", 0},
        {"a function is not found", "f() { :; }; command f; echo $?", "127\n", "sh: f: not found\n", 0},
        {"default path", "PATH=/nowhere; command -p cat </dev/null; echo $?", "0\n", "", 0},
        {"default path, not PATH", "command -p tool; echo $?", "127\n", "sh: tool: not found\n", 0},
        {"prefix assignment reaches the program", "a=1 command env | grep ^a=", "a=1\n", "", 0},
        {"bad option", "command -x tool; echo $?", "2\n", "sh: command: line 1: illegal option -x\n", 0},
        {"under errexit", "set -e; command false; echo no", "", "", 1},
    };
    run_with_tool(cases, sizeof cases / sizeof cases[0], t.d.path);
}

TEST(UtilBuiltinCommand, SpecialBuiltins) {
    // The cases come in pairs with the plain builtin. `set -y` alone ends the shell with status 2,
    // while under command the script goes on and prints "after 2". `a=1 :` leaves a set to 1,
    // while `a=1 command :` leaves it empty. The failure statuses differ by kind: 2 for errors of
    // set, eval and dot, 1 for a failed redirection, 127 for an exec whose program is missing. In
    // the break case i stays 1 because the loop ends in its first round.
    const ScriptCase cases[] = {
        // The effect stays...
        {"export", "command export b=2; echo \"[$b]\"", "[2]\n", "", 0},
        {"exec redirection stays", "command exec 3>/dev/null; echo $?; ls -l /proc/$$/fd/3 | grep -c null", "0\n1\n",
         "", 0},
        {"exit", "command exit 4; echo no", "", "", 4},
        {"break", "for i in 1 2; do command break; done; echo $i", "1\n", "", 0},
        {"return", "f() { command return 5; echo no; }; f; echo $?", "5\n", "", 0},
        {"dot", "echo 'x=sourced' >@D/f; command . @D/f; echo $x", "sourced\n", "", 0},
        // ...but an error does not end the shell...
        {"set error", "command set -y; echo after $?", "after 2\n", "sh: set: line 1: illegal option -y\n", 0},
        {"eval error", "command eval 'if'; echo after $?", "after 2\n",
         "sh: eval: line 1: syntax error: unexpected end of file\n", 0},
        {"dot error", "command . /nonexistent; echo after $?", "after 2\n",
         "sh: .: line 1: can't open '/nonexistent'\n", 0},
        {"redirection error", "command : >/nonexistent/x; echo after $?", "after 1\n",
         "sh: can't create /nonexistent/x: nonexistent directory\n", 0},
        {"exec error", "command exec /nonexistent; echo after $?", "after 127\n",
         "sh: exec: line 1: /nonexistent: not found\n", 0},
        // ...and prefix assignments do not persist.
        {"colon", "a=1 command :; echo \"[$a]\"", "[]\n", "", 0},
        {"export with a prefix", "a=1 command export b=2; echo \"[$a][$b]\"", "[][2]\n", "", 0},
        {"exec passes them on", "a=1 command exec env | grep ^a=", "a=1\n", "", 0},
        // Without command the same builtins keep their properties.
        {"set error ends the shell", "set -y; echo no", "", "sh: set: line 1: illegal option -y\n", 2},
        {"colon keeps its prefix", "a=1 :; echo \"[$a]\"", "[1]\n", "", 0},
    };
    // Only the dot case needs the directory, to write the file it then sources.
    ScratchDir d;
    RUN_UTIL_CASES(cases, d.path);
}

TEST(UtilBuiltinCommand, Describes) {
    ToolDir t;
    // For an unknown name, -v prints nothing and returns 1, while -V reports it on standard output
    // and returns 127. The tracked wording is expected only after tool has been run in the same
    // shell; in a fresh one the answer is the plain path. Only the first operand counts, so
    // `command -v cd nosuch tool` prints one line and returns 0. The expectations need the host to
    // have env at /usr/bin/env and cat at /bin/cat.
    const ScriptCase cases[] = {
        {"-v program", "command -v tool", "@D/bin/tool\n", "", 0},
        {"-v program of the system", "command -v env", "/usr/bin/env\n", "", 0},
        {"-v builtin", "command -v cd", "cd\n", "", 0},
        {"-v special builtin", "command -v set", "set\n", "", 0},
        {"-v function", "f() { :; }; command -v f", "f\n", "", 0},
        {"-v keyword", "command -v if", "if\n", "", 0},
        {"-v path", "command -v @D/bin/tool", "@D/bin/tool\n", "", 0},
        {"-v not found", "command -v nosuch; echo $?", "1\n", "", 0},
        {"-v missing path", "command -v /nonexistent; echo $?", "1\n", "", 0},
        {"-v as a probe", "if command -v tool >/dev/null; then echo have; fi", "have\n", "", 0},
        {"-v first name only", "command -v cd nosuch tool; echo $?", "cd\n0\n", "", 0},
        {"-v no name", "command -v; echo $?", "0\n", "", 0},
        {"-V program", "command -V tool", "tool is @D/bin/tool\n", "", 0},
        {"-V tracked program", "tool >/dev/null; command -V tool", "tool is a tracked alias for @D/bin/tool\n", "",
         0},
        {"-V builtin", "command -V cd", "cd is a shell builtin\n", "", 0},
        {"-V special builtin", "command -V set", "set is a special shell builtin\n", "", 0},
        {"-V function", "f() { :; }; command -V f", "f is a shell function\n", "", 0},
        {"-V keyword", "command -V while", "while is a shell keyword\n", "", 0},
        {"-V not found", "command -V nosuch; echo $?", "nosuch: not found\n127\n", "", 0},
        {"-V over -v", "command -vV cd; command -Vv cd", "cd is a shell builtin\ncd is a shell builtin\n", "", 0},
        {"-p -v", "PATH=/nowhere; command -p -v cat", "/bin/cat\n", "", 0},
        {"-pv", "command -pv tool; echo $?", "1\n", "", 0},
        {"-v after --", "command -v -- cd", "cd\n", "", 0},
        {"listed by help", "help | grep -c ' command '", "1\n", "", 0},
    };
    run_with_tool(cases, sizeof cases / sizeof cases[0], t.d.path);
}
}  // namespace
