// Unit tests of the shared file helpers: mode text, mode parsing, directory
// paths and tree walks.
#include "files/fileops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/messages.h"
#include "tests/harness.h"

namespace {
// Calls the file helpers directly and checks their return values, their messages and what they
// leave on disk. Tables hold the inputs, and helpers that print messages or change the umask
// mostly run in a child process, whose output and exit status come back for comparison. Results
// below zero are shifted by 10 on the way, since an exit status cannot be negative. The tree walk
// is observed through callbacks that write each visit into a log, which is then compared as text.
struct ModeTextCase {
    mode_t mode;
    const char* text;
};

TEST(ModeToText, TypesAndSpecialBits) {
    // A special bit takes the place of the execute letter and its case tells whether execute is
    // set too: 04755 gives "rws" for the owner, 04644 gives "rwS". The sticky bit does the same
    // with t and T in the last place. A mode without type bits starts with a question mark.
    const ModeTextCase cases[] = {
        {S_IFREG | 0644, "-rw-r--r--"},
        {S_IFDIR | 0755, "drwxr-xr-x"},
        {S_IFLNK | 0777, "lrwxrwxrwx"},
        {S_IFCHR | 0600, "crw-------"},
        {S_IFBLK | 0660, "brw-rw----"},
        {S_IFIFO | 0644, "prw-r--r--"},
        {S_IFSOCK | 0755, "srwxr-xr-x"},
        {0644, "?rw-r--r--"},
        {S_IFREG | 04644, "-rwSr--r--"},
        {S_IFREG | 04755, "-rwsr-xr-x"},
        {S_IFREG | 02644, "-rw-r-Sr--"},
        {S_IFREG | 02755, "-rwxr-sr-x"},
        {S_IFDIR | 01777, "drwxrwxrwt"},
        {S_IFDIR | 01776, "drwxrwxrwT"},
        {S_IFREG | 07000, "---S--S--T"},
        {S_IFREG | 0, "----------"},
    };
    // A failing row prints its mode in octal, the form used in the table.
    run_cases(cases, [](const ModeTextCase& c) { EXPECT_STREQ(mode_to_text(c.mode), c.text) << std::oct << c.mode; });
}

struct ParseCase {
    const char* name;
    const char* text;
    mode_t start;
    mode_t umask_value;
    int ok;
    mode_t result;  // the mode after the call (the start when invalid)
};

// Clauses apply from left to right to the mode so far: "u+r-w=x" takes 0600 to 0600, then 0400,
// then 0100. Without a who letter the umask limits the change, so "+w" on 0444 under 022 adds just
// 0200 and gives 0644. Octal text replaces the whole mode, type bits included, while symbolic text
// keeps the type. One invalid clause leaves the mode as it was, even after a valid one: "u+x,q"
// keeps 0644.
TEST(ParseModeText, OctalAndSymbolic) {
    const ParseCase cases[] = {
        {"octal replaces", "0755", S_IFREG | 0600, 022, 1, 0755},
        {"octal short", "7", 0644, 022, 1, 07},
        {"octal all bits", "7777", 0, 022, 1, 07777},
        {"octal too big", "10000", 0644, 022, 0, 0644},
        {"not octal", "0800", 0644, 022, 0, 0644},
        {"digits then letter", "75x", 0644, 022, 0, 0644},
        {"empty text", "", 0644, 022, 1, 0644},
        {"only commas", ",,", 0644, 022, 1, 0644},
        {"two clauses", "u+x,go-w", 0664, 022, 1, 0744},
        {"a=r", "a=r", 0764, 022, 1, 0444},
        {"= alone clears", "=", 0777, 022, 1, 0},
        {"copy u to g", "g=u", 0640, 022, 1, 0660},
        {"copy g to o", "o=g", 0654, 022, 1, 0655},
        {"+x under umask", "+x", 0644, 022, 1, 0755},
        {"+w under umask", "+w", 0444, 022, 1, 0644},
        {"-w under umask", "-w", 0666, 022, 1, 0466},
        {"o+t no sticky for others", "o+t", 0644, 022, 1, 0644},
        {"+t", "+t", 0644, 022, 1, 01644},
        {"a+t", "a+t", 0644, 022, 1, 01644},
        {"u+s", "u+s", 0755, 022, 1, 04755},
        {"g+s", "g+s", 0755, 022, 1, 02755},
        {"+X on plain file", "+X", S_IFREG | 0644, 022, 1, S_IFREG | 0644},
        {"+X on directory", "+X", S_IFDIR | 0644, 022, 1, S_IFDIR | 0755},
        {"+X on executable file", "a+X", S_IFREG | 0744, 022, 1, S_IFREG | 0755},
        {"several operations", "u+r-w=x", 0600, 022, 1, 0100},
        {"u= clears set-id", "u=rw", 04755, 022, 1, 0655},
        {"commas skipped", "u+x,,g+x", 0600, 022, 1, 0710},
        {"keeps file type", "go-rwx", S_IFDIR | 0755, 022, 1, S_IFDIR | 0700},
        {"who letters only", "a", 0644, 022, 0, 0644},
        {"u alone", "u", 0644, 022, 0, 0644},
        {"who then comma", "u,g+x", 0644, 022, 0, 0644},
        {"bad operator", "u*x", 0644, 022, 0, 0644},
        {"bad letter", "u+z", 0644, 022, 0, 0644},
        {"no operator", "x", 0644, 022, 0, 0644},
        {"bad second clause", "u+x,q", 0644, 022, 0, 0644},
        {"empty permission set", "u+", 0644, 022, 1, 0644},
        {"umask 0", "+w", 0444, 0, 1, 0666},
    };
    run_cases(cases, [&](const ParseCase& c) {
        // The umask belongs to the whole process, so each row sets its own and the old value is
        // kept for later.
        mode_t saved = umask(c.umask_value);
        mode_t m = c.start;
        int ok = parse_mode_text(c.text, &m);
        // One call does two jobs: it puts the old umask back and returns the value that
        // parse_mode_text left behind. That value must equal the row's, since the parser may have
        // to change the umask to read it.
        mode_t after = umask(saved);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(m, c.result) << ": got " << std::oct << m;
        EXPECT_EQ(after, c.umask_value) << ": umask not restored";
    });
}

// Follows links, unlike lstat. A missing path gives a value with all bits set, which equals none
// of the directory modes expected below, so a directory that was not made is reported as a
// mismatch.
mode_t mode_of(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st)) return (mode_t)-1;
    return st.st_mode;
}

