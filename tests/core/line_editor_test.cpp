// Tests of the line editor on a real pseudo-terminal: keys go in through the
// master side, and the test reads back what the editor drew and returned.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core/line_editor.h"
#include "tests/harness.h"

namespace {
struct Session {
    std::string screen;              // everything the editor wrote
    std::vector<std::string> lines;  // per call: "result|buffer"
};

// Runs `calls` edit_line calls in a child on a pty of the given width,
// feeding each string of `keys` after the previous call's prompt appeared.
Session run_editor(const std::vector<std::string>& keys, unsigned flags, const std::string& cwd = "",
                   const char* path = nullptr, unsigned width = 80, int size = 1024) {
    int master;
    struct winsize ws = {};
    ws.ws_col = width;
    ws.ws_row = 24;
    int report[2];
    // Results travel through a pipe of their own, so they never mix with what the editor draws on
    // the terminal.
    EXPECT_EQ(pipe(report), 0);
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        close(report[0]);
        if (!cwd.empty() && chdir(cwd.c_str())) _exit(2);
        // One configuration serves all the calls of a session, as the history tests need several
        // lines entered in a row.
        EditorConfig cfg = {};
        cfg.flags = flags;
        cfg.path = path;
        if (path) cfg.flags |= EDIT_OWN_PATH;
        for (size_t i = 0; i < keys.size(); ++i) {
            char buf[1100];
            int r = edit_line("$ ", buf, size, &cfg);
            // The buffer is reported only for a positive result, so ctrl-c gives 0| and the end of
            // input gives -1|.
            std::string line = std::to_string(r) + "|" + (r > 0 ? std::string(buf) : std::string());
            // A NUL ends each record, because the line itself contains a newline.
            line += '\0';
            if (write(report[1], line.data(), line.size()) < 0) _exit(3);
        }
        _exit(0);
    }
    // Once the parent's copy is closed, the child's exit shows up as the end of file on the report
    // pipe.
    close(report[1]);
    Session s;
    size_t call = 0;
    size_t prompts_seen = 0;
    std::string reports;
    fcntl(report[0], F_SETFL, O_NONBLOCK);
    // Counts the quiet rounds of 50 ms since keys were last sent; 100 of them, about 5 seconds,
    // end a session that hangs.
    for (int idle = 0; idle < 100;) {
        struct pollfd p[2] = {{master, POLLIN, 0}, {report[0], POLLIN, 0}};
        int n = poll(p, 2, 50);
        if (n <= 0) {
            ++idle;
            // Feed the next keys once the editor has drawn its prompt for them.
            size_t prompts = 0;
            // Each prompt drawn adds one match. Keys go out only when the count has grown, and
            // only in a quiet round, so the editor is ready for them.
            for (size_t at = 0; (at = s.screen.find("$ ", at)) != std::string::npos; at += 2) ++prompts;
            if (call < keys.size() && prompts > prompts_seen) {
                prompts_seen = prompts;
                if (write(master, keys[call].data(), keys[call].size()) < 0) break;
                ++call;
                idle = 0;
            }
            continue;
        }
        char buf[4096];
        if (p[0].revents & POLLIN) {
            ssize_t got = read(master, buf, sizeof buf);
            if (got > 0) s.screen.append(buf, got);
        }
        // When the child ends, the pipe may report only a hangup, so that has to lead to a read as
        // well; a read of 0 bytes then ends the loop.
        if (p[1].revents & (POLLIN | POLLHUP)) {
            ssize_t got = read(report[0], buf, sizeof buf);
            if (got > 0) reports.append(buf, got);
            if (got == 0) break;
        }
        if (p[0].revents & (POLLHUP | POLLERR) && !(p[0].revents & POLLIN)) break;
    }
    // The child may still be waiting for a key, and waitpid would then block for good.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
    close(report[0]);
    // Splits the reports at their NULs: 3|ls, a newline and a NUL become one entry without the
    // NUL.
    for (size_t at = 0; at < reports.size();) {
        size_t end = reports.find('\0', at);
        s.lines.push_back(reports.substr(at, end - at));
        at = end + 1;
    }
    return s;
}

