// Fuzzes cut's list parser and the selection it drives. The first byte
// picks bytes, characters or fields (and a delimiter for fields); the rest
// up to a NUL is the list. What follows the NUL is the input cut reads.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz.h"

int cut_main(int, char**);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size) return 0;
    static const char* forms[] = {"-b", "-c", "-f", "-f"};
    static const char* delims[] = {":", ",", "\n", ""};
    unsigned pick = data[0];
    const uint8_t* list_start = data + 1;
    const uint8_t* nul = (const uint8_t*)std::memchr(list_start, 0, size - 1);
    std::string list((const char*)list_start, nul ? (size_t)(nul - list_start) : size - 1);
    int fd = memfd_create("input", 0);
    if (fd < 0) return 0;
    if (nul) {
        size_t rest = size - (size_t)(nul + 1 - data);
        if (rest && write(fd, nul + 1, rest) != (ssize_t)rest) {
            close(fd);
            return 0;
        }
    } else if (write(fd, "a:b,c\n\nxyz\n", 11) != 11) {
        close(fd);
        return 0;
    }
    lseek(fd, 0, SEEK_SET);
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    std::string name = "cut", form = forms[pick % 4], d = "-d", delim = delims[(pick >> 2) % 4];
    std::vector<char*> argv{name.data(), form.data(), list.data()};
    if (pick % 4 == 3) {
        argv.push_back(d.data());
        argv.push_back(delim.data());
        if (pick & 0x40) argv.push_back((char*)"-s");
    }
    argv.push_back(path.data());
    argv.push_back(nullptr);
    run_guarded([&] { cut_main((int)argv.size() - 1, argv.data()); });
    std::clearerr(stdout);
    close(fd);
    return 0;
}
