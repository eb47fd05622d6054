// Black-box tests of ln.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/files/fixture.h"

namespace {
// Checks what ln leaves on disk and what it prints for hard and symbolic links, replacement,
// backups and refusals. The table cases start from a small tree of two files, a directory, a link
// to that directory and a link to a file, and finish with a closure that compares inodes for hard
// links or link text for symbolic ones. Cases that need more build it on top of the tree in their
// own setup. The failed backup has a test of its own, because it must run under another user.
void tree(const ScratchDir& d) {
    make_file(d.file("a"), "alpha");
    make_file(d.file("b"), "beta");
    make_dir(d.file("dir"));
    make_link("dir", d.file("dirlink"));
    make_link("a", d.file("old"));
}

// Gives 0 when lstat fails, so two missing names would compare equal; callers must check existence
// separately.
ino_t inode_of(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) ? 0 : st.st_ino;
}

// The captures are copies because the returned closure runs later, from the case table. The
// regular-file check comes first to rule out a pair of missing names, whose inodes would both read
// as 0, and a symbolic link in place of a hard one.
auto hard(const std::string& name, const std::string& of) {
    return [=](const ScratchDir& d) {
        EXPECT_TRUE(S_ISREG(lmode_of(d.file(name)))) << name;
        EXPECT_EQ(inode_of(d.file(name)), inode_of(d.file(of))) << name;
    };
}
// The expected target goes through fill_at, so '@' works here as it does in args. A name that is
// missing or is no symbolic link yields "" and fails against any non-empty target.
auto soft(const std::string& name, const std::string& target) {
    return [=](const ScratchDir& d) { EXPECT_EQ(link_of(d.file(name)), fill_at(target, d.path)) << name; };
}

const std::string usage = usage_text("ln", "[OPTIONS] TARGET... LINK_NAME|DIRECTORY");

