// Black-box tests of cp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include "tests/files/fixture.h"

namespace {
// Runs cp over small scratch trees and compares its error text, its exit status and what is left
// on disk afterwards. Most tests are tables whose rows pair a setup function with a check
// function, and both receive the same scratch directory, so a check can name what its setup made.
// The tree function is the usual setup: a holds "alpha\n", dir/f holds "in dir\n", and lnk is a
// relative link to a. The tests near the end, which need another user, a full file system or a
// large file, start the command themselves and look at the results directly.
void tree(const ScratchDir& d) {
    make_file(d.file("a"), "alpha\n");
    make_dir(d.file("dir"));
    make_file(d.file("dir/f"), "in dir\n");
    make_link("a", d.file("lnk"));
}

// Because of lstat, a symbolic link reports its own time and not that of the file it names. A path
// that cannot be read gives 0, which differs from the 1000000000 that set_old_times writes, so a
// missing copy fails the checks that expect a kept time.
time_t mtime_of(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) ? 0 : st.st_mtime;
}

// Gives a path a fixed time far enough in the past that a file created during the test cannot have
// it by chance. lutimes acts on a link itself, which matches the lstat in mtime_of. ASSERT_EQ
// leaves just this helper when it fails, and it needs the void return type to compile.
void set_old_times(const std::string& path) {
    struct timeval tv[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(lutimes(path.c_str(), tv), 0);
}

// Copies of plain files, and the ways such a copy is refused. Where cp must refuse, the checks
// read the source or the destination again after the run, since a correct message alone would not
// show that the data survived.
TEST(Cp, Files) {
    const std::vector<FileCase> cases = {
        {"plain copy", {"a", "b"}, "", "", 0, tree,
         [](const ScratchDir& d) {
             EXPECT_EQ(d.read("b"), "alpha\n");
             // The comparison includes the file type bits, so a link or another kind of node named
             // b would fail here even if reading it gave the right text.
             EXPECT_EQ(lmode_of(d.file("b")), S_IFREG | 0644);
         }},
        {"mode of the source", {"x", "y"}, "", "", 0, [](const ScratchDir& d) { make_file(d.file("x"), "x", 0750); },
         [](const ScratchDir& d) { EXPECT_EQ(lmode_of(d.file("y")), S_IFREG | 0750); }},
        {"overwrites without asking even with -i", {"-i", "a", "b"}, "", "", 0,
         [](const ScratchDir& d) {
             tree(d);
             // The old text is longer than the six bytes of "alpha\n" on purpose. If the
             // destination were opened without truncation, its tail would remain after the new
             // contents and the check would fail.
             make_file(d.file("b"), "old contents, longer than the new\n");
         },
         [](const ScratchDir& d) { EXPECT_EQ(d.read("b"), "alpha\n"); }},
        {"into a directory", {"a", "dir"}, "", "", 0, tree,
         [](const ScratchDir& d) { EXPECT_EQ(d.read("dir/a"), "alpha\n"); }},
        {"several into a directory", {"a", "dir/f", "@/dir2"}, "", "", 0,
         [](const ScratchDir& d) {
             tree(d);
             make_dir(d.file("dir2"));
         },
         [](const ScratchDir& d) {
             EXPECT_EQ(d.read("dir2/a"), "alpha\n");
             // The source dir/f arrives as dir2/f: the last component of each source names the
             // copy, and the directories before it are dropped.
             EXPECT_EQ(d.read("dir2/f"), "in dir\n");
         }},
        {"trailing slash on a source", {"-R", "dir/", "dir2"}, "", "", 0,
         [](const ScratchDir& d) {
             tree(d);
             // As dir2 exists, the copy goes below it under the source's last name. For "dir/"
             // that name must be found in front of the slash: the result is dir2/dir/f, whereas an
             // empty last name would put f straight into dir2.
             make_dir(d.file("dir2"));
         },
         [](const ScratchDir& d) { EXPECT_EQ(d.read("dir2/dir/f"), "in dir\n"); }},
        {"same file", {"a", "a"}, "", "cp: 'a' and 'a' are the same file\n", 1, tree,
         [](const ScratchDir& d) { EXPECT_EQ(d.read("a"), "alpha\n"); }},
        {"same file by another path", {"a", "dir/../a"}, "", "cp: 'a' and 'dir/../a' are the same file\n", 1, tree,
         [](const ScratchDir& d) { EXPECT_EQ(d.read("a"), "alpha\n"); }},
        {"same file by a hard link", {"a", "hard"}, "", "cp: 'a' and 'hard' are the same file\n", 1,
         [](const ScratchDir& d) {
             tree(d);
             // A hard link gives two unrelated names to one inode, and neither of them is a
             // symbolic link. Comparing path strings or resolving links would not reveal this, so
             // the case needs the identity of the file itself.
             ASSERT_EQ(link(d.file("a").c_str(), d.file("hard").c_str()), 0);
         },
         [](const ScratchDir& d) { EXPECT_EQ(d.read("a"), "alpha\n"); }},
        // The destination is a symbolic link to the source: opening it for
        // writing with truncation would empty the source.
        {"destination links to the source", {"a", "lnk"}, "", "cp: 'a' and 'lnk' are the same file\n", 1, tree,
         [](const ScratchDir& d) {
             EXPECT_EQ(d.read("a"), "alpha\n");
             // The link has to survive as well. Removing the destination first and then writing a
             // new file would keep the contents of a but replace lnk.
             EXPECT_EQ(link_of(d.file("lnk")), "a");
         }},
        {"destination links to the source, -f", {"-f", "a", "lnk"}, "", "cp: 'a' and 'lnk' are the same file\n", 1,
         tree, [](const ScratchDir& d) { EXPECT_EQ(d.read("a"), "alpha\n"); }},
        {"destination links to the source through a directory link", {"a", "dl/a"}, "",
         "cp: 'a' and 'dl/a' are the same file\n", 1,
         [](const ScratchDir& d) {
             tree(d);
             // Since dl points to the directory that holds it, dl/a is a itself. Here the last
             // component is a plain file and the link sits earlier in the path, so looking at the
             // last component alone would miss the match.
             make_link(".", d.file("dl"));
         },
         [](const ScratchDir& d) { EXPECT_EQ(d.read("a"), "alpha\n"); }},
        {"destination links elsewhere: written through", {"a", "other"}, "", "", 0,
         [](const ScratchDir& d) {
             tree(d);
             make_file(d.file("target"), "old\n");
             make_link("target", d.file("other"));
         },
         [](const ScratchDir& d) {
             // The new text must arrive in target while other stays a link. Had cp replaced the
             // link with a file, target would still hold "old\n".
             EXPECT_EQ(d.read("target"), "alpha\n");
             EXPECT_EQ(link_of(d.file("other")), "target");
         }},
        {"missing source", {"nosuch", "x"}, "", "cp: cannot stat 'nosuch': No such file or directory\n", 1},
        {"missing source among several", {"nosuch", "a", "dir"}, "",
         "cp: cannot stat 'nosuch': No such file or directory\n", 1, tree,
         [](const ScratchDir& d) { EXPECT_EQ(d.read("dir/a"), "alpha\n"); }},
        {"directory without -R", {"dir", "x"}, "", "cp: omitting directory 'dir'\n", 1, tree,
         [](const ScratchDir& d) { EXPECT_FALSE(exists(d.file("x"))); }},
        {"file over a directory", {"a", "dir"}, "", "cp: cannot create 'dir/a': Is a directory\n", 1,
         [](const ScratchDir& d) {
             tree(d);
             // Copying a into dir makes dir/a the real destination, and that name is already taken
             // by a directory. This is why the expected message names dir/a and not the operand
             // dir.
             make_dir(d.file("dir/a"));
         }},
        {"file over a directory, -f", {"-f", "a", "dir"}, "", "cp: cannot create 'dir/a': Is a directory\n", 1,
         [](const ScratchDir& d) {
             tree(d);
             make_dir(d.file("dir/a"));
         },
         [](const ScratchDir& d) { EXPECT_TRUE(S_ISDIR(lmode_of(d.file("dir/a")))); }},
        {"directory onto a file", {"-R", "dir", "a"}, "", "cp: cannot stat 'a/dir': Not a directory\n", 1, tree},
        {"one operand", {"a"}, "", usage_text("cp", "[OPTIONS] SOURCE DEST"), 1, tree},
        {"-l with -s", {"-l", "-s", "a", "b"}, "", usage_text("cp", "[OPTIONS] SOURCE DEST"), 1, tree},
        {"-v prints nothing", {"-v", "a", "b"}, "", "", 0, tree,
         [](const ScratchDir& d) { EXPECT_EQ(d.read("b"), "alpha\n"); }},
    };
    run_file_cases("cp", cases);
}

// Recursive copies: where the tree lands, which modes and times it gets, and how cp deals with a
// destination inside the source.
TEST(Cp, Trees) {
    const std::vector<FileCase> cases = {
        {"into itself", {"-r", "dir", "dir/sub"}, "", "cp: recursion detected, omitting directory 'dir/sub'\n", 1, tree,
         [](const ScratchDir& d) {
             EXPECT_EQ(d.read("dir/sub/f"), "in dir\n");
             // The copy creates dir/sub inside the directory it is reading, so the walk can meet
             // its own output. The file f is copied once, and dir/sub must not be copied into
             // itself, or the nesting would go on as dir/sub/sub and deeper.
             EXPECT_FALSE(exists(d.file("dir/sub/sub")));
         }},
        {"new name", {"-R", "dir", "newdir"}, "", "", 0, tree,
         [](const ScratchDir& d) {
             EXPECT_EQ(d.read("newdir/f"), "in dir\n");
             EXPECT_EQ(lmode_of(d.file("newdir")), S_IFDIR | 0755);
         }},
        {"into an existing directory", {"-R", "dir", "there"}, "", "", 0,
         [](const ScratchDir& d) {
             tree(d);
             make_dir(d.file("there"));
         },
         [](const ScratchDir& d) { EXPECT_EQ(d.read("there/dir/f"), "in dir\n"); }},
        {"directory mode kept under the umask", {"-R", "priv", "copy"}, "", "", 0,
         [](const ScratchDir& d) {
             // Mode 0500 has no write bit for the owner, so a directory created with it at once
             // could not be filled by an ordinary user. The copy needs a wider mode while it is
             // being filled and the source's mode afterwards.
             make_dir(d.file("priv"), 0500);
             make_file(d.file("priv/f"), "x");
         },
         [](const ScratchDir& d) {
             EXPECT_EQ(lmode_of(d.file("copy")), S_IFDIR | 0500);
             EXPECT_EQ(d.read("copy/f"), "x");
         }},
        {"onto a file", {"-R", "dir", "newdir"}, "", "cp: target 'newdir/dir/sub' is not a directory\n", 1,
         [](const ScratchDir& d) {
             make_dir(d.file("dir"));
             make_dir(d.file("dir/sub"));
             make_dir(d.file("newdir"));
             make_dir(d.file("newdir/dir"));
             // As newdir exists, dir maps to newdir/dir and its subdirectory to newdir/dir/sub. A
             // plain file holds that last name, so the clash shows up one level below the
             // operands, and the message gives the full destination path.
             make_file(d.file("newdir/dir/sub"), "file");
         }},
        {"links inside are copied as links", {"-R", "t", "u"}, "", "", 0,
         [](const ScratchDir& d) {
             make_dir(d.file("t"));
             make_file(d.file("t/f"), "f");
             make_link("f", d.file("t/l"));
             // A link to nothing can be reproduced only by copying its text, since there is no
             // file behind it to read. The relative link l keeps the text "f" as well, and so
             // names u/f once it is in the copy.
             make_link("/nowhere", d.file("t/broken"));
         },
         [](const ScratchDir& d) {
             EXPECT_EQ(link_of(d.file("u/l")), "f");
             EXPECT_EQ(link_of(d.file("u/broken")), "/nowhere");
             EXPECT_EQ(d.read("u/f"), "f");
         }},
        {"-a keeps times and modes", {"-a", "t", "u"}, "", "", 0,
         [](const ScratchDir& d) {
             make_dir(d.file("t"), 0700);
             make_file(d.file("t/f"), "f", 0604);
             set_old_times(d.file("t/f"));
             // The directory comes last because creating f inside it sets its modification time to
             // the present. With a time set before that step, there would be no old time left for
             // cp to keep.
             set_old_times(d.file("t"));
         },
         [](const ScratchDir& d) {
             EXPECT_EQ(lmode_of(d.file("u")), S_IFDIR | 0700);
             EXPECT_EQ(lmode_of(d.file("u/f")), S_IFREG | 0604);
             EXPECT_EQ(mtime_of(d.file("u/f")), 1000000000);
             // This holds only if cp sets the directory's time after filling it, as each entry
             // created in u changes that time again.
             EXPECT_EQ(mtime_of(d.file("u")), 1000000000);
         }},
    };
    run_file_cases("cp", cases);
}

// Which options follow a link and which copy it, followed by the options that make links in place
// of copies. One table covers both because the outcomes look alike: x is either a regular file
// with the text of a or a link whose text is "a".
TEST(Cp, SymbolicLinks) {
    auto copied_contents = [](const ScratchDir& d) {
        // Reading x would give "alpha\n" through a link too, so the type has to be checked to tell
        // a real copy from a copied link.
        EXPECT_EQ(lmode_of(d.file("x")), S_IFREG | 0644);
        EXPECT_EQ(d.read("x"), "alpha\n");
    };
    // Compares the stored text of the link, not the file it leads to. It also serves the -s row,
    // where the link is made from the operand a and not copied from lnk.
    auto copied_link = [](const ScratchDir& d) { EXPECT_EQ(link_of(d.file("x")), "a"); };
    const std::vector<FileCase> cases = {
        {"followed by default", {"lnk", "x"}, "", "", 0, tree, copied_contents},
        {"-d", {"-d", "lnk", "x"}, "", "", 0, tree, copied_link},
        {"-P", {"-P", "lnk", "x"}, "", "", 0, tree, copied_link},
        {"-R", {"-R", "lnk", "x"}, "", "", 0, tree, copied_link},
        {"-r", {"-r", "lnk", "x"}, "", "", 0, tree, copied_link},
        {"-a", {"-a", "lnk", "x"}, "", "", 0, tree, copied_link},
        {"-R -L", {"-R", "-L", "lnk", "x"}, "", "", 0, tree, copied_contents},
        {"-R -H", {"-R", "-H", "lnk", "x"}, "", "", 0, tree, copied_contents},
        {"-d onto an existing file", {"-d", "lnk", "b"}, "", "cp: cannot create 'b': File exists\n", 1,
         [](const ScratchDir& d) {
             tree(d);
             // A link cannot be created over an existing name, so without -f the command fails and
             // b keeps its contents. The following row adds -f, which makes room by removing b
             // first.
             make_file(d.file("b"), "b");
         },
         [](const ScratchDir& d) { EXPECT_EQ(d.read("b"), "b"); }},
        {"-d -f onto an existing file", {"-d", "-f", "lnk", "b"}, "", "", 0,
         [](const ScratchDir& d) {
             tree(d);
             make_file(d.file("b"), "b");
         },
         [](const ScratchDir& d) { EXPECT_EQ(link_of(d.file("b")), "a"); }},
        {"broken link followed", {"broken", "x"}, "", "cp: cannot stat 'broken': No such file or directory\n", 1,
         [](const ScratchDir& d) { make_link("nowhere", d.file("broken")); }},
        {"-l makes a hard link", {"-l", "a", "x"}, "", "", 0, tree,
         [](const ScratchDir& d) {
             struct stat s1, s2;
             ASSERT_EQ(stat(d.file("a").c_str(), &s1), 0);
             ASSERT_EQ(stat(d.file("x").c_str(), &s2), 0);
             // Two names in one directory with the same inode number are the same file, while a
             // copy would have an inode of its own. Comparing contents could not tell these apart.
             EXPECT_EQ(s1.st_ino, s2.st_ino);
         }},
        {"-s makes a symbolic link", {"-s", "a", "x"}, "", "", 0, tree, copied_link},
        {"-s onto an existing file", {"-s", "a", "b"}, "", "cp: cannot create 'b': File exists\n", 1,
         [](const ScratchDir& d) {
             tree(d);
             make_file(d.file("b"), "b");
         }},
        {"-s -f onto an existing file", {"-s", "-f", "a", "b"}, "", "", 0,
         [](const ScratchDir& d) {
             tree(d);
             make_file(d.file("b"), "b");
         },
         [](const ScratchDir& d) { EXPECT_EQ(link_of(d.file("b")), "a"); }},
        {"-s of a missing source", {"-s", "gone", "x"}, "", "", 0, nullptr,
         [](const ScratchDir& d) { EXPECT_EQ(link_of(d.file("x")), "gone"); }},
        {"-l of a directory", {"-l", "dir", "x"}, "", "cp: omitting directory 'dir'\n", 1, tree},
    };
    run_file_cases("cp", cases);
}

// A destination that is a dangling link is not written through: that would
// create the file it names, wherever that is.
TEST(Cp, DanglingDestinationLink) {
    // Builds on tree, so lnk remains a working link beside three dangling ones. dl names a missing
    // neighbour, dir/a waits where a lands when it is copied into dir, and deep leads through a
    // directory that does not exist.
    auto dangling = [](const ScratchDir& d) {
        tree(d);
        make_link("nowhere", d.file("dl"));
        make_link(d.file("dir/gone"), d.file("dir/a"));
        make_link("missing-dir/x", d.file("deep"));
    };
    // Looks for two kinds of damage: a file created at the place a link names, and a link replaced
    // by a file. The second matters for the -f row, where removing the destination would otherwise
    // be the usual remedy.
    auto nothing_made = [](const ScratchDir& d) {
        EXPECT_FALSE(exists(d.file("nowhere")));
        EXPECT_FALSE(exists(d.file("dir/gone")));
        EXPECT_EQ(link_of(d.file("dl")), "nowhere");
        EXPECT_EQ(link_of(d.file("dir/a")), d.file("dir/gone"));
    };
    // The rows for -f, -i and -R share this text with the plain row, because none of these options
    // changes the refusal when the source is a regular file.
    const std::string dl = "cp: not writing through dangling symlink 'dl'\n";
    const std::vector<FileCase> cases = {
        {"onto the link", {"a", "dl"}, "", dl, 1, dangling, nothing_made},
        {"-f", {"-f", "a", "dl"}, "", dl, 1, dangling, nothing_made},
        {"-i", {"-i", "a", "dl"}, "", dl, 1, dangling, nothing_made},
        {"-R", {"-R", "a", "dl"}, "", dl, 1, dangling, nothing_made},
        {"into a directory", {"a", "dir"}, "", "cp: not writing through dangling symlink 'dir/a'\n", 1, dangling,
         nothing_made},
        {"into a directory with a slash", {"a", "dir/"}, "", "cp: not writing through dangling symlink 'dir/a'\n", 1,
         dangling, nothing_made},
        {"several into a directory", {"a", "lnk", "dir"}, "", "cp: not writing through dangling symlink 'dir/a'\n", 1,
         dangling,
         [](const ScratchDir& d) {
             EXPECT_FALSE(exists(d.file("dir/gone")));
             // The refusal for dir/a does not end the run. The next source, lnk, is still followed
             // and copied as a regular file's text, while the exit status remains 1.
             EXPECT_EQ(d.read("dir/lnk"), "alpha\n");
         }},
        {"link into a missing directory", {"a", "deep"}, "", "cp: not writing through dangling symlink 'deep'\n", 1,
         dangling, [](const ScratchDir& d) { EXPECT_EQ(link_of(d.file("deep")), "missing-dir/x"); }},
        // A link that leads to a file is written through, and a link copied
        // as a link meets the link already there.
        {"live link", {"dir/f", "lnk"}, "", "", 0, dangling,
         [](const ScratchDir& d) {
             EXPECT_EQ(link_of(d.file("lnk")), "a");
             EXPECT_EQ(d.read("a"), "in dir\n");
         }},
        {"-d link onto it", {"-d", "lnk", "dl"}, "", "cp: cannot create 'dl': File exists\n", 1, dangling,
         nothing_made},
        {"-s onto it", {"-s", "a", "dl"}, "", "cp: cannot create 'dl': File exists\n", 1, dangling, nothing_made},
    };
    run_file_cases("cp", cases);
}

// The same old source is copied with and without -p. The second row shows that the old time in the
// first comes from the option and is not a property of each copy.
TEST(Cp, PreserveTimes) {
    const std::vector<FileCase> cases = {
        {"-p", {"-p", "old", "x"}, "", "", 0,
         [](const ScratchDir& d) {
             make_file(d.file("old"), "o", 0640);
             set_old_times(d.file("old"));
         },
         [](const ScratchDir& d) {
             EXPECT_EQ(mtime_of(d.file("x")), 1000000000);
             EXPECT_EQ(lmode_of(d.file("x")), S_IFREG | 0640);
         }},
        {"without -p", {"old", "x"}, "", "", 0,
         [](const ScratchDir& d) {
             make_file(d.file("old"), "o", 0640);
             set_old_times(d.file("old"));
         },
         [](const ScratchDir& d) { EXPECT_NE(mtime_of(d.file("x")), 1000000000); }},
    };
    run_file_cases("cp", cases);
}

// Special files are recreated as nodes under -R and read as data without it. Creating device nodes
// takes root on Linux, hence the requirement at the top.
TEST(Cp, DevicesAndFifos) {
    REQUIRE_ROOT();
    auto nodes = [](const ScratchDir& d) {
        // On Linux character device 1,3 is the null device, which reports end of file at the first
        // read. The row without -R depends on that to finish with an empty copy.
        ASSERT_EQ(mknod(d.file("null").c_str(), S_IFCHR | 0640, makedev(1, 3)), 0);
        ASSERT_EQ(mknod(d.file("blk").c_str(), S_IFBLK | 0600, makedev(7, 200)), 0);
        ASSERT_EQ(mkfifo(d.file("fifo").c_str(), 0640), 0);
        // The mode passed to mkfifo is reduced by the umask, while chmod sets it exactly. The
        // comparison with 0640 therefore does not depend on the umask of the test run.
        ASSERT_EQ(chmod(d.file("fifo").c_str(), 0640), 0);
    };
    // Reads the device number of the node itself. On failure it gives the largest dev_t value,
    // which matches none of the numbers expected below, so a missing node fails the comparison.
    auto rdev_of = [](const std::string& p) {
        struct stat st;
        return lstat(p.c_str(), &st) ? (dev_t)-1 : st.st_rdev;
    };
    const std::vector<FileCase> cases = {
        {"-R character device", {"-R", "null", "x"}, "", "", 0, nodes,
         [&](const ScratchDir& d) {
             EXPECT_EQ(lmode_of(d.file("x")), S_IFCHR | 0640);
             EXPECT_EQ(rdev_of(d.file("x")), makedev(1, 3));
         }},
        {"-R block device", {"-R", "blk", "x"}, "", "", 0, nodes,
         [&](const ScratchDir& d) {
             EXPECT_EQ(lmode_of(d.file("x")), S_IFBLK | 0600);
             EXPECT_EQ(rdev_of(d.file("x")), makedev(7, 200));
         }},
        {"-R fifo", {"-R", "fifo", "x"}, "", "", 0, nodes,
         [](const ScratchDir& d) { EXPECT_EQ(lmode_of(d.file("x")), S_IFIFO | 0640); }},
        {"-R fifo onto a file", {"-R", "fifo", "x"}, "", "cp: cannot create 'x': File exists\n", 1,
         [&](const ScratchDir& d) {
             nodes(d);
             // A node, like a link, cannot be created over an existing name. Without -f the file
             // must keep its contents, and with -f it gives way to the fifo.
             make_file(d.file("x"), "keep");
         },
         [](const ScratchDir& d) { EXPECT_EQ(d.read("x"), "keep"); }},
        {"-R -f fifo onto a file", {"-R", "-f", "fifo", "x"}, "", "", 0,
         [&](const ScratchDir& d) {
             nodes(d);
             make_file(d.file("x"), "keep");
         },
         [](const ScratchDir& d) { EXPECT_EQ(lmode_of(d.file("x")), S_IFIFO | 0640); }},
        {"device contents without -R", {"null", "x"}, "", "", 0, nodes,
         [](const ScratchDir& d) {
             // The contents were read, so x is a regular file. Its mode is 0644 although the node
             // had 0640: a data copy of a device does not take over the permission bits of the
             // node.
             EXPECT_EQ(lmode_of(d.file("x")), S_IFREG | 0644);
             EXPECT_EQ(d.read("x"), "");
         }},
        {"tree with nodes", {"-a", "t", "u"}, "", "", 0,
         [](const ScratchDir& d) {
             make_dir(d.file("t"));
             ASSERT_EQ(mknod(d.file("t/c").c_str(), S_IFCHR | 0600, makedev(1, 5)), 0);
             ASSERT_EQ(mkfifo(d.file("t/p").c_str(), 0600), 0);
         },
         [&](const ScratchDir& d) {
             EXPECT_EQ(lmode_of(d.file("u/c")), S_IFCHR | 0600);
             EXPECT_EQ(rdev_of(d.file("u/c")), makedev(1, 5));
             EXPECT_EQ(lmode_of(d.file("u/p")), S_IFIFO | 0600);
         }},
    };
    run_file_cases("cp", cases);
}

// A destination that cannot be opened for writing: only -f and -i decide.
TEST(Cp, UnwritableDestinationAsUser) {
    // Root may open a file for writing whatever its permission bits say, so the refusal appears
    // only when cp runs as another user. Starting it as that user takes root in turn.
    REQUIRE_ROOT();
    struct UserCase {
        const char* name;
        std::vector<std::string> args;
        std::string input, err;
        int status;
        std::string b_after;
    };
    // The answer counts from its first nonblank letter in either case, so "  Yes" agrees. Refusing
    // and end of input both leave b alone and still give status 0, since skipping the file was the
    // user's choice. With -f and -i together the question is asked.
    const UserCase cases[] = {
        {"plain", {"a", "b"}, "", "cp: cannot create 'b': Permission denied\n", 1, "old"},
        {"-f", {"-f", "a", "b"}, "", "", 0, "alpha\n"},
        {"-i yes", {"-i", "a", "b"}, "y\n", "cp: overwrite 'b'? ", 0, "alpha\n"},
        {"-i blank then Yes", {"-i", "a", "b"}, "  Yes\n", "cp: overwrite 'b'? ", 0, "alpha\n"},
        {"-i no", {"-i", "a", "b"}, "n\n", "cp: overwrite 'b'? ", 0, "old"},
        {"-i end of input", {"-i", "a", "b"}, "", "cp: overwrite 'b'? ", 0, "old"},
        {"-f then -i", {"-f", "-i", "a", "b"}, "no\n", "cp: overwrite 'b'? ", 0, "old"},
    };
    run_cases(cases, [&](const UserCase& c) {
        ScratchDir d;
        // Removing a file needs write permission on its directory, not on the file. Opening the
        // directory to everyone lets the other user replace b, even though its mode 0444 prevents
        // writing into it.
        ASSERT_EQ(chmod(d.path.c_str(), 0777), 0);
        make_file(d.file("a"), "alpha\n");
        make_file(d.file("b"), "old", 0444);
        RunOptions o;
        o.cwd = d.path;
        o.input = c.input;
        RunResult r = run_program(as_nobody("cp", c.args), o);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(d.read("b"), c.b_after);
    });
}

TEST(Cp, UnreadableDirectoryAsUser) {
    REQUIRE_ROOT();
    ScratchDir d;
    ASSERT_EQ(chmod(d.path.c_str(), 0777), 0);
    make_dir(d.file("t"));
    // For users other than the owner and group, 0311 grants search but not reading, so the listing
    // fails for the user running cp. The copy is created with the owner's bits added: 0311 with
    // 0700 gives the 0711 checked at the end.
    make_dir(d.file("t/locked"), 0311);
    make_file(d.file("t/f"), "f");
    RunOptions o;
    o.cwd = d.path;
    RunResult r = run_program(as_nobody("cp", {"-R", "t", "u"}), o);
    EXPECT_EQ(r.err, "cp: can't open 't/locked': Permission denied\n");
    EXPECT_EQ(r.status, 1);
    // The directory that could not be read affects the status but not its neighbours: f is still
    // copied.
    EXPECT_EQ(d.read("u/f"), "f");
    // Made for filling (owner rwx added); left so, as it could not be filled.
    EXPECT_EQ(lmode_of(d.file("u/locked")), S_IFDIR | 0711);
}

// Root owns the source and another user makes the copy, so its owner cannot be preserved. The
// set-user-ID bit must then be dropped, turning 04755 into 0755, or the copy would run with the
// rights of whoever made it. The message is a warning here and the status stays 0.
TEST(Cp, PreserveSetIdAsUser) {
    REQUIRE_ROOT();
    ScratchDir d;
    ASSERT_EQ(chmod(d.path.c_str(), 0777), 0);
    make_file(d.file("suid"), "s", 04755);
    RunOptions o;
    o.cwd = d.path;
    RunResult r = run_program(as_nobody("cp", {"-p", "suid", "copy"}), o);
    EXPECT_EQ(r.err, "cp: cannot preserve ownership of 'copy': Operation not permitted\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lmode_of(d.file("copy")), S_IFREG | 0755);
}

// A destination file system that fills up part way: the failure is reported
// with status 1, and the partial copy does not get the source's times.
TEST(Cp, WriteErrorOnFullFileSystem) {
    REQUIRE_ROOT();
    REQUIRE_FEATURE(can_unshare({"--mount"}), "mount namespaces");
    ScratchDir d;
    make_dir(d.file("small"));
    // This is four times the size of the 64 KiB file system mounted below, so the copy is certain
    // to run out of room after it has started.
    std::string big(256 * 1024, 'x');
    make_file(d.file("big"), big);
    set_old_times(d.file("big"));
    // The status of cp is saved in s before stat runs, because stat would overwrite $?, and it is
    // returned at the end. The stat must run in the same shell, as the mounted file system is
    // visible only in this mount namespace.
    std::string script = "mount -t tmpfs -o size=64k kx-full small && " + applet_path("cp") +
                         " -p big small/big; s=$?; stat -c '%s %Y' small/big; exit $s";
    RunOptions o;
    o.cwd = d.path;
    RunResult r = run_program({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script}, o);
    EXPECT_EQ(r.err, "cp: write error: No space left on device\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out, std::to_string(big.size()) + " 1000000000\n");
    // The source's time must not appear next to any size. A partial file with the old time could
    // be mistaken for a finished copy by tools that compare times.
    EXPECT_EQ(r.out.find(" 1000000000"), std::string::npos) << r.out;
}

TEST(Cp, LargeFileIsCopiedExactly) {
    ScratchDir d;
    std::string data;
    // Each line differs from the others, so a block that was lost, repeated or moved changes the
    // data visibly. The result is 1988890 bytes, too much for a single small buffer.
    for (int i = 0; i < 300000; ++i) data += std::to_string(i) + "\n";
    d.write("big", data);
    RunOptions o;
    o.cwd = d.path;
    RunResult r = run_applet("cp", {"big", "copy"}, o);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // EXPECT_TRUE around the comparison keeps a failure from printing both strings of nearly two
    // megabytes, as EXPECT_EQ would.
    EXPECT_TRUE(d.read("copy") == data);
}
}  // namespace
