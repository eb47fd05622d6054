// Unit tests of the path, string and terminal helpers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core/strings.h"
#include "tests/harness.h"

namespace {
TEST(Strings, Paths) {
    const struct {
        const char *path, *tail, *base;
    } names[] = {
        {"/bin/ls", "ls", "ls"}, {"ls", "ls", "ls"}, {"/", "", "/"}, {"dir/", "", ""}, {"", "", ""},
    };
    // The two helpers differ only for "/": path_tail gives the empty string after the slash,
    // base_name the slash itself. For "dir/" both give an empty string.
    run_cases(names, [&](const auto& c) {
        EXPECT_STREQ(path_tail(c.path), c.tail) << c.path;
        EXPECT_STREQ(base_name(c.path), c.base) << c.path;
    });
    const struct {
        const char *path, *last;
    } finals[] = {{"a/b//", "b"}, {"///", "/"}, {"/", "/"}, {"dir/", "dir"}, {"x", "x"}};
    run_cases(finals, [&](const auto& c) {
        // final_path_part gets a writable copy, since trailing slashes must be gone from its
        // result: "a/b//" gives "b", while a path of slashes alone gives "/".
        char buf[32];
        std::strcpy(buf, c.path);
        EXPECT_STREQ(final_path_part(buf), c.last) << c.path;
    });
    const struct {
        const char *dir, *name, *joined;
    } joins[] = {{"/", "/etc", "/etc"}, {"a", "b", "a/b"}, {"", "x", "/x"}, {nullptr, "x", "/x"}, {"a/", "//b", "a/b"}};
    // Exactly one slash joins the parts, whatever either side brings: "a/" and "//b" give "a/b". A
    // null directory counts as an empty one.
    run_cases(joins, [&](const auto& c) {
        char* j = join_path(c.dir, c.name);
        EXPECT_STREQ(j, c.joined);
        // The joined path is allocated for the caller, who must free it.
        free(j);
    });
    // The names "." and ".." yield null instead of a path, so callers must test the result before
    // using it.
    EXPECT_EQ(join_child_path("a", "."), nullptr);
    EXPECT_EQ(join_child_path("a", ".."), nullptr);
    EXPECT_EQ(ends_with_char("", '/'), nullptr);
    EXPECT_EQ(ends_with_char(nullptr, '/'), nullptr);
    const char* s = "ab/";
    // The result points at the matching last character itself, index 2 of "ab/", not past it.
    EXPECT_EQ(ends_with_char(s, '/'), s + 2);
}

TEST(Strings, NormalizeAbsPath) {
    const struct {
        const char *in, *out;
    } cases[] = {
        {"/a//b/./c/../d/", "/a/b/d"}, {"/..", "/"},     {"/", "/"},          {"//", "/"},
        {"/a/..", "/"},                {"/a/b/../..", "/"}, {"/../a", "/a"}, {"/a/.../b", "/a/.../b"},
        {"/.a/..b/.", "/.a/..b"},      {"/a/./", "/a"},
    };
    // The path is rewritten in its own buffer. A ".." removes the name before it and is dropped at
    // the root, so "/../a" becomes "/a". Names such as "..." and "..b" are ordinary and stay.
    run_cases(cases, [&](const auto& c) {
        char buf[64];
        std::strcpy(buf, c.in);
        normalize_abs_path(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    });
    ScratchDir dir;
    RunResult r = run_in_child([&] {
        // The directory changes in the child only; the parent's relative paths keep their meaning.
        if (chdir(dir.path.c_str())) return 2;
        char* p = absolute_path("x/../y/.");
        std::printf("%s", p);
        return 0;
    });
    // Resolves links in the scratch directory's own path, as the working directory may be reported
    // under its real name.
    char* real = realpath(dir.path.c_str(), nullptr);
    EXPECT_EQ(r.out, std::string(real) + "/y");
    free(real);
}

// Each byte of a character a terminal would act on becomes '?'.
std::string masked(const std::string& text) {
    std::string out = text;
    for (size_t i = 0; i < out.size();) {
        bool control = false;
        size_t n = next_terminal_char(out.data() + i, out.size() - i, &control);
        // i advances by n, so a result of zero would keep the loop in the same place.
        EXPECT_GE(n, 1u);
        // The replacement has the same length, which keeps i and the rest of the text in step.
        if (control) out.replace(i, n, n, '?');
        i += n;
    }
    return out;
}

TEST(Strings, TerminalControls) {
    const struct {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"plain", "abc 123", "abc 123"},
        {"C0", std::string("a\0b\tc\nd\x1b[2Je", 12), "a?b?c?d?[2Je"},
        {"DEL", "a\x7f" "b", "a?b"},
        {"lone C1", "a\x9b" "2Jb\x80\x9f", "a?2Jb??"},
        {"UTF-8 kept", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"UTF-8 continuation in C1 range kept", "\xe2\x80\x9c", "\xe2\x80\x9c"},
        {"encoded C1", "a\xc2\x9b" "b\xc2\x85", "a??b??"},
        {"encoded U+00A0 kept", "\xc2\xa0", "\xc2\xa0"},
        {"Latin-1 letter kept", "\xe9t\xe9", "\xe9t\xe9"},
        {"cut sequence", "\xe2\x82", "\xe2?"},
        {"overlong", "\xc0\x9b\xe0\x80\x9b", "\xc0?\xe0??"},
        {"surrogate", "\xed\xa0\x80", "\xed\xa0?"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\xf4???"},
        {"C1 after a lead byte", "\xc3\x1b", "\xc3?"},
    };
    run_cases(cases, [&](const auto& c) { EXPECT_EQ(masked(c.in), c.out); });
    // The length limit is honoured: a sequence cut by it is not read past.
    bool control = false;
    EXPECT_EQ(next_terminal_char("\xc3\xa9", 1, &control), 1u);
    EXPECT_FALSE(control);
}

TEST(Strings, Blocks) {
    // The literal's own final zero adds an empty string, which ends the block. Indexes count from
    // 0, and an empty prefix matches nothing.
    const char block[] = "one\0two\0three\0";
    EXPECT_STREQ(string_at_index(block, 2), "three");
    EXPECT_EQ(find_in_string_block(block, "two"), 1);
    EXPECT_EQ(find_in_string_block(block, "tw"), -1);
    EXPECT_EQ(find_prefix_in_string_block(block, "th"), 2);
    EXPECT_EQ(find_prefix_in_string_block(block, ""), -1);
    char buf[4];
    copy_bounded(buf, "abcdef", sizeof buf);
    // Four bytes hold three characters and the closing zero.
    EXPECT_STREQ(buf, "abc");
    char dst[8];
    EXPECT_EQ(copy_to_end(dst, "abc"), dst + 3);
    EXPECT_STREQ(skip_blanks(" \t x y"), "x y");
    EXPECT_STREQ(skip_to_blank("xy z"), " z");
}

TEST(Strings, GrowVectorZeroesNewRoom) {
    // The low byte is the power of two of the step, the next byte the element size. Ten elements
    // thus need three steps, and room for twelve.
    const unsigned shape = 2 | (sizeof(int) << 8);  // steps of 4 ints
    int* v = nullptr;
    for (unsigned i = 0; i < 10; ++i) {
        // The block may move when it grows, so the returned pointer must replace the old one.
        v = (int*)grow_vector(v, shape, i);
        EXPECT_EQ(v[i], 0);
        v[i] = (int)i + 1;
    }
    // Elements 10 and 11 were never written here: they show that the unused rest of the last step
    // is zeroed too.
    EXPECT_EQ(v[10], 0);
    EXPECT_EQ(v[11], 0);
    free(v);
    char* words[] = {(char*)"b", (char*)"a", (char*)"c"};
    sort_strings(words, 3);
    EXPECT_STREQ(words[0], "a");
    EXPECT_STREQ(words[2], "c");
}

TEST(Strings, AskYesTakesOneLine) {
    const struct {
        const char* input;
        int answer;
        const char* left;
    } cases[] = {{"  yes\nrest", 1, "rest"}, {"Y", 1, ""}, {"no\ny\n", 0, "y\n"}, {"", 0, ""}, {"\ny", 0, "y"}};
    run_cases(cases, [&](const auto& c) {
        RunResult r = run_in_child(
            [] {
                int a = ask_yes();
                char buf[64];
                // Reads the descriptor directly to see what ask_yes left. Anything it had read
                // ahead past its newline would be missing here.
                ssize_t n = read(0, buf, sizeof buf);
                // read adds no closing zero, so the length bounds the output; an error counts as
                // nothing left.
                std::printf("%d %.*s", a, (int)(n > 0 ? n : 0), buf);
                return 0;
            },
            c.input);
        EXPECT_EQ(r.out, std::to_string(c.answer) + " " + c.left) << c.input;
    });
}

TEST(Strings, TerminalSizeFallsBack) {
    const struct {
        std::vector<std::string> env;
        unsigned width, height;
    } cases[] = {{{}, 80, 24}, {{"COLUMNS=132", "LINES=50"}, 132, 50}, {{"COLUMNS=1", "LINES=40000"}, 80, 24}};
    run_cases(cases, [&](const auto& c) {
        RunResult r = run_in_child([&] {
            // Inherited values are removed first, so a row without settings really shows the
            // fallback of 80 by 24. Values out of range, such as 1 column or 40000 lines, fall
            // back as well.
            unsetenv("COLUMNS");
            unsetenv("LINES");
            // putenv keeps the pointer in the environment, so the copy must not be freed.
            for (const std::string& e : c.env) putenv(strdup(e.c_str()));
            unsigned w = 0, h = 0;
            int fd = open("/dev/null", O_RDONLY);
            get_terminal_size(fd, &w, &h);
            std::printf("%u %u", w, h);
            return 0;
        });
        EXPECT_EQ(r.out, std::to_string(c.width) + " " + std::to_string(c.height));
    });
}

TEST(Strings, Users) {
    EXPECT_STREQ(user_name_or_id(0), "root");
    // This id is above 2147483647 and would come out negative if it were printed as a signed int.
    EXPECT_STREQ(user_name_or_id(4000000000u), "4000000000");
    char* node = host_nodename();
    EXPECT_GT(std::strlen(node), 0u);
    free(node);
}

TEST(Strings, StrList) {
    StrList* list = nullptr;
    char a[] = "a", b[] = "b", c[] = "c";
    // Starts from a null list; append keeps order and prepend goes first, so b, c, then a pops as
    // a, b, c. An empty list pops null.
    strlist_append(&list, b);
    strlist_append(&list, c);
    strlist_prepend(&list, a);
    EXPECT_STREQ(strlist_pop(&list), "a");
    EXPECT_STREQ(strlist_pop(&list), "b");
    EXPECT_STREQ(strlist_pop(&list), "c");
    EXPECT_EQ(strlist_pop(&list), nullptr);
}
}  // namespace
