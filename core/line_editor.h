// core/line_editor.h: the interactive line editor.
#pragma once

enum : unsigned {
    EDIT_HISTORY = 1,      // keep and browse a history
    EDIT_COMPLETION = 4,   // tab completion
    EDIT_OWN_PATH = 32,    // complete commands along `path`, not PATH
};

constexpr int EDIT_HISTORY_MAX = 30;

// Owned by the caller and kept across calls: the history lives here.
struct EditorConfig {
    unsigned flags;
    const char* path;
    int history_count;
    int history_pos;
    // Oldest first; the extra slot holds the line being typed while browsing.
    char* history[EDIT_HISTORY_MAX + 1];
};

// Key codes beyond the bytes 0 to 255.
enum : int {
    KEY_EOF = -1,
    KEY_UP = -2,
    KEY_DOWN = -3,
    KEY_RIGHT = -4,
    KEY_LEFT = -5,
    KEY_HOME = -6,
    KEY_END = -7,
    KEY_INSERT = -8,
    KEY_DELETE = -9,
    KEY_PAGE_UP = -10,
    KEY_PAGE_DOWN = -11,
};

// Bytes read but not used yet: pending[0] counts them, the bytes follow.
constexpr int KEY_PENDING_SIZE = 8;

// Returns the length of the line with its newline on Enter, 0 on ^C, -1 on
// ^D on an empty line or at the end of input. Falls back to a plain read
// when standard input is not an echoing terminal.
int edit_line(const char* prompt, char* buf, int size, EditorConfig* config);
int fetch_key_code(int fd, unsigned char* pending);
