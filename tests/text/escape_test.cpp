// Unit tests of the shared escape decoder.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/harness.h"
#include "text/escape.h"

namespace {
// A row gives the decoder's return value and how far it moves the text pointer. Where nothing is
// decoded the value is the backslash itself and the pointer stays put, so the next character is
// still there to be read.
struct Case {
    const char* name;
    const char* text;  // what follows the backslash
    int value;
    int used;  // characters consumed
};

TEST(DecodeEscape, Table) {
    // The octal rows show the limit of 255: "400" gives 4*8+0 = 32 after two digits, since the
    // third would make 256, and "777" stops at 7*8+7 = 63.
    const Case cases[] = {
        {"alert", "a", 7, 1},
        {"backspace", "b", 8, 1},
        {"form feed", "f", 12, 1},
        {"newline", "nx", 10, 1},
        {"return", "r", 13, 1},
        {"tab", "t", 9, 1},
        {"vertical tab", "v", 11, 1},
        {"backslash", "\\", 92, 1},
        {"octal one digit", "7x", 7, 1},
        {"octal three digits", "101", 65, 3},
        {"octal stops after three", "1012", 65, 3},
        {"octal stops at 8", "18", 1, 1},
        {"octal zero", "0", 0, 1},
        {"octal 377", "377", 255, 3},
        {"octal above 255 leaves the digit", "400", 32, 2},
        {"octal 777", "777", 63, 2},
        {"hex lower", "x4a", 74, 3},
        {"hex upper", "x4A", 74, 3},
        {"hex one digit", "xfg", 15, 2},
        {"hex stops after two", "x414", 65, 3},
        {"hex ff", "xff", 255, 3},
        {"hex without digits", "xg", '\\', 0},
        {"hex at end", "x", '\\', 0},
        {"unknown", "q", '\\', 0},
        {"upper letter", "N", '\\', 0},
        {"c is not an escape here", "c", '\\', 0},
        {"end of text", "", '\\', 0},
        {"digit 8", "8", '\\', 0},
    };
    run_cases(cases, [](const Case& c) {
        // The decoder moves this copy, so c.text still marks the start for the count below.
        const char* p = c.text;
        EXPECT_EQ(decode_escape(&p), c.value);
        EXPECT_EQ(p - c.text, c.used);
    });
}
}  // namespace
