// fuzz/replay_main.cpp: runs a fuzz target's entry over files, without
// libFuzzer. The test suite replays every seed and every input that once
// found a fault through each target, built with the normal compiler and,
// in the sanitizer build, under its checks. Arguments are files or
// directories (every regular file in them, in name order).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
void add_path(const std::string& path, std::vector<std::string>* files) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        files->push_back(path);
        return;
    }
    DIR* dir = opendir(path.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (struct dirent* e = readdir(dir))
        if (e->d_name[0] != '.') names.push_back(path + "/" + e->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) add_path(n, files);
}

bool read_file(const std::string& path, std::string* data) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) data->append(buf, (size_t)n);
    close(fd);
    return n == 0;
}
}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) add_path(argv[i], &files);
    if (files.empty()) {
        std::fprintf(stderr, "replay: no inputs\n");
        return 1;
    }
    // The target's set-up may point standard output at /dev/null: the
    // report goes to standard error.
    LLVMFuzzerInitialize(&argc, &argv);
    for (const std::string& f : files) {
        std::string data;
        if (!read_file(f, &data)) {
            std::fprintf(stderr, "replay: cannot read %s\n", f.c_str());
            return 1;
        }
        std::fprintf(stderr, "replay: %s\n", f.c_str());
        LLVMFuzzerTestOneInput((const uint8_t*)data.data(), data.size());
    }
    std::fprintf(stderr, "replay: %zu inputs\n", files.size());
    return 0;
}