// A mode of -1 asks for the default, 0777 less the umask. The made list names the directories to
// check together with their permission bits, and the check adds the directory type.
struct DirCase {
    const char* name;
    std::vector<std::string> existing;  // directories made first
    std::string file;                   // a plain file made first, if any
    std::string path;
    int mode;
    unsigned flags;
    int result;
    std::string err;  // with @ for the scratch path
    std::vector<std::pair<std::string, mode_t>> made;
};

// Replaces each @ with the scratch path, which is not known until the row runs. The tables can
// then hold complete messages.
std::string fill(const std::string& text, const std::string& dir) {
    std::string out;
    for (char c : text)
        if (c == '@')
            out += dir;
        else
            out += c;
    return out;
}

TEST(CreateDirPath, Cases) {
    // An explicit mode applies to the last directory alone and is not cut by the umask: "p/q" with
    // 0700 gives p 0755 and q 0700, and 01777 survives a umask of 022. With DIR_PARENTS a file in
    // the way is reported at the component where it was met, as '@/f/', and not under the full
    // path.
    const DirCase cases[] = {
        {"single", {}, "", "a", -1, 0, 0, "", {{"a", 0755}}},
        {"missing parent", {}, "", "a/b/c", -1, 0, -1,
         "kestrix: cannot create directory '@/a/b/c': No such file or directory\n", {}},
        {"parents", {}, "", "a/b/c", -1, DIR_PARENTS, 0, "", {{"a", 0755}, {"a/b", 0755}, {"a/b/c", 0755}}},
        {"parents, doubled slashes", {}, "", "a//b///c", -1, DIR_PARENTS, 0, "", {{"a", 0755}, {"a/b", 0755}, {"a/b/c", 0755}}},
        {"parents, trailing slashes", {}, "", "a/b//", -1, DIR_PARENTS, 0, "", {{"a", 0755}, {"a/b", 0755}}},
        {"parents, existing", {"a", "a/b"}, "", "a/b", -1, DIR_PARENTS, 0, "", {{"a/b", 0755}}},
        {"existing without parents", {"a"}, "", "a", -1, 0, -1, "kestrix: cannot create directory '@/a': File exists\n", {}},
        {"explicit mode", {}, "", "t", 01777, 0, 0, "", {{"t", 01777}}},
        {"explicit mode, parents", {}, "", "p/q", 0700, DIR_PARENTS, 0, "", {{"p", 0755}, {"p/q", 0700}}},
        {"file in the way", {}, "f", "f/x", -1, DIR_PARENTS, -1, "kestrix: cannot create directory '@/f/': File exists\n", {}},
        {"file in the way, no parents", {}, "f", "f/x", -1, 0, -1, "kestrix: cannot create directory '@/f/x': Not a directory\n", {}},
        {"file at parent", {}, "f", "f/x/y", -1, DIR_PARENTS, -1, "kestrix: cannot create directory '@/f/': File exists\n", {}},
    };
    run_cases(cases, [&](const DirCase& c) {
        ScratchDir dir;
        for (const std::string& d : c.existing) mkdir(dir.file(d).c_str(), 0755);
        if (!c.file.empty()) dir.write(c.file, "x");
        std::string full = dir.file(c.path);
        // The umask change and the message output stay within the child, so one row cannot affect
        // the next.
        RunResult r = run_in_child([&] {
            umask(022);
            // create_dir_path takes a writable string, so it gets a terminated copy and full stays
            // unchanged for the comparison.
            std::vector<char> buf(full.begin(), full.end());
            buf.push_back('\0');
            int res = create_dir_path(buf.data(), c.mode, c.flags);
            // The statuses 99 and 98 stand for a path not restored and a umask not restored. The
            // check outside accepts 0 or 1 only, so either one fails the row and tells which rule
            // was broken.
            if (std::strcmp(buf.data(), full.c_str())) return 99;  // the path must be restored
            if (umask(0) != 022) return 98;
            return res == 0 ? 0 : 1;
        });
        EXPECT_EQ(r.status, c.result == 0 ? 0 : 1);
        EXPECT_EQ(r.err, fill(c.err, dir.path));
        for (const auto& [name, mode] : c.made) EXPECT_EQ(mode_of(dir.file(name)), S_IFDIR | mode) << name;
    });
}

