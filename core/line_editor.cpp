// core/line_editor.cpp: the interactive line editor.
//
// The terminal is put in a non-canonical, non-echoing mode for one call and
// the line is redrawn with ANSI sequences. The screen position of the cursor
// is kept as a row (counted from the prompt's first row) and a column, and
// follows from the prompt's length and the line index, since every row is
// exactly `width` characters wide.
#include "core/line_editor.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/io.h"
#include "core/strings.h"
#include "core/wrappers.h"

namespace {
// Edits one line of terminal input, with history and Tab completion. edit_line switches the
// terminal mode, then loops: wait for input, turn bytes into a key code, change the buffer and
// repaint what changed, until Enter, ^C or end of input. One EditState carries the buffer, the
// line index and the screen position, which the drawing helpers must keep in step, because cursor
// moves are computed from them. Completion isolates the word before the cursor, collects matching
// names and writes the quoted result back. History lives in the caller's configuration and lasts
// between calls.
constexpr int LINE_MAX_SIZE = 1024;
constexpr unsigned LITERAL = 0x100;  // flag of a character in the word finder

// Which names completion offers: those along the search path, directories, or files of all kinds.
enum Kind { COMPLETE_COMMAND, COMPLETE_DIRS, COMPLETE_FILES };

struct EditState {
    EditorConfig* cfg;
    unsigned width;
    struct sigaction old_winch;
    // Where the terminal's cursor is, row 0 being the prompt's first row; out_char, move_back and
    // redraw update both as they print.
    unsigned col, row;
    const char* prompt;
    // Length in bytes, with each byte taken as one column.
    unsigned prompt_len;
    // cursor and len are indices into buf with 0 <= cursor <= len, and buf[len] is NUL while
    // editing; max is the usable size of buf, including the newline and NUL that end the result.
    int cursor, len, max;
    char* buf;
    // Heap array of heap strings, kept between keys so that a second Tab can list it.
    char** matches;
    int match_count;
    // Set after a Tab that found several matches; another key clears it.
    bool tab_mark;
    unsigned short chars[LINE_MAX_SIZE + 1];  // word finder: byte | LITERAL
    short where[LINE_MAX_SIZE + 1];           // each character's index in the line
};

volatile sig_atomic_t winch_seen;   // the handler only records the signal

void on_winch(int) { winch_seen = 1; }

void bell() { std::putchar(7); }

// Writes the character at the cursor (a NUL shows as a blank) and advances.
void out_char(EditState* st, char c) {
    std::putchar(c ? c : ' ');
    // Wrapping is done by hand: with width 80, writing at column 79 moves to column 0 of the next
    // row, so the terminal and the computed position agree.
    if (++st->col >= st->width) {
        st->col = 0;
        st->row++;
        std::fputs("\r\n", stdout);
    }
}

// Screen row and column of line index i.
unsigned row_of(const EditState* st, int i) { return (st->prompt_len + i) / st->width; }
unsigned col_of(const EditState* st, int i) { return (st->prompt_len + i) % st->width; }

// The screen cursor is at line index `from`; move it back to `to`.
void move_back(EditState* st, int from, int to) {
    // On entry col and row must already match the index passed as from, because the distance is
    // worked out from them.
    if (to >= from) return;
    unsigned new_row = row_of(st, to), new_col = col_of(st, to);
    if (new_row == st->row) {
        unsigned n = st->col - new_col;
        if (n <= 4)
            while (n--) std::putchar('\b');
        else
            std::printf("\033[%uD", n);
    } else {
        // Column 0 needs no forward move: "\e[0C" would still move one.
        std::printf("\r\033[%uA", st->row - new_row);
        if (new_col) std::printf("\033[%uC", new_col);
    }
    st->row = new_row;
    st->col = new_col;
}

// Prints the line from `from` to its end, then a blank over the position
// after it when `blank` is set; leaves the screen cursor after what it wrote.
int print_rest(EditState* st, int from, bool blank) {
    for (int i = from; i < st->len; ++i) out_char(st, st->buf[i]);
    if (blank) {
        out_char(st, '\0');
        // The blank took one more column, so the screen cursor is one past len; move_back needs
        // this index.
        return st->len + 1;
    }
    return st->len;
}

void redraw(EditState* st, unsigned rows_up, int back) {
    // rows_up is the distance to the prompt's first row; it is 0 when the cursor already stands
    // where the prompt should go, as after a listing.
    if (rows_up) std::printf("\033[%uA", rows_up);
    std::putchar('\r');
    std::fputs(st->prompt, stdout);
    st->col = st->prompt_len % st->width;
    st->row = st->prompt_len / st->width;
    print_rest(st, 0, false);
    // Clears what a longer earlier line left behind, once the new text is printed and the cursor
    // is at its end.
    std::fputs("\033[J", stdout);
    move_back(st, st->len, st->len - back);
    st->cursor = st->len - back;
}

void insert_char(EditState* st, char c) {
    // With max 1024 the last character accepted brings len to 1022, leaving indices 1022 and 1023
    // for the newline and NUL.
    if (st->len >= st->max - 2) return;
    std::memmove(st->buf + st->cursor + 1, st->buf + st->cursor, st->len - st->cursor + 1);
    st->buf[st->cursor] = c;
    st->len++;
    int at = st->cursor;
    int end = print_rest(st, at, false);
    st->cursor = at + 1;
    move_back(st, end, st->cursor);
}

void delete_at_cursor(EditState* st) {
    if (st->cursor >= st->len) return;
    std::memmove(st->buf + st->cursor, st->buf + st->cursor + 1, st->len - st->cursor);
    st->len--;
    // The tail is now one shorter, so a blank must cover its old last character.
    int end = print_rest(st, st->cursor, true);
    move_back(st, end, st->cursor);
}

void cursor_left(EditState* st) {
    if (st->cursor > 0) {
        move_back(st, st->cursor, st->cursor - 1);
        st->cursor--;
    }
}

void cursor_right(EditState* st) {
    if (st->cursor < st->len) out_char(st, st->buf[st->cursor++]);
}

void cursor_home(EditState* st) {
    move_back(st, st->cursor, 0);
    st->cursor = 0;
}

void cursor_end(EditState* st) {
    while (st->cursor < st->len) cursor_right(st);
}

// Removes the characters [from, cursor) and redraws.
void delete_back_to(EditState* st, int from) {
    int n = st->cursor - from;
    if (n <= 0) return;
    unsigned rows_up = st->row;
    std::memmove(st->buf + from, st->buf + st->cursor, st->len - st->cursor + 1);
    st->len -= n;
    redraw(st, rows_up, st->len - from);
}

void show_history(EditState* st, int pos) {
    EditorConfig* cfg = st->cfg;
    // The line on show replaces its slot's copy before moving away.
    if (st->len) {
        // Slot history_count holds the unfinished new line, so moving up and back down brings it
        // back. An edited older entry is replaced the same way; an empty line leaves its slot
        // alone.
        std::free(cfg->history[cfg->history_pos]);
        cfg->history[cfg->history_pos] = must_strdup(st->buf);
    }
    cfg->history_pos = pos;
    copy_bounded(st->buf, cfg->history[pos] ? cfg->history[pos] : "", st->max);
    st->len = std::strlen(st->buf);
    redraw(st, st->row, 0);
}

// bells is how often to ring when there is nothing older: the Up key asks for 2, ^P for 1.
void history_older(EditState* st, int bells) {
    if (!(st->cfg->flags & EDIT_HISTORY) || st->cfg->history_pos <= 0) {
        while (bells--) bell();
        return;
    }
    show_history(st, st->cfg->history_pos - 1);
}

void history_newer(EditState* st) {
    EditorConfig* cfg = st->cfg;
    if (!(cfg->flags & EDIT_HISTORY) || cfg->history_pos >= cfg->history_count) {
        bell();
        return;
    }
    show_history(st, cfg->history_pos + 1);
}

void remember_line(EditState* st) {
    EditorConfig* cfg = st->cfg;
    if (!st->len || !(cfg->flags & EDIT_HISTORY)) return;
    // Discards the unfinished copy in the slot past the last entry, which the new entry may take.
    // That slot can have index EDIT_HISTORY_MAX, so the array needs one more slot than the
    // maximum.
    std::free(cfg->history[cfg->history_count]);
    cfg->history[cfg->history_count] = nullptr;
    if (cfg->history_count && !std::strcmp(cfg->history[cfg->history_count - 1], st->buf)) {
        cfg->history_pos = cfg->history_count;
        return;
    }
    if (cfg->history_count == EDIT_HISTORY_MAX) {
        std::free(cfg->history[0]);
        std::memmove(cfg->history, cfg->history + 1, (EDIT_HISTORY_MAX - 1) * sizeof(char*));
        cfg->history[EDIT_HISTORY_MAX - 1] = nullptr;
        cfg->history_count--;
    }
    cfg->history[cfg->history_count++] = must_strdup(st->buf);
    cfg->history_pos = cfg->history_count;
}

// ---- completion -------------------------------------------------------

void free_matches(EditState* st) {
    for (int i = 0; i < st->match_count; ++i) std::free(st->matches[i]);
    std::free(st->matches);
    st->matches = nullptr;
    st->match_count = 0;
}

// Drops the first n characters of the word finder's arrays.
void drop_front(EditState* st, int& n_chars, int n) {
    // Both arrays move together, since where[i] must keep naming the line position of chars[i].
    std::memmove(st->chars, st->chars + n, (n_chars - n) * sizeof st->chars[0]);
    std::memmove(st->where, st->where + n, (n_chars - n) * sizeof st->where[0]);
    n_chars -= n;
}

// False for a character flagged LITERAL, as the flag makes the value differ from the byte; a
// quoted ';' thus does not split commands.
bool plain(unsigned short c, char want) { return c == (unsigned char)want; }

// Finds the word before the cursor and its kind. The word's bytes go to
// `word`; the return value is the number of line characters it spans.
int find_word(EditState* st, char* word, Kind* kind) {
    int n = 0;
    char quote = 0;
    for (int i = 0; i < st->cursor; ++i) {
        unsigned char c = st->buf[i];
        if (c == '\\' && i + 1 < st->cursor) {
            ++i;
            st->chars[n] = (unsigned char)st->buf[i] | LITERAL;
            st->where[n++] = i - 1;  // the backslash counts in the span
            continue;
        }
        unsigned short v = c;
        if (quote) {
            // The quote marks themselves stay unflagged, as does '$' inside quotes; the other
            // quoted characters lose their special meaning.
            if (c == quote)
                quote = 0;
            else if (c != '$')
                v |= LITERAL;
        } else if (c == '\'' || c == '"') {
            quote = c;
        }
        st->chars[n] = v;
        st->where[n++] = i;
    }
    // Separators end a command.
    for (int i = 0; i < n; ++i) {
        unsigned short c = st->chars[i];
        if (!plain(c, ';') && !plain(c, '&') && !plain(c, '|')) continue;
        if (i > 0 && plain(c, '&') && (plain(st->chars[i - 1], '<') || plain(st->chars[i - 1], '>'))) continue;
        if (i > 0 && plain(c, '|') && plain(st->chars[i - 1], '>')) continue;
        int cut = i + 1;
        // A doubled separator such as && goes as one; the scan then restarts on the shortened
        // arrays.
        if (cut < n && st->chars[cut] == c) ++cut;
        drop_front(st, n, cut);
        i = -1;
    }
    // Backquotes: a closed pair goes with its contents, an open one ends all before it.
    for (int i = 0; i < n; ++i) {
        if (!plain(st->chars[i], '`')) continue;
        int j = i + 1;
        while (j < n && !plain(st->chars[j], '`')) ++j;
        if (j < n) {
            std::memmove(st->chars + i, st->chars + j + 1, (n - j - 1) * sizeof st->chars[0]);
            std::memmove(st->where + i, st->where + j + 1, (n - j - 1) * sizeof st->where[0]);
            n -= j + 1 - i;
            --i;
        } else {
            drop_front(st, n, i + 1);
            break;
        }
    }
    // Groups: everything up to an opening bracket goes, and up to its match
    // when the group is closed.
    for (int i = 0; i < n; ++i) {
        unsigned short c = st->chars[i];
        if (!plain(c, '(') && !plain(c, '{')) continue;
        char close = plain(c, '(') ? ')' : '}';
        // Nesting counts only brackets of the same type. "(a) b" leaves " b", and an open "(a"
        // leaves "a".
        int depth = 0, j = i;
        for (; j < n; ++j) {
            if (st->chars[j] == c) ++depth;
            if (plain(st->chars[j], close) && !--depth) break;
        }
        drop_front(st, n, j < n ? j + 1 : i + 1);
        i = -1;
    }
    int lead = 0;
    while (lead < n && plain(st->chars[lead], ' ')) ++lead;
    drop_front(st, n, lead);

    int blanks = 0;
    bool redirect = false;
    for (int i = 0; i < n; ++i) {
        if (plain(st->chars[i], ' ')) ++blanks;
        if (plain(st->chars[i], '<') || plain(st->chars[i], '>')) redirect = true;
    }
    // No blank and no redirection means the command name is still being typed; one blank in text
    // starting with cd asks for directories. Escaped and quoted blanks do not count.
    if (!blanks && !redirect)
        *kind = COMPLETE_COMMAND;
    else if (blanks == 1 && !redirect && n >= 2 && plain(st->chars[0], 'c') && plain(st->chars[1], 'd'))
        *kind = COMPLETE_DIRS;
    else
        *kind = COMPLETE_FILES;

    int start = 0;
    for (int i = 0; i < n; ++i) {
        unsigned short c = st->chars[i];
        if (plain(c, ' ') || plain(c, '<') || plain(c, '>') || plain(c, '|') || plain(c, '&')) start = i + 1;
    }
    while (start < n && (plain(st->chars[start], '\'') || plain(st->chars[start], '"'))) ++start;
    // Repeated leading slashes shrink to one, and "/~" to "~".
    while (start + 1 < n && (st->chars[start] & 0xff) == '/' &&
           ((st->chars[start + 1] & 0xff) == '/' || (st->chars[start + 1] & 0xff) == '~'))
        ++start;
    int w = 0;
    for (int i = start; i < n; ++i) word[w++] = (char)(st->chars[i] & 0xff);
    word[w] = '\0';
    // where[start] is the word's place in the line, so the span covers backslashes that word
    // lacks; an empty word gives 0.
    return start < n ? st->cursor - st->where[start] : 0;
}

void add_match(EditState* st, char* text) {
    // The list takes over text; free_matches or the removal of duplicates frees it.
    st->matches = (char**)grow_vector(st->matches, 4 | (sizeof(char*) << 8), st->match_count);
    st->matches[st->match_count++] = text;
}

void search_dir(EditState* st, const char* dir, const char* prefix, const char* shown_dir, Kind kind) {
    DIR* d = opendir(*dir ? dir : "/");
    if (!d) return;
    size_t plen = std::strlen(prefix);
    while (struct dirent* e = readdir(d)) {
        if (std::strncmp(e->d_name, prefix, plen)) continue;
        if (!plen && e->d_name[0] == '.') continue;
        char* full = join_path(*dir ? dir : "/", e->d_name);
        struct stat sb;
        // lstat catches a link whose target is gone; stat comes first so that a link to a
        // directory counts as one.
        bool exists = !stat(full, &sb) || !lstat(full, &sb);
        std::free(full);
        if (!exists) continue;
        bool is_dir = S_ISDIR(sb.st_mode);
        if (kind == COMPLETE_DIRS && !is_dir) continue;
        add_match(st, must_asprintf("%s%s%s", shown_dir, e->d_name, is_dir ? "/" : ""));
    }
    closedir(d);
}

void find_matches(EditState* st, const char* word, Kind kind) {
    free_matches(st);
    const char* slash = std::strrchr(word, '/');
    if (slash) {
        // "src/ma" searches "src" for "ma" and shows "src/" before the names; for "/us" dir is
        // empty and becomes "/".
        char* shown = must_strndup(word, slash - word + 1);
        char* dir = must_strndup(word, slash - word);
        search_dir(st, *dir ? dir : "/", slash + 1, shown, kind);
        std::free(dir);
        std::free(shown);
    } else if (kind != COMPLETE_COMMAND) {
        search_dir(st, ".", word, "", kind);
    } else {
        const char* list = (st->cfg->flags & EDIT_OWN_PATH) ? st->cfg->path : std::getenv("PATH");
        if (!list || !*list || !std::strcmp(list, ":")) list = ".";
        char* copy = must_strdup(list);
        for (char *p = copy, *next; p; p = next) {
            next = std::strchr(p, ':');
            if (next) {
                *next++ = '\0';
                if (!*next) next = nullptr;  // a ':' at the very end ends the list
            }
            // An empty element means the current directory: "/bin::/usr/bin" searches /bin, then
            // ".", then /usr/bin.
            search_dir(st, *p ? p : ".", word, "", kind);
        }
        std::free(copy);
    }
    if (!st->match_count) return;
    // Sorting brings equal names together, as when two path directories hold the same command; the
    // pass below keeps one of each.
    sort_strings(st->matches, st->match_count);
    int kept = 1;
    for (int i = 1; i < st->match_count; ++i) {
        if (!std::strcmp(st->matches[i], st->matches[kept - 1]))
            std::free(st->matches[i]);
        else
            st->matches[kept++] = st->matches[i];
    }
    st->match_count = kept;
}

// The text with the shell's special characters quoted by a backslash, or
// null when it holds a control character other than a tab: a newline in a
// planted file name would end the line and start a second command, and no
// backslash keeps it from doing so.
char* quoted(const char* text, size_t len) {
    static constexpr char special[] = " \t?`\"#$%^&*()=+{}[]:;'|\\<>";
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = (unsigned char)text[i];
        if ((c < 32 && c != '\t') || c == 127) return nullptr;
    }
    char* out = (char*)must_malloc(len * 2 + 2);
    char* o = out;
    for (size_t i = 0; i < len; ++i) {
        if (std::strchr(special, text[i])) *o++ = '\\';
        *o++ = text[i];
    }
    *o = '\0';
    return out;
}

