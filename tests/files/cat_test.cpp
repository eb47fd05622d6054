// Black-box tests of cat.
#include <gtest/gtest.h>

#include "tests/files/fixture.h"

namespace {
// Runs cat as a separate program and compares its output, messages and exit status. The first test
// feeds a table to run_file_cases, with this function laying out the input files; the second runs
// shell scripts that vary what standard input and output are connected to.
void files(const ScratchDir& d) {
    d.write("a", "alpha\n");
    // Has no final newline, so the join with the next file shows: beta and alpha\n must give
    // betaalpha\n.
    d.write("b", "beta");
    d.write("empty", "");
    make_dir(d.file("dir"));
}

TEST(Cat, Cases) {
    // A file that cannot be opened or read is reported, the remaining ones are still copied, and
    // the status ends as 1. A second dash finds standard input already at its end and adds
    // nothing.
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
    // About 2.3 MB, far more than a pipe holds at once, and numbered so that a lost or repeated
    // stretch changes the text.
    for (int i = 0; i < 200000; ++i) data += "line " + std::to_string(i) + "\n";
    d.write("big", data);
    d.write("lines", "first\nsecond\nthird\n");
    std::string cat = applet_path("cat");
    struct Case {
        const char* name;
        std::string script;
        std::string out, err;
        int status;
        std::string file = "", file_text = "";
    };
    // The shell's read moves the shared offset past the first line, so cat must go on from there
    // and not from 0. /proc/self/stat reports size 0 yet has a line, so the size cannot be used to
    // skip a file.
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
    for (const Case& c : cases) {
        RunOptions o;
        o.cwd = d.path;
        RunResult r = run_program({"/bin/sh", "-c", c.script}, o);
        // Compares with EXPECT_TRUE so that a mismatch prints a size instead of megabytes of text.
        EXPECT_TRUE(r.out == c.out) << c.name << ": " << r.out.size() << " bytes";
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
        if (!c.file.empty()) {
            EXPECT_TRUE(d.read(c.file) == c.file_text) << c.name;
        }
    }
}
}  // namespace
