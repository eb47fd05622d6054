// core/messages.h: the message family and the exit convention.
//
// Every line is prog_name, ": ", the text, and for the errno forms ": " and
// strerror(errno) (left out when errno is 0), then line_end_text; it goes to
// standard error in one write after standard output is flushed.
#pragma once
#include <cstdarg>

#define KX_PRINTF(f, a) __attribute__((format(printf, f, a)))

extern const char* prog_name;
extern unsigned report_sinks;     // bit 0: standard error; bit 1: system log
extern const char* line_end_text;
extern int fail_exit_code;
extern unsigned fatal_delay_secs;
extern volatile int last_signal;  // set by remember_signal (core/process.h)
extern const char STDIN_NAME[];   // "standard input"

[[noreturn]] void exit_fatal();

// Composes and emits one message line; a null fmt counts as "".
void report_message(const char* fmt, va_list ap, const char* suffix);

// The errno form with a va_list, for wrappers that take a caller's format.
void report_errno_va(const char* fmt, va_list ap);

void report_error(const char* fmt, ...) KX_PRINTF(1, 2);
[[noreturn]] void report_error_exit(const char* fmt, ...) KX_PRINTF(1, 2);
void report_errno(const char* fmt, ...) KX_PRINTF(1, 2);
[[noreturn]] void report_errno_exit(const char* fmt, ...) KX_PRINTF(1, 2);
void report_errno_str(const char* text);
[[noreturn]] void report_errno_str_exit(const char* text);
[[noreturn]] void report_resolver_error_exit(const char* fmt, ...) KX_PRINTF(1, 2);
