// Black-box tests of cat.
#include <gtest/gtest.h>

#include "tests/files/fixture.h"

namespace {
// A shell script and what it must leave behind. When file is set, its content is compared with
// file_text after the run; an empty name skips that check.
struct Case {
    const char* name;
    std::string script;
    std::string out, err;
    int status;
    std::string file = "", file_text = "";
};

template <size_t N>
void run_cat_cases(const ScratchDir& d, const Case (&cases)[N]) {
    run_cases(cases, [&](const Case& c) {
        RunOptions o;
        // The scripts use relative names, so they must run inside the scratch directory.
        o.cwd = d.path;
        RunResult r = run_program({"/bin/sh", "-c", c.script}, o);
        // Compares with == inside EXPECT_TRUE so that a mismatch prints a byte count and not the
        // whole text, which is over 2 MB in OutputsAndOffsets.
        EXPECT_TRUE(r.out == c.out) << r.out.size() << " bytes";
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        if (!c.file.empty()) {
            EXPECT_TRUE(d.read(c.file) == c.file_text);
        }
    });
}

void files(const ScratchDir& d) {
    d.write("a", "alpha\n");
    // Has no final newline, so "betaalpha" in the results shows that nothing is inserted between
    // files.
    d.write("b", "beta");
    d.write("empty", "");
    make_dir(d.file("dir"));
}

TEST(Cat, Cases) {
    // A file that fails does not stop the run: the rest is still copied and the status becomes 1.
    // The second of two dashes finds standard input at its end and adds nothing.
    const std::vector<FileCase> cases = {
        {"one file", {"a"}, "alpha\n", "", 0, files},
        {"several", {"a", "b", "empty", "a"}, "alpha\nbetaalpha\n", "", 0, files},
        {"standard input", {}, "in put", "", 0, nullptr, nullptr, "in put"},
        {"dash", {"a", "-", "b"}, "alpha\nin putbeta", "", 0, files, nullptr, "in put"},
        {"dash twice", {"-", "-"}, "once", "", 0, nullptr, nullptr, "once"},
        {"-u", {"-u", "b"}, "beta", "", 0, files},
        {"missing", {"a", "nosuch", "b"}, "alpha\nbeta", "cat: can't open 'nosuch': No such file or directory\n", 1,
         files},
        {"directory", {"dir", "b"}, "beta", "cat: read error: Is a directory\n", 1, files},
        {"bad option", {"-z"}, "", "cat: invalid option -- 'z'\n" + usage_text("cat", "[-u] [FILE]..."), 1},
    };
    run_file_cases("cat", cases);
}

// Regular files may be moved by the kernel; what arrives must not change,
// whatever the output is and wherever the input's offset stands.
TEST(Cat, OutputsAndOffsets) {
    ScratchDir d;
    std::string data;
    // Far more than a pipe holds at once, so the copy needs several transfers.
    for (int i = 0; i < 200000; ++i) data += "line " + std::to_string(i) + "\n";
    d.write("big", data);
    d.write("lines", "first\nsecond\nthird\n");
    std::string cat = applet_path("cat");
    // An input is read from its current offset: after the shell's read has taken "first", the copy
    // begins at "second". For the same reason the second dash on "lines" yields nothing. Files
    // under /proc report size 0 and still have content, so the size alone must not decide that a
    // file is empty.
    const Case cases[] = {
        {"into a pipe", cat + " big | cat", data, "", 0},
        {"into a file", cat + " big > out", "", "", 0, "out", data},
        {"appended to a file", "echo head > out && " + cat + " big >> out", "", "", 0, "out", "head\n" + data},
        {"into /dev/null", cat + " big > /dev/null", "", "", 0},
        {"input from a file", cat + " < lines", "first\nsecond\nthird\n", "", 0},
        {"input read part way", "{ read x; " + cat + "; } < lines", "second\nthird\n", "", 0},
        {"input twice from a file", cat + " - - < lines", "first\nsecond\nthird\n", "", 0},
        {"a file that looks empty", cat + " /proc/self/stat | wc -l", "1\n", "", 0},
        {"full output", cat + " big > /dev/full", "", "cat: write error: No space left on device\n", 1},
    };
    run_cat_cases(d, cases);
}

// An input that is the output file would be copied onto itself until the
// file system is full: it is refused and nothing is written for it. A file
// size limit keeps a run that goes wrong from filling the disk.
TEST(Cat, InputIsOutput) {
    ScratchDir d;
    // The limit is set in the script's shell and inherited by the applet. The semicolon keeps it a
    // separate command, so redirections written after the string apply to the applet alone.
    std::string cat = "ulimit -f 1000; " + applet_path("cat");
    // Files are compared by identity, not by name: a hard link g and a symbolic link l are both
    // refused for f, and the message shows the name given. Other operands are still copied, so "a
    // f a" adds two lines and ends with status 1. "1<>" opens f without truncating it, which
    // leaves content to be refused. In "input at its end" the first run has moved the shared
    // offset to the end, so the second has nothing to copy.
    const Case cases[] = {
        {"appended to itself", "echo hello > f && " + cat + " f >> f", "", "cat: f: input file is output file\n", 1,
         "f", "hello\n"},
        {"among other files", "echo hello > f && echo a > a && " + cat + " a f a >> f", "",
         "cat: f: input file is output file\n", 1, "f", "hello\na\na\n"},
        {"standard input", "echo hello > f && " + cat + " < f >> f", "", "cat: -: input file is output file\n", 1, "f",
         "hello\n"},
        {"dash", "echo hello > f && " + cat + " - < f >> f", "", "cat: -: input file is output file\n", 1, "f",
         "hello\n"},
        {"written in place", "echo hello > f && " + cat + " f 1<> f", "", "cat: f: input file is output file\n", 1,
         "f", "hello\n"},
        {"by another name", "echo hello > f && ln f g && " + cat + " g >> f", "", "cat: g: input file is output file\n",
         1, "f", "hello\n"},
        {"through a link", "echo hello > f && ln -s f l && " + cat + " l >> f", "",
         "cat: l: input file is output file\n", 1, "f", "hello\n"},
        // Nothing is left to read: nothing can run away.
        {"empty", ": > f && " + cat + " f >> f", "", "", 0, "f", ""},
        {"input at its end", "echo hello > f && { " + cat + " > /dev/null; " + applet_path("cat") + " >> f; } < f", "",
         "", 0, "f", "hello\n"},
        {"another file", "echo hello > f && " + cat + " f >> other", "", "", 0, "other", "hello\n"},
        {"a device", cat + " /dev/null >> /dev/null", "", "", 0},
    };
    run_cat_cases(d, cases);
}
}  // namespace
