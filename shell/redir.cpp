// shell/redir.cpp: redirections, their saved copies, and here-documents.
#include "shell/redir.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/io.h"
// A long here-document is written by a child of the job layer.
#include "shell/jobs.h"

namespace {
// A document this small fits into the pipe without blocking the shell.
constexpr size_t HEREDOC_DIRECT_MAX = 4096;

bool is_file_kind(int kind) { return kind >= REDIR_OUT && kind <= REDIR_APPEND; }
bool is_dup_kind(int kind) { return kind == REDIR_DUP_OUT || kind == REDIR_DUP_IN; }

// Descriptors of the files the shell is reading commands from, and the
// copies that protect them, must survive any redirection.
bool is_hidden(int fd) {
    if (fd < 0) return false;
    for (InputSource* in = input; in; in = in->prev)
        if (in->fd == fd && fd > 0) return true;
    // Vacant and closed slots are negative, and bit 30 is set in -2 and -3 as well, so the sign
    // has to be tested before the flag.
    for (RedirSave* r = vars->redir_saves; r; r = r->next)
        for (int i = 0; i < r->slot_count; ++i)
            if (r->slots[i][1] >= 0 && (r->slots[i][1] & SLOT_KEEP_ON_DROP) && (r->slots[i][1] & ~SLOT_KEEP_ON_DROP) == fd)
                return true;
    return false;
}

const char* open_error_text(int err, bool reading) {
    if (err == ENOENT || err == ENOTDIR) return reading ? "no such file" : "nonexistent directory";
    return strerror(err);
}

int open_target(SyntaxNode* n) {
    const char* name = n->redir.expanded;
    int fd = -1;
    switch (n->kind) {
    case REDIR_IN:
        fd = open(name, O_RDONLY);
        if (fd < 0) raise_error_message("can't open %s: %s", name, open_error_text(errno, true));
        return fd;
    case REDIR_OUT:
    case REDIR_OUT_BOTH:
        if (shell_option(SHOPT_NOCLOBBER)) {
            struct stat before;
            if (stat(name, &before) < 0) {
                // O_EXCL makes the check and the creation one step: if another process creates the
                // file after the stat, open fails with EEXIST instead of writing to it.
                fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
            } else if (S_ISREG(before.st_mode)) {
                errno = EEXIST;
            } else {
                // A device may be written to; a file that took its place
                // meanwhile may not.
                fd = open(name, O_WRONLY | O_CREAT, 0666);
                struct stat after;
                if (fd >= 0 && (fstat(fd, &after) < 0 || S_ISREG(after.st_mode) || after.st_dev != before.st_dev ||
                                after.st_ino != before.st_ino)) {
                    close(fd);
                    fd = -1;
                    errno = EEXIST;
                }
            }
            break;
        }
        [[fallthrough]];
    case REDIR_CLOBBER: fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666); break;
    // Read-write keeps what is there: a script's `exec 3<>state` must not
    // wipe its state file.
    case REDIR_INOUT: fd = open(name, O_RDWR | O_CREAT, 0666); break;
    case REDIR_APPEND: fd = open(name, O_WRONLY | O_CREAT | O_APPEND, 0666); break;
    }
    if (fd < 0) raise_error_message("can't create %s: %s", name, open_error_text(errno, false));
    return fd;
}

int heredoc_pipe(SyntaxNode* n) {
    int p[2];
    if (pipe(p) < 0) raise_error_message("pipe call failed");
    SyntaxNode* doc = n->redir.target;
    const char* text;
    size_t len;
    ArenaMark mark;
    arena_mark(&mark);
    if (!doc) {
        text = "";
        len = 0;
    } else if (n->kind == REDIR_HEREDOC_LITERAL) {
        text = doc->word.text;
        len = std::strlen(text);
    } else {
        char* end = expand_word(doc, nullptr, 0);
        text = arena->next_free;
        len = (size_t)(end - text);
        arena_commit(end);
    }
    if (len <= HEREDOC_DIRECT_MAX) {
        write_all(p[1], text, len);
    } else if (fork_for_job(nullptr, nullptr, SPAWN_UNTRACKED) == 0) {
        close(p[0]);
        signal(SIGINT, SIG_IGN);
        signal(SIGQUIT, SIG_IGN);
        signal(SIGHUP, SIG_IGN);
        signal(SIGTSTP, SIG_IGN);
        signal(SIGPIPE, SIG_DFL);
        write_all(p[1], text, len);
        _exit(0);
    }
    arena_rewind(&mark);
    close(p[1]);
    return p[0];
}

