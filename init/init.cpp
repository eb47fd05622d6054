// init/init.cpp: the system's first process. It prepares the console and the
// environment, runs the start-up jobs of "/etc/inittab", keeps the long-lived
// ones running and carries out the requests that arrive as signals.
//
// Every handler only records its signal; the work itself (reload, Ctrl-Alt-Del,
// pause, halt, power-off, reboot, restart) is done by the main flow, so that
// no formatting, allocation or waiting ever runs inside a handler.
#include "init/init.h"

#include <fcntl.h>
#include <linux/vt.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/reboot.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/applets.h"
#include "core/config_reader.h"
#include "core/io.h"
#include "core/process.h"
#include "core/wrappers.h"

#ifndef KX_BANNER
#define KX_BANNER "Kestrix"
#endif

InitEntry* init_entries;
const char* init_log_device = "/dev/vc/5";
int init_log_fd = -1;

namespace {
constexpr char inittab_path[] = "/etc/inittab";
constexpr char ask_text[] = "\nPlease press Enter to activate this console. ";

// Position i names the kind with bit i.
constexpr const char* action_names[] = {"sysinit", "wait",       "once",     "respawn",
                                        "askfirst", "ctrlaltdel", "shutdown", "restart"};

// Characters that need the shell to make sense of a command line.
constexpr char shell_chars[] = "~`!$^&*()=|\\{}[];\"'<>?";

constexpr uint8_t BOOT_KINDS = INIT_SYSINIT | INIT_WAIT | INIT_ONCE;
constexpr uint8_t KEPT_KINDS = INIT_RESPAWN | INIT_ASKFIRST;

// Requests recorded by the handlers. A stop request is SIGUSR1 (halt),
// SIGUSR2 (power off), SIGTERM (reboot) or SIGQUIT (restart); the first one
// recorded is the one carried out.
volatile sig_atomic_t stop_request;
volatile sig_atomic_t pause_request;
bool stop_running;

constexpr int command_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGTERM, SIGTSTP};

// A program started by init begins with the signal state of a fresh process.
void reset_signals() {
    for (int sig : command_signals) signal(sig, SIG_DFL);
    signal(SIGCHLD, SIG_DFL);
    block_all_signals(SIG_UNBLOCK);
}

void record_stop(int sig) {
    if (!stop_request) stop_request = sig;
}
void record_pause(int) { pause_request = 1; }
// Only there so that an ending child wakes the wait of the main loop.
void note_child(int) {}

bool stop_due() { return stop_request && !stop_running; }

// Sleeps whole seconds whatever signals arrive meanwhile.
void sleep_full(unsigned secs) {
    while (secs) secs = sleep(secs);
}

void clear_pid_of(pid_t pid) {
    for (InitEntry* e = init_entries; e; e = e->next)
        if (e->pid == pid) e->pid = 0;
}

// Waits for any child until one is reaped, or a request is pending: a stop or
// pause request always, with `any_request` also a recorded SIGHUP or SIGINT.
// Returns the reaped process, or -1 with errno EINTR (a request) or ECHILD.
// SIGCHLD is blocked except inside the wait, so that it never cuts short the
// one-second pause between respawn passes.
pid_t wait_child(bool any_request) {
    sigset_t wake, old, during;
    sigemptyset(&wake);
    for (int sig : command_signals) sigaddset(&wake, sig);
    sigaddset(&wake, SIGCHLD);
    sigprocmask(SIG_BLOCK, &wake, &old);
    during = old;
    for (int sig : command_signals) sigdelset(&during, sig);
    sigdelset(&during, SIGCHLD);
    pid_t r;
    for (;;) {
        int status;
        r = waitpid(-1, &status, WNOHANG);
        if (r != 0) break;
        if (stop_due() || pause_request || (any_request && last_signal)) {
            r = -1;
            errno = EINTR;
            break;
        }
        sigsuspend(&during);
    }
    int saved = errno;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    errno = saved;
    return r;
}

