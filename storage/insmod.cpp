// storage/insmod.cpp: load one kernel module file with parameters.
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/applets.h"
#include "core/io.h"
#include "core/messages.h"
#include "storage/modules.h"

namespace {
// Reads the whole module file into memory and passes it to the kernel with the joined parameters;
// a failed read returns a negated errno, a kernel refusal a positive one.
int load_module(const char* file, const char* params) {
    size_t size = 2147479552u;
    char* image = read_file_to_string(file, &size);
    if (!image) return -errno;
    // errno is the result even on success, so a stale value must go.
    errno = 0;
    syscall(SYS_init_module, image, (unsigned long)size, params);
    int rc = errno;
    std::free(image);
    return rc;
}
}  // namespace

int insmod_main(int argc, char** argv) {
    if (argc < 2) print_usage_and_fail();
    char* params = build_module_params(argv + 2);
    int rc = load_module(argv[1], params);
    std::free(params);
    if (rc) report_error("can't insert '%s': %s", argv[1], module_error_text(rc));
    // A failed read with -2 exits as 254.
    return rc & 0xff;
}