TEST(Ln, Cases) {
    // With one operand the link takes the operand's last component as its name: '@/dir/' gives
    // "dir", and since that already is a directory in the tree, the link lands inside it as
    // dir/dir.
    const std::vector<FileCase> cases = {
        {"hard link", {"a", "h"}, "", "", 0, tree, hard("h", "a")},
        {"symbolic link", {"-s", "a", "s"}, "", "", 0, tree, soft("s", "a")},
        {"symbolic link to nothing", {"-s", "nowhere", "s"}, "", "", 0, tree, soft("s", "nowhere")},
        {"one operand", {"-s", "@/dir/"}, "", "", 0, tree, soft("dir/dir", "@/dir/")},
        {"one operand, path", {"-s", "/etc/passwd"}, "", "", 0, tree, soft("passwd", "/etc/passwd")},
        {"into a directory", {"-s", "../a", "dir"}, "", "", 0, tree, soft("dir/a", "../a")},
        {"several into a directory", {"a", "b", "dir"}, "", "", 0, tree,
         [](const ScratchDir& d) {
             // hard() only builds a checker; the trailing (d) runs it at once.
             hard("dir/a", "a")(d);
             hard("dir/b", "b")(d);
         }},
        {"into a directory through a link", {"-s", "x", "dirlink"}, "", "", 0, tree, soft("dir/x", "x")},
        {"-n: the link itself is the name", {"-sfn", "b", "dirlink"}, "", "", 0, tree, soft("dirlink", "b")},
        {"existing name", {"-s", "b", "old"}, "", "ln: old: File exists\n", 1, tree, soft("old", "a")},
        {"-f replaces", {"-sf", "b", "old"}, "", "", 0, tree, soft("old", "b")},
        {"-f on a missing name", {"-sf", "b", "new"}, "", "", 0, tree, soft("new", "b")},
        {"-b keeps a backup", {"-sb", "b", "old"}, "", "", 0, tree,
         [](const ScratchDir& d) {
             EXPECT_EQ(link_of(d.file("old")), "b");
             // The backup is the old link itself under a new name, so its text is still "a".
             EXPECT_EQ(link_of(d.file("old~")), "a");
         }},
        {"-b with a suffix", {"-b", "-S", ".bak", "b", "a"}, "", "", 0, tree,
         [](const ScratchDir& d) {
             hard("a", "b")(d);
             EXPECT_EQ(d.read("a.bak"), "alpha");
         }},
        {"-b on a missing name", {"-sb", "b", "new"}, "", "", 0, tree,
         [](const ScratchDir& d) {
             soft("new", "b")(d);
             EXPECT_FALSE(exists(d.file("new~")));
         }},
        {"hard link to a missing target", {"nosuch", "h"}, "", "ln: nosuch: No such file or directory\n", 1, tree,
         [](const ScratchDir& d) { EXPECT_FALSE(exists(d.file("h"))); }},
        {"hard link to a dangling link", {"broken", "h"}, "", "", 0,
         [](const ScratchDir& d) { make_link("nowhere", d.file("broken")); },
         [](const ScratchDir& d) { EXPECT_EQ(link_of(d.file("h")), "nowhere"); }},
        {"hard link to a directory", {"dir", "h"}, "", "ln: h: Operation not permitted\n", 1, tree},
        {"missing directory", {"-s", "a", "no/where"}, "", "ln: no/where: No such file or directory\n", 1, tree},
        {"one failure among several", {"nosuch", "a", "dir"}, "", "ln: nosuch: No such file or directory\n", 1, tree,
         hard("dir/a", "a")},
        // Removing the name first would drop the only link to the target.
        {"-f onto the target itself", {"-f", "a", "a"}, "", "ln: 'a' and 'a' are the same file\n", 1, tree,
         [](const ScratchDir& d) { EXPECT_EQ(d.read("a"), "alpha"); }},
        {"-sf onto the target itself", {"-sf", "a", "./a"}, "", "ln: 'a' and './a' are the same file\n", 1, tree,
         [](const ScratchDir& d) { EXPECT_EQ(d.read("a"), "alpha"); }},
        {"-sf onto the target by another path", {"-sf", "a", "dir/../a"}, "",
         "ln: 'a' and 'dir/../a' are the same file\n", 1, tree,
         [](const ScratchDir& d) { EXPECT_EQ(d.read("a"), "alpha"); }},
        // The link's text is read from the link's own directory: dir/a -> a
        // would lead to itself.
        {"-sf onto the target seen from the link", {"-sf", "a", "dir/a"}, "", "ln: 'a' and 'dir/a' are the same file\n",
         1,
         [](const ScratchDir& d) {
             tree(d);
             // The content differs from that of the top-level a, so the check can tell that dir/a
             // was left alone.
             make_file(d.file("dir/a"), "inner");
         },
         [](const ScratchDir& d) { EXPECT_EQ(d.read("dir/a"), "inner"); }},
        {"-sf: the same name elsewhere is not the target", {"-sf", "x", "dir/a"}, "", "", 0,
         [](const ScratchDir& d) {
             tree(d);
             make_file(d.file("dir/a"), "inner");
             // This x is beside dir, not in it. Seen from dir/a the text "x" means dir/x, which is
             // a different name, so the replacement goes ahead.
             make_file(d.file("x"), "x");
         },
         soft("dir/a", "x")},
        {"-sf replaces a link to the target", {"-sf", "a", "old"}, "", "", 0, tree, soft("old", "a")},
        {"-f onto another hard link", {"-f", "a", "h"}, "", "", 0,
         [](const ScratchDir& d) {
             tree(d);
             // Both names already share an inode here, yet unlike "-f a a" they are separate
             // directory entries, so the run succeeds.
             ASSERT_EQ(link(d.file("a").c_str(), d.file("h").c_str()), 0);
         },
         hard("h", "a")},
        {"no operands", {}, "", usage, 1},
    };
    run_file_cases("ln", cases);
}

// The backup cannot be made: the old name must survive.
TEST(Ln, FailedBackupKeepsTheOldName) {
    REQUIRE_ROOT();
    ScratchDir d;
    // The run happens as another user, who needs access to the scratch directory to reach ro at
    // all.
    ASSERT_EQ(chmod(d.path.c_str(), 0777), 0);
    // Root owns ro, so with 0755 the unprivileged user can look up ro/name but can neither rename
    // it nor create a link beside it.
    make_dir(d.file("ro"), 0755);
    make_file(d.file("ro/name"), "keep");
    RunOptions o;
    o.cwd = d.path;
    RunResult r = run_program(as_nobody("ln", {"-sb", "x", "ro/name"}), o);
    EXPECT_EQ(r.err, "ln: ro/name: Permission denied\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(d.read("ro/name"), "keep");
}
}  // namespace
