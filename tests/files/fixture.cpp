// tests/files/fixture.cpp: scratch trees and case tables for the file applets.
#include "tests/files/fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

// Runs tables of applet cases, each in a scratch directory of its own, and holds the helpers that
// build and inspect file trees. A case passes through setup, the applet run, the comparison of
// output, error text and status, and last its check, which therefore sees the tree the applet
// left. The '@' marks are filled in at run time because the scratch path is not known when a table
// is written.
std::string fill_at(const std::string& text, const std::string& dir) {
    std::string out;
    for (char c : text)
        if (c == '@')
            out += dir;
        else
            out += c;
    return out;
}

void run_file_cases(const std::string& applet, const std::vector<FileCase>& cases) {
    SCOPED_TRACE(applet);
    run_cases(cases, [&](const FileCase& c) {
        ScratchDir dir;
        if (c.setup) c.setup(dir);
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(fill_at(a, dir.path));
        RunOptions opts;
        opts.cwd = dir.path;
        opts.input = c.input;
        RunResult r = run_applet(applet, args, opts);
        expect_result(r, fill_at(c.out, dir.path), fill_at(c.err, dir.path), c.status);
        if (c.check) c.check(dir);
    });
}

mode_t lmode_of(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) ? 0 : st.st_mode;
}

// A dangling link counts as existing, because lstat looks at the link and not at its target.
bool exists(const std::string& path) { return lmode_of(path) != 0; }

std::string link_of(const std::string& path) {
    char buf[4096];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    // readlink adds no terminating NUL, so the length has to come from n.
    return n < 0 ? "" : std::string(buf, n);
}

void make_dir(const std::string& path, mode_t mode) {
    ASSERT_EQ(mkdir(path.c_str(), mode), 0) << path;
    // mkdir's mode is cut by the umask; chmod then sets exactly the bits asked for.
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

void make_link(const std::string& target, const std::string& path) {
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

void make_file(const std::string& path, const std::string& content, mode_t mode) {
    // The temporary stream closes at the end of this statement, so the content is written before
    // chmod may take write permission away.
    std::ofstream(path, std::ios::binary) << content;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> dir_order(const std::string& path) {
    std::vector<std::string> names;
    DIR* d = opendir(path.c_str());
    if (!d) return names;
    while (struct dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
    return names;
}

std::vector<std::string> as_nobody(const std::string& applet, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                  applet_path(applet)};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}