void apply_console_modes() {
    struct termios tty;
    if (tcgetattr(0, &tty)) return;
    tty.c_cc[VINTR] = 3;     // ^C
    tty.c_cc[VQUIT] = 28;    // ^backslash
    tty.c_cc[VERASE] = 127;  // DEL
    tty.c_cc[VKILL] = 21;    // ^U
    tty.c_cc[VEOF] = 4;      // ^D
    tty.c_cc[VSTART] = 17;   // ^Q
    tty.c_cc[VSTOP] = 19;    // ^S
    tty.c_cc[VSUSP] = 26;    // ^Z
    // The line's speed and framing stay as the boot loader or kernel set them.
    tty.c_cflag &= CBAUD | CBAUDEX | CSIZE | CSTOPB | PARENB | PARODD;
    tty.c_cflag |= CREAD | HUPCL | CLOCAL;
    tty.c_iflag = ICRNL | IXON | IXOFF;
    tty.c_oflag = OPOST | ONLCR;
    tty.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
    set_stdin_termios(&tty);
}

void clear_nonblocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// Opens a job's terminal as descriptors 0, 1 and 2. The open does not wait
// for a modem line; the descriptor then blocks like any terminal.
bool open_job_terminal(const char* terminal) {
    close(0);
    int fd = -1;
    for (int i = 0; i < 5 && fd < 0; ++i) fd = open(terminal, O_RDWR | O_NONBLOCK);
    if (fd == 0) {
        clear_nonblocking(0);
        dup2(0, 1);
        dup2(0, 2);
        return true;
    }
    init_message(3, "can't open %s: %s", terminal, std::strerror(errno));
    return false;
}

// Executes a command line in this process; returns only when that failed.
void run_command(const char* cmd) {
    bool login = cmd[0] == '-';
    const char* text = cmd + login;
    char* args[sizeof(InitEntry::command) / 2 + 2];
    char shell_line[sizeof("exec ") + sizeof(InitEntry::command)];
    char words[sizeof(InitEntry::command)];
    const char* program;
    if (std::strpbrk(text, shell_chars)) {
        std::snprintf(shell_line, sizeof shell_line, "exec %s", text);
        args[0] = const_cast<char*>(login ? "-/bin/sh" : "/bin/sh");
        args[1] = const_cast<char*>("-c");
        args[2] = shell_line;
        args[3] = nullptr;
        program = "/bin/sh";
    } else {
        std::snprintf(words, sizeof words, "%s", cmd);
        int n = 0;
        for (char* p = std::strtok(words, " \t"); p && n < (int)(sizeof args / sizeof *args) - 1;
             p = std::strtok(nullptr, " \t"))
            args[n++] = p;
        args[n] = nullptr;
        if (!n) return;
        // A login command keeps its '-' in the name the program sees.
        program = args[0] + login;
    }
    execvp(program, args);
    init_message(3, "cannot run '%s': %s", args[0], std::strerror(errno));
}

[[noreturn]] void run_job(const InitEntry* e) {
    reset_signals();
    setsid();
    if (e->terminal[0] && !open_job_terminal(e->terminal)) _exit(1);
    apply_console_modes();
    if (e->kind & INIT_ASKFIRST) {
        ignore_failure(write_all(1, ask_text, sizeof ask_text - 1));
        char c;
        while (read(0, &c, 1) == 1 && c != '\n') {
        }
    }
    init_message(1, "starting pid %d, tty '%s': '%s'", (int)getpid(), e->terminal, e->command);
    run_command(e->command);
    _exit(255);
}

// Starts a job; returns its process, or -1 when no child could be made.
// The child does a good deal before its exec, so it is a full fork.
pid_t start_entry(const InitEntry* e) {
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    pid_t pid = fork();
    if (pid == 0) run_job(e);
    if (pid < 0) init_message(3, "can't fork");
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return pid;
}

void handle_stop_request();
void do_pause();

