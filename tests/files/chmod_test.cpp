// Black-box tests of chmod.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/files/fixture.h"

namespace {
void tree(const ScratchDir& d) {
    make_file(d.file("f"), "", 0666);
    make_file(d.file("g"), "", 0664);
    make_dir(d.file("dir"), 0700);
    make_dir(d.file("dir/sub"), 0700);
    make_file(d.file("dir/sub/x"), "", 0600);
    make_file(d.file("outside"), "", 0600);
    // The target is resolved from dir/sub, so it names the file beside dir. The -R cases expect
    // that file to keep 0600, which shows that links met on the way are not followed.
    make_link("../../outside", d.file("dir/sub/link"));
    make_link("g", d.file("glink"));
}

auto modes(std::vector<std::pair<std::string, mode_t>> want) {
    // Captures want by copy, because the returned check runs after modes has returned.
    return [want](const ScratchDir& d) {
        // The mask drops the file type bits and keeps the permissions with set-id and sticky bits.
        for (const auto& [name, mode] : want) EXPECT_EQ(lmode_of(d.file(name)) & 07777, mode) << name;
    };
}

TEST(Chmod, Cases) {
    // The applet inherits this mask, and a mode without a class letter depends on it: "-w" on 0666
    // clears only the owner's write bit, as 022 shields the others, and gives 0466.
    umask(022);
    const std::string usage = usage_text("chmod", "[-R] MODE[,MODE]... FILE...");
    // "u+x,go-w" works from left to right: 0664 becomes 0764, then 0744. The X in "go+rX" adds
    // execute permission to directories, 0700 to 0755, but not to a file without any execute bit,
    // 0600 to 0644. An invalid mode changes nothing, while a missing file is reported and the next
    // one still changed.
    const std::vector<FileCase> cases = {
        {"octal", {"755", "f"}, "", "", 0, tree, modes({{"f", 0755}})},
        {"symbolic", {"u+x,go-w", "g"}, "", "", 0, tree, modes({{"g", 0744}})},
        {"mode that looks like an option", {"-w", "f"}, "", "", 0, tree, modes({{"f", 0466}})},
        {"-R before a dashed mode", {"-R", "-w", "f"}, "", "", 0, tree, modes({{"f", 0466}})},
        {"-- before the mode", {"--", "600", "f"}, "", "", 0, tree, modes({{"f", 0600}})},
        {"several files", {"a=r", "f", "g"}, "", "", 0, tree, modes({{"f", 0444}, {"g", 0444}})},
        {"a link operand changes its target", {"600", "glink"}, "", "", 0, tree, modes({{"g", 0600}})},
        {"directory alone without -R", {"755", "dir"}, "", "", 0, tree, modes({{"dir", 0755}, {"dir/sub", 0700}})},
        {"-R", {"-R", "755", "dir"}, "", "", 0, tree,
         modes({{"dir", 0755}, {"dir/sub", 0755}, {"dir/sub/x", 0755}, {"outside", 0600}})},
        {"-R symbolic, X", {"-R", "go+rX", "dir"}, "", "", 0, tree,
         modes({{"dir", 0755}, {"dir/sub", 0755}, {"dir/sub/x", 0644}, {"outside", 0600}})},
        {"copy a class", {"g=u", "g"}, "", "", 0, tree, modes({{"g", 0664}})},
        {"invalid mode", {"75x", "f"}, "", "chmod: invalid mode: 75x\n", 1, tree, modes({{"f", 0666}})},
        {"missing file", {"755", "nosuch", "f"}, "", "chmod: nosuch: No such file or directory\n", 1, tree,
         modes({{"f", 0755}})},
        {"dangling link operand", {"755", "broken"}, "", "chmod: broken: No such file or directory\n", 1,
         [](const ScratchDir& d) { make_link("nowhere", d.file("broken")); }},
        {"one operand", {"755"}, "", usage, 1},
        {"no operand", {}, "", usage, 1},
    };
    run_file_cases("chmod", cases);
}

TEST(Chmod, NotOwnerReportsOnce) {
    // Root is needed to create files owned by root and then run the applet as another user.
    REQUIRE_ROOT();
    struct UserCase {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    };
    const UserCase cases[] = {
        {"file", {"777", "rootfile"}, "chmod: rootfile: Operation not permitted\n"},
        {"directory", {"777", "rootdir"}, "chmod: rootdir: Operation not permitted\n"},
        {"directory, -R", {"-R", "777", "rootdir"}, "chmod: rootdir: Operation not permitted\n"},
    };
    run_cases(cases, [&](const UserCase& c) {
        ScratchDir d;
        // Lets the other user enter the scratch directory; otherwise the lookup itself would fail,
        // with a different message.
        ASSERT_EQ(chmod(d.path.c_str(), 0755), 0);
        make_file(d.file("rootfile"), "", 0644);
        make_dir(d.file("rootdir"), 0755);
        RunOptions o;
        o.cwd = d.path;
        RunResult r = run_program(as_nobody("chmod", c.args), o);
        // The whole text is compared, so a second report for the same directory under -R would
        // fail the case.
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
        // The refused change must leave the directory's mode as it was created.
        EXPECT_EQ(lmode_of(d.file("rootdir")) & 07777, 0755u);
    });
}
}  // namespace