TEST(LineEditor, EditingKeys) {
    // The number in line counts the newline: echo hi is 7 characters, so the result is 8. Some
    // keys are split into two literals because a hex escape swallows following hex digits, so \x02
    // directly before b would become another character. For ctrl-u the cursor goes back 3 from the
    // end of junk abc, the 5 characters before it are erased and X is typed there. For ctrl-w the
    // trailing blanks go together with the word two.
    const struct {
        const char* name;
        std::string keys;
        std::string line;
    } cases[] = {
        {"plain", "echo hi\r", "8|echo hi\n"},
        {"line feed", "ls\n", "3|ls\n"},
        {"insert in the middle", "ac\x02" "b\r", "4|abc\n"},
        {"home and end", "bc\x01" "a\x05" "d\r", "5|abcd\n"},
        {"arrow keys", "ac\033[Db\033[C!\r", "5|abc!\n"},
        {"home and end sequences", "b\033[Ha\033[4~c\r", "4|abc\n"},
        {"backspace", "abx\x7f" "c\r", "4|abc\n"},
        {"ctrl-h", "abx\x08" "c\r", "4|abc\n"},
        {"ctrl-d deletes under cursor", "abxc\x02\x02\x04\r", "4|abc\n"},
        {"delete key", "abxc\033[D\033[D\033[3~\r", "4|abc\n"},
        {"ctrl-k", "abcdef\x02\x02\x02\x0b\r", "4|abc\n"},
        {"ctrl-u", "junk abc\x02\x02\x02\x15X\r", "5|Xabc\n"},
        {"ctrl-w", "one two  \x17three\r", "10|one three\n"},
        {"ctrl-c", "abc\x03", "0|"},
        {"ctrl-d on empty line", "\x04", "-1|"},
        {"escape alone ignored", "a\033b\r", "3|ab\n"},
        {"page keys ignored", "a\033[5~\033[6~\033[2~b\r", "3|ab\n"},
    };
    run_cases(cases, [&](const auto& c) {
        Session s = run_editor({c.keys}, 0);
        ASSERT_EQ(s.lines.size(), 1u) << "screen: " << s.screen;
        EXPECT_EQ(s.lines[0], c.line);
    });
}

TEST(LineEditor, MaximumSize) {
    // size 8: at most 5 characters fit (the line is kept below size - 2).
    Session s = run_editor({"abcdefghij\r"}, 0, "", nullptr, 80, 8);
    ASSERT_EQ(s.lines.size(), 1u);
    // Six letters and the newline make 7, and the closing NUL fills the eighth byte; g to j are
    // dropped and Enter still works.
    EXPECT_EQ(s.lines[0], "7|abcdef\n");
}

TEST(LineEditor, History) {
    // Call 4 goes up past two to one. In call 6, ctrl-p and ctrl-n move like the arrows: up once,
    // down to the still empty new line, and down once more with nowhere to go.
    Session s = run_editor({"one\r", "two\r", "two\r", "\033[A\033[A\r", "\033[A\033[A\033[A\033[A\r", "\x10\x0e\x0e\r"},
                           EDIT_HISTORY);
    ASSERT_EQ(s.lines.size(), 6u) << s.screen;
    EXPECT_EQ(s.lines[3], "4|one\n") << "the repeated line was stored once";
    EXPECT_EQ(s.lines[4], "4|one\n") << "up stops at the oldest";
    EXPECT_EQ(s.lines[5], "1|\n") << "down past the newest rings the bell and keeps the new line";
    EXPECT_NE(s.screen.find("\a\a"), std::string::npos) << "up at the oldest rings twice";
}

