// tests/init/namespace.h: the only way the tests run init, halt, poweroff
// and reboot: as (or under) process 1 of a new PID namespace, where the
// kernel's reboot call and a signal to "all processes" end that namespace
// and nothing outside it.
#pragma once
#include <string>
#include <vector>

#include "tests/harness.h"

struct NamespaceRun {
    std::string inittab;             // file shown as /etc/inittab inside (none: the host's /etc as it is)
    bool as_child = false;           // run the applet as a child of the namespace's first process
    bool as_nobody = false;          // the same, as user and group 65534
    std::vector<std::string> env;    // added to the environment
    std::string input;               // standard input
    int timeout_secs = 30;
};

// True when this machine can make the namespaces at all.
bool can_make_init_namespace();
// Runs build/bin/NAME (init, halt, poweroff or reboot only) with the
// arguments inside fresh PID and mount namespaces. The namespace's first
// process checks that it really is process 1 before it runs anything.
RunResult run_in_init_namespace(const std::string& name, const std::vector<std::string>& args,
                                const NamespaceRun& opts);
// The text with every "pid N" made "pid N", for comparing log lines.
std::string without_pids(const std::string& text);
// The lines of the text that contain `part`, and the ones that do not.
std::vector<std::string> lines_with(const std::string& text, const std::string& part);
std::string lines_without(const std::string& text, const std::string& part);
