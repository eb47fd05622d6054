// tests/harness.h: runs programs black-box and captures what they do.
#pragma once
#include <functional>
#include <string>
#include <vector>

struct RunResult {
    std::string out, err;
    int status;  // exit status, or 128 + signal number when killed
};

struct RunOptions {
    std::string input;                 // written to standard input, then closed
    std::vector<std::string> env;      // NAME=VALUE entries added to (or replacing) the environment
    bool clear_env = false;            // start from an empty environment instead
    std::string argv0;                 // argv[0] when not empty (the program path is argv[0] of the vector)
    std::string cwd;                   // working directory of the child when not empty
    bool close_stdout = false;         // start the child with descriptor 1 closed
    int timeout_secs = 60;             // the child is killed after this long
    std::function<void()> in_child;    // run in the child just before exec, its descriptors set up
};

// Runs argv[0] (a path) with the whole vector.
RunResult run_program(const std::vector<std::string>& argv, const RunOptions& opts = {});
// Runs build/bin/NAME with the given arguments; argv[0] is the name itself
// unless opts.argv0 says otherwise.
RunResult run_applet(const std::string& name, const std::vector<std::string>& args = {}, const RunOptions& opts = {});
// Runs fn in a forked child with standard input fed from `input` and
// standard output and error captured; the status is fn's result, or how the
// child ended when fn exits or is killed. For calling entry functions and
// library routines that may end the process.
RunResult run_in_child(const std::function<int()>& fn, const std::string& input = "");
// Runs argv[0] with a new pseudo-terminal as standard input, output and
// error, in the given modes (raw when null) and size (the default when
// null), after writing `input` to it; returns everything the program wrote
// there (in .out) and how it ended.
struct TerminalRun {
    const struct termios* modes = nullptr;
    const struct winsize* size = nullptr;
    std::string cwd;
    std::string input;
    std::vector<std::string> env;  // NAME=VALUE entries added to the environment
};
RunResult run_on_terminal(const std::vector<std::string>& argv, const TerminalRun& how);
// Path of build/bin/NAME.
std::string applet_path(const std::string& name);

// The folder of applet links the black-box tests start, and the binary
// beside it: the build's own, or those of another build of the same sources
// (the static release) when KX_TEST_BIN_DIR names its bin/ folder.
const char* test_bin_dir();
const char* test_binary();
#define KX_BIN_DIR test_bin_dir()
#define KX_BINARY test_binary()

// The banner and the usage block print_usage_and_fail writes for an applet.
std::string usage_text(const std::string& name, const std::string& text);

// A fresh scratch directory, removed with everything in it at destruction.
struct ScratchDir {
    std::string path;
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;
};

// Privileged tests: skips (with the reason) when not root, but under CI
// (CI=true) a privileged test that cannot run is a failure instead.
#define REQUIRE_ROOT()                                                             \
    do {                                                                           \
        if (!harness_is_root()) {                                                  \
            if (harness_in_ci()) FAIL() << "needs root, and CI must run it";       \
            GTEST_SKIP() << "needs root";                                          \
        }                                                                          \
    } while (0)
// A kernel feature or tool check: skip with the reason, fail under CI.
#define REQUIRE_FEATURE(ok, why)                                                   \
    do {                                                                           \
        if (!(ok)) {                                                               \
            if (harness_in_ci()) FAIL() << "missing under CI: " << (why);          \
            GTEST_SKIP() << (why);                                                 \
        }                                                                          \
    } while (0)
bool harness_is_root();
bool harness_in_ci();
// True when `unshare` with these flags can run a trivial program here.
bool can_unshare(const std::vector<std::string>& flags);

// Case tables. Each behaviour is a table of rows, each row a name, the input
// and what must come out; run_cases runs every row and names the row in any
// failure under it. Rows are AppletCase or ScriptCase when they fit; a table
// whose rows carry something of their own (a fixture, a call, a setup text)
// keeps a plain record with a `name` field and passes its own step.
#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <type_traits>

