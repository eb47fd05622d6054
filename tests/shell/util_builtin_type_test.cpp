// Tests of `type` and `hash`: what a name stands for, the command cache
// seen through both, and their failures.
#include <sys/stat.h>

#include "tests/shell/util_builtin_cases.h"

namespace {
// A directory of programs: bin/tool and bin/other, and a second directory
// with its own tool.
struct ToolDirs {
    ScratchDir d;
    ToolDirs() {
        // Both directories must exist before the loop below writes programs into them.
        mkdir(d.file("bin").c_str(), 0755);
        mkdir(d.file("bin2").c_str(), 0755);
        for (const char* f : {"bin/tool", "bin/other", "bin2/tool"}) {
            // Every program prints its own relative path, so the output tells which directory's
            // `tool` was run.
            d.write(f, "#!/bin/sh\necho " + std::string(f) + "\n");
            // Without the execute bit the files could not be run as commands.
            chmod(d.file(f).c_str(), 0755);
        }
    }
};

// The cases run with the scratch programs first on PATH.
void run_with_tools(const ScriptCase* cases, size_t n, const std::string& dir) {
    // The caller's table is const, so the scripts are changed in a copy. The count is passed in
    // because a pointer does not carry the array's size.
    std::vector<ScriptCase> copies(cases, cases + n);
    for (ScriptCase& c : copies) c.script = "PATH=@D/bin:/usr/bin:/bin; " + c.script;
    run_util_cases(copies.data(), n, dir);
}

TEST(UtilBuiltinType, Kinds) {
    ToolDirs t;
    // The first `type tool` finds the program by searching PATH and also enters it in the cache,
    // which is why the second calls it a tracked alias. A PATH given as a prefix to `type` is
    // searched afresh, even when the cache already has the name. One missing name makes the status
    // 127, wherever it stands in the list. %builtin marks the place of the builtins in the search,
    // so a `pwd` in a directory before it wins. The cases share one tree, so that copied `pwd`
    // remains for later ones.
    const ScriptCase cases[] = {
        {"regular builtin", "type cd", "cd is a shell builtin\n", "", 0},
        {"special builtin", "type exit", "exit is a special shell builtin\n", "", 0},
        {"keyword", "type if", "if is a shell keyword\n", "", 0},
        {"keywords", "type then '{' '!' done", "then is a shell keyword\n{ is a shell keyword\n! is a shell keyword\n"
                                             "done is a shell keyword\n", "", 0},
        {"function", "f() { :; }; type f", "f is a shell function\n", "", 0},
        {"function shadows a builtin", "pwd() { :; }; type pwd", "pwd is a shell function\n", "", 0},
        {"program", "type tool", "tool is @D/bin/tool\n", "", 0},
        {"program from the cache", "tool >/dev/null; type tool", "tool is a tracked alias for @D/bin/tool\n", "", 0},
        {"second type is tracked", "type tool; type tool", "tool is @D/bin/tool\ntool is a tracked alias for @D/bin/tool\n",
         "", 0},
        {"name with a slash", "type @D/bin/tool", "@D/bin/tool is @D/bin/tool\n", "", 0},
        {"missing with a slash", "type @D/bin/none; echo $?", "@D/bin/none: not found\n127\n", "", 0},
        {"not found", "type nosuch; echo $?", "nosuch: not found\n127\n", "", 0},
        {"several names", "type cd nosuch if; echo $?", "cd is a shell builtin\nnosuch: not found\nif is a shell keyword\n127\n",
         "", 0},
        {"status of the last is not all", "type nosuch cd; echo $?", "nosuch: not found\ncd is a shell builtin\n127\n", "",
         0},
        {"no names", "type; echo $?", "0\n", "", 0},
        {"prefix path", "PATH=@D/bin2 type tool", "tool is @D/bin2/tool\n", "", 0},
        {"path index counts tagged elements", "PATH=%builtin:@D/bin; type tool; type tool",
         "tool is @D/bin/tool\ntool is a tracked alias for @D/bin/tool\n", "", 0},
        {"program before a late builtin", "/bin/cp @D/bin/tool @D/bin/pwd; PATH=@D/bin:%builtin; type pwd",
         "pwd is @D/bin/pwd\n", "", 0},
        {"prefix path after the cache", "tool >/dev/null; PATH=@D/bin2 type tool", "tool is @D/bin2/tool\n", "", 0},
    };
    run_with_tools(cases, sizeof cases / sizeof cases[0], t.d.path);
}

TEST(UtilBuiltinType, Terse) {
    ToolDirs t;
    // The terse form prints a path for a program and the bare name for other kinds, and says
    // nothing about a missing name. In `type -p -p` the second -p is already a name, hence 127.
    const ScriptCase cases[] = {
        {"terse", "f() { :; }; type -p tool cd if f exit", "@D/bin/tool\ncd\nif\nf\nexit\n", "", 0},
        {"terse not found is silent", "type -x nosuch; echo $?", "127\n", "", 0},
        {"only the first argument", "type -p -p; echo $?", "127\n", "", 0},
    };
    run_with_tools(cases, sizeof cases / sizeof cases[0], t.d.path);
}

// run_sh puts its own PATH last; these cases set PATH in the script.
// Each case gets programs of its own, as some remove them.
void run_each_fresh(const ScriptCase* cases, size_t n) {
    // The cases go to the runner one by one, and the ToolDirs lives inside the callback, so a
    // program removed by one case is back for the next.
    run_cases(std::span<const ScriptCase>(cases, n), [](const ScriptCase& c) {
        ToolDirs t;
        run_util_cases(&c, 1, t.d.path);
    });
}

TEST(UtilBuiltinHash, NamesAndClearing) {
    // `hash` searches again even for a cached name: once bin/tool is removed, the entry moves on
    // to bin2/tool. A missing name gives status 1 but does not stop the names after it, as `other`
    // shows. Commands such as /bin/rm are spelled with their path because PATH holds just the
    // scratch directories. After `cd` a cached entry is no longer taken on trust, so `type`
    // searches and answers without "tracked alias".
    const ScriptCase cases[] = {
        {"hash a name", "PATH=@D/bin; hash tool; echo $?; type tool", "0\ntool is a tracked alias for @D/bin/tool\n",
         "", 0},
        {"hash finds the program again", "PATH=@D/bin:@D/bin2; tool; /bin/rm @D/bin/tool; hash tool; type tool",
         "bin/tool\ntool is a tracked alias for @D/bin2/tool\n", "", 0},
        {"not found", "PATH=@D/bin; hash nosuch; echo $?", "1\n", "sh: hash: line 1: nosuch: not found\n", 0},
        {"one missing among found", "PATH=@D/bin; hash tool nosuch other; echo $?; type other",
         "1\nother is a tracked alias for @D/bin/other\n", "sh: hash: line 1: nosuch: not found\n", 0},
        {"builtin name", "hash cd; echo $?", "0\n", "", 0},
        {"clear", "PATH=@D/bin; tool >/dev/null; hash -r; echo $?; type tool", "0\ntool is @D/bin/tool\n", "", 0},
        {"clear ignores names", "PATH=@D/bin; tool >/dev/null; hash -r nosuch; echo $?", "0\n", "", 0},
        {"stale after cd, found again", "PATH=@D/bin; tool >/dev/null; cd /; type tool",
         "tool is @D/bin/tool\n", "", 0},
        {"bad option", "hash -x", "", "sh: hash: line 1: illegal option -x\n", 2},
    };
    run_each_fresh(cases, sizeof cases / sizeof cases[0]);
}

// Listing needs the evaluation layer to walk its cache chains for hash
// (cache_visit); it is enabled once that layer provides the walk.
TEST(UtilBuiltinHash, Listing) {
    ToolDirs t;
    // A function that has been called is left out of the listing. After `cd` the entry is still
    // listed, with a star to show that it must be checked again, whereas `hash -r` removes it.
    const ScriptCase cases[] = {
        {"empty", "hash; echo $?", "0\n", "", 0},
        {"programs only", "PATH=@D/bin; f() { :; }; tool >/dev/null; f; hash", "@D/bin/tool\n", "", 0},
        {"stale after cd", "PATH=@D/bin; tool >/dev/null; cd /; hash", "@D/bin/tool*\n", "", 0},
        {"cleared", "PATH=@D/bin; tool >/dev/null; hash -r; hash", "", "", 0},
    };
    RUN_UTIL_CASES(cases, t.d.path);
}
}  // namespace
