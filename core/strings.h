// core/strings.h: terminal size, path and string helpers.
#pragma once
#include <sys/types.h>

#include <cstddef>

// Offers terminal, path and string helpers, of which some return pointers into their arguments and
// others heap strings that the caller frees.
int get_terminal_size(int fd, unsigned* width_out, unsigned* height_out);

const char* path_tail(const char* path);
const char* base_name(const char* path);
const char* final_path_part(char* path);
const char* ends_with_char(const char* text, char c);
char* join_path(const char* dir, const char* name);
char* join_child_path(const char* dir, const char* name);
void normalize_abs_path(char* path);
// Returns a heap string for the caller to free, or null when the working directory cannot be read.
char* absolute_path(const char* path);

// The character at p (at most left bytes, NUL bytes included): the length of
// a valid UTF-8 sequence, else 1. *control is set when a terminal would act
// on it instead of showing it: C0 controls and DEL, U+0080 to U+009F, and a
// lone byte from 0x80 to 0x9f (a C1 control to an 8-bit terminal).
size_t next_terminal_char(const char* p, size_t left, bool* control);

char* skip_blanks(const char* text);
char* skip_to_blank(const char* text);
char* copy_to_end(char* dst, const char* src);
char* copy_bounded(char* dst, const char* src, size_t size);
const char* string_at_index(const char* list, int n);
int find_in_string_block(const char* list, const char* key);
int find_prefix_in_string_block(const char* list, const char* key);
// shape: step as a power of two in the low 8 bits, element size above.
void* grow_vector(void* vec, unsigned shape, unsigned count);
void sort_strings(char** vec, size_t n);
int ask_yes();
// The name sits in getpwuid's static storage, so a later lookup may overwrite it; null for an
// unknown uid.
const char* user_name(uid_t uid);
const char* user_name_or_id(uid_t uid);
char* host_nodename();

// A singly linked list of strings; the list does not own the strings.
struct StrList {
    StrList* next;
    char* text;
};
StrList* strlist_append(StrList** head, char* text);
void strlist_prepend(StrList** head, char* text);
char* strlist_pop(StrList** head);