void replace_word(EditState* st, int span, const char* text) {
    int tlen = std::strlen(text);
    int start = st->cursor - span;
    if (st->len - span + tlen >= st->max - 1) return;
    // The tail moves first, or the new text would overwrite it when it is longer than the span.
    std::memmove(st->buf + start + tlen, st->buf + st->cursor, st->len - st->cursor + 1);
    std::memcpy(st->buf + start, text, tlen);
    st->len += tlen - span;
    unsigned rows_up = st->row;
    redraw(st, rows_up, st->len - (start + tlen));
}

void list_matches(EditState* st) {
    int widest = 0;
    for (int i = 0; i < st->match_count; ++i) {
        int w = std::strlen(st->matches[i]);
        if (w > widest) widest = w;
    }
    int col_width = widest + 2;
    int cols = st->width / col_width;
    if (cols < 1) cols = 1;
    // Rounds up, and the names run down the columns: 7 matches in 3 columns make 3 rows, the first
    // showing matches 0, 3 and 6.
    int rows = (st->match_count + cols - 1) / cols;
    cursor_end(st);
    std::fputs("\r\n", stdout);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            int i = c * rows + r;
            if (i >= st->match_count) break;
            bool last = c == cols - 1 || (c + 1) * rows + r >= st->match_count;
            if (last)
                std::puts(st->matches[i]);
            else
                std::printf("%s%-*s", st->matches[i], col_width - (int)std::strlen(st->matches[i]), "");
        }
    }
    int back = st->len - st->cursor;
    redraw(st, 0, back);
}

