// Unit tests of the config line tokenizer with the settings its users pass.
#include <gtest/gtest.h>

#include "core/config_reader.h"
#include "core/wrappers.h"
#include "tests/harness.h"

namespace {
// At most four tokens and no minimum, so a three-field line comes back as 3 without a complaint.
// TOK_SKIP_RUNS is absent here, which is why `::once:x` yields two empty tokens instead of
// dropping them.
constexpr unsigned init_flags = tok_counts(4, 0) | TOK_REST_OF_LINE;
constexpr unsigned hostname_flags = tok_counts(1, 1) | TOK_SKIP_RUNS | TOK_TRIM;

// Reads every line of `text` and renders each as "n:[tok][tok]...@line".
std::string tokens_of(const std::string& text, unsigned flags, const char* delims, unsigned slots) {
    // `slots` may be at most 8, the size of the token array, and should equal the maximum passed
    // in `flags`, because the reader is only expected to fill that many entries.
    ScratchDir dir;
    dir.write("conf", text);
    ConfigReader* r = cfg_reader_open(dir.file("conf").c_str(), fopen_read);
    std::string out;
    char* tokens[8];
    int n;
    while ((n = cfg_reader_next(r, tokens, flags, delims)) > 0) {
        out += std::to_string(n) + ":";
        // This runs to `slots` and not to `n`: the array starts uninitialized, so the "-" shows
        // that the reader itself sets unused entries to null.
        for (unsigned i = 0; i < slots; ++i) out += tokens[i] ? "[" + std::string(tokens[i]) + "]" : "-";
        out += "@" + std::to_string(r->line_no) + "\n";
    }
    cfg_reader_close(r);
    return out;
}

TEST(ConfigReader, InitSettings) {
    const struct {
        const char *name, *text, *tokens;
    } cases[] = {
        {"sysinit", "::sysinit:/etc/init.d/rcS\n", "4:[][][sysinit][/etc/init.d/rcS]@1\n"},
        {"rest keeps colons", "a:b:once:echo x:y\n", "4:[a][b][once][echo x:y]@1\n"},
        {"comment ends last", "a::once:echo x # note\n", "4:[a][][once][echo x ]@1\n"},
        // Three fields: the third stops at the end of the line, no stale fourth.
        {"three fields", "tty1::respawn\n", "3:[tty1][][respawn]-@1\n"},
        {"comments and blanks skipped", "# c\n\n::once:x\n", "4:[][][once][x]@3\n"},
        {"joined lines count both", "::once:echo \\\nmore\n::wait:y\n", "4:[][][once][echo more]@2\n4:[][][wait][y]@3\n"},
        {"no newline at end", "::once:x", "4:[][][once][x]@1\n"},
        {"comment mid field", "tty#x\n", "1:[tty]---@1\n"},
    };
    run_cases(cases, [&](const auto& c) { EXPECT_EQ(tokens_of(c.text, init_flags, "#:", 4), c.tokens); });
}

TEST(ConfigReader, HostnameSettings) {
    const struct {
        const char *name, *text, *tokens;
    } cases[] = {
        {"blank line skipped", "   \t \nname\n", "1:[name]@2\n"},
        {"name then comment", "  myhost   # the box\n", "1:[myhost]@1\n"},
        {"first word only", "a b c\n", "1:[a]@1\n"},
    };
    run_cases(cases, [&](const auto& c) { EXPECT_EQ(tokens_of(c.text, hostname_flags, "# \t", 1), c.tokens); });
}

TEST(ConfigReader, ShortLines) {
    std::string text = "a\nb c\n";
    // Fewest 2: the first line is reported and skipped.
    RunResult r = run_in_child([&] {
        prog_name = "t";
        std::printf("%s", tokens_of(text, tok_counts(2, 2), "# ", 2).c_str());
        return 0;
    });
    EXPECT_EQ(r.out, "2:[b][c]@2\n");
    EXPECT_EQ(r.err, "t: bad line 1: 1 tokens found, 2 needed\n");
    r = run_in_child([&] {
        prog_name = "t";
        tokens_of(text, tok_counts(2, 2) | TOK_FATAL_SHORT, "# ", 2);
        return 0;
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "t: bad line 1: 1 tokens found, 2 needed\n");
}

TEST(ConfigReader, MissingFile) {
    EXPECT_EQ(cfg_reader_open("/nonexistent/inittab", fopen_read), nullptr);
    char* tokens[1];
    // A null reader counts as one with no lines, so a caller may go through the read loop and the
    // close without checking whether an optional file was opened.
    EXPECT_EQ(cfg_reader_next(nullptr, tokens, tok_counts(1, 0), "#:"), 0);
    cfg_reader_close(nullptr);
    RunResult r = run_in_child([] {
        prog_name = "hostname";
        // The opener passed in decides what a missing file means: `fopen_read` gives null, while
        // this one prints the message and exits.
        cfg_reader_open("/nonexistent/name", must_fopen_read);
        return 0;
    });
    EXPECT_EQ(r.err, "hostname: can't open '/nonexistent/name': No such file or directory\n");
    EXPECT_EQ(r.status, 1);
}
}  // namespace
