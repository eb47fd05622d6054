// tests/shell/util_builtin_cases.h: the case-table adapter shared by
// the tests of the utility builtins. Every case runs `sh -c SCRIPT`; the
// text "@D" in the script, the input and the expectations stands for a
// scratch directory, so cases can name files they made.
#pragma once
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "tests/harness.h"

inline std::string with_dir(std::string text, const std::string& dir) {
    for (size_t at = 0; (at = text.find("@D", at)) != std::string::npos; at += dir.size()) text.replace(at, 2, dir);
    return text;
}

inline RunResult run_sh(const std::string& script, const std::string& input = "", const std::string& cwd = "",
                        const std::vector<std::string>& env = {}) {
    RunOptions opts;
    opts.input = input;
    opts.cwd = cwd;
    opts.env = env;
    // The system's tools, and this shell as $SH for nested shells.
    opts.env.push_back("PATH=/usr/bin:/bin");
    opts.env.push_back("SH=" + applet_path("sh"));
    return run_applet("sh", {"-c", script}, opts);
}

inline void run_util_cases(const ScriptCase* cases, size_t n, const std::string& dir = "", const std::string& cwd = "",
                           const std::vector<std::string>& env = {}) {
    run_cases(std::span<const ScriptCase>(cases, n), [&](const ScriptCase& c) {
        RunResult r = run_sh(with_dir(c.script, dir), with_dir(c.input, dir), cwd, env);
        expect_result(r, with_dir(c.out, dir), with_dir(c.err, dir), c.status);
    });
}
#define RUN_UTIL_CASES(table, ...) run_util_cases(table, sizeof(table) / sizeof(table[0]), ##__VA_ARGS__)