void complete(EditState* st) {
    // Second Tab in a row: the matches of the first are still in st.
    if (st->tab_mark && st->match_count > 1) {
        list_matches(st);
        return;
    }
    char word[LINE_MAX_SIZE + 1];
    Kind kind;
    int span = find_word(st, word, &kind);
    find_matches(st, word, kind);
    if (!st->match_count) {
        bell();
        return;
    }
    if (st->match_count == 1) {
        const char* m = st->matches[0];
        size_t mlen = std::strlen(m);
        char* q = quoted(m, mlen);
        if (!q) {
            bell();
            return;
        }
        // A directory gets no blank, so that typing can go on inside it.
        char* text = must_asprintf("%s%s", q, m[mlen - 1] == '/' ? "" : " ");
        replace_word(st, span, text);
        std::free(text);
        std::free(q);
        return;
    }
    bell();
    size_t common = std::strlen(st->matches[0]);
    for (int i = 1; i < st->match_count; ++i) {
        size_t k = 0;
        while (k < common && st->matches[i][k] == st->matches[0][k]) ++k;
        // common can only shrink: "lib/" and "libexec/" leave 3, and "lib" is written back.
        common = k;
    }
    if (common) {
        char* q = quoted(st->matches[0], common);
        if (q) replace_word(st, span, q);
        std::free(q);
    }
    st->tab_mark = true;
}

