// Tests of the interactive shell on a real pseudo-terminal: keys go in
// through the master side, one step at a time once the text the step waits
// for has appeared; the screen and the exit status are checked.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <thread>

#include "tests/harness.h"

namespace {
struct Step {
    std::string keys;      // written once the previous step's text is seen
    std::string wait_for;  // text that must appear after these keys
};

struct Session {
    std::string screen;
    int status = -1;         // exit status, or -1 when it did not end
    std::string missing;     // the first awaited text that never came
};

// Reads the master until `text` shows up after position `from`, or until
// the time runs out. Returns the position after the text, or npos.
size_t await_text(int master, Session* s, size_t from, const std::string& text, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        size_t at = s->screen.find(text, from);
        if (at != std::string::npos) return at + text.size();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::string::npos;
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, (int)left.count()) <= 0) continue;
        char buf[4096];
        ssize_t got = read(master, buf, sizeof buf);
        if (got <= 0) return std::string::npos;  // the shell has gone
        s->screen.append(buf, got);
    }
}

Session run_shell(const std::vector<Step>& steps, bool expect_exit = false) {
    std::string sh = applet_path("sh");
    std::string bin = sh.substr(0, sh.rfind('/'));
    int master;
    struct winsize ws = {};
    ws.ws_col = 80;
    ws.ws_row = 24;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        std::string path = "PATH=" + bin + ":/usr/bin:/bin";
        const char* env[] = {path.c_str(), "HOME=/nonexistent", "TERM=dumb", "PS1=P> ", nullptr};
        execle(sh.c_str(), "sh", "-i", (char*)nullptr, env);
        _exit(127);
    }
    Session s;
    size_t pos = await_text(master, &s, 0, "P> ", 5000);
    for (const Step& st : steps) {
        if (pos == std::string::npos) break;
        if (!st.keys.empty() && write(master, st.keys.data(), st.keys.size()) < 0) break;
        if (st.wait_for.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            continue;
        }
        size_t next = await_text(master, &s, pos, st.wait_for, 5000);
        if (next == std::string::npos) s.missing = st.wait_for;
        pos = next;
    }
    if (expect_exit && s.missing.empty()) await_text(master, &s, 0, "\x01never", 3000);
    int st = 0;
    pid_t done = waitpid(pid, &st, WNOHANG);
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
    } else if (done == pid && WIFEXITED(st)) {
        s.status = WEXITSTATUS(st);
    }
    close(master);
    return s;
}

struct Case {
    const char* name;
    std::vector<Step> steps;
    int status;  // -1: the shell is still running at the end
};