// Returns the slot already assigned to fd, or claims the first vacant one. Slots fill from the
// front, so a vacant slot ends the search; null means the record is full.
int* find_slot(RedirSave* rec, int fd) {
    for (int i = 0; i < rec->slot_count; ++i) {
        if (rec->slots[i][0] == fd) return rec->slots[i];
        if (rec->slots[i][1] == SLOT_VACANT) {
            rec->slots[i][0] = fd;
            return rec->slots[i];
        }
    }
    return nullptr;
}

int stderr_copy;

// Makes a copy of fd before it is replaced by newfd.
void save_fd(RedirSave* rec, int fd, int newfd, bool newfd_owned) {
    if (!rec) return;
    int* slot = find_slot(rec, fd);
    // Only the first save of a descriptor counts: for `>a >b` a second save would hold file a, and
    // undo would then leave output going there.
    if (!slot || slot[1] != SLOT_VACANT) return;
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    if (copy < 0) {
        // EBADF just means fd was not open, and undo will close it again. Other errors are raised,
        // with newfd closed first and errno kept across that close for %m.
        if (errno != EBADF) {
            int err = errno;
            if (newfd_owned) close(newfd);
            errno = err;
            raise_error_message("%d: %m", fd);
        }
        slot[1] = SLOT_WAS_CLOSED;
        return;
    }
    if (is_hidden(fd)) copy |= SLOT_KEEP_ON_DROP;
    slot[1] = copy;
    if (fd == 2) stderr_copy = copy & ~SLOT_KEEP_ON_DROP;
}
}  // namespace

int dup_fd_above(int from, int to, bool exact) {
    int fd = exact ? dup2(from, to) : fcntl(from, F_DUPFD, to);
    if (fd < 0) {
        if (errno == EMFILE) return -2;
        raise_error_message("%d: %m", from);
    }
    return fd;
}

void expand_redir_targets(SyntaxNode* list) {
    for (SyntaxNode* n = list; n; n = n->redir.next) {
        if (is_file_kind(n->kind)) {
            n->redir.expanded = expand_to_text(n->redir.target, XP_HOME_DIR | XP_REDIR_TARGET);
        } else if (is_dup_kind(n->kind) && n->redir.target) {
            WordList l;
            word_list_init(&l);
            expand_word(n->redir.target, &l, XP_SPLIT_AND_GLOB | XP_HOME_DIR);
            if (!l.first) raise_error_message("redir error");
            const char* w = l.first->text;
            size_t len = std::strlen(w);
            // Nine digits at most keep atoi within int: 999999999 fits, while ten digits might
            // not.
            bool digits = len >= 1 && len <= 9 && std::strspn(w, "0123456789") == len;
            if (digits) {
                n->redir.dup_fd = std::atoi(w);
            } else if (n->redir.fd == 1) {
                n->kind = REDIR_OUT_BOTH;
                n->redir.expanded = l.first->text;
            } else {
                raise_error_message("redir error");
            }
        }
    }
}