// Waits until the started process has gone; children reaped meanwhile lose
// their entry's process. A pause may have reaped it already, so the process
// is looked for too.
void wait_for(pid_t pid) {
    for (;;) {
        pid_t r = wait_child(false);
        if (r > 0) clear_pid_of(r);
        if (r == pid || (r < 0 && errno == ECHILD)) return;
        if (stop_due()) handle_stop_request();
        if (pause_request) do_pause();
        if (kill(pid, 0) && errno == ESRCH) return;
    }
}

void run_entries(uint8_t mask) {
    for (InitEntry* e = init_entries; e; e = e->next) {
        if (!(e->kind & mask)) continue;
        if (e->kind & KEPT_KINDS) {
            if (e->pid) continue;
            pid_t pid = start_entry(e);
            e->pid = pid > 0 ? pid : 0;
        } else {
            pid_t pid = start_entry(e);
            if (pid > 0 && !(e->kind & INIT_ONCE)) wait_for(pid);
        }
    }
}

void add_builtin_table() {
    add_init_entry(INIT_CTRLALTDEL, "reboot", "");
    add_init_entry(INIT_SHUTDOWN, "umount -a -r", "");
    add_init_entry(INIT_RESTART, "init", "");
    add_init_entry(INIT_ASKFIRST, "-/bin/sh", "");
    add_init_entry(INIT_ASKFIRST, "-/bin/sh", "/dev/vc/2");
    add_init_entry(INIT_ASKFIRST, "-/bin/sh", "/dev/vc/3");
    add_init_entry(INIT_ASKFIRST, "-/bin/sh", "/dev/vc/4");
    add_init_entry(INIT_SYSINIT, "/etc/init.d/rcS", "");
}

void reload_table() {
    init_message(1, "reloading /etc/inittab");
    for (InitEntry* e = init_entries; e; e = e->next) e->kind = INIT_ONCE;
    load_inittab(inittab_path);
    for (InitEntry* e = init_entries; e; e = e->next)
        if (e->kind == INIT_ONCE && e->pid > 0) kill(e->pid, SIGTERM);
    for (InitEntry** link = &init_entries; *link;) {
        InitEntry* e = *link;
        if (e->kind & BOOT_KINDS) {
            *link = e->next;
            std::free(e);
        } else {
            link = &e->next;
        }
    }
}

// Nothing is started while paused; children that end meanwhile are reaped.
void do_pause() {
    pause_request = 0;
    int saved_signal = last_signal;
    install_sigaction_set(1u << SIGCONT, remember_signal);
    while (last_signal != SIGCONT) {
        int status;
        pid_t r = reap_one_nohang(&status);
        if (r > 0) clear_pid_of(r);
        sleep(1);
    }
    signal(SIGCONT, SIG_DFL);
    last_signal = saved_signal;
}

// Takes the recorded signals until none is left; says whether there was any.
bool handle_pending_signals() {
    bool handled = false;
    for (;;) {
        if (stop_due()) {
            handle_stop_request();
            handled = true;
            continue;
        }
        if (pause_request) {
            do_pause();
            handled = true;
            continue;
        }
        int sig = __atomic_exchange_n(&last_signal, 0, __ATOMIC_SEQ_CST);
        if (!sig) return handled;
        handled = true;
        if (sig == SIGHUP) reload_table();
        else if (sig == SIGINT) run_entries(INIT_CTRLALTDEL);
    }
}

void shutdown_sequence() {
    run_entries(INIT_SHUTDOWN);
    init_message(3, "The system is going down NOW!");
    kill(-1, SIGTERM);
    init_message(3, "Sent SIG%s to all processes", "TERM");
    sync();
    sleep_full(1);
    kill(-1, SIGKILL);
    init_message(2, "Sent SIG%s to all processes", "KILL");
    sync();
}

// The kernel call is made by a child: the call may end its caller, and
// process 1 ending makes the kernel panic instead of stopping cleanly.
[[noreturn]] void final_step(int command) {
    sleep_full(1);
    if (fork() == 0) {
        reboot(command);
        _exit(0);
    }
    for (;;) sleep(1);
}

