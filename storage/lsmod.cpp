// storage/lsmod.cpp: show the loaded kernel modules.
#include <cstdio>

#include "core/io.h"
#include "core/wrappers.h"

int lsmod_main(int, char**) {
    put_stdout_char('\n');
    must_copy_stream_to_stdout(must_fopen_read("/proc/modules"));
    return 0;
}
