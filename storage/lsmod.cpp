// storage/lsmod.cpp: show the loaded kernel modules.
#include <cstdio>

#include "core/io.h"
#include "core/wrappers.h"
#include "storage/modules.h"

// The table's path is a parameter that lsmod_main fills in, so the same code can print another
// file.
int list_modules(const char* path) {
    put_stdout_char('\n');
    must_copy_stream_to_stdout(must_fopen_read(path));
    return 0;
}

int lsmod_main(int, char**) { return list_modules("/proc/modules"); }