void handle_stop_request() {
    int sig = stop_request;
    if (sig == SIGQUIT) {
        InitEntry* e = init_entries;
        while (e && !(e->kind & INIT_RESTART)) e = e->next;
        if (!e) {
            stop_request = 0;
            return;
        }
        stop_running = true;
        shutdown_sequence();
        reboot(RB_ENABLE_CAD);
        if (!e->terminal[0] || open_job_terminal(e->terminal)) {
            if (e->terminal[0]) apply_console_modes();
            reset_signals();
            run_command(e->command);
        }
        final_step(RB_HALT_SYSTEM);
    }
    stop_running = true;
    shutdown_sequence();
    const char* word = "halt";
    int command = RB_HALT_SYSTEM;
    if (sig == SIGTERM) {
        word = "reboot";
        command = RB_AUTOBOOT;
    } else if (sig == SIGUSR2) {
        word = "poweroff";
        command = RB_POWER_OFF;
    }
    init_message(2, "Requesting system %s", word);
    final_step(command);
}

void set_up_console() {
    const char* console = std::getenv("CONSOLE");
    if (!console) console = std::getenv("console");
    if (!console) {
        ensure_std_fds();
        return;
    }
    int fd = open(console, O_RDWR | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return;
    // Not waiting for carrier was only needed for the open itself.
    clear_nonblocking(fd);
    dup2(fd, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    if (fd > 2) close(fd);
}

void set_terminal_type() {
    const char* term = std::getenv("TERM");
    int vt;
    if (ioctl(0, VT_OPENQRY, &vt)) {
        if (!term || !std::strcmp(term, "linux")) must_setenv("TERM", "vt102");
        init_log_device = nullptr;
    } else if (!term) {
        must_setenv("TERM", "linux");
    }
}

void install_handlers() {
    install_sigaction_set(1u << SIGUSR1 | 1u << SIGUSR2 | 1u << SIGTERM | 1u << SIGQUIT, record_stop);
    install_sigaction_set(1u << SIGTSTP, record_pause);
    install_sigaction_set(1u << SIGINT, remember_signal);
    install_sigaction_set(1u << SIGCHLD, note_child);
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    sigprocmask(SIG_BLOCK, &child, nullptr);
}

[[noreturn]] void main_loop() {
    for (;;) {
        bool handled = handle_pending_signals();
        run_entries(KEPT_KINDS);
        handled |= handle_pending_signals();
        sleep(1);
        handled |= handle_pending_signals();
        int status;
        pid_t pid = handled ? reap_one_nohang(&status) : wait_child(true);
        while (pid > 0) {
            for (InitEntry* e = init_entries; e; e = e->next) {
                if (e->pid != pid) continue;
                e->pid = 0;
                init_message(1, "process '%s' (pid %d) exited. Scheduling for restart.", e->command, (int)pid);
            }
            pid = reap_one_nohang(&status);
        }
    }
}
}  // namespace

void init_message(unsigned where, const char* fmt, ...) {
    // A carriage return first: the console may be in the middle of a line.
    char line[1 + 125 + 1 + 1];
    line[0] = '\r';
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(line + 1, 126, fmt, ap);
    va_end(ap);
    if (n < 0) n = 0;
    if (n > 125) n = 125;
    line[1 + n] = '\n';
    size_t len = n + 2;

    if (init_log_fd < 0) {
        if (!init_log_device) {
            init_log_fd = 2;
        } else {
            for (int i = 0; i < 5 && init_log_fd < 0; ++i)
                init_log_fd = open(init_log_device, O_WRONLY | O_NONBLOCK | O_NOCTTY);
            if (init_log_fd < 0) {
                report_error("can't log to %s", init_log_device);
                where = 2;
            } else {
                set_cloexec(init_log_fd);
            }
        }
    }
    if ((where & 1) && init_log_fd >= 0) {
        write_all(init_log_fd, line, len);
        if (init_log_fd == 2) return;
    }
    if (where & 2) write_all(2, line, len);
}

void add_init_entry(uint8_t kind, const char* command, const char* terminal) {
    InitEntry probe{};
    std::snprintf(probe.command, sizeof probe.command, "%s", command);
    std::snprintf(probe.terminal, sizeof probe.terminal, "%s", terminal);
    InitEntry** link = &init_entries;
    InitEntry* found = nullptr;
    while (*link) {
        InitEntry* e = *link;
        if (!found && !std::strcmp(e->command, probe.command) && !std::strcmp(e->terminal, probe.terminal)) {
            found = e;
            *link = e->next;
            continue;
        }
        link = &e->next;
    }
    if (!found) {
        found = (InitEntry*)must_zalloc(sizeof *found);
        std::memcpy(found->command, probe.command, sizeof probe.command);
        std::memcpy(found->terminal, probe.terminal, sizeof probe.terminal);
    }
    found->kind = kind;
    found->next = nullptr;
    *link = found;
}

void load_inittab(const char* path) {
    ConfigReader* reader = cfg_reader_open(path, fopen_read);
    if (!reader) {
        add_builtin_table();
        return;
    }
    char* tokens[4];
    while (cfg_reader_next(reader, tokens, tok_counts(4, 0) | TOK_REST_OF_LINE, "#:")) {
        int action = -1;
        for (int i = 0; tokens[2] && i < (int)(sizeof action_names / sizeof *action_names); ++i)
            if (!std::strcmp(tokens[2], action_names[i])) action = i;
        if (action < 0 || !tokens[3] || !tokens[3][0]) {
            init_message(3, "Bad inittab entry at line %u", reader->line_no);
            continue;
        }
        char terminal[sizeof(InitEntry::terminal) + 5] = "";
        if (tokens[0][0]) {
            const char* id = tokens[0];
            if (!std::strncmp(id, "/dev/", 5)) id += 5;
            std::snprintf(terminal, sizeof terminal, "/dev/%s", id);
        }
        add_init_entry((uint8_t)(1u << action), tokens[3], terminal);
    }
    cfg_reader_close(reader);
}

int init_main(int, char** argv) {
    if (argv[1] && !std::strcmp(argv[1], "-q") && !argv[2]) return kill(1, SIGHUP);
    if (getpid() != 1) print_usage_and_fail();

    fatal_delay_secs = 2592000;
    // Ctrl-Alt-Del becomes SIGINT to us; where the kernel refuses (a
    // container), init goes on the same.
    reboot(RB_DISABLE_CAD);
    set_up_console();
    set_terminal_type();
    apply_console_modes();
    must_chdir("/");
    setsid();

    must_setenv("HOME", "/");
    must_setenv("PATH", "/sbin:/usr/sbin:/bin:/usr/bin:/gw/bin");
    must_setenv("LD_LIBRARY_PATH", "/lib:/gw/lib");
    must_setenv("SHELL", "/bin/sh");
    must_setenv("USER", "root");
    if (argv[1]) must_setenv("RUNLEVEL", argv[1]);

    init_message(3, "init started: %s", KX_BANNER);

    const char* level = argv[1];
    if (level && (!std::strcmp(level, "single") || !std::strcmp(level, "-s") || !std::strcmp(level, "1")))
        add_init_entry(INIT_RESPAWN, "-/bin/sh", "");
    else
        load_inittab(inittab_path);

    // Process listings show "init" whatever the kernel was told to start.
    size_t old_len = std::strlen(argv[0]);
    for (size_t i = 0; i < old_len; ++i) argv[0][i] = i < 4 ? "init"[i] : '\0';
    for (char** a = argv + 1; *a; ++a) std::memset(*a, 0, std::strlen(*a));

    install_handlers();

    run_entries(INIT_SYSINIT);
    handle_pending_signals();
    run_entries(INIT_WAIT);
    handle_pending_signals();
    run_entries(INIT_ONCE);

    install_sigaction_set(1u << SIGHUP, remember_signal);
    main_loop();
}