// ---- the key loop -----------------------------------------------------

struct Sequence {
    const char* text;
    int code;
};
constexpr Sequence sequences[] = {
    {"OA", KEY_UP},     {"[A", KEY_UP},     {"OB", KEY_DOWN},      {"[B", KEY_DOWN},        {"OC", KEY_RIGHT},
    {"[C", KEY_RIGHT},  {"OD", KEY_LEFT},   {"[D", KEY_LEFT},      {"OH", KEY_HOME},        {"[H", KEY_HOME},
    {"[1~", KEY_HOME},  {"[7~", KEY_HOME},  {"OF", KEY_END},       {"[F", KEY_END},         {"[4~", KEY_END},
    {"[8~", KEY_END},   {"[2~", KEY_INSERT}, {"[3~", KEY_DELETE},  {"[5~", KEY_PAGE_UP},    {"[6~", KEY_PAGE_DOWN},
};

void fallback_line(const char* prompt, char* buf, int size, int* result) {
    std::fputs(prompt, stdout);
    std::fflush(stdout);
    // fgets keeps the newline, so the length counts it like edit_line's own result; -1 is end of
    // input.
    if (!std::fgets(buf, size, stdin)) {
        *result = -1;
        return;
    }
    *result = std::strlen(buf);
}

void finish_line(EditState* st) {
    cursor_end(st);
    if (st->col) std::fputs("\r\n", stdout);
}

