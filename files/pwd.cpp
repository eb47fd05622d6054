// files/pwd.cpp: print the current directory.
#include <cstdio>
#include <cstdlib>

#include "core/messages.h"
#include "core/wrappers.h"

int pwd_main(int, char**) {
    char* cwd = getcwd_alloc(nullptr);
    if (!cwd) return 1;
    std::puts(cwd);
    std::free(cwd);
    if (std::fflush(stdout) || std::ferror(stdout)) {
        report_errno("write error");
        return 1;
    }
    return 0;
}
