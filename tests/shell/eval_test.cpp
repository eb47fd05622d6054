// Evaluation of long lists and of deep calls: lists, and-or chains and elif
// chains of any length run in the 1 MB stack of the device; function calls
// and dot files nest to a bounded depth and then fail with an error.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "shell/jobs.h"
#include "tests/harness.h"
#include "tests/shell/front_helpers.h"

namespace {
constexpr int LONG = 100000;
constexpr size_t SMALL_STACK = 1024 * 1024;

std::string repeat(const std::string& piece, int n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

// Each script runs from a file in a shell whose stack is limited to
// `stack_kb` (0: as inherited), set by the shell itself before it starts
// the one under test. Lowering the limit always works; where raising it is
// not allowed, the inherited one stays.
template <class Rows>
void run_scripts(const Rows& cases, int stack_kb) {
    ScratchDir dir;
    run_cases(cases, [&](const ScriptCase& c) {
        dir.write("script", c.script);
        std::string run = "exec " + applet_path("sh") + " " + dir.file("script");
        if (stack_kb) run = "ulimit -s " + std::to_string(stack_kb) + " 2>/dev/null; " + run;
        RunOptions opts;
        opts.env.push_back("PATH=/usr/bin:/bin");
        opts.env.push_back("SCRIPT=" + dir.file("script"));
        RunResult r = run_applet("sh", {"-c", run}, opts);
        std::string err = c.err;
        for (size_t at; (at = err.find("@SCRIPT@")) != std::string::npos;) err.replace(at, 8, dir.file("script"));
        expect_result(r, c.out, err, c.status);
    });
}

TEST(ShellEval, LongListsInASmallStack) {
    const ScriptCase cases[] = {
        {"semicolon list", repeat("true; ", LONG) + "echo end\n", "end\n", "", 0},
        {"newline list in a group", "{\n" + repeat("true\n", LONG) + "echo end\n}\n", "end\n", "", 0},
        {"and chain", repeat("true && ", LONG) + "echo end\n", "end\n", "", 0},
        {"or chain", repeat("false || ", LONG) + "echo end\n", "end\n", "", 0},
        {"mixed chain", repeat("true && false || ", LONG) + "echo end\n", "end\n", "", 0},
        {"chain stops at a failure", repeat("true && ", LONG) + "false" + repeat(" && echo no", LONG) + "; echo $?\n",
         "1\n", "", 0},
        {"chain status", repeat("false || ", LONG) + "false\necho $?\n", "1\n", "", 0},
        {"function body", "f() {\n" + repeat("true\n", LONG) + "echo in f\n}\nf; f\n", "in f\nin f\n", "", 0},
        {"function body with a chain", "f() { " + repeat("true && ", LONG) + "echo in f; }\nf\n", "in f\n", "", 0},
        {"function body with an elif chain",
         "f() { if false; then :\n" + repeat("elif false; then :\n", LONG) + "elif true; then echo in f\nfi; }\nf\n",
         "in f\n", "", 0},
        {"elif chain to else", "if false; then :\n" + repeat("elif false; then :\n", LONG) + "else echo end\nfi\n",
         "end\n", "", 0},
        {"elif chain without else", "if false; then :\n" + repeat("elif false; then :\n", LONG) + "fi\necho $?\n",
         "0\n", "", 0},
        {"substitution", "x=$(" + repeat("true; ", LONG) + "echo sub)\necho $x\n", "sub\n", "", 0},
        {"background list", "{ " + repeat("true; ", LONG) + "echo bg; } &\nwait\n", "bg\n", "", 0},
        {"eval", "eval \"$(printf 'true\\n%.0s' $(seq " + std::to_string(LONG) + "))\"; echo $?\n", "0\n", "", 0},
        {"errexit", "set -e\n" + repeat("true\n", LONG) + "false\necho no\n", "", "", 1},
        {"break from a long loop body", "for i in 1 2; do\n" + repeat("true\n", LONG) + "echo $i; break\necho no\ndone\n",
         "1\n", "", 0},
        {"return from a long function body", "f() {\n" + repeat("true\n", LONG) + "return 3\necho no\n}\nf; echo $?\n",
         "3\n", "", 0},
    };
    run_scripts(cases, 1024);
}

// At the deepest level the count of x is the number of calls running.
const char* const count_at_exit = "trap 'echo ${#n}' EXIT\n";

TEST(ShellEval, CallNestingIsBounded) {
    const std::string depth_ok = "f() { n=x$n; [ ${#n} = 1000 ] || f; }\nf\necho ${#n}\n";
    const ScriptCase cases[] = {
        {"recursive function", std::string(count_at_exit) + "f() { n=x$n; f; }\nf\necho no\n", "1000\n",
         "@SCRIPT@: line 3: function calls nested too deeply\n", 2},
        {"1000 calls run", depth_ok, "1000\n", "", 0},
        {"mutual recursion", std::string(count_at_exit) + "f() { n=x$n; g; }\ng() { f; }\nf\n", "500\n",
         "@SCRIPT@: line 4: function calls nested too deeply\n", 2},
        {"status 2 in a subshell", "(f() { f; }; f)\necho $?\n", "2\n",
         "@SCRIPT@: line 1: function calls nested too deeply\n", 0},
        {"the count starts again", "(f() { f; }; f) 2>/dev/null\n" + depth_ok, "1000\n", "", 0},
        // The script itself is not a dot file: 1000 of them run inside it.
        {"dot file sourcing itself", std::string(count_at_exit) + "n=x$n; . \"$SCRIPT\"\n", "1001\n",
         "@SCRIPT@: .: line 2: dot files nested too deeply\n", 2},
        {"function sourcing a file", "[ -n \"$inner\" ] && f\ninner=1\nf() { . \"$SCRIPT\"; }\nf\n", "",
         "@SCRIPT@: line 1: function calls nested too deeply\n", 2},
    };
    // A stack that holds 1000 calls in every build, the sanitizers' too.
    run_scripts(cases, 65536);
}

// With the device's stack the limit may come before 1000 calls, but it
// still comes before the stack runs out.
TEST(ShellEval, CallNestingInASmallStack) {
    const ScriptCase cases[] = {
        {"recursive function", "f() { f; }\nf\n", "", "@SCRIPT@: line 2: function calls nested too deeply\n", 2},
        {"recursive function with a list body", "f() { true; true; f; true; }\nf\n", "",
         "@SCRIPT@: line 2: function calls nested too deeply\n", 2},
        {"dot file sourcing itself", ". \"$SCRIPT\"\n", "", "@SCRIPT@: .: line 1: dot files nested too deeply\n", 2},
    };
    run_scripts(cases, 1024);
}

// Runs fn on a thread with a 1 MB stack, in a child, so that a walk that
// recursed per element would die of it.
RunResult run_in_small_stack(const std::function<int()>& fn) {
    return run_in_child([&] {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, SMALL_STACK);
        pthread_t thread;
        auto start = [](void* arg) -> void* {
            int status = (*(const std::function<int()>*)arg)();
            return (void*)(intptr_t)status;
        };
        if (pthread_create(&thread, &attr, start, (void*)&fn) != 0) return 99;
        void* status;
        pthread_join(thread, &status);
        return (int)(intptr_t)status;
    });
}

TEST(ShellEval, JobTextOfALongList) {
    struct Row {
        const char* name;
        std::string text, first, last;
        size_t size;
    };
    const std::string unit = "a && b || c; ";
    const Row rows[] = {
        {"short list", "a && b || c; d\n", "a && b || c; d", "", 14},
        {"long list", "{ " + repeat(unit, LONG) + "d; } &\n", "a && b || c; a", "c; d", unit.size() * LONG + 1},
    };
    run_cases(rows, [&](const Row& row) {
        RunResult r = run_in_small_stack([&] {
            front_setup(row.text.c_str());
            RecoveryPoint rp;
            if (sigsetjmp(rp.target.env, 0) != 0) return 2;
            recovery_install(&rp);
            std::string text = jobctl_command_text(parse_command(0));
            printf("%zu %s %s\n", text.size(), text.substr(0, row.first.size()).c_str(),
                   text.substr(text.size() - row.last.size()).c_str());
            return 0;
        });
        EXPECT_EQ(r.out, std::to_string(row.size) + " " + row.first + " " + row.last + "\n");
        EXPECT_EQ(r.status, 0);
    });
}
}  // namespace
