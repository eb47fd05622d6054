// tests/init/namespace.cpp: the PID-namespace runner of the init tests.
#include "tests/init/namespace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <sstream>

namespace {
// Inside the namespaces: refuse unless this shell is process 1 there; then
// lay a private view over /etc whose inittab is the test's file, and become
// the applet (exec keeps process id 1), or run it as a child.
constexpr char ns_script[] =
    "[ \"$$\" = 1 ] || { echo 'not process 1 of a new namespace' >&2; exit 99; }\n"
    "given_path=$PATH; PATH=/usr/sbin:/usr/bin:/sbin:/bin\n"
    "if [ -n \"$1\" ]; then\n"
    "  mkdir \"$1/up\" \"$1/work\" && ln -s \"$2\" \"$1/up/inittab\" &&\n"
    "  mount -t overlay overlay -o \"lowerdir=/etc,upperdir=$1/up,workdir=$1/work\" /etc || exit 98\n"
    "fi\n"
    "shift 2\n"
    "PATH=$given_path\n"
    "mode=$NS_MODE; unset NS_MODE\n"
    "case $mode in\n"
    "  child) \"$@\"; exit $? ;;\n"
    "  nobody) setpriv --reuid=65534 --regid=65534 --clear-groups \"$@\"; exit $? ;;\n"
    "esac\n"
    "exec \"$@\"\n";

// Matches whole names only, so another applet, such as "watchdog", is turned away.
bool is_power_applet(const std::string& name) {
    return name == "init" || name == "halt" || name == "poweroff" || name == "reboot";
}
}  // namespace

// Asks for the same namespaces and options that run_in_init_namespace passes to unshare. Keep the
// two lists in step, or the check no longer tells whether the runner can work.
bool can_make_init_namespace() {
    return can_unshare({"--pid", "--fork", "--mount-proc", "--mount", "--kill-child"});
}

RunResult run_in_init_namespace(const std::string& name, const std::vector<std::string>& args,
                                const NamespaceRun& opts) {
    // Nothing has been started at this point; the caller sees the refusal as status -1 with the
    // reason in the error text.
    if (!is_power_applet(name)) return {"", "run_in_init_namespace: not a power applet\n", -1};
    ScratchDir overlay;
    // After `sh -c script`, "ns" becomes $0, the overlay directory $1 and the inittab $2. The
    // script's `shift 2` then leaves the applet and its arguments in "$@". An empty $1 makes the
    // script skip the mount, but both places must be filled for the shift to be right.
    std::vector<std::string> argv{"/usr/bin/unshare", "--pid",   "--fork", "--mount-proc", "--mount",
                                  "--kill-child",     "/bin/sh", "-c",     ns_script,      "ns",
                                  opts.inittab.empty() ? "" : overlay.path, opts.inittab,
                                  applet_path(name)};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions ro;
    ro.env = opts.env;
    // as_nobody wins if both flags are set. "first" matches no branch of the script's case, so
    // control falls through to its final exec and the applet keeps process id 1.
    ro.env.push_back(opts.as_nobody ? "NS_MODE=nobody" : opts.as_child ? "NS_MODE=child" : "NS_MODE=first");
    ro.input = opts.input;
    ro.timeout_secs = opts.timeout_secs;
    return run_program(argv, ro);
}

// For example, "pid 123" and "pid 7" both become "pid N".
std::string without_pids(const std::string& text) {
    static const std::regex pid("pid [0-9]+");
    return std::regex_replace(text, pid, "pid N");
}

std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
}

// Lines that are kept get a newline again after getline removed it, so the result ends with one
// even where the text did not. lines_with returns its lines without newlines.
std::string lines_without(const std::string& text, const std::string& part) {
    std::string out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(part) == std::string::npos) out += line + "\n";
    return out;
}