// Waits for input on descriptor 0, redrawing when the window changed size.
void wait_for_key(EditState* st) {
    for (;;) {
        if (winch_seen) {
            winch_seen = 0;
            get_terminal_size(0, &st->width, nullptr);
            unsigned rows = (st->cursor + st->prompt_len) / st->width;
            // Goes up by the larger of the old row and the row at the new width, as terminals
            // differ in whether they rewrap text.
            redraw(st, st->row > rows ? st->row : rows, st->len - st->cursor);
            std::fflush(stdout);
        }
        struct pollfd p = {0, POLLIN, 0};
        if (poll(&p, 1, -1) >= 0 || errno != EINTR) return;
    }
}
}  // namespace

int fetch_key_code(int fd, unsigned char* pending) {
    // pending[0] counts the stored bytes, which start at pending[1]; unused ones stay for the next
    // call.
    if (!pending[0]) {
        if (read_retry(fd, pending + 1, 1) != 1) return KEY_EOF;
        pending[0] = 1;
    }
    auto take = [&](int n) {
        std::memmove(pending + 1, pending + 1 + n, pending[0] - n);
        pending[0] -= n;
    };
    int first = pending[1];
    if (first != 27) {
        take(1);
        return first;
    }
    for (const Sequence& seq : sequences) {
        int len = std::strlen(seq.text);
        int i = 0;
        for (; i < len; ++i) {
            // Reads one more byte when the comparison gets past the stored ones. For Escape [ 3 ~
            // the count grows to 4, and the match takes all 4 bytes and gives KEY_DELETE.
            if (i + 2 > pending[0]) {
                if (pending[0] >= KEY_PENDING_SIZE - 1) break;
                struct pollfd p = {fd, POLLIN, 0};
                // The bytes of a sequence normally arrive together, so 50 ms of silence is taken
                // as the Escape key alone.
                if (poll_retry(&p, 1, 50) <= 0) {
                    take(1);
                    return 27;
                }
                ssize_t r = read_retry(fd, pending + 1 + pending[0], 1);
                if (r < 0 && errno == EAGAIN) {
                    take(1);
                    return 27;
                }
                if (r != 1) return KEY_EOF;
                pending[0]++;
            }
            if (pending[2 + i] != (unsigned char)seq.text[i]) break;
        }
        if (i == len) {
            take(1 + len);
            return seq.code;
        }
    }
    // No known sequence: Escape is returned alone, and the bytes after it come out as later keys.
    take(1);
    return 27;
}