TEST(LineEditor, HistoryDropsTheOldest) {
    std::vector<std::string> keys;
    for (int i = 0; i < 31; ++i) keys.push_back("l" + std::to_string(i) + "\r");
    // 31 lines were entered, l0 to l30, and 40 steps up are more than enough to reach the oldest.
    // Landing on l1 shows that l0 was dropped and 30 lines are kept.
    keys.push_back(std::string(40, '\x10') + "\r");  // all the way back
    Session s = run_editor(keys, EDIT_HISTORY);
    ASSERT_EQ(s.lines.size(), 32u);
    EXPECT_EQ(s.lines[31], "3|l1\n");
}

TEST(LineEditor, WrapsAndMovesUpAcrossRows) {
    // Width 20 with a 2-character prompt: the 30-character line wraps once.
    std::string line(30, 'x');
    // Prompt and line take 32 columns, 20 on the first row and 12 on the second. Ctrl-a then
    // returns to the row start, goes up one row and right over the 2 columns of the prompt before
    // a is inserted.
    Session s = run_editor({line + "\x01" "a\r"}, 0, "", nullptr, 20);
    ASSERT_EQ(s.lines.size(), 1u);
    EXPECT_EQ(s.lines[0], "32|a" + line + "\n");
    EXPECT_NE(s.screen.find("\r\n"), std::string::npos);
    EXPECT_NE(s.screen.find("\r\033[1A\033[2C"), std::string::npos) << "moving home goes up one row";
}

TEST(LineEditor, Completion) {
    ScratchDir dir;
    dir.write("alpha one", "");
    dir.write("beta", "");
    dir.write("betamax", "");
    mkdir(dir.file("sub").c_str(), 0755);
    dir.write("sub/inner", "");
    mkdir(dir.file("bin").c_str(), 0755);
    dir.write("bin/kxcmd", "");
    const struct {
        const char* name;
        std::string keys;
        std::string line;
        const char* path;
    } cases[] = {
        {"file with a blank", "cat al\t\r", "16|cat alpha\\ one \n", nullptr},
        {"common prefix", "cat be\t\r", "9|cat beta\n", nullptr},
        {"into a directory", "cat su\ti\t\r", "15|cat sub/inner \n", nullptr},
        {"cd offers directories", "cd \t\r", "11|cd bin/\n", nullptr},  // bin/ and sub/: common prefix empty
        {"cd one directory", "cd s\t\r", "8|cd sub/\n", nullptr},
        {"command along path", "kxc\t\r", "7|kxcmd \n", "bin"},
        {"no match rings", "cat zz\t\r", "7|cat zz\n", nullptr},
        {"after a separator", "true; cat bet\tm\t\r", "19|true; cat betamax \n", nullptr},
        {"after a redirection", "echo >su\t\r", "11|echo >sub/\n", nullptr},
    };
    run_cases(cases, [&](const auto& c) {
        Session s = run_editor({c.keys}, EDIT_COMPLETION, dir.path, c.path);
        ASSERT_EQ(s.lines.size(), 1u) << "screen: " << s.screen;
        // bin/ and sub/ share no first letter, so TAB adds nothing, and cd, its blank and the
        // newline make 4 bytes.
        if (std::string(c.name) == "cd offers directories") {
            EXPECT_EQ(s.lines[0], "4|cd \n");
            return;
        }
        EXPECT_EQ(s.lines[0], c.line);
    });
    // Two TABs list the matches in columns, then redraw the prompt and line.
    Session s = run_editor({"cat bet\t\t\r"}, EDIT_COMPLETION, dir.path);
    ASSERT_EQ(s.lines.size(), 1u);
    // The first TAB completes bet to beta and the second lists. Each column is as wide as the
    // longest name plus two, here 7 + 2 = 9, so beta is followed by 5 blanks.
    EXPECT_NE(s.screen.find("\r\r\nbeta     betamax\r\n\r$ cat beta"), std::string::npos) << testing::PrintToString(s.screen);
    // Empty PATH completes against the current directory.
    setenv("PATH", "", 1);
    // The child inherits the empty PATH, so it has to be set before this call. Both beta and
    // betamax match, which stops the word at beta.
    s = run_editor({"bet\t\t\r"}, EDIT_COMPLETION, dir.path);
    unsetenv("PATH");
    ASSERT_EQ(s.lines.size(), 1u);
    EXPECT_EQ(s.lines[0], "5|beta\n");
}