const Case cases[] = {
    {"prompt and a command", {{"echo hi\r", "\r\nhi\r\nP> "}}, -1},
    {"options show i and m", {{"case $- in *i*m*|*m*i*) echo both;; esac\r", "\r\nboth\r\nP> "}}, -1},
    {"secondary prompt", {{"PS2='more> '\r", "P> "}, {"if true\r", "more> "}, {"then echo in\r", "more> "}, {"fi\r", "in\r\nP> "}}, -1},
    {"history brings back the last line",
     {{"echo one\r", "one\r\nP> "}, {"\x1b[A", "echo one"}, {"\r", "one\r\nP> "}},
     -1},
    {"editing: left and insert", {{"echo ac\x1b[Db\r", "abc\r\nP> "}}, -1},
    {"^C drops the line being typed", {{"echo partial\x03", "P> "}, {"echo ok\r", "ok\r\nP> "}}, -1},
    {"^C interrupts a foreground command",
     {{"sleep 30\r", "sleep 30\r\r\n"}, {"", ""}, {"\x03", "P> "}, {"echo status $?\r", "status 130\r\nP> "}},
     -1},
    {"a trapped ^C at the prompt runs the trap",
     {{"trap 'echo caught' INT\r", "P> "}, {"\x03", "caught\r\n"}},
     -1},
    {"^Z stops a job, jobs lists it, fg resumes it",
     {{"sleep 30\r", "sleep 30\r\r\n"},
      {"", ""},
      {"\x1a", "[1]+  Stopped                    sleep 30\r\nP> "},
      {"jobs\r", "[1]+  Stopped                    sleep 30\r\nP> "},
      {"fg\r", "fg\r\r\nsleep 30\r\n"},
      {"", ""},
      {"\x03", "P> "},
      {"echo status $?\r", "status 130\r\n"},
      {"jobs; echo none\r", "\r\nnone\r\n"}},
     -1},
    {"bg resumes a stopped job in the background",
     {{"sleep 30\r", "sleep 30\r\r\n"},
      {"", ""},
      {"\x1a", "Stopped"},
      {"bg %1\r", "[1] sleep 30\r\nP> "},
      {"jobs\r", "[1]+  Running                    sleep 30\r\nP> "},
      {"kill %1\r", "kill %1"},
      {"", ""},
      {"\r", "[1]+  Terminated                 sleep 30\r\n"}},
     -1},
    {"a finished background job is reported once",
     {{"cat /dev/null &\r", "P> "}, {"", ""}, {"\r", "[1]+  Done                       cat /dev/null\r\nP> "},
      {"jobs; echo none\r", "\r\nnone\r\n"}},
     -1},
    {"pipelines are one job", {{"sleep 30 | cat\r", "sleep 30 | cat\r\r\n"}, {"", ""}, {"\x1a", "Stopped"},
                                {"jobs\r", "[1]+  Stopped                    sleep 30 | cat\r\n"}, {"kill %1; fg\r", ""}},
     -1},
    {"too deep a recursion is an error, and the shell goes on",
     {{"f() { f; }; f\r", "sh: function calls nested too deeply\r\nP> "}, {"echo status $?\r", "status 2\r\nP> "}},
     -1},
    {"fg without jobs", {{"fg\r", "sh: fg: No current job\r\nP> "}, {"fg %2\r", "sh: fg: %2: no such job\r\nP> "}}, -1},
    {"^D ends the shell", {{"false\r", "P> "}, {"\x04", ""}}, 1},
    {"ignoreeof asks for exit",
     {{"set -o ignoreeof\r", "P> "},
      {"\x04", "\r\nUse \"exit\" to leave shell.\r\nP> "},
      {"\x04", "\r\nUse \"exit\" to leave shell.\r\nP> "},
      {"exit 4\r", ""}},
     4},
    {"stopped jobs: a second ^D leaves",
     {{"sleep 30\r", "sleep 30\r\r\n"}, {"", ""}, {"\x1a", "Stopped                    sleep 30\r\nP> "}, {"\x04", "You have stopped jobs.\r\nP> "}, {"\x04", ""}},
     148},
    {"stopped jobs: a second exit leaves",
     {{"sleep 30\r", "sleep 30\r\r\n"}, {"", ""}, {"\x1a", "Stopped"}, {"exit 3\r", "You have stopped jobs.\r\nP> "},
      {"exit 3\r", ""}},
     3},
};

TEST(ShellInteractive, OnATerminal) {
    run_cases(cases, [&](const Case& c) {
        Session s = run_shell(c.steps, c.status >= 0);
        EXPECT_EQ(s.missing, "") << s.screen;
        EXPECT_EQ(s.status, c.status) << s.screen;
    });
}

