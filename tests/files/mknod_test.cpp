// Black-box tests of mknod.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "tests/files/fixture.h"

namespace {
// Checks that mknod creates fifos and device nodes with the right type, mode and numbers, and that
// rejected arguments leave no node behind. Fifos and argument errors are in a table that needs no
// special rights, while real devices sit in a separate test for root. Both set the umask first,
// because the default modes they expect depend on it.
auto absent(std::string name) {
    return [name](const ScratchDir& d) { EXPECT_FALSE(exists(d.file(name))) << name; };
}
void existing(const ScratchDir& d) { make_file(d.file("e"), ""); }

TEST(Mknod, Fifos) {
    // The default mode is 0666 without 022, so 0644 is expected wherever -m is missing.
    umask(022);
    const std::string usage = usage_text("mknod", "[OPTIONS] NAME TYPE MAJOR MINOR");
    auto fifo = [](std::string name, mode_t mode) {
        // Type and permissions are compared together, so a regular file with the right mode would
        // fail too.
        return [=](const ScratchDir& d) { EXPECT_EQ(lmode_of(d.file(name)), S_IFIFO | mode) << name; };
    };
    // "go-r" takes 044 from 0666 and leaves 0622. A further cut by the umask would give 0600, so
    // this case also shows that -m ignores the mask.
    const std::vector<FileCase> cases = {
        {"fifo", {"p0", "p"}, "", "", 0, nullptr, fifo("p0", 0644)},
        {"fifo, long type word", {"p0", "pipe"}, "", "", 0, nullptr, fifo("p0", 0644)},
        {"mode", {"-m", "600", "p0", "p"}, "", "", 0, nullptr, fifo("p0", 0600)},
        {"mode not cut by the umask", {"-m", "666", "p0", "p"}, "", "", 0, nullptr, fifo("p0", 0666)},
        {"symbolic mode from 0666", {"-m", "go-r", "p0", "p"}, "", "", 0, nullptr, fifo("p0", 0622)},
        // A bad mode used to fall back to 0666 and make the node anyway.
        {"invalid mode", {"-m", "rw", "p0", "p"}, "", "mknod: invalid mode 'rw'\n", 1, nullptr, absent("p0")},
        {"invalid octal mode", {"-m", "99", "p0", "p"}, "", "mknod: invalid mode '99'\n", 1, nullptr, absent("p0")},
        {"existing", {"e", "p"}, "", "mknod: e: File exists\n", 1, existing},
        {"fifo with numbers", {"p0", "p", "1", "2"}, "", usage, 1, nullptr, absent("p0")},
        {"device without numbers", {"d", "c"}, "", usage, 1, nullptr, absent("d")},
        {"device with one number", {"d", "c", "1"}, "", usage, 1, nullptr, absent("d")},
        {"unknown type", {"d", "x", "1", "2"}, "", usage, 1, nullptr, absent("d")},
        {"empty type", {"d", "", "1", "2"}, "", usage, 1, nullptr, absent("d")},
        {"name only", {"d"}, "", usage, 1},
        {"major too big", {"d", "c", "4096", "1"}, "", "mknod: number 4096 is not in 0..4095 range\n", 1, nullptr,
         absent("d")},
        {"minor too big", {"d", "b", "1", "1048576"}, "", "mknod: number 1048576 is not in 0..1048575 range\n", 1, nullptr,
         absent("d")},
        {"major not a number", {"d", "c", "x", "1"}, "", "mknod: invalid number 'x'\n", 1, nullptr, absent("d")},
    };
    run_file_cases("mknod", cases);
}

TEST(Mknod, Devices) {
    // The kernel lets only a privileged process create device nodes.
    REQUIRE_ROOT();
    umask(022);
    // The node is called "d" in each case of this table, so the closure takes only the mode and
    // the two numbers.
    auto node = [](mode_t mode, unsigned ma, unsigned mi) {
        return [=](const ScratchDir& d) {
            struct stat st;
            // Fatal on failure, because the fields of st read below would otherwise be
            // uninitialised.
            ASSERT_EQ(lstat(d.file("d").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode, mode);
            EXPECT_EQ(major(st.st_rdev), ma);
            EXPECT_EQ(minor(st.st_rdev), mi);
        };
    };
    // 4095 and 1048575 are the upper ends of the ranges quoted in the error messages of the fifo
    // table; one more is refused there.
    const std::vector<FileCase> cases = {
        {"character", {"d", "c", "1", "3"}, "", "", 0, nullptr, node(S_IFCHR | 0644, 1, 3)},
        {"character, u", {"d", "u", "4", "64"}, "", "", 0, nullptr, node(S_IFCHR | 0644, 4, 64)},
        {"block", {"d", "b", "7", "0"}, "", "", 0, nullptr, node(S_IFBLK | 0644, 7, 0)},
        {"largest numbers", {"d", "b", "4095", "1048575"}, "", "", 0, nullptr, node(S_IFBLK | 0644, 4095, 1048575)},
        {"mode", {"-m", "0600", "d", "c", "1", "5"}, "", "", 0, nullptr, node(S_IFCHR | 0600, 1, 5)},
    };
    run_file_cases("mknod", cases);
}
}  // namespace