int edit_line(const char* prompt, char* buf, int size, EditorConfig* config) {
    // Used when no configuration is passed; its zero flags turn history and completion off.
    static EditorConfig no_config;
    if (!config) config = &no_config;
    struct termios saved;
    int result;
    if (tcgetattr(0, &saved) || !(saved.c_lflag & ECHO)) {
        fallback_line(prompt, buf, size, &result);
        return result;
    }
    EditState* st = (EditState*)must_zalloc(sizeof(EditState));
    st->cfg = config;
    // Must not be 0, since row_of and col_of divide by it.
    st->width = 80;
    st->prompt = prompt;
    st->prompt_len = std::strlen(prompt);
    st->buf = buf;
    st->max = size < LINE_MAX_SIZE ? size : LINE_MAX_SIZE;
    if (config->flags & EDIT_HISTORY) config->history_pos = config->history_count;
    buf[0] = '\0';

    struct termios raw = saved;
    // Without ISIG, ^C arrives as byte 3, handled in the loop, and raises no signal.
    raw.c_lflag &= ~(ICANON | ECHO | ECHONL | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw.c_cc[VINTR] = 0;
    set_stdin_termios(&raw);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_winch;
    sigemptyset(&sa.sa_mask);
    winch_seen = 0;
    sigaction(SIGWINCH, &sa, &st->old_winch);
    get_terminal_size(0, &st->width, nullptr);
    std::fputs(prompt, stdout);
    st->col = st->prompt_len % st->width;
    st->row = st->prompt_len / st->width;

    unsigned char pending[KEY_PENDING_SIZE] = {};
    bool enter = false;
    for (;;) {
        std::fflush(stdout);
        // Stored bytes must be used first; poll would not see them and could wait for another key.
        if (!pending[0]) wait_for_key(st);
        int key;
        do key = fetch_key_code(0, pending);
        while (key == KEY_EOF && errno == EAGAIN);
        if (key != '\t') st->tab_mark = false;
        if (key == '\n' || key == '\r') {
            finish_line(st);
            enter = true;
            // Counts the newline added below; ^C gives 0 and end of input -1.
            result = st->len + 1;
            break;
        }
        if (key == 3) {  // ^C
            finish_line(st);
            result = 0;
            break;
        }
        // ^D on a line with text goes on to the switch, where it deletes at the cursor.
        if (key == KEY_EOF || (key == 4 && !st->len)) {
            // End of input ends the call as ^D on an empty line does.
            errno = 0;
            result = -1;
            break;
        }
        if (key >= 32 && key <= 255 && key != 127) {
            insert_char(st, (char)key);
            continue;
        }
        switch (key) {
            case 1: case KEY_HOME: cursor_home(st); break;
            case 2: case KEY_LEFT: cursor_left(st); break;
            case 4: case KEY_DELETE: delete_at_cursor(st); break;
            case 5: case KEY_END: cursor_end(st); break;
            case 6: case KEY_RIGHT: cursor_right(st); break;
            case 8: case 127:
                if (st->cursor > 0) {
                    cursor_left(st);
                    delete_at_cursor(st);
                }
                break;
            case '\t':
                if (config->flags & EDIT_COMPLETION) complete(st);
                break;
            case 11:  // ^K
                st->len = st->cursor;
                st->buf[st->len] = '\0';
                // Clears from the cursor down, which also removes rows the line no longer uses.
                std::fputs("\033[J", stdout);
                break;
            case 12:  // ^L
                std::fputs("\033[H", stdout);
                redraw(st, 0, st->len - st->cursor);
                break;
            case 14: case KEY_DOWN: history_newer(st); break;
            case 16: history_older(st, 1); break;
            case KEY_UP: history_older(st, 2); break;
            case 21: delete_back_to(st, 0); break;  // ^U
            case 23: {                              // ^W
                // Blanks before the cursor are skipped first, then the word: "ls -l  " becomes "ls
                // ".
                int i = st->cursor;
                while (i > 0 && (st->buf[i - 1] == ' ' || st->buf[i - 1] == '\t')) --i;
                while (i > 0 && st->buf[i - 1] != ' ' && st->buf[i - 1] != '\t') --i;
                delete_back_to(st, i);
                break;
            }
            default: break;
        }
    }
    if (enter) {
        // Stored before the newline is added, so the history entry holds none.
        remember_line(st);
        buf[st->len] = '\n';
        buf[st->len + 1] = '\0';
    }
    free_matches(st);
    // The earlier terminal mode and signal handler must come back before returning, or the caller
    // would run without echo.
    set_stdin_termios(&saved);
    sigaction(SIGWINCH, &st->old_winch, nullptr);
    std::fflush(stdout);
    std::free(st);
    return result;
}
