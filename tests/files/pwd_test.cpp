// Black-box tests of pwd.
#include <gtest/gtest.h>

#include "tests/harness.h"

namespace {
TEST(Pwd, Cases) {
    ScratchDir d;
    const std::string pwd = applet_path("pwd");
    const ScriptCase cases[] = {
        {"current directory", "cd " + d.path + " && " + pwd, d.path + "\n", "", 0},
        {"root", "cd / && " + pwd, "/\n", "", 0},
        {"through a link: the real path", "ln -s " + d.path + " " + d.path + "/l && cd " + d.path + "/l && " + pwd,
         d.path + "\n", "", 0},
        {"removed directory", "mkdir " + d.path + "/gone && cd " + d.path + "/gone && rmdir ../gone && " + pwd, "",
         "pwd: getcwd: No such file or directory\n", 1},
        {"full output", "cd / && " + pwd + " > /dev/full", "", "pwd: write error: No space left on device\n", 1},
    };
    // The system shell runs the scripts: pwd is the program, not a builtin.
    run_output_cases(cases, [](const ScriptCase& c) { return run_program({"/bin/sh", "-c", c.script}); });
}
}  // namespace
