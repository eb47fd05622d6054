// Tests of `cd`, `chdir` and `pwd`: logical and physical directories,
// CDPATH, `cd -`, PWD and OLDPWD, and the failures.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "tests/shell/util_builtin_cases.h"

namespace {
// A scratch tree: a/deep, b, a link l -> a/deep, a regular file, and two
// directories whose bin/ holds different programs named tool.
struct CdTree {
    ScratchDir scratch;
    std::string dir;
    CdTree() {
        char real[PATH_MAX];
        // The scratch path itself may contain links, so it is resolved first. `pwd -P` prints the
        // resolved name, and the expectations put `dir` in place of @D, so an unresolved prefix
        // would make the physical cases fail. If realpath fails, the path is used as it stands.
        dir = realpath(scratch.path.c_str(), real) ? real : scratch.path;
        // Parents come before their children in the list because mkdir makes one level at a time
        // and its result is not checked.
        for (const char* d : {"a", "a/deep", "b", "p1", "p1/bin", "p2", "p2/bin"})
            mkdir((dir + "/" + d).c_str(), 0755);
        // The target is relative to the directory that holds the link, so @D/l leads to @D/a/deep.
        // The two parents therefore differ: taken from the text, @D/l/.. is @D, while the physical
        // parent is @D/a.
        symlink("a/deep", (dir + "/l").c_str());
        scratch.write("file", "x\n");
        scratch.write("p1/bin/tool", "#!/bin/sh\necho one\n");
        scratch.write("p2/bin/tool", "#!/bin/sh\necho two\n");
        chmod((dir + "/p1/bin/tool").c_str(), 0755);
        chmod((dir + "/p2/bin/tool").c_str(), 0755);
    }
};

TEST(UtilBuiltinCd, LogicalAndPhysical) {
    CdTree t;
    // Each case runs in a shell of its own, so no directory change carries over to the next one.
    // After `cd @D/l`, a plain `cd ..` drops the last component of the text and gives @D, while
    // `cd -P ..` follows the real directory and gives @D/a. With both options given the later one
    // counts: -P -L keeps @D/l, -LP gives @D/a/deep.
    const ScriptCase cases[] = {
        {"absolute", "cd @D/a; pwd; echo $PWD", "@D/a\n@D/a\n", "", 0},
        {"relative", "cd @D; cd a/deep; pwd", "@D/a/deep\n", "", 0},
        {"link kept", "cd @D/l; pwd; pwd -L; pwd -P; echo $PWD", "@D/l\n@D/l\n@D/a/deep\n@D/l\n", "", 0},
        {"dotdot on the text", "cd @D/l; cd ..; pwd", "@D\n", "", 0},
        {"dotdot through the link", "cd @D/l/../b; pwd", "@D/b\n", "", 0},
        {"physical dotdot", "cd @D/l; cd -P ..; pwd; echo $PWD", "@D/a\n@D/a\n", "", 0},
        {"physical link", "cd -P @D/l; pwd; pwd -P", "@D/a/deep\n@D/a/deep\n", "", 0},
        {"last option wins", "cd -P -L @D/l; pwd; cd -LP @D/l; pwd", "@D/l\n@D/a/deep\n", "", 0},
        {"dots and slashes", "cd @D//a/./deep/../../b/; pwd", "@D/b\n", "", 0},
        {"root", "cd /; pwd; cd ..; pwd", "/\n/\n", "", 0},
        {"double slash kept", "cd //; pwd; cd //usr/..; pwd", "//\n//\n", "", 0},
        {"three slashes", "cd ///; pwd", "/\n", "", 0},
        {"chdir", "chdir @D/b; pwd", "@D/b\n", "", 0},
        {"end of options", "cd -- @D/a; pwd", "@D/a\n", "", 0},
        {"home", "HOME=@D/b; cd; pwd", "@D/b\n", "", 0},
        {"home from prefix", "HOME=@D/a cd; pwd; echo $HOME", "@D/a\n@D\n", "", 0},
        {"empty is here", "cd @D/a; cd ''; pwd", "@D/a\n", "", 0},
    };
    // HOME starts as @D so that the prefix case can tell the two values apart: `HOME=@D/a cd` goes
    // to @D/a, and HOME must read @D again afterwards.
    RUN_UTIL_CASES(cases, t.dir, "", {"HOME=" + t.dir});
}

TEST(UtilBuiltinCd, OldDirectory) {
    CdTree t;
    // `cd -` prints the directory it enters, so the first case expects @D/a twice, once from cd
    // and once from pwd, and then @D/b as the directory just left.
    const ScriptCase cases[] = {
        {"dash prints", "cd @D/a; cd @D/b; cd -; pwd; echo $OLDPWD", "@D/a\n@D/a\n@D/b\n", "", 0},
        {"oldpwd is the logical one", "cd @D/l; cd @D/b; echo $OLDPWD", "@D/l\n", "", 0},
        {"both exported", "cd @D/a; cd @D/b; $SH -c 'echo $PWD $OLDPWD'", "@D/b @D/a\n", "", 0},
        {"status", "cd @D/a; echo $?", "0\n", "", 0},
    };
    RUN_UTIL_CASES(cases, t.dir, t.dir);
}

TEST(UtilBuiltinCd, Cdpath) {
    CdTree t;
    // cd prints the new directory when a non-empty CDPATH element supplied it: `cd b` gives one
    // line from cd and one from pwd, while an empty element stands for the current directory and
    // stays silent. Without such an element the current directory is not tried, so `cd b` fails in
    // @D although @D/b exists.
    const ScriptCase cases[] = {
        {"found through cdpath", "CDPATH=@D; cd b; pwd", "@D/b\n@D/b\n", "", 0},
        {"second element", "CDPATH=/nonexistent:@D; cd a/deep", "@D/a/deep\n", "", 0},
        {"prefix assignment", "CDPATH=@D cd a; echo ${CDPATH-unset}", "@D/a\nunset\n", "", 0},
        {"dot slash ignores cdpath", "cd /; CDPATH=@D; cd ./b; echo $?; pwd",
         "2\n/\n", "sh: cd: line 1: can't cd to ./b\n", 0},
        {"empty element is here, silent", "cd @D; CDPATH=:/; cd b; pwd", "@D/b\n", "", 0},
        {"here not tried", "cd @D; CDPATH=/nonexistent; cd b; echo $?; pwd",
         "2\n@D\n", "sh: cd: line 1: can't cd to b\n", 0},
        {"file is not a directory", "cd @D; CDPATH=@D; cd file; echo $?",
         "2\n", "sh: cd: line 1: can't cd to file\n", 0},
        {"absolute ignores cdpath", "CDPATH=/nonexistent; cd @D/b; pwd", "@D/b\n", "", 0},
    };
    RUN_UTIL_CASES(cases, t.dir);
}

TEST(UtilBuiltinCd, Failures) {
    CdTree t;
    // A failed cd gives status 2 and the script goes on, so cases ending in a later echo or pwd
    // expect 0 overall, and those ending with the failure expect 2. With a read-only PWD the
    // status is 2 although the directory has changed, as the following pwd shows.
    const ScriptCase cases[] = {
        {"missing directory", "cd @D/missing; echo $?; pwd", "2\n@D\n", "sh: cd: line 1: can't cd to @D/missing\n", 0},
        {"regular file", "cd @D/file", "", "sh: cd: line 1: can't cd to @D/file\n", 2},
        {"pwd unchanged after failure", "cd @D/a; cd nosuch; echo $PWD", "@D/a\n",
         "sh: cd: line 1: can't cd to nosuch\n", 0},
        {"bad option", "cd -x @D", "", "sh: cd: line 1: illegal option -x\n", 2},
        {"pwd bad option", "pwd -x", "", "sh: pwd: line 1: illegal option -x\n", 2},
        {"dash without oldpwd", "unset OLDPWD; cd -; echo $?", "@D\n0\n", "", 0},
        {"read-only pwd", "readonly PWD; cd @D/a; echo $?; pwd", "2\n@D/a\n", "sh: cd: line 1: PWD: is read only\n", 0},
    };
    // The shell must start in @D here: the pwd after a failed cd and the `cd -` without OLDPWD
    // both expect that directory.
    RUN_UTIL_CASES(cases, t.dir, t.dir);
}

// A program found through a relative PATH element is searched for again
// after every change of directory.
TEST(UtilBuiltinCd, RelativePathSearchedAgain) {
    CdTree t;
    // The element `bin` means @D/p1/bin, then @D/p2/bin, then /bin. A remembered location from the
    // first run would print "one" again instead of "two", and would hide the 127 expected at the
    // root.
    const ScriptCase cases[] = {
        {"relative element", "PATH=bin:/usr/bin:/bin; cd @D/p1; tool; cd @D/p2; tool; cd /; tool; echo $?",
         "one\ntwo\n127\n", "sh: tool: not found\n", 0},
    };
    RUN_UTIL_CASES(cases, t.dir);
}

// The shell takes PWD from its environment when it names the current
// directory, so a directory reached through a link keeps its name.
TEST(UtilBuiltinCd, InheritedPwd) {
    CdTree t;
    // The process starts in the directory behind the link, and the kernel knows that one only as
    // a/deep. The name with l can reach the shell through PWD alone, so the working directory and
    // PWD have to agree here.
    RunResult r = run_sh("pwd; pwd -P", "", t.dir + "/l", {"PWD=" + t.dir + "/l"});
    EXPECT_EQ(r.out, t.dir + "/l\n" + t.dir + "/a/deep\n");
    EXPECT_EQ(r.status, 0);
}
}  // namespace