// What `jobs` shows of a background command: each kind of compound
// command and each redirection in its own words.
struct JobText {
    const char* command;
    const char* text;
};
const JobText job_texts[] = {
    {"while sleep 30; do :; done", "while sleep 30; do :; done"},
    {"until false; do sleep 30; done", "until false; do sleep 30; done"},
    {"if true; then sleep 30; fi", "if true; then sleep 30; fi"},
    {"if false; then :; elif true; then sleep 30; else echo; fi",
     "if false; then :; else if true; then sleep 30; else echo; fi; fi"},
    {"for i in a \"b c\"; do sleep 30; done", "for i in a \"b c\"; do sleep 30; done"},
    {"{ set -- a; for i; do sleep 30; done; }", "set -- a; for i in \"${@}\"; do sleep 30; done"},
    {"case x in x|y) sleep 30;; z) ;; esac", "case x in x) sleep 30;; z) ;; esac"},
    {"(sleep 30; :)", "(sleep 30; :)"},
    {"{ sleep 30 && : || :; }", "sleep 30 && : || :"},
    {"! sleep 30", "!sleep 30"},
    {"{ f() { :; }; sleep 30; }", "f() { ... }; sleep 30"},
    {"{ sleep 30; } >/dev/null", "sleep 30"},
    {"sleep 30 >/dev/null 2>&1 3<&-", "sleep 30 1>/dev/null 2>&1 3<&-"},
    {"sleep 30 >>/dev/null <>/dev/null >|/dev/null", "sleep 30 1>>/dev/null 0<>/dev/null 1>|/dev/null"},
    {"sleep 30 >&/dev/null", "sleep 30 1>&/dev/null"},
    {"sleep 30 <<E &\rE", "sleep 30 <<..."},
    // Assignments are not shown.
    {"{ x=1; sleep 30 $x \"$x\" ${x:-a} \"${x#\"b\"}\" ${#x} $(:) \"it's\"; }",
     "; sleep 30 ${x} \"${x}\" ${x:-a} \"${x#\"b\"}\" ${#x} $(...) \"it\\'s\""},
};

TEST(ShellInteractive, JobTexts) {
    run_cases(job_texts, [&](const JobText& t) {
        SCOPED_TRACE(t.command);
        std::string line = t.command;
        if (line.find('\r') == std::string::npos) line += " &";
        Session s = run_shell({{line + "\r", "P> "},
                               {"jobs\r", std::string("[1]+  Running                    ") + t.text + "\r\n"},
                               {"kill %1\r", "P> "}});
        EXPECT_EQ(s.missing, "") << s.screen;
    });
}

// jobs -l shows each further process of a pipeline on a line of its own,
// its pid under the first one and its command under the first command.
TEST(ShellInteractive, JobsListsEachProcess) {
    Session s = run_shell({{"sleep 30 | sleep 31 | cat &\r", "P> "},
                           {"jobs -l; jobs -p; echo end\r", "end\r\n"},
                           {"kill %1\r", "P> "}});
    EXPECT_EQ(s.missing, "") << s.screen;
    std::smatch m;
    std::string screen = s.screen;
    ASSERT_TRUE(std::regex_search(screen, m,
                                  std::regex("\\[1\\]\\+  ([0-9]+) Running *sleep 30\r\n"
                                             "      ([0-9]+) +\\| sleep 31\r\n"
                                             "      ([0-9]+) +\\| cat\r\n"
                                             "([0-9]+)\r\nend")))
        << screen;
    // The command texts start in column 33, as on the first line.
    size_t at = screen.find("| sleep 31\r\n");
    EXPECT_EQ(at - screen.rfind('\n', at), 34u) << screen;
    EXPECT_EQ(m[1], m[4]);
}

// The terminal is the shell's again after a foreground job, and the job ran
// in a process group of its own that owned the terminal meanwhile.
TEST(ShellInteractive, ForegroundJobOwnsTheTerminal) {
    Session s = run_shell({{"sh -c 'ps=$(cat /proc/self/stat); set -- ${ps#*) }; [ \"$3\" = \"$6\" ] && echo owns'\r",
                            "\r\nowns\r\nP> "},
                           {"echo $$ > /dev/null; echo back\r", "\r\nback\r\nP> "}});
    EXPECT_EQ(s.missing, "") << s.screen;
}
}  // namespace
