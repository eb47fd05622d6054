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
