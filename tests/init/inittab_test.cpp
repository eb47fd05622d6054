// Unit tests of init's table reader and log line writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/messages.h"
#include "init/init.h"
#include "tests/harness.h"

namespace {
// A kind is a single bit, and bit i belongs to names[i]: 8 is 1 << 3 and gives "respawn". The
// names must keep the order of the bits; zero or several bits at once give "?".
const char* kind_name(uint8_t kind) {
    static const char* const names[] = {"sysinit", "wait",       "once",     "respawn",
                                        "askfirst", "ctrlaltdel", "shutdown", "restart"};
    for (int i = 0; i < 8; ++i)
        if (kind == 1u << i) return names[i];
    return "?";
}

// Reads the file in a child (the list is process state) and prints one
// line per entry: kind, terminal and command, each in brackets.
RunResult load_and_list(const std::string& path) {
    return run_in_child([&] {
        prog_name = "init";
        // Without a log device init's messages go to standard error, where the caller finds them
        // in r.err.
        init_log_device = nullptr;
        init_log_fd = -1;
        // The reader works on what the list already holds, so it has to start empty for the result
        // to show this table alone.
        init_entries = nullptr;
        load_inittab(path.c_str());
        // The output follows the order of the list, so the tests check the order of the entries as
        // well. A process number of 0 means that the entry has not been started.
        for (InitEntry* e = init_entries; e; e = e->next)
            std::printf("%s [%s] [%s] %d\n", kind_name(e->kind), e->terminal, e->command, (int)e->pid);
        return 0;
    });
}

struct TableCase {
    const char* name;
    std::string table;
    std::string entries;
    std::string messages;
};

TEST(Inittab, Lines) {
    // Both strings are longer than the reader keeps, which the last row of the table makes use of.
    const std::string long_cmd(300, 'c');
    const std::string long_id(40, 't');
    const TableCase cases[] = {
        {"console sysinit", "::sysinit:/etc/init.d/rcS\n", "sysinit [] [/etc/init.d/rcS] 0\n", ""},
        {"terminal id and comment", "tty1::respawn:/bin/getty 115200 tty1 # comment\n",
         "respawn [/dev/tty1] [/bin/getty 115200 tty1 ] 0\n", ""},
        {"id with /dev/", "/dev/ttyS0::askfirst:-/bin/sh\n", "askfirst [/dev/ttyS0] [-/bin/sh] 0\n", ""},
        {"colons in the command", "a:b:once:echo x:y\n", "once [/dev/a] [echo x:y] 0\n", ""},
        {"every action",
         "::sysinit:1\n::wait:2\n::once:3\n::respawn:4\n::askfirst:5\n::ctrlaltdel:6\n::shutdown:7\n::restart:8\n",
         "sysinit [] [1] 0\nwait [] [2] 0\nonce [] [3] 0\nrespawn [] [4] 0\naskfirst [] [5] 0\n"
         "ctrlaltdel [] [6] 0\nshutdown [] [7] 0\nrestart [] [8] 0\n",
         ""},
        {"unknown action", "::once:a\nid::bogus:cmd\n::once:b\n", "once [] [a] 0\nonce [] [b] 0\n",
         "\rBad inittab entry at line 2\n"},
        {"empty command", "id::once:\n", "", "\rBad inittab entry at line 1\n"},
        {"no command field", "id::once\n", "", "\rBad inittab entry at line 1\n"},
        {"one field", "just words\n", "", "\rBad inittab entry at line 1\n"},
        {"action case matters", "::Once:x\n", "", "\rBad inittab entry at line 1\n"},
        {"comments and empty lines", "# head\n\n::once:a # tail\n#::once:b\n", "once [] [a ] 0\n", ""},
        {"joined lines count both", "::once:echo a \\\nb\nx::y:z\n", "once [] [echo a b] 0\n",
         "\rBad inittab entry at line 3\n"},
        {"same command and terminal moves", "::once:a\n::respawn:b\n::sysinit:a\n",
         "respawn [] [b] 0\nsysinit [] [a] 0\n", ""},
        {"same command, other terminal", "::once:a\ntty2::once:a\n", "once [] [a] 0\nonce [/dev/tty2] [a] 0\n", ""},
        {"long fields are cut", long_id + "::once:" + long_cmd + "\n",
         "once [/dev/" + long_id.substr(0, 26) + "] [" + long_cmd.substr(0, 255) + "] 0\n", ""},
    };
    run_cases(cases, [&](const TableCase& c) {
        ScratchDir dir;
        dir.write("inittab", c.table);
        RunResult r = load_and_list(dir.file("inittab"));
        EXPECT_EQ(r.out, c.entries);
        EXPECT_EQ(r.err, c.messages);
        EXPECT_EQ(r.status, 0);
    });
}

// A missing table is no error: the built-in entries are used and no message is written.
TEST(Inittab, MissingFileGivesBuiltInTable) {
    ScratchDir dir;
    RunResult r = load_and_list(dir.file("none"));
    EXPECT_EQ(r.out,
              "ctrlaltdel [] [reboot] 0\n"
              "shutdown [] [umount -a -r] 0\n"
              "restart [] [init] 0\n"
              "askfirst [] [-/bin/sh] 0\n"
              "askfirst [/dev/vc/2] [-/bin/sh] 0\n"
              "askfirst [/dev/vc/3] [-/bin/sh] 0\n"
              "askfirst [/dev/vc/4] [-/bin/sh] 0\n"
              "sysinit [] [/etc/init.d/rcS] 0\n");
    EXPECT_EQ(r.err, "");
}

// Reading a table again must find the old entry for the same command and terminal and keep its
// process, or a running job would be started a second time.
TEST(Inittab, ReadAgainKeepsProcess) {
    ScratchDir dir;
    dir.write("inittab", "::respawn:a\n::respawn:b\n");
    RunResult r = run_in_child([&] {
        init_log_device = nullptr;
        init_entries = nullptr;
        load_inittab(dir.file("inittab").c_str());
        // Stands for a running job; 42 is only stored and compared, and no such process is needed.
        init_entries->pid = 42;
        // The kinds are changed on purpose, so "respawn" in the output proves that the second
        // reading set them again from the table.
        for (InitEntry* e = init_entries; e; e = e->next) e->kind = INIT_ONCE;
        load_inittab(dir.file("inittab").c_str());
        for (InitEntry* e = init_entries; e; e = e->next)
            std::printf("%s [%s] %d\n", kind_name(e->kind), e->command, (int)e->pid);
        return 0;
    });
    EXPECT_EQ(r.out, "respawn [a] 42\nrespawn [b] 0\n");
}

// where is a set of bits: 1 is the log, 2 the console, and 3 both.
struct MessageCase {
    const char* name;
    unsigned where;
    std::string text;
    std::string console, log;
};

TEST(InitMessage, ToLogAndConsole) {
    const std::string long_text(200, 'x');
    // Only the text is limited to 125 characters; the carriage return and the newline come on top,
    // which makes 127 in all.
    const std::string cut = "\r" + long_text.substr(0, 125) + "\n";
    const MessageCase cases[] = {
        {"log only", 1, "hello", "", "\rhello\n"},
        {"console only", 2, "hello", "\rhello\n", ""},
        {"both", 3, "hello", "\rhello\n", "\rhello\n"},
        {"cut to 125", 3, long_text, cut, cut},
        {"exactly 125", 1, long_text.substr(0, 125), "", cut},
    };
    run_cases(cases, [&](const MessageCase& c) {
        ScratchDir dir;
        dir.write("vc5", "");
        // init_log_device keeps only a pointer into this string, so it must live until the child
        // has ended.
        std::string dev = dir.file("vc5");
        RunResult r = run_in_child([&] {
            init_log_device = dev.c_str();
            // -1 stands for a log that is not open yet, so init_message() has to open the device
            // itself.
            init_log_fd = -1;
            init_message(c.where, "%s", c.text.c_str());
            return 0;
        });
        EXPECT_EQ(r.err, c.console);
        EXPECT_EQ(dir.read("vc5"), c.log);
    });
}

// Log and console are the same place here, so a message for both must appear once and not twice.
TEST(InitMessage, WithoutLogDeviceEverythingGoesToStandardError) {
    const MessageCase cases[] = {
        {"log only", 1, "a", "\ra\n", ""},
        {"console only", 2, "a", "\ra\n", ""},
        {"both, once", 3, "a", "\ra\n", ""},
    };
    run_cases(cases, [&](const MessageCase& c) {
        RunResult r = run_in_child([&] {
            init_log_device = nullptr;
            init_log_fd = -1;
            init_message(c.where, "%s", c.text.c_str());
            return 0;
        });
        EXPECT_EQ(r.err, c.console);
    });
}

TEST(InitMessage, UnusableLogDeviceWarnsAndUsesConsole) {
    ScratchDir dir;
    // The directory "missing" is never made, so opening the device fails.
    std::string dev = dir.file("missing/vc5");
    RunResult r = run_in_child([&] {
        prog_name = "init";
        init_log_device = dev.c_str();
        init_log_fd = -1;
        // This line is meant for the log alone, yet it must show up on standard error because the
        // log cannot be used.
        init_message(1, "first");
        init_message(3, "second");
        return 0;
    });
    // The open is tried again for every line.
    EXPECT_EQ(r.err, "init: can't log to " + dev + "\n\rfirst\ninit: can't log to " + dev + "\n\rsecond\n");
}
}  // namespace
