// tests/storage/storage_ns.h: runs a shell script in a private mount
// namespace of its own, with the applets under test as shell functions.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <span>
#include <string>

#include "core/wrappers.h"
#include "tests/harness.h"

inline bool mount_ns_available() { return can_unshare({"--mount", "--propagation", "private"}); }

#define REQUIRE_MOUNT_NS()                                                                   \
    do {                                                                                     \
        REQUIRE_ROOT();                                                                      \
        REQUIRE_FEATURE(mount_ns_available(), "no private mount namespace (unshare --mount)"); \
    } while (0)

inline bool loop_devices_work() {
    return run_program({"/bin/sh", "-c", "losetup -f >/dev/null 2>&1"}).status == 0;
}

#define REQUIRE_LOOP()                                                                   \
    do {                                                                                 \
        REQUIRE_MOUNT_NS();                                                              \
        REQUIRE_FEATURE(loop_devices_work(), "no free loop device here (losetup -f)");   \
        REQUIRE_FEATURE(access("/usr/sbin/mke2fs", X_OK) == 0 || access("/sbin/mke2fs", X_OK) == 0, \
                        "mke2fs missing (e2fsprogs)");                                   \
    } while (0)

// Every command of the script that matters is run through r, which prints
// its output and messages, then its status in brackets. In the transcript
// the scratch directory reads as D, and since loop device numbers are not
// fixed, the flat loop names read as /dev/loopN.
inline RunResult in_mount_ns(const std::string& dir, const std::string& script) {
    std::string prelude =
        std::string("export B=") + KX_BIN_DIR + " D=" + dir +
        "; cd \"$D\" || exit 99\n"
        "mount() { \"$B/mount\" \"$@\"; }\n"
        "umount() { \"$B/umount\" \"$@\"; }\n"
        "r() { \"$@\" 2>&1; echo \"[$?]\"; }\n"
        // A released loop device is gone only once every other opener has
        // closed it, and parallel tests look at every device: give them a
        // moment (three seconds by the clock, however slow the machine)
        // before the list of what is still attached counts.
        "settled() { e=$(($(date +%s) + 3)); while [ $(date +%s) -lt $e ] && [ -n \"$(\"$@\")\" ]; do sleep 0.1; done;"
        " \"$@\"; }\n";
    RunResult r = run_program({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", prelude + script + "\ntrue\n"});
    r.out = std::regex_replace(r.out, std::regex("/dev/loop([0-9]+)"), "/dev/loopN");
    // Kernels built with 64-bit tmpfs inode numbers by default name that
    // option in every tmpfs line; others name none.
    r.out = std::regex_replace(r.out, std::regex(",inode64\\)"), ")");
    for (size_t at; (at = r.out.find(dir)) != std::string::npos;) r.out.replace(at, dir.size(), "D");
    return r;
}

// Detaches, when the test ends, every loop device still backed by the
// test's own image files: never one the test did not attach.
struct LoopGuard {
    std::string dir;
    explicit LoopGuard(const std::string& d) : dir(d) {}
    ~LoopGuard() {
        std::string cmd = "find '" + dir + "' -type f | while IFS= read -r f; do losetup -j \"$f\" | cut -d: -f1 |"
                          " xargs -r -n1 losetup -d; done 2>/dev/null";
        ignore_failure(std::system(cmd.c_str()));
    }
};

// A script run in a mount namespace of its own and its exact transcript
// (D stands for the scratch directory); nothing may go to standard error.
struct NsCase {
    const char* name;
    const char* script;
    const char* transcript;
};

// Runs the rows from begin to end, each in a fresh scratch directory, after
// the shell text `setup`.
inline void run_ns_cases(const NsCase* begin, const NsCase* end, const std::string& setup = "") {
    run_cases(std::span<const NsCase>(begin, end), [&](const NsCase& c) {
        ScratchDir dir;
        LoopGuard loops(dir.path);
        expect_result(in_mount_ns(dir.path, setup + c.script), c.transcript, "", 0);
    });
}
