// The root tree a device builder takes: every name, type, mode and link
// target as the checked-in manifest lists them, the same bytes whoever
// makes it and under whatever umask.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/harness.h"

namespace {
namespace fs = std::filesystem;

// One line per entry, sorted by path: "d 0755 etc", "f 0644 etc/hosts",
// "l bin/sh -> kestrix".
std::string list_tree(const std::string& root) {
    // Directory iteration has no set order; the map sorts by path, so two equal trees give equal
    // text.
    std::map<std::string, std::string> lines;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string rel = e.path().lexically_relative(root).string();
        struct stat st;
        // lstat looks at a link itself and not at its target, which may not exist on the host. The
        // text returned on failure cannot match a manifest, so the caller's comparison fails and
        // names the path.
        if (lstat(e.path().c_str(), &st)) return "lstat failed: " + rel;
        char mode[8];
        // The mask keeps the set-ID and sticky bits besides the permissions. Links are listed
        // without a mode.
        snprintf(mode, sizeof mode, "%04o", (unsigned)(st.st_mode & 07777));
        if (S_ISLNK(st.st_mode))
            lines[rel] = "l " + rel + " -> " + fs::read_symlink(e.path()).string();
        else
            lines[rel] = std::string(S_ISDIR(st.st_mode) ? "d " : S_ISREG(st.st_mode) ? "f " : "? ") + mode + " " + rel;
    }
    std::string out;
    for (const auto& [path, line] : lines) out += line + "\n";
    return out;
}

// A file that cannot be opened reads as empty, so callers first check that it exists, by its
// status or by the tree listing.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string manifest() {
    std::string text = read_file(std::string(KX_SOURCE_DIR) + "/tests/scripts/rootfs.manifest"), out;
    std::istringstream in(text);
    // Comments and blank lines are dropped, and what remains ends in a newline as the lines of
    // list_tree do.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') out += line + "\n";
    return out;
}

std::string names_file() { return std::string(KX_BIN_DIR) + "/../gen/applet_names.txt"; }

// Runs the script under a umask that would leave every mode wrong if the
// script kept it.
RunResult make_rootfs(const std::string& script_top, const std::string& binary, const std::string& names,
                      const std::string& dest, const std::vector<std::string>& prefix = {}) {
    // The prefix comes first, so a command such as setpriv can start the whole chain. In sh -c the
    // script path becomes $0 and the binary, name list and destination become "$@". Umask 077
    // would turn directories into 0700 and files into 0600.
    std::vector<std::string> argv = prefix;
    for (const std::string& a : {std::string("/bin/sh"), std::string("-c"),
                                 std::string("umask 077; exec sh \"$0\" \"$@\""), script_top + "/scripts/rootfs.sh",
                                 binary, names, dest})
        argv.push_back(a);
    RunOptions o;
    o.env = {"SOURCE_DATE_EPOCH=1000000000"};
    return run_program(argv, o);
}

TEST(Rootfs, TreeMatchesTheManifest) {
    ScratchDir dir;
    RunResult r = make_rootfs(KX_SOURCE_DIR, KX_BINARY, names_file(), dir.file("root"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(list_tree(dir.file("root")), manifest());
    struct stat st;
    ASSERT_EQ(lstat(dir.file("root/etc/inittab").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000) << "time stamps come from SOURCE_DATE_EPOCH";
    EXPECT_EQ(read_file(dir.file("root/etc/hosts")), "127.0.0.1\tlocalhost\n::1\t\tlocalhost\n");
    EXPECT_EQ(read_file(dir.file("root/etc/passwd")), "root:x:0:0:root:/root:/bin/sh\n");
    EXPECT_EQ(read_file(dir.file("root/etc/inittab")), read_file(std::string(KX_SOURCE_DIR) + "/boot/inittab"));
}

TEST(Rootfs, RefusesATreeThatIsNotEmpty) {
    ScratchDir dir;
    mkdir(dir.file("root").c_str(), 0755);
    dir.write("root/keep", "x");
    RunResult r = make_rootfs(KX_SOURCE_DIR, KX_BINARY, names_file(), dir.file("root"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rootfs.sh: " + dir.file("root") + " is not empty\n");
    EXPECT_EQ(read_file(dir.file("root/keep")), "x");
}

// Made by a user without privileges from a copy of the sources it can read,
// the tree lists the same and every file holds the same bytes.
TEST(Rootfs, SameTreeWithoutRoot) {
    // Root is needed because setpriv below has to switch to user 65534.
    REQUIRE_ROOT();
    ScratchDir dir;
    chmod(dir.path.c_str(), 0777);
    for (const char* d : {"src", "src/scripts", "src/boot", "out"}) {
        mkdir(dir.file(d).c_str(), 0777);
        // The mode given to mkdir is reduced by the umask of the test, so it is set again; the
        // other user must be able to create its tree in out.
        chmod(dir.file(d).c_str(), 0777);
    }
    for (const char* f : {"scripts/rootfs.sh", "scripts/install.sh", "boot/inittab", "boot/fstab", "boot/rcS"})
        fs::copy_file(std::string(KX_SOURCE_DIR) + "/" + f, dir.file(std::string("src/") + f));
    fs::copy_file(KX_BINARY, dir.file("src/kestrix"));
    fs::copy_file(names_file(), dir.file("src/names"));
    // Files, the binary among them, lose their execute bits here. The listing can match only if
    // the script sets the modes itself and does not carry over those of its sources.
    for (const auto& e : fs::recursive_directory_iterator(dir.file("src")))
        chmod(e.path().c_str(), e.is_directory() ? 0755 : 0644);
    RunResult user = make_rootfs(dir.file("src"), dir.file("src/kestrix"), dir.file("src/names"), dir.file("out/root"),
                                 {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    ASSERT_EQ(user.status, 0) << user.err;
    RunResult own = make_rootfs(KX_SOURCE_DIR, KX_BINARY, names_file(), dir.file("root"));
    ASSERT_EQ(own.status, 0) << own.err;
    std::string listed = list_tree(dir.file("root"));
    EXPECT_EQ(list_tree(dir.file("out/root")), listed);
    for (const auto& e : fs::recursive_directory_iterator(dir.file("root"))) {
        // is_regular_file follows links, so links need their own check; their targets were already
        // compared in the listing.
        if (!e.is_regular_file() || e.is_symlink()) continue;
        std::string rel = e.path().lexically_relative(dir.file("root")).string();
        EXPECT_EQ(read_file(dir.file("out/root/" + rel)), read_file(e.path())) << rel;
    }
}
}  // namespace