// A umask of 0777 would strip every permission from a new parent, and an ordinary user could then
// create nothing inside it. Parents therefore get write and search for the owner, 0300, whatever
// the umask says. The last directory needs no such help and ends with no permissions at all.
TEST(CreateDirPath, ParentsStaySearchableUnderStrictUmask) {
    ScratchDir dir;
    std::string full = dir.file("a/b");
    RunResult r = run_in_child([&] {
        umask(0777);
        std::vector<char> buf(full.begin(), full.end());
        buf.push_back('\0');
        return create_dir_path(buf.data(), -1, DIR_PARENTS) == 0 ? 0 : 1;
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mode_of(dir.file("a")), S_IFDIR | 0300);
    EXPECT_EQ(mode_of(dir.file("a/b")), S_IFDIR | 0);
}

// Records every callback as one line: kind, depth, path relative to the root.
struct WalkLog {
    std::string root;
    std::string lines;
    std::string fail_on;  // a path whose callback fails
    std::string prune;    // a directory whose callback returns 2
};

// The shared body of both callbacks. Its result steers the walk: 1 goes on, 2 leaves out what lies
// below a directory, and 0 reports a failure. The line is logged before the result is chosen, so a
// pruned or failing path still appears in the log.
int log_call(const char* kind, const char* path, struct stat* st, void* data, int depth) {
    WalkLog* log = (WalkLog*)data;
    std::string rel = path;
    // Replaces the scratch path with a dot, so the expected lines do not change with the directory
    // used for the run.
    if (rel.compare(0, log->root.size(), log->root) == 0) rel = "." + rel.substr(log->root.size());
    const char* type = S_ISDIR(st->st_mode) ? "d" : S_ISLNK(st->st_mode) ? "l" : "f";
    log->lines += std::string(kind) + " " + std::to_string(depth) + " " + type + " " + rel + "\n";
    if (rel == log->prune) return 2;
    if (rel == log->fail_on) {
        // The walk builds its message for a failed directory from errno. Setting it here gives the
        // table a known text, "Operation not permitted", to expect.
        errno = EPERM;
        return 0;
    }
    return 1;
}
// The two wrappers differ in the letter they pass on. It records which callback the walk chose,
// separately from the type found in the stat data, so a link shows up as "F" with type "l".
int log_file(const char* path, struct stat* st, void* data, int depth) { return log_call("F", path, st, data, depth); }
int log_dir(const char* path, struct stat* st, void* data, int depth) { return log_call("D", path, st, data, depth); }

struct WalkCase {
    const char* name;
    std::string start;  // relative to the tree root
    unsigned flags;
    std::string fail_on, prune;
    std::string lines;
    std::string err;
    int result;
};

TEST(VisitTree, Cases) {
    // A tree with one entry per directory, so that directory order does not
    // matter: top/sub/leaf, top/sub/link -> ../../target, top/broken -> nowhere
    // is only made for the broken-link cases.
    const WalkCase cases[] = {
        {"no descend, dir", "top", 0, "", "", "D 0 d ./top\n", "", 1},
        {"no descend, file", "file", 0, "", "", "F 0 f ./file\n", "", 1},
        {"descend, dirs first", "top", WALK_DESCEND, "", "",
         "D 0 d ./top\nD 1 d ./top/sub\nD 2 d ./top/sub/deep\nF 3 f ./top/sub/deep/leaf\n", "", 1},
        {"descend, dirs after", "top", WALK_DESCEND | WALK_DIRS_AFTER, "", "",
         "F 3 f ./top/sub/deep/leaf\nD 2 d ./top/sub/deep\nD 1 d ./top/sub\nD 0 d ./top\n", "", 1},
        {"prune", "top", WALK_DESCEND, "", "./top/sub", "D 0 d ./top\nD 1 d ./top/sub\n", "", 1},
        {"dir callback fails", "top", WALK_DESCEND, "./top/sub", "", "D 0 d ./top\nD 1 d ./top/sub\n",
         "kestrix: @/top/sub: Operation not permitted\n", 0},
        {"dir callback fails, silent", "top", WALK_DESCEND | WALK_SILENT, "./top/sub", "",
         "D 0 d ./top\nD 1 d ./top/sub\n", "", 0},
        {"file callback fails, walk goes on", "top", WALK_DESCEND, "./top/sub/deep/leaf", "",
         "D 0 d ./top\nD 1 d ./top/sub\nD 2 d ./top/sub/deep\nF 3 f ./top/sub/deep/leaf\n", "", 0},
        {"missing", "nothing", WALK_DESCEND, "", "", "", "kestrix: @/nothing: No such file or directory\n", 0},
        {"missing, silent", "nothing", WALK_DESCEND | WALK_SILENT, "", "", "", "", 0},
        {"link operand not followed", "dirlink", WALK_DESCEND, "", "", "F 0 l ./dirlink\n", "", 1},
        {"link operand followed", "dirlink", WALK_DESCEND | WALK_FOLLOW_OPERAND, "", "",
         "D 0 d ./dirlink\nD 1 d ./dirlink/sub\nD 2 d ./dirlink/sub/deep\nF 3 f ./dirlink/sub/deep/leaf\n", "", 1},
        {"inner link not followed", "linkdir", WALK_DESCEND | WALK_FOLLOW_OPERAND, "", "",
         "D 0 d ./linkdir\nF 1 l ./linkdir/in\n", "", 1},
        {"inner link followed", "linkdir", WALK_DESCEND | WALK_FOLLOW_LINKS, "", "",
         "D 0 d ./linkdir\nD 1 d ./linkdir/in\nD 2 d ./linkdir/in/sub\nD 3 d ./linkdir/in/sub/deep\n"
         "F 4 f ./linkdir/in/sub/deep/leaf\n", "", 1},
        {"broken link followed fails", "broken", WALK_FOLLOW_LINKS, "", "", "",
         "kestrix: @/broken: No such file or directory\n", 0},
        {"broken link allowed", "broken", WALK_FOLLOW_LINKS | WALK_ALLOW_BROKEN_LINKS, "", "", "F 0 l ./broken\n", "", 1},
    };
    run_cases(cases, [&](const WalkCase& c) {
        ScratchDir dir;
        mkdir(dir.file("top").c_str(), 0755);
        mkdir(dir.file("top/sub").c_str(), 0755);
        mkdir(dir.file("top/sub/deep").c_str(), 0755);
        dir.write("top/sub/deep/leaf", "x");
        dir.write("file", "x");
        ASSERT_EQ(symlink("top", dir.file("dirlink").c_str()), 0);
        mkdir(dir.file("linkdir").c_str(), 0755);
        // The text of a link is resolved from the directory that holds it, so "../top" inside
        // linkdir leads to top beside it.
        ASSERT_EQ(symlink("../top", dir.file("linkdir/in").c_str()), 0);
        ASSERT_EQ(symlink("nowhere", dir.file("broken").c_str()), 0);
        WalkLog log{dir.path, "", c.fail_on, c.prune};
        std::string start = dir.file(c.start);
        int result = -1;
        RunResult r = run_in_child([&] {
            result = visit_tree(start.c_str(), c.flags, log_file, log_dir, &log, 0);
            // The callbacks fill the log inside the child, so its lines have to be printed to come
            // back as output. The walk's own result becomes the exit status, where 1 means
            // success.
            std::fputs(log.lines.c_str(), stdout);
            return result;
        });
        EXPECT_EQ(r.out, c.lines);
        EXPECT_EQ(r.err, fill(c.err, dir.path));
        EXPECT_EQ(r.status, c.result);
    });
}

// A walk without callbacks still visits the tree and counts each entry as a success.
TEST(VisitTree, MissingCallbacksSucceed) {
    ScratchDir dir;
    mkdir(dir.file("d").c_str(), 0755);
    dir.write("d/f", "x");
    EXPECT_EQ(visit_tree(dir.file("d").c_str(), WALK_DESCEND, nullptr, nullptr, nullptr, 0), 1);
}

// The table compares both device and inode, as inode numbers are unique only within one file
// system. Inodes 5 and 316 share a bucket, so finding the bucket is not enough. The first lookup
// expects that no earlier call in this process has stored device 1, inode 5.
TEST(SeenDirs, RemembersByDeviceAndInode) {
    struct stat a {}, b {};
    a.st_ino = 5;
    a.st_dev = 1;
    b.st_ino = 5 + 311;  // same bucket
    b.st_dev = 1;
    EXPECT_EQ(find_seen_dir(&a), nullptr);
    remember_dir(&a, "first");
    EXPECT_STREQ(find_seen_dir(&a), "first");
    EXPECT_EQ(find_seen_dir(&b), nullptr);
    b.st_ino = 5;
    b.st_dev = 2;
    EXPECT_EQ(find_seen_dir(&b), nullptr);
}

// The result is 1 when the old file was removed and copying may go on, 0 when the user declined,
// and -1 on failure. The removed field checks that against the disk.
struct OverwriteCase {
    const char* name;
    unsigned flags;
    std::string input;
    int result;
    std::string err;
    bool removed;
};

TEST(AskOverwrite, Results) {
    const OverwriteCase cases[] = {
        {"neither -f nor -i", 0, "", -1, "kestrix: cannot create '@/x': Permission denied\n", false},
        {"force", FILEOP_FORCE, "", 1, "", true},
        {"ask, yes", FILEOP_ASK, "y\n", 1, "kestrix: overwrite '@/x'? ", true},
        {"ask, no", FILEOP_ASK, "n\n", 0, "kestrix: overwrite '@/x'? ", false},
        {"force, cannot remove", FILEOP_FORCE, "", -1, "kestrix: cannot create '@/x/': Permission denied\n", false},
    };
    run_cases(cases, [&](const OverwriteCase& c) {
        ScratchDir dir;
        dir.write("x", "x");
        // A trailing slash makes the removal fail while the error kept from
        // before is reported.
        std::string path = dir.file(std::string(c.name) == "force, cannot remove" ? "x/" : "x");
        RunResult r = run_in_child(
            [&] {
                // Stands for the failed open that comes before a call to ask_overwrite. The helper
                // takes the reason for its message from errno, hence "Permission denied" in the
                // table.
                errno = EACCES;
                // An exit status cannot carry -1, so 10 is added: -1 arrives as 9, 0 as 10 and 1
                // as 11.
                return ask_overwrite(path.c_str(), c.flags) + 10;
            },
            c.input);
        EXPECT_EQ(r.status, c.result + 10);
        EXPECT_EQ(r.err, fill(c.err, dir.path));
        EXPECT_EQ(access(dir.file("x").c_str(), F_OK) != 0, c.removed);
    });
}

TEST(CopyEntry, FailureInsideATreeStillCopiesTheRest) {
    ScratchDir dir;
    mkdir(dir.file("t").c_str(), 0755);
    dir.write("t/a", "a");
    dir.write("t/b", "b");
    mkdir(dir.file("u").c_str(), 0755);
    mkdir(dir.file("u/a").c_str(), 0755);  // a directory where the file a goes
    std::string src = dir.file("t"), dst = dir.file("u");
    RunResult r = run_in_child([&] { return copy_entry(src.c_str(), dst.c_str(), FILEOP_RECURSE) + 10; });
    // 9 is -1 with 10 added. The directory u/a blocks the file a, and the failure reaches the
    // final result, yet b must still be copied.
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.err, fill("kestrix: cannot create '@/u/a': Is a directory\n", dir.path));
    EXPECT_EQ(dir.read("u/b"), "b");
}

// The three calls share one tree, so their order matters. The first must refuse t and leave it
// whole for the last, which removes it with everything inside.
TEST(DeletePath, Results) {
    ScratchDir dir;
    mkdir(dir.file("t").c_str(), 0755);
    mkdir(dir.file("t/sub").c_str(), 0755);
    dir.write("t/sub/f", "f");
    std::string t = dir.file("t"), missing = dir.file("missing");
    RunResult r = run_in_child([&] { return delete_path(t.c_str(), 0) + 10; });
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.err, fill("kestrix: @/t: is a directory\n", dir.path));
    // With FILEOP_FORCE a missing path counts as already deleted: the result is 0, seen as 10, and
    // nothing is printed.
    r = run_in_child([&] { return delete_path(missing.c_str(), FILEOP_FORCE) + 10; });
    EXPECT_EQ(r.status, 10);
    EXPECT_EQ(r.err, "");
    r = run_in_child([&] { return delete_path(t.c_str(), FILEOP_RECURSE) + 10; });
    EXPECT_EQ(r.status, 10);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(access(t.c_str(), F_OK), 0);
}
}  // namespace
