// Black-box tests of builtins whose output cannot be written: each reports
// the failure under its name and returns 1, and the shell goes on.
#include <gtest/gtest.h>

#include "tests/shell/util_builtin_cases.h"

namespace {
std::string lost(const char* name) {
    return std::string("sh: ") + name + ": line 1: write error: No space left on device\n";
}

TEST(BuiltinWriteError, PrintingBuiltins) {
    const ScriptCase cases[] = {
        {"printf", "printf 'x\\n' >/dev/full; echo $?", "1\n", lost("printf"), 0},
        {"printf status kept", "printf '%d\\n' z >/dev/full; echo $?", "1\n",
         "sh: z: invalid number\n" + lost("printf"), 0},
        {"pwd", "pwd >/dev/full; echo $?", "1\n", lost("pwd"), 0},
        {"set", "set >/dev/full; echo $?", "1\n", lost("set"), 0},
        {"export -p", "export X=1; export -p >/dev/full; echo $?", "1\n", lost("export"), 0},
        {"type", "type cd >/dev/full; echo $?", "1\n", lost("type"), 0},
        {"trap", "trap 'echo' INT; trap >/dev/full; echo $?", "1\n", lost("trap"), 0},
        {"times", "times >/dev/full; echo $?", "1\n", lost("times"), 0},
        {"ulimit -a", "ulimit -a >/dev/full; echo $?", "1\n", lost("ulimit"), 0},
        // A large output fills the stream buffer many times over before the end.
        {"long set", "v=$(head -c 20000 /dev/zero | tr '\\0' a); set >/dev/full; echo $?", "1\n", lost("set"), 0},
        // echo's failure shows in its status alone.
        {"echo", "echo x >/dev/full; echo $?", "255\n", "", 0},
        {"no output", "cd / >/dev/full; echo $?", "0\n", "", 0},
        {"next command writes", "pwd >/dev/full; cd /; pwd", "/\n", lost("pwd"), 0},
    };
    RUN_UTIL_CASES(cases);
}
}  // namespace
