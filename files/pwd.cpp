// files/pwd.cpp: print the current directory.
#include <cstdio>
#include <cstdlib>

#include "core/wrappers.h"

int pwd_main(int, char**) {
    char* cwd = getcwd_alloc(nullptr);
    if (!cwd) return 1;
    std::puts(cwd);
    std::free(cwd);
    return 0;  // a line that cannot be written fails at the common exit
}
