// Black-box tests of the dispatcher and the front end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "tests/harness.h"

namespace {
// Defined ahead of applet_list because that string is built from it, and namespace-scope objects
// in one file are initialised from top to bottom.
const std::string banner = std::string(KX_BANNER) + " multi-call binary\n";

// Compared byte for byte, so the line breaks between the names count as much as the names. It
// holds 50 names, the number EveryLinkExists expects too, so a new applet changes both places.
const std::string applet_list =
    banner +
    "\n"
    "Usage: kestrix [function] [arguments]...\n"
    "   or: function [arguments]...\n"
    "\n"
    "\tKestrix is a multi-call binary that combines many common Unix\n"
    "\tutilities into a single executable.  Most people will create a\n"
    "\tlink to kestrix for each function they wish to use and Kestrix\n"
    "\twill act like whatever it was invoked as!\n"
    "\n"
    "Currently defined functions:\n"
    "\t[, [[, ash, cat, chmod, chroot, cp, cut, date, dd, dmesg,\n"
    "\tdnsdomainname, echo, free, getopt, grep, halt, hexdump, hostname,\n"
    "\tifconfig, init, insmod, kill, killall, ln, ls, lsmod, mkdir, mknod,\n"
    "\tmount, netstat, ping, ping6, poweroff, ps, pwd, reboot, renice, rm,\n"
    "\trmmod, route, sh, sleep, tar, test, tftp, top, umount, watchdog, wget\n"
    "\n";

// One start of the binary: argv0 is the name it is started under, args follow that name, and out,
// err and status must all match exactly.
struct Case {
    const char* name;
    std::string argv0;
    std::vector<std::string> args;
    std::string out, err;
    int status;
};

TEST(Dispatch, NamesAndFrontEnd) {
    // The applet name is the part after the last slash, without a login shell's leading dash:
    // /bin/cat and -cat both run cat, while /bin/ leaves an empty name and so a message that
    // starts with a colon. The front end takes its first argument as the next name, so kestrix
    // kestrix cat is resolved twice. The list goes to standard output with status 0; usage texts
    // and unknown names go to standard error with status 1.
    const Case cases[] = {
        {"front end lists", "kestrix", {}, applet_list, "", 0},
        {"front end --help lists", "kestrix", {"--help"}, applet_list, "", 0},
        {"any kestrix name", "/usr/bin/kestrix.new", {}, applet_list, "", 0},
        {"--help NAME", "kestrix", {"--help", "ls"}, "", usage_text("ls", "[-1AaCdilnsxk] [FILE]..."), 1},
        {"--help unknown", "kestrix", {"--help", "nosuch"}, "", "nosuch: applet not found\n", 1},
        {"unknown applet", "kestrix", {"nosuch", "x"}, "", "nosuch: applet not found\n", 1},
        {"front end runs applet", "kestrix", {"cat"}, "in", "", 0},
        {"front end twice", "kestrix", {"kestrix", "cat"}, "in", "", 0},
        {"front end path of applet", "kestrix", {"/bin/cat"}, "in", "", 0},
        {"full path", "/bin/cat", {}, "in", "", 0},
        {"login dash", "-cat", {}, "in", "", 0},
        {"trailing slash", "/bin/", {}, "", ": applet not found\n", 1},
        {"not an applet", "dog", {}, "", "dog: applet not found\n", 1},
        {"ls --help", "ls", {"--help"}, "", usage_text("ls", "[-1AaCdilnsxk] [FILE]..."), 1},
        {"no help text", "sh", {"--help"}, "", banner + "\nNo help available.\n\n", 1},
        {"empty help text", "free", {"--help"}, "", usage_text("free", ""), 1},
        {"[ --help", "[", {"--help"}, "", usage_text("[", "EXPRESSION ]"), 1},
        {"dd two-line usage", "dd", {"--help"}, "",
         usage_text("dd", "[if=FILE] [of=FILE] [ibs=N] [obs=N] [bs=N] [count=N] [skip=N]\n\t[seek=N] "
                          "[conv=notrunc|noerror|sync|fsync]"),
         1},
        // The rule wants exactly one argument; here the applet runs and its
        // own option parser rejects the option.
        {"--help with more args runs", "cat", {"--help", "-"}, "",
         "cat: invalid option -- '-'\n" + usage_text("cat", "[-u] [FILE]..."), 1},
    };
    run_cases(cases, [&](const Case& c) {
        RunOptions o;
        o.argv0 = c.argv0;
        o.input = "in";
        // The first element is the file to run; the name the program sees comes from o.argv0
        // instead.
        std::vector<std::string> argv{KX_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult r = run_program(argv, o);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    });
}

TEST(Dispatch, EmptyArgumentVectorIsNotFound) {
    // execve with no arguments at all; the kernel may add an empty argv[0].
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // The not found message goes to standard error, so only descriptor 2 is sent to the pipe.
        dup2(pipefd[1], 2);
        char* argv[] = {nullptr};
        char* envp[] = {nullptr};
        execve(KX_BINARY, argv, envp);
        // Reached only when execve fails; 127 cannot be mistaken for the expected status 1.
        _exit(127);
    }
    // If the parent kept its copy of the write end, the read below would block for good when the
    // child ends without a message.
    close(pipefd[1]);
    char buf[256];
    ssize_t n = read(pipefd[0], buf, sizeof buf);
    close(pipefd[0]);
    int status;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // A failed read returns -1, which would turn into a huge length here, so it counts as an empty
    // text.
    EXPECT_EQ(std::string(buf, n > 0 ? n : 0), ": applet not found\n");
}

// If the name list cannot be opened the loop body does not run, and the final count of 0 instead
// of 50 makes the test fail.
TEST(Dispatch, EveryLinkExists) {
    std::ifstream names(std::string(KX_BIN_DIR) + "/../gen/applet_names.txt");
    std::string name;
    int count = 0;
    while (std::getline(names, name)) {
        struct stat st;
        // lstat looks at the link itself, so this checks that the link is there, not that its
        // target is.
        EXPECT_EQ(lstat(applet_path(name).c_str(), &st), 0) << name;
        ++count;
    }
    EXPECT_EQ(count, 50);
}

// Set-user-id copy of the binary started by an unprivileged user: only ping
// and ping6 keep the effective user id; the rest run with the caller's ids.
TEST(Dispatch, PrivilegePolicyDropsSetuid) {
    REQUIRE_ROOT();
    ScratchDir dir;
    // User 65534 needs search permission on the directory to reach the link inside it.
    chmod(dir.path.c_str(), 0755);
    std::string copy = dir.file("kestrix");
    // The chmod comes last because a change of owner can clear the set-user-id bit.
    ASSERT_EQ(std::system((std::string("cp ") + KX_BINARY + " " + copy + " && chown root:root " + copy + " && chmod 4755 " + copy).c_str()), 0);
    // The target is relative to the link's own directory, so it leads to the set-user-id copy
    // beside it.
    ASSERT_EQ(symlink("kestrix", dir.file("cat").c_str()), 0);
    RunResult r = run_program({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                               dir.file("cat"), "/proc/self/status"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The four numbers are the real, effective, saved and file system user ids. Had the privilege
    // been kept, the second would be 0. The newline in front ties the match to the start of a
    // line.
    EXPECT_NE(r.out.find("\nUid:\t65534\t65534\t65534\t65534\n"), std::string::npos) << r.out;
}
}  // namespace