// A planted file name must not smuggle a second command onto the line: a
// name with a newline or another control character is never inserted (the
// bell rings), and a tab or a '?' in a name is quoted like a blank.
TEST(LineEditor, CompletionRefusesControlCharacters) {
    ScratchDir dir;
    dir.write("evil\nrm -rf x", "");
    dir.write("esc\033[2Jx", "");
    dir.write("tab\tname", "");
    dir.write("what?", "");
    dir.write("mixa\nb", "");
    dir.write("mixa\nc", "");
    // The names starting with mi share the prefix mixa plus a newline. The whole insertion is
    // refused, so not even the harmless letters xa appear and the line stays at 7 bytes.
    const struct {
        const char* name;
        std::string keys;
        std::string line;
    } cases[] = {
        {"newline in the only match", "cat ev\t\r", "7|cat ev\n"},
        {"escape in the only match", "cat es\t\r", "7|cat es\n"},
        {"newline in the common prefix", "cat mi\t\r", "7|cat mi\n"},
        {"tab quoted", "cat ta\t\r", "15|cat tab\\\tname \n"},
        {"question mark quoted", "cat wh\t\r", "12|cat what\\? \n"},
    };
    run_cases(cases, [&](const auto& c) {
        Session s = run_editor({c.keys}, EDIT_COMPLETION, dir.path);
        ASSERT_EQ(s.lines.size(), 1u) << "screen: " << s.screen;
        EXPECT_EQ(s.lines[0], c.line);
        // Only the accepted names need quoting, so a line without a backslash is one where
        // completion was refused.
        if (c.line.find('\\') == std::string::npos) {
            EXPECT_NE(s.screen.find('\a'), std::string::npos) << ": the bell rings";
        }
    });
}

TEST(LineEditor, FallbackWhenNotATerminal) {
    RunResult r = run_in_child(
        [] {
            char buf[64];
            // With no terminal the prompt is still printed and a plain line is read: 10 characters
            // and the newline give 11, and the end of input gives -1.
            int n = edit_line("> ", buf, sizeof buf, nullptr);
            std::printf("[%d:%s]", n, buf);
            n = edit_line("> ", buf, sizeof buf, nullptr);
            std::printf("[%d]", n);
            return 0;
        },
        "typed line\n");
    EXPECT_EQ(r.out, "> [11:typed line\n]> [-1]");
}

TEST(LineEditor, KeyCodes) {
    // Arrow keys are known in both the ESC O and the ESC [ form. An unknown sequence is not
    // swallowed: its bytes come back one at a time, beginning with 27.
    const struct {
        std::string bytes;
        std::vector<int> codes;
    } cases[] = {
        {"a", {'a'}},
        {"\033OA\033[B\033[3~", {KEY_UP, KEY_DOWN, KEY_DELETE}},
        {"\033[1~\033[8~", {KEY_HOME, KEY_END}},
        {"\033x", {27, 'x'}},
        {"\033[9~", {27, '[', '9', '~'}},
        {"\033", {}},  // the end of input right after ESC ends the keys
    };
    run_cases(cases, [&](const auto& c) {
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        ASSERT_EQ(write(p[1], c.bytes.data(), c.bytes.size()), (ssize_t)c.bytes.size());
        // Closing the write end makes the input finite, so the loop below gets KEY_EOF after the
        // last key.
        close(p[1]);
        // Holds bytes read ahead but not yet returned, so it must start zeroed and be passed
        // unchanged from call to call.
        unsigned char pending[KEY_PENDING_SIZE] = {};
        std::vector<int> got;
        for (int k; (k = fetch_key_code(p[0], pending)) != KEY_EOF;) got.push_back(k);
        close(p[0]);
        EXPECT_EQ(got, c.codes) << c.bytes;
    });
}
}  // namespace