void apply_redirs(SyntaxNode* list, int flags) {
    // Counted even for an empty list, so that undo_redirs can match the call. With the count at 2,
    // a remembered list stores 2 in its record and resets the count to 0; the matching undo takes
    // it to -1, pops the record and puts 2 back.
    vars->pending_empty_redirs++;
    if (!list) return;
    hold_interrupts();
    RedirSave* rec = nullptr;
    if (flags & RD_REMEMBER) {
        int slots = 0;
        for (SyntaxNode* n = list; n; n = n->redir.next) slots += n->kind == REDIR_OUT_BOTH ? 2 : 1;
        rec = (RedirSave*)shell_malloc(sizeof(RedirSave) + slots * sizeof(int[2]));
        rec->slot_count = slots;
        for (int i = 0; i < slots; ++i) rec->slots[i][0] = -1, rec->slots[i][1] = SLOT_VACANT;
        rec->saved_empty_count = vars->pending_empty_redirs - 1;
        rec->next = vars->redir_saves;
        // The record is linked in before any descriptor changes, so that undo_redirs can put back
        // the part already done if a later redirection fails.
        vars->redir_saves = rec;
        vars->pending_empty_redirs = 0;
    }
    stderr_copy = -1;
    for (SyntaxNode* n = list; n; n = n->redir.next) {
        int fd = n->redir.fd;
        if (is_dup_kind(n->kind)) {
            int target = n->redir.dup_fd;
            if (target == fd) continue;
            if (is_hidden(target)) {
                errno = EBADF;
                raise_error_message("%d: %m", target);
            }
            save_fd(rec, fd, -1, false);
            if (target < 0) {
                close(fd);
            } else if (dup2(target, fd) < 0) {
                raise_error_message("%d: %m", target);
            }
            continue;
        }
        int newfd = is_file_kind(n->kind) ? open_target(n) : heredoc_pipe(n);
        if (newfd == fd) {
            if (rec) {
                int* slot = find_slot(rec, fd);
                // newfd can equal fd only if fd was closed, so there is nothing to copy; the mark
                // makes undo close it again.
                if (slot && slot[1] == SLOT_VACANT) slot[1] = SLOT_WAS_CLOSED;
            }
            // The file landed on the closed descriptor; it must not leak
            // into programs as a script descriptor would.
            continue;
        }
        save_fd(rec, fd, newfd, true);
        dup2(newfd, fd);
        if (n->kind == REDIR_OUT_BOTH && fd == 1) {
            save_fd(rec, 2, newfd, true);
            dup2(1, 2);
        }
        close(newfd);
    }
    release_interrupts();
    if ((flags & (RD_REMEMBER | RD_TRACE_STDERR)) && stderr_copy >= 0) vars->trace_fd = stderr_copy;
}

int apply_redirs_catching(SyntaxNode* list, int flags) {
    return catch_error_fault([&] { apply_redirs(list, flags); });
}

void undo_redirs(bool drop, bool keep_hidden) {
    if (--vars->pending_empty_redirs >= 0) return;
    hold_interrupts();
    RedirSave* rec = vars->redir_saves;
    if (!rec) {
        vars->pending_empty_redirs = 0;
        release_interrupts();
        return;
    }
    for (int i = 0; i < rec->slot_count; ++i) {
        int fd = rec->slots[i][0], v = rec->slots[i][1];
        if (v == SLOT_VACANT) continue;
        if (v == SLOT_WAS_CLOSED) {
            if (!drop) close(fd);
            continue;
        }
        int copy = v & ~SLOT_KEEP_ON_DROP;
        // With drop, the replaced descriptors stay as they are and just the copies are closed,
        // except that keep_hidden still puts back those flagged SLOT_KEEP_ON_DROP.
        if (!drop || (keep_hidden && (v & SLOT_KEEP_ON_DROP))) dup2(copy, fd);
        close(copy);
    }
    vars->redir_saves = rec->next;
    vars->pending_empty_redirs = rec->saved_empty_count;
    shell_free(rec);
    release_interrupts();
}

void forget_redirs(bool drop) {
    while (vars->redir_saves) {
        // Zeroing the count makes undo_redirs go below zero and pop a record at once; otherwise a
        // pass might do no more than lower the count.
        vars->pending_empty_redirs = 0;
        undo_redirs(drop, false);
    }
    vars->pending_empty_redirs = 0;
}
