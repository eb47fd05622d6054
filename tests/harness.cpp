// tests/harness.cpp: the black-box runner.
#include "tests/harness.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "core/wrappers.h"

// Runs a program or a function in a forked child and returns its output, its error text and one
// status number. run_applet and can_unshare build an argument vector and go through run_program,
// which feeds and drains three pipes in one poll loop until both outputs close or the deadline
// passes. run_in_child uses files in a ScratchDir instead, so nothing has to be drained while the
// function runs. Both children end in _exit unless the program or function ends them first, and
// both parents must reap the child before they fill in the status.
extern char** environ;

namespace {
std::vector<std::string> merged_env(const RunOptions& opts) {
    std::vector<std::string> env;
    if (!opts.clear_env)
        for (char** e = environ; *e; ++e) env.push_back(*e);
    for (const std::string& add : opts.env) {
        // The '=' takes part in the comparison: adding TERM=linux drops TERM=vt100 but keeps
        // TERMINFO=x. When opts.env names a variable twice, the later entry wins.
        std::string name = add.substr(0, add.find('='));
        std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
        env.push_back(add);
    }
    return env;
}

// The pointers lead into the strings of v, so v must outlive the result and stay unchanged. The
// closing null is what execve needs to find the end.
std::vector<char*> c_vector(std::vector<std::string>& v) {
    std::vector<char*> out;
    for (std::string& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}
}  // namespace

RunResult run_program(const std::vector<std::string>& argv_in, const RunOptions& opts) {
    std::vector<std::string> argv = argv_in;
    std::string path = argv[0];
    if (!opts.argv0.empty()) argv[0] = opts.argv0;
    std::vector<std::string> env = merged_env(opts);
    std::vector<char*> cargv = c_vector(argv), cenv = c_vector(env);

    // A child that does not read its input must not kill the test with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return {"", "pipe failed", -1};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (opts.close_stdout) close(1);
        if (!opts.cwd.empty() && chdir(opts.cwd.c_str())) _exit(126);
        signal(SIGPIPE, SIG_DFL);
        if (opts.in_child) opts.in_child();
        execve(path.c_str(), cargv.data(), cenv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    RunResult r{"", "", -1};
    size_t written = 0;
    int in_fd = in[1];
    if (opts.input.empty()) {
        close(in_fd);
        in_fd = -1;
    } else {
        fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    time_t deadline = time(nullptr) + opts.timeout_secs;
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        struct pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
        if (!out_open) fds[0].fd = -1;
        if (!err_open) fds[1].fd = -1;
        int n = poll(fds, 3, 1000);
        if (time(nullptr) > deadline) {
            kill(pid, SIGKILL);
            break;
        }
        if (n <= 0) continue;
        char buf[65536];
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got <= 0) {
                (i ? err_open : out_open) = false;
            } else {
                (i ? r.err : r.out).append(buf, got);
            }
        }
        if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t put = write(in_fd, opts.input.data() + written, opts.input.size() - written);
            if (put > 0) written += put;
            if (put < 0 || written == opts.input.size()) {
                close(in_fd);
                in_fd = -1;
            }
        }
    }
    if (in_fd >= 0) close(in_fd);
    close(out[0]);
    close(err[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

RunResult run_in_child(const std::function<int()>& fn, const std::string& input) {
    ScratchDir dir;
    std::string in = dir.file("in"), out = dir.file("out"), err = dir.file("err");
    dir.write("in", input);
    // Text still buffered at the fork would be copied into the child and could turn up in its
    // captured output too.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        int i = open(in.c_str(), O_RDONLY), o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
            e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(i, 0);
        dup2(o, 1);
        dup2(e, 2);
        int status = fn();
        fflush(stdout);
        _exit(status);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    RunResult r{dir.read("out"), dir.read("err"), 0};
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

const char* test_bin_dir() {
    const char* dir = std::getenv("KX_TEST_BIN_DIR");
    return dir && *dir ? dir : KX_BUILD_BIN_DIR;
}

const char* test_binary() {
    static std::string binary;
    const char* dir = std::getenv("KX_TEST_BIN_DIR");
    if (!dir || !*dir) return KX_BUILD_BINARY;
    if (binary.empty()) binary = std::string(dir) + "/../kestrix";
    return binary.c_str();
}

RunResult run_on_terminal(const std::vector<std::string>& args, const TerminalRun& how) {
    struct termios raw {};
    cfmakeraw(&raw);
    int master;
    pid_t pid = forkpty(&master, nullptr, how.modes ? how.modes : &raw, how.size);
    if (pid < 0) return {"forkpty failed", "", -1};
    if (pid == 0) {
        if (!how.cwd.empty() && chdir(how.cwd.c_str())) _exit(126);
        for (const std::string& e : how.env) putenv(strdup(e.c_str()));
        std::vector<std::string> copy = args;
        std::vector<char*> argv;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (!how.input.empty() && write(master, how.input.data(), how.input.size()) < 0) return {"write failed", "", -1};
    std::string out;
    char buf[4096];
    for (;;) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, n);
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    return {out, "", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

std::string applet_path(const std::string& name) { return std::string(KX_BIN_DIR) + "/" + name; }

RunResult run_applet(const std::string& name, const std::vector<std::string>& args, const RunOptions& opts) {
    std::vector<std::string> argv{applet_path(name)};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions o = opts;
    if (o.argv0.empty()) o.argv0 = name;
    return run_program(argv, o);
}

std::string usage_text(const std::string& name, const std::string& text) {
    return std::string(KX_BANNER) + " multi-call binary\n\nUsage: " + name + " " + text + "\n\n";
}

ScratchDir::ScratchDir() {
    char tmpl[] = "/tmp/kestrix-test-XXXXXX";
    path = mkdtemp(tmpl);
}

ScratchDir::~ScratchDir() {
    // Make everything removable first: tests may leave read-only trees.
    std::string cmd = "chmod -R u+rwx '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
    ignore_failure(std::system(cmd.c_str()));
}

void ScratchDir::write(const std::string& name, const std::string& content) const {
    std::ofstream f(file(name), std::ios::binary);
    f << content;
}

// A file that does not exist reads as an empty string, which tests use to show that a job never
// ran.
std::string ScratchDir::read(const std::string& name) const {
    std::ifstream f(file(name), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool harness_is_root() { return geteuid() == 0; }

bool harness_in_ci() {
    const char* ci = std::getenv("CI");
    return ci && !std::strcmp(ci, "true");
}

bool can_unshare(const std::vector<std::string>& flags) {
    std::vector<std::string> argv{"/usr/bin/unshare"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.push_back("/bin/true");
    return run_program(argv).status == 0;
}

void run_applet_cases(const std::string& applet, const std::vector<AppletCase>& rows, const RunOptions& opts) {
    run_output_cases(rows, [&](const AppletCase& c) {
        RunOptions o = opts;
        o.input = c.input;
        o.env.insert(o.env.end(), c.env.begin(), c.env.end());
        return run_applet(applet, c.args, o);
    });
}

void run_applet_cases(const std::vector<AppletCase>& rows, const RunOptions& opts) {
    run_output_cases(rows, [&](const AppletCase& c) {
        RunOptions o = opts;
        o.input = c.input;
        o.env.insert(o.env.end(), c.env.begin(), c.env.end());
        if (c.args.empty()) return RunResult{"", "a row without an applet name\n", -1};
        return run_applet(c.args[0], std::vector<std::string>(c.args.begin() + 1, c.args.end()), o);
    });
}

void run_script_cases(const std::vector<ScriptCase>& rows, const RunOptions& opts) {
    run_output_cases(rows, [&](const ScriptCase& c) {
        RunOptions o = opts;
        if (!c.input.empty()) o.input = c.input;
        return run_applet("sh", {"-c", c.script}, o);
    });
}

void run_status_cases(const std::string& applet, const std::vector<StatusCase>& rows, const RunOptions& opts) {
    run_cases(rows, [&](const StatusCase& c) { expect_result(run_applet(applet, c.args, opts), "", c.err, c.status); });
}
