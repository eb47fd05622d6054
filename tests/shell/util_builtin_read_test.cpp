// Tests of `read`: field splitting, backslashes, options, the status at end
// of input, and that nothing beyond the line is consumed.
#include <pty.h>
#include <unistd.h>

#include "tests/shell/util_builtin_cases.h"

namespace {
TEST(UtilBuiltinRead, Splitting) {
    // The last string of a case is the script's standard input. White space from IFS is trimmed at
    // both ends and runs of it count as one separator, while each colon ends a field. The last
    // name takes the unsplit rest: "::x" gives an empty a and leaves ":x" for b. Blanks around a
    // colon merge with it, so " x : y z " has three fields. The input with a NUL needs an explicit
    // length, as a conversion from a plain literal would stop after the "a".
    const ScriptCase cases[] = {
        {"two names", "read a b; echo \"[$a][$b]\"", "[one][two three]\n", "", 0, "  one  two three  \n"},
        {"empty fields with colons", "IFS=: read a b c; echo \"[$a][$b][$c]\"", "[x][][y]\n", "", 0, "x::y\n"},
        {"prefix ifs leaves ifs alone", "IFS=: read a b; echo \"[$a][$b]\"; echo \"[$IFS]\"", "[x][y z]\n[ \t\n]\n",
         "", 0, "x:y z\n"},
        // A leading separator that is not white space ends an empty field.
        {"one leading colon", "IFS=: read a b; echo \"[$a][$b]\"", "[][x]\n", "", 0, ":x\n"},
        {"two leading colons", "IFS=: read a b; echo \"[$a][$b]\"", "[][:x]\n", "", 0, "::x\n"},
        {"leading colon, three names", "IFS=: read a b c; echo \"[$a][$b][$c]\"", "[][b][c]\n", "", 0, ":b:c\n"},
        {"blank then colon", "IFS=': ' read a b c; echo \"[$a][$b][$c]\"", "[][b][c]\n", "", 0, "  : b:c\n"},
        {"colon alone", "IFS=: read a b; echo \"[$a][$b]\"", "[][]\n", "", 0, ":\n"},
        {"one name keeps the colon", "IFS=: read a; echo \"[$a]\"", "[:b]\n", "", 0, ":b\n"},
        {"colon among blanks", "IFS=' :' read a b c; echo \"[$a][$b][$c]\"", "[x][y][z]\n", "", 0, " x : y z \n"},
        {"trailing colon stays", "IFS=: read a b; echo \"[$a][$b]\"", "[x][y:]\n", "", 0, "x:y:\n"},
        {"one name keeps inner blanks", "read a; echo \"[$a]\"", "[a  b]\n", "", 0, "  a  b  \n"},
        {"reply", "read; echo \"[$REPLY]\"", "[hi  there]\n", "", 0, "  hi  there  \n"},
        {"more names than fields", "read a b c; echo \"[$a][$b][$c]\"", "[x][y][]\n", "", 0, "x y\n"},
        {"names emptied", "a=old b=old; read a b; echo \"[$a][$b]\"", "[][]\n", "", 0, "\n"},
        {"empty ifs", "IFS= read a; echo \"[$a]\"", "[  x  ]\n", "", 0, "  x  \n"},
        {"tabs", "read a b; echo \"[$a][$b]\"", "[x][y]\n", "", 0, "\tx\t\ty\t\n"},
        {"nul bytes ignored", "read a; echo \"[$a]\"", "[ab]\n", "", 0, std::string("a\0b\n", 4)},
    };
    RUN_UTIL_CASES(cases);
}

TEST(UtilBuiltinRead, Backslashes) {
    const ScriptCase cases[] = {
        {"escaped blank joins", "read a b; echo \"[$a][$b]\"", "[x y][z]\n", "", 0, "x\\ y z\n"},
        {"continuation", "read a b; echo \"[$a][$b]\"", "[a bc][d]\n", "", 0, "a\\ b\\\nc d\n"},
        {"escaped colon", "IFS=: read a b; echo \"[$a][$b]\"", "[x:y][z]\n", "", 0, "x\\:y:z\n"},
        {"escaped backslash", "read a; echo \"[$a]\"", "[a\\b]\n", "", 0, "a\\\\b\n"},
        {"raw keeps backslashes", "read -r a b; echo \"[$a][$b]\"", "[a\\][b\\]\n", "", 0, "a\\ b\\\nc d\n"},
        {"raw line ends at newline", "read -r a; read -r b; echo \"[$a][$b]\"", "[x\\][y]\n", "", 0, "x\\\ny\n"},
        // An escaped blank is a character of the field, never trimmed.
        {"escaped trailing blank", "read x; echo \"[$x]\"", "[a ]\n", "", 0, "a\\ \n"},
        {"escaped blank before blanks", "read x; echo \"[$x]\"", "[a ]\n", "", 0, "a\\   \n"},
        {"escaped blank in last field", "read x y; echo \"[$x][$y]\"", "[a][b ]\n", "", 0, "a b\\  \n"},
        {"escaped leading blank", "read x; echo \"[$x]\"", "[ a]\n", "", 0, "  \\ a\n"},
        {"escaped tab at the end", "read x; echo \"[$x]\"", "[a\t]\n", "", 0, "a\\\t\n"},
        {"escaped colon at the end", "IFS=: read x y; echo \"[$x][$y]\"", "[a][b:]\n", "", 0, "a:b\\:\n"},
        {"raw trims a trailing blank", "read -r x; echo \"[$x]\"", "[a\\]\n", "", 0, "a\\ \n"},
    };
    RUN_UTIL_CASES(cases);
}

TEST(UtilBuiltinRead, EndOfInputAndStatus) {
    // Status 1 means that the input ended before a newline, not that nothing was read: "abc" is
    // still assigned. At the very end the name is emptied, so an old value cannot pass for input.
    // The `while` loop depends on this status to stop.
    const ScriptCase cases[] = {
        {"no newline", "read a; echo $? \"[$a]\"", "1 [abc]\n", "", 0, "abc"},
        {"empty input", "a=old; read a; echo $? \"[$a]\"", "1 []\n", "", 0, ""},
        {"line then end", "read a; echo $?; read b; echo $? \"[$b]\"", "0\n1 []\n", "", 0, "x\n"},
        {"loop over lines", "while read l; do echo \"<$l>\"; done", "<1>\n<2 3>\n", "", 0, "1\n2 3\n"},
    };
    RUN_UTIL_CASES(cases);
}

// Input is taken a byte at a time: whatever follows the line is left for
// the commands after `read`.
TEST(UtilBuiltinRead, LeavesTheRestOfTheInput) {
    // Bytes read ahead from a pipe cannot be put back, and `cat` is handed the same open
    // descriptor, so reading too much would show as lines missing from its output. The braces keep
    // `read` and `cat` on one pipe.
    const ScriptCase cases[] = {
        {"cat gets the rest", "read a; cat; echo \"[$a]\"", "l2\nl3\n[l1]\n", "", 0, "l1\nl2\nl3\n"},
        {"head of a pipe", "printf 'x\\ny\\n' | { read a; cat; }", "y\n", "", 0},
    };
    RUN_UTIL_CASES(cases);
}

TEST(UtilBuiltinRead, Options) {
    ScratchDir d;
    // Two lines are needed so that a second `read` on the same descriptor can show that it
    // continues where the first stopped.
    d.write("in", "from file\nsecond\n");
    // A well-formed but closed descriptor gives status 1 without a message, like end of input; one
    // that is not a number, is negative or is too large gives a message and status 2. In "refused
    // name leaves no half line" the read-only name fails after the whole line "x y" has been
    // taken, so the next `read` starts cleanly at "next".
    const ScriptCase cases[] = {
        {"descriptor", "read -u 3 a b 3<@D/in; echo \"[$a][$b]\"", "[from][file]\n", "", 0, "stdin\n"},
        {"descriptor keeps position", "exec 3<@D/in; read -u3 a; read -u3 b; echo \"[$a][$b]\"",
         "[from file][second]\n", "", 0},
        {"closed descriptor", "read -u 7 a; echo $?", "1\n", "", 0, "x\n"},
        {"bad descriptor", "read -u x a; echo $?", "2\n", "sh: read: line 1: invalid file descriptor\n", 0},
        {"negative descriptor", "read -u -1 a", "", "sh: read: line 1: invalid file descriptor\n", 2},
        {"huge descriptor", "read -u 99999999999 a", "", "sh: read: line 1: invalid file descriptor\n", 2},
        // The prompt is for a terminal only.
        {"prompt not on a pipe", "read -p 'P> ' a; echo \"[$a]\"", "[x]\n", "", 0, "x\n"},
        {"missing prompt", "read -p", "", "sh: read: line 1: no arg for -p option\n", 2},
        {"bad option", "read -z a", "", "sh: read: line 1: illegal option -z\n", 2},
        {"end of options", "read -- a; echo \"[$a]\"", "[-r]\n", "", 0, "-r\n"},
        {"read-only name", "readonly a=1; read a; echo $? $a", "2 1\n", "sh: read: line 1: a: is read only\n", 0,
         "x\n"},
        {"refused name leaves no half line", "readonly a; read a b; read c; echo \"[$c]\"", "[next]\n",
         "sh: read: line 1: a: is read only\n", 0, "x y\nnext\n"},
        {"bad name", "read 1a", "", "sh: read: line 1: 1a: bad variable name\n", 2, "x\n"},
    };
    RUN_UTIL_CASES(cases, d.path);
}
// The prompt goes to standard error when the descriptor read is a terminal.
TEST(UtilBuiltinRead, PromptOnATerminal) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // The text is typed before the shell starts; the terminal holds the finished line until it is
    // read. The 12 bytes include the newline, without which the read would go on waiting.
    ASSERT_EQ(write(master, "typed words\n", 12), 12);
    std::string path = applet_path("sh");
    RunResult r = run_in_child([&]() -> int {
        // The duplicate made by dup2 stays open across exec, so the shell finds the terminal as
        // descriptor 5.
        dup2(slave, 5);
        execl(path.c_str(), "sh", "-c", "read -u 5 -p 'P> ' a b; echo \"[$a][$b]\"", (char*)nullptr);
        // Reached when exec fails; the status check at the end then reports 98 instead of 0.
        return 98;
    });
    // The master has to stay open until the child is done, since closing it hangs up the terminal
    // the child reads from.
    close(master);
    close(slave);
    // The terminal echoes typed text back to the master side, so the captured output holds just
    // what the script printed.
    EXPECT_EQ(r.out, "[typed][words]\n");
    EXPECT_EQ(r.err, "P> ");
    EXPECT_EQ(r.status, 0);
}
}  // namespace
