// Tests of the shell's input sources: blocks from files, strings, pushed
// text, the stack of sources and prompts.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "tests/harness.h"
#include "tests/shell/front_helpers.h"

namespace {
// Reads the current source to its end.
std::string read_all_chars() {
    std::string out;
    // c stays an int so that INPUT_EOF can be told from the byte 0xff, which read_char returns as
    // -1; it is narrowed to a char only after that test.
    for (int c; (c = read_char()) != INPUT_EOF;) out += (char)c;
    return out;
}

// Runs fn in a child process with the shell set up and a recovery point in place. A fault raised
// inside fn jumps back to the sigsetjmp, and the child then exits with 100 plus the fault kind,
// which keeps faults apart from the small step numbers the tests return themselves.
RunResult with_input(const std::function<int()>& fn) {
    return run_in_child([&] {
        front_setup(nullptr);
        current_command_name = nullptr;
        RecoveryPoint rp;
        // sigsetjmp returns 0 when called directly and nonzero after a jump. The target has to be
        // filled in before recovery_install makes it reachable, so the install comes second.
        if (sigsetjmp(rp.target.env, 0) != 0) {
            recovery_remove(&rp);
            return 100 + shell->fault_kind;
        }
        recovery_install(&rp);
        return fn();
    });
}

TEST(ShellInput, StringSource) {
    RunResult r = with_input([] {
        // One character is read and given back, then everything is read: 'a' followed by "ab\ncd"
        // makes "aab\ncd". The -1 printed after it is the descriptor of a source that has no file.
        push_string_source("ab\ncd");
        std::string got;
        got += (char)read_char();
        unread_char();
        got += read_all_chars();
        // The end repeats, and stepping back at the end changes nothing.
        if (read_char() != INPUT_EOF) return 1;
        unread_char();
        if (read_char() != INPUT_EOF) return 2;
        printf("%s|%d\n", got.c_str(), input->fd);
        pop_input();
        return input == &base_input ? 0 : 3;
    });
    EXPECT_EQ(r.out, "aab\ncd|-1\n");
    EXPECT_EQ(r.status, 0);
}

TEST(ShellInput, BytesAreSigned) {
    RunResult r = with_input([] {
        // As signed bytes 0x81 is -127 and 0xff is -1. INPUT_EOF therefore must not be -1, or a
        // 0xff in a script would look like the end of the input.
        push_string_source("\x81\xff");
        int a = read_char(), b = read_char();
        return a == (signed char)0x81 && b == -1 && b != INPUT_EOF ? 0 : 1;
    });
    EXPECT_EQ(r.status, 0);
}

TEST(ShellInput, PushedText) {
    RunResult r = with_input([] {
        push_string_source("xyz");
        std::string got;
        got += (char)read_char();
        // The text pushed last is read first, and the interrupted source goes on after both: 'x',
        // then "ab", then "12", then the remaining "yz".
        push_text("12", 2);
        push_text("ab", 2);
        got += read_all_chars();
        return got == "xab12yz" ? 0 : 1;
    });
    EXPECT_EQ(r.status, 0);
}

TEST(ShellInput, FileInBlocks) {
    ScratchDir dir;
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + "\n";
    text += std::string(9000, 'L') + "\n";  // longer than a block
    // The explicit length of 16 keeps the embedded NULs, since building the string from a plain
    // literal would stop at the first one. The source drops NUL bytes while reading, so the text
    // is compared with a copy that has none.
    text += std::string("with\0nul\0\0bytes\n", 16);
    text += "no newline at the end";
    dir.write("script", text);
    std::string expect = text;
    std::string clean;
    for (char c : expect)
        if (c) clean += c;
    std::string path = dir.file("script");
    RunResult r = with_input([&] {
        int fd = push_file(path.c_str(), IN_PUSH);
        // A script's descriptor has to be 10 or higher, out of the way of the single-digit ones,
        // and close-on-exec so that programs the shell starts do not inherit it.
        if (fd < 10 || !(fcntl(fd, F_GETFD) & FD_CLOEXEC)) return 1;
        std::string got = read_all_chars();
        if (read_char() != INPUT_EOF) return 2;
        pop_input();
        if (fcntl(fd, F_GETFD) != -1) return 3;  // closed on pop
        return got == clean ? 0 : 4;
    });
    EXPECT_EQ(r.status, 0);
}

TEST(ShellInput, FileErrors) {
    RunResult r = with_input([] {
        // With IN_MAY_FAIL a failed open returns -1 and leaves the stack as it was. Without it the
        // same failure prints a message and raises a fault, so the return 0 below is not reached
        // and the status comes from with_input.
        if (push_file("/nonexistent/x", IN_PUSH | IN_MAY_FAIL) != -1 || input != &base_input) return 1;
        push_file("/nonexistent/x", IN_PUSH);
        return 0;
    });
    EXPECT_EQ(r.err, "sh: can't open '/nonexistent/x'\n");
    EXPECT_EQ(r.status, 100 + FAULT_ERROR);
}

TEST(ShellInput, ReuseCurrentSource) {
    ScratchDir dir;
    dir.write("a", "from a\n");
    std::string path = dir.file("a");
    RunResult r = with_input([&] {
        push_file(path.c_str(), 0);  // the base source now reads the file
        if (input != &base_input || base_input.buf == nullptr) return 1;
        printf("%s", read_all_chars().c_str());
        return 0;
    });
    EXPECT_EQ(r.out, "from a\n");
    EXPECT_EQ(r.status, 0);
}

TEST(ShellInput, StackOfSources) {
    ScratchDir dir;
    dir.write("f", "file\n");
    std::string path = dir.file("f");
    RunResult r = with_input([&] {
        push_string_source("one");
        push_file(path.c_str(), IN_PUSH);
        push_string_source("two");
        // Reading stops at the end of the top source and does not fall through to the one beneath;
        // it takes a pop_input to get from "two" to the file. The source "one" is then discarded
        // unread by pop_all_input.
        std::string got = read_all_chars();
        pop_input();
        got += read_all_chars();
        pop_all_input();
        pop_input();  // the base source stays
        printf("%s\n", got.c_str());
        return input == &base_input ? 0 : 1;
    });
    EXPECT_EQ(r.out, "twofile\n\n");
    EXPECT_EQ(r.status, 0);
}

TEST(ShellInput, StandardInputAndVerbose) {
    // The base source reads descriptor 0; with -v each line is echoed to
    // standard error as it is read.
    RunResult r = run_in_child(
        [] {
            front_setup(nullptr);
            shell->option_flags[SHOPT_VERBOSE] = 1;
            std::string got;
            got += (char)read_char();
            printf("[%s]", got.c_str());
            fflush(stdout);
            printf("%s", read_all_chars().c_str());
            return 0;
        },
        "first\nsecond\n");
    EXPECT_EQ(r.out, "[f]irst\nsecond\n");
    EXPECT_EQ(r.err, "first\nsecond\n");
    EXPECT_EQ(r.status, 0);
}

TEST(ShellInput, Prompts) {
    RunResult r = with_input([] {
        var_set("PS1", "one> ", 0);
        var_set("PS2", "two> ", 0);
        prompt_due = 1;
        select_prompt(1);
        // Each prompt is copied before the next select_prompt changes current_prompt. Selecting 0,
        // or 2 with PS2 unset, gives an empty prompt, and prompt_due, set to 1 above, has been
        // cleared by the end.
        std::string a = current_prompt;
        select_prompt(2);
        std::string b = current_prompt;
        select_prompt(0);
        std::string c = current_prompt;
        var_unset("PS2");
        select_prompt(2);
        printf("%s|%s|%s|%s|%d\n", a.c_str(), b.c_str(), c.c_str(), current_prompt, prompt_due);
        return 0;
    });
    EXPECT_EQ(r.out, "one> |two> ||"
                     "|0\n");
}

TEST(ShellInput, InteractivePromptOnStandardInput) {
    RunResult r = run_in_child(
        [] {
            front_setup(nullptr);
            shell->option_flags[SHOPT_INTERACTIVE] = 1;
            var_set("PS1", "\\w$ ", 0);  // shown as it stands
            select_prompt(1);
            // Two prompts appear for one line of input because the read that meets the end of the
            // input prompts as well. Both precede the echoed text, as read_all_chars finishes
            // before printf writes its result.
            printf("%s", read_all_chars().c_str());
            return 0;
        },
        "echo hi\n");
    // The editor's fallback: the prompt goes to standard output before
    // each line is read.
    EXPECT_EQ(r.out, "\\w$ \\w$ echo hi\n");
    EXPECT_EQ(r.err, "");
}
}  // namespace
