// files/chroot.cpp: run a command with another root directory.
#include <unistd.h>

#include <cstdlib>

#include "core/applets.h"
#include "core/messages.h"
#include "core/wrappers.h"

int chroot_main(int, char** argv) {
    if (!argv[1]) print_usage_and_fail();
    must_chroot(argv[1]);
    // chroot leaves the working directory where it was; without this step relative paths would
    // still start outside the new root.
    must_chdir("/");
    char** command = argv + 2;
    if (!*command) {
        const char* shell = std::getenv("SHELL");
        static char interactive[] = "-i";
        static char* shell_argv[3] = {nullptr, interactive, nullptr};
        shell_argv[0] = (char*)(shell ? shell : "/bin/sh");
        command = shell_argv;
    }
    execvp(command[0], command);
    // execvp returns only when it failed, so this line needs no test.
    report_errno_exit("can't execute '%s'", command[0]);
}
