// Black-box tests of mkdir.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/files/fixture.h"

namespace {
// Checks which directories mkdir creates, with which exact modes, and what it reports when it
// cannot. Cases either start in an empty scratch directory or use existing(), which supplies a
// directory and a file to collide with. The closures from dirs() and absent() then inspect the
// result, comparing type and permission bits in one value.
auto dirs(std::vector<std::pair<std::string, mode_t>> want) {
    return [want](const ScratchDir& d) {
        for (const auto& [name, mode] : want) EXPECT_EQ(lmode_of(d.file(name)), S_IFDIR | mode) << name;
    };
}
auto absent(std::string name) {
    return [name](const ScratchDir& d) { EXPECT_FALSE(exists(d.file(name))) << name; };
}
void existing(const ScratchDir& d) {
    make_dir(d.file("e"));
    make_file(d.file("f"), "");
}

TEST(Mkdir, Cases) {
    // The applet inherits this mask, so a plain mkdir gives 0777 without 022, that is 0755,
    // whatever the caller's umask was.
    umask(022);
    const std::string usage = usage_text("mkdir", "[OPTIONS] DIRECTORY...");
    // For the symbolic mode, "g-w" turns 0777 into 0757 and "o=" then clears the last digit: 0750.
    // With -p, -m affects only q, while p keeps the default 0755.
    const std::vector<FileCase> cases = {
        {"one", {"a"}, "", "", 0, nullptr, dirs({{"a", 0755}})},
        {"several", {"a", "b"}, "", "", 0, nullptr, dirs({{"a", 0755}, {"b", 0755}})},
        {"missing parent", {"a/b/c"}, "", "mkdir: cannot create directory 'a/b/c': No such file or directory\n", 1,
         nullptr, absent("a")},
        {"parents", {"-p", "a/b/c"}, "", "", 0, nullptr, dirs({{"a", 0755}, {"a/b", 0755}, {"a/b/c", 0755}})},
        {"parents, absolute", {"-p", "@/x/y"}, "", "", 0, nullptr, dirs({{"x", 0755}, {"x/y", 0755}})},
        {"parents, existing", {"-p", "e"}, "", "", 0, existing, dirs({{"e", 0755}})},
        {"existing", {"e"}, "", "mkdir: cannot create directory 'e': File exists\n", 1, existing},
        {"existing file, parents", {"-p", "f"}, "", "mkdir: cannot create directory 'f': File exists\n", 1, existing},
        {"one failure, the rest made", {"e", "n"}, "", "mkdir: cannot create directory 'e': File exists\n", 1, existing,
         dirs({{"n", 0755}})},
        {"mode exactly, whatever the umask", {"-m", "1777", "t"}, "", "", 0, nullptr, dirs({{"t", 01777}})},
        {"symbolic mode from 0777", {"-m", "g-w,o=", "t"}, "", "", 0, nullptr, dirs({{"t", 0750}})},
        {"mode only on the last", {"-p", "-m", "700", "p/q"}, "", "", 0, nullptr, dirs({{"p", 0755}, {"p/q", 0700}})},
        {"invalid mode", {"-m", "0800", "t"}, "", "mkdir: invalid mode '0800'\n", 1, nullptr, absent("t")},
        {"no operand", {}, "", usage, 1},
        {"no operand, -p", {"-p"}, "", usage, 1},
    };
    run_file_cases("mkdir", cases);
}
}  // namespace
