// The shell's command line and start-up: script files with their
// parameters and message prefixes, standard input, -c and -s, profiles
// and ENV, files run without a #! line, and the script's own descriptor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness.h"

namespace {
// Each row gives the arguments, standard input, expected output, expected messages and exit
// status. The prefix of a message is whatever $0 is by then: "sh" for errors in the options or in
// opening the script, the script's path once it runs, and the word after the -c string if there is
// one.
TEST(ShellFiles, CommandLine) {
    ScratchDir d;
    d.write("s1", "echo $0 $1 $2 $#\nnosuch\necho ${x?oops}\necho no\n");
    // After set -n commands are read but not run, so only x appears and the status stays 0.
    d.write("s2", "echo x\nset -n\necho no\n");
    d.write("s3", "f() {\n  echo in f\n  fi\n}\n");
    d.write("s4", "exit 4\n");
    d.write("s5", "echo $1\n");
    const std::string s1 = d.file("s1");
    const AppletCase cases[] = {
        {"script and parameters", {s1, "a", "b"}, "", s1 + " a b 2\n",
         s1 + ": line 2: nosuch: not found\n" + s1 + ": line 3: x: oops\n", 2},
        {"unreadable script", {"/nonexistent/kx"}, "", "", "sh: can't open '/nonexistent/kx'\n", 2},
        {"-c needs an argument", {"-c"}, "", "", "sh: -c requires an argument\n", 2},
        {"-c with name", {"-c", "echo $0 $1; nosuch", "name", "one"}, "", "name one\n",
         "name: line 1: nosuch: not found\n", 127},
        {"-c without name", {"-c", "echo $0 $#"}, "", "sh 0\n", "", 0},
        {"standard input", {}, "echo in $#\nfalse\n", "in 0\n", "", 1},
        {"-s with parameters", {"-s", "a", "b"}, "echo $1 $2 $#\n", "a b 2\n", "", 0},
        {"noexec", {d.file("s2")}, "", "x\n", "", 0},
        {"syntax error in script", {d.file("s3")}, "", "",
         d.file("s3") + ": line 3: syntax error: unexpected \"fi\" (expecting \"}\")\n", 2},
        {"exit status of script", {d.file("s4")}, "", "", "", 4},
        {"options before script", {"-e", d.file("s5"), "p"}, "", "p\n", "", 0},
        {"unknown option", {"-Z", "-c", ":"}, "", "", "sh: illegal option -Z\n", 2},
        {"unknown long option", {"-o", "nosuch", "-c", ":"}, "", "", "sh: illegal option -o nosuch\n", 2},
        {"long option", {"-o", "noglob", "-c", "echo $-"}, "", "f\n", "", 0},
        {"stdin keeps reading after -s command", {"-s"}, "echo a\necho b\n", "a\nb\n", "", 0},
    };
    RunOptions opts;
    opts.env.push_back("PATH=/usr/bin:/bin");
    run_applet_cases("sh", cases, opts);
}

// The kernel refuses to execute a text file without a #! line, so the shell has to run it as a
// script itself. $0 is then the path as typed, ./plain, and $1 is arg.
TEST(ShellFiles, ScriptWithoutInterpreterLine) {
    ScratchDir d;
    d.write("plain", "echo plain $0 $1\n");
    RunOptions opts;
    // The script names the file relative to the current directory, so the shell must start in the
    // scratch directory.
    opts.cwd = d.path;
    opts.env.push_back("PATH=/usr/bin:/bin");
    RunResult r = run_applet("sh", {"-c", "chmod +x plain; ./plain arg; echo $?"}, opts);
    EXPECT_EQ(r.out, "plain ./plain arg\n0\n");
    EXPECT_EQ(r.err, "");
}

TEST(ShellFiles, ScriptDescriptorIsProtected) {
    ScratchDir d;
    // The script is read through a descriptor of 10 or more; redirecting
    // those must not cut the script off.
    std::string t = d.file("t");
    // Opens descriptors 10 to 13 on the files t0 to t3, one after the other, so a shell that
    // merely moves its script from 10 to 11 is hit again by the next redirection.
    d.write("s", "exec 10>" + t + "0 11>" + t + "1 12>" + t + "2 13>" + t + "3\necho still\necho end\n");
    RunResult r = run_applet("sh", {d.file("s")});
    EXPECT_EQ(r.out, "still\nend\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// Opening with <> must not truncate the file as > would. The contents are checked twice, through
// cat in the shell and by reading the file afterwards.
TEST(ShellFiles, ReadWriteRedirectionKeepsTheFile) {
    ScratchDir d;
    d.write("state", "counter=1\n");
    RunOptions opts;
    opts.cwd = d.path;
    RunResult r = run_applet("sh", {"-c", "exec 3<>state; read -r line <&3 2>/dev/null; exec 3>&-; cat state"}, opts);
    EXPECT_EQ(r.out, "counter=1\n");
    EXPECT_EQ(d.read("state"), "counter=1\n");
}

TEST(ShellFiles, LoginShellReadsProfileFromHome) {
    ScratchDir d;
    // Both directories must exist before the profiles are written into them, so a failed mkdir
    // ends the test here.
    RunResult setup = run_program({"/bin/mkdir", "-p", d.file("home"), d.file("work")});
    ASSERT_EQ(setup.status, 0);
    d.write("home/.profile", "echo home profile\n");
    // A decoy: a shell that looked for .profile in its working directory instead of in HOME would
    // print this line.
    d.write("work/.profile", "echo work profile\n");
    RunOptions opts;
    opts.cwd = d.file("work");
    opts.env = {"HOME=" + d.file("home"), "PATH=/usr/bin:/bin"};
    RunResult r = run_applet("sh", {"-l", "-c", "echo cmd"}, opts);
    // A search rather than an exact match, because a login shell may also run a system-wide
    // profile that prints something first.
    EXPECT_NE(r.out.find("home profile\ncmd\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("work profile"), std::string::npos) << r.out;

    // By convention a leading dash in argv[0] marks a login shell, so the profile must be read
    // here without -l.
    opts.argv0 = "-sh";
    r = run_applet("sh", {"-c", "echo cmd"}, opts);
    EXPECT_NE(r.out.find("home profile\ncmd\n"), std::string::npos) << r.out;

    // With neither -l nor a dashed name no profile is read, so the output can be compared exactly.
    opts.argv0 = "";
    r = run_applet("sh", {"-c", "echo cmd"}, opts);
    EXPECT_EQ(r.out, "cmd\n");
}

TEST(ShellFiles, EnvFileOnlyWhenInteractive) {
    ScratchDir d;
    d.write("rc", "echo env file\n");
    RunOptions opts;
    // PS1 is fixed because the default prompt can differ by user, and the prompt is part of the
    // expected text.
    opts.env = {"ENV=" + d.file("rc"), "PATH=/usr/bin:/bin", "PS1=$ "};
    opts.input = "echo typed\nexit 3\n";
    RunResult r = run_applet("sh", {"-i"}, opts);
    // Pins the order of start-up: banner, then the ENV file, then the first prompt. The typed
    // commands are not echoed, so "typed" is only the output of echo.
    EXPECT_NE(r.out.find("built-in shell (ash)\nEnter 'help' for a list of built-in commands.\n\nenv file\n$ typed\n$ "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.status, 3);
    // ENV is still set in opts; without -i it must be ignored.
    r = run_applet("sh", {"-c", "echo cmd"}, opts);
    EXPECT_EQ(r.out, "cmd\n");
}
}  // namespace

namespace {
// An interactive shell reports an error and reads on; the driver feeds
// one line at a time, as a terminal would.
TEST(ShellFiles, InteractiveShellContinuesAfterErrors) {
    // The single quotes keep the driving /bin/sh from expanding $? and ${nosuch?gone}, which are
    // meant for the shell under test; only "$KXSH" is expanded by the driver.
    std::string driver =
        "(echo fi; sleep 0.3; echo 'echo after $?'; sleep 0.3; echo 'readonly r=1; r=2'; sleep 0.3;"
        " echo 'echo ${nosuch?gone}'; sleep 0.3; echo 'echo still $?') | \"$KXSH\" -i";
    RunOptions opts;
    opts.env = {"KXSH=" + applet_path("sh"), "PATH=/usr/bin:/bin", "PS1=$ "};
    // Six prompts are expected: one for fi, one for the echo that prints "after 2", one each for
    // the read-only and the ${nosuch?gone} errors, one for "still 2", and a last one that meets
    // end of input.
    RunResult r = run_program({"/bin/sh", "-c", driver}, opts);
    // Each line is prompted for on standard output.
    EXPECT_NE(r.out.find("\n$ $ after 2\n$ $ $ still 2\n$ "), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("sh: syntax error: unexpected \"fi\"\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("sh: r: is read only\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("sh: nosuch: gone\n"), std::string::npos) << r.err;
    // A pipeline has the status of its last command, here the shell, which ends with the 0 of its
    // final echo.
    EXPECT_EQ(r.status, 0);
}
}  // namespace

namespace {
// `sh -i` on input that is not a terminal: each line is read on its own
// after its prompt, which goes to standard output; an error, even one of
// a special builtin, ends only the command.
TEST(ShellFiles, InteractiveOnPlainInput) {
    // out is what follows the start-up banner, while err is the whole of standard error.
    struct Row {
        const char* name;
        const char* input;
        std::string out, err;
        int status;
    };
    // Every row expects this warning first, since the input is no terminal. Its prefix, like that
    // of the other messages, is the argv0 set below.
    const std::string tty = "/bin/sh: can't access tty; job control turned off\n";
    const Row rows[] = {
        {"prompts", "echo a\nif true\nthen echo b\nfi\n", "$ a\n$ > > b\n$ ", tty, 0},
        {"special builtin error", "set -y\necho after $?\n", "$ $ after 2\n$ ",
         tty + "/bin/sh: set: illegal option -y\n", 0},
        {"syntax error", "fi\necho after $?\n", "$ $ after 2\n$ ", tty + "/bin/sh: syntax error: unexpected \"fi\"\n", 0},
        {"commands read the lines after theirs", "read x\nhello there\necho \"[$x]\"\ncat\nline for cat\n",
         "$ $ [hello there]\n$ line for cat\n$ ", tty, 0},
        {"status of the last command", "false\n", "$ $ ", tty, 1},
        {"exit", "exit 4\necho no\n", "$ ", tty, 4},
    };
    run_cases(rows, [&](const Row& row) {
        RunOptions opts;
        // PS2 prompts for the rest of an unfinished command: the four lines of the "prompts" row
        // give "$ a", then "$ > > b" for the three lines of the if, then a last "$ ".
        opts.env = {"PATH=/usr/bin:/bin", "PS1=$ ", "PS2=> "};
        opts.argv0 = "/bin/sh";
        opts.input = row.input;
        RunResult r = run_applet("sh", {"-i"}, opts);
        // After the banner.
        const std::string banner_end = "commands.\n\n";
        size_t at = r.out.find(banner_end);
        // Must be fatal: adding the banner's 11 characters to npos would wrap round to 10, and the
        // comparison would start at a meaningless place.
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(at + banner_end.size()), row.out);
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(r.status, row.status);
    });
}
}  // namespace