namespace harness_detail {
template <class Row>
std::string row_label(const Row& row, size_t index) {
    if constexpr (requires { row.name; }) {
        if constexpr (std::is_convertible_v<decltype(row.name), const char*>) {
            if (row.name) return row.name;
        } else if constexpr (requires { std::string(row.name); }) {
            return std::string(row.name);
        }
    }
    return "row " + std::to_string(index);
}
}  // namespace harness_detail

// An in-process check of text: a name, the input and the exact text that
// comes out (the step given to run_cases says what "comes out" means).
struct TextCase {
    const char* name;
    std::string input, out;
};

// Runs step(row) for every row of the table (an array, or any range), with
// the row's name (or its index when the record has none) on every failure.
template <class Rows, class Step>
void run_cases(const Rows& rows, Step&& step) {
    size_t index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE("case: " + harness_detail::row_label(row, index));
        step(row);
        ++index;
    }
}

// The exact output, messages and status of a run.
inline void expect_result(const RunResult& r, const std::string& out, const std::string& err, int status) {
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.status, status);
}

// Runs run(row) for every row, each giving a RunResult that must match the
// row's out, err and status exactly.
template <class Rows, class Run>
void run_output_cases(const Rows& rows, Run&& run) {
    run_cases(rows, [&](const auto& row) { expect_result(run(row), row.out, row.err, row.status); });
}

// An applet run: its arguments, optionally what goes to standard input and
// the environment added, and the exact result.
struct AppletCase {
    const char* name;
    std::vector<std::string> args;
    std::string input, out, err;
    int status;
    std::vector<std::string> env = {};
    AppletCase(const char* name, std::vector<std::string> args, std::string out, std::string err, int status)
        : name(name), args(std::move(args)), out(std::move(out)), err(std::move(err)), status(status) {}
    AppletCase(const char* name, std::vector<std::string> args, std::string input, std::string out, std::string err,
               int status)
        : name(name), args(std::move(args)), input(std::move(input)), out(std::move(out)), err(std::move(err)),
          status(status) {}
};

// Runs build/bin/APPLET with each row's arguments, input and environment
// added to opts.
void run_applet_cases(const std::string& applet, const std::vector<AppletCase>& rows, const RunOptions& opts = {});
template <size_t N>
void run_applet_cases(const std::string& applet, const AppletCase (&rows)[N], const RunOptions& opts = {}) {
    run_applet_cases(applet, std::vector<AppletCase>(std::begin(rows), std::end(rows)), opts);
}
// The same, argv[0] of each row naming the applet.
void run_applet_cases(const std::vector<AppletCase>& rows, const RunOptions& opts = {});
template <size_t N>
void run_applet_cases(const AppletCase (&rows)[N], const RunOptions& opts = {}) {
    run_applet_cases(std::vector<AppletCase>(std::begin(rows), std::end(rows)), opts);
}

// An applet run that writes nothing to standard output: its arguments, the
// exact message and the status.
struct StatusCase {
    const char* name;
    std::vector<std::string> args;
    std::string err;
    int status;
};

// Runs build/bin/APPLET with each row's arguments and opts; standard output
// must stay empty.
void run_status_cases(const std::string& applet, const std::vector<StatusCase>& rows, const RunOptions& opts = {});
template <size_t N>
void run_status_cases(const std::string& applet, const StatusCase (&rows)[N], const RunOptions& opts = {}) {
    run_status_cases(applet, std::vector<StatusCase>(std::begin(rows), std::end(rows)), opts);
}

// A shell script (`sh -c SCRIPT`), optionally its standard input, and the
// exact result.
struct ScriptCase {
    const char* name;
    std::string script;
    std::string out, err;
    int status;
    std::string input = "";
};

// Runs each row as `sh -c SCRIPT` with opts (the row's input replacing
// opts.input when it has one).
void run_script_cases(const std::vector<ScriptCase>& rows, const RunOptions& opts = {});
template <size_t N>
void run_script_cases(const ScriptCase (&rows)[N], const RunOptions& opts = {}) {
    run_script_cases(std::vector<ScriptCase>(std::begin(rows), std::end(rows)), opts);
}

// Options with only the working directory set.
inline RunOptions in_dir(const std::string& cwd) {
    RunOptions o;
    o.cwd = cwd;
    return o;
}
