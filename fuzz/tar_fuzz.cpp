// Fuzzes the tar header decoder and member loop: the input is an archive,
// listed in the long format, its data skipped by reading.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "core/strings.h"
#include "files/archive.h"
#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet();
    setenv("TZ", "UTC0", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = memfd_create("archive", 0);
    if (fd < 0) return 0;
    if (size && write(fd, data, size) != (ssize_t)size) {
        close(fd);
        return 0;
    }
    lseek(fd, 0, SEEK_SET);
    ArchiveRun run{};
    run_guarded([&] {
        init_archive_run(&run, fd);
        run.on_member_listed = list_long;
        run.skip_bytes = (size & 1) ? skip_by_reading : skip_by_seek;
        for (int i = 0; i < 10000 && read_next_member(&run); ++i) {
        }
    });
    release_archive_run(&run);
    close(fd);
    return 0;
}
