// core/messages.cpp: the message family and the exit convention.
#include "core/messages.h"

#include <netdb.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/io.h"

// Turns printf-style arguments into one message line and sends it to the outputs chosen in
// report_sinks. The variadic functions collect their arguments, pick a suffix where they have one,
// and hand both to report_message, which builds the line in a single heap buffer. The forms that
// do not return then go through exit_fatal, so they end the process even when no message could be
// emitted. The settings are globals read at each call, so a change affects later messages and
// exits.
const char* prog_name = "kestrix";
unsigned report_sinks = 1;
const char* line_end_text = "\n";
int fail_exit_code = 1;
unsigned fatal_delay_secs = 0;
volatile int last_signal = 0;
const char STDIN_NAME[] = "standard input";

void exit_fatal() {
    if (fatal_delay_secs) sleep(fatal_delay_secs);
    std::exit(fail_exit_code);
}

void report_message(const char* fmt, va_list ap, const char* suffix) {
    if (!report_sinks) return;
    if (!fmt) fmt = "";
    char* text = nullptr;
    int text_len = vasprintf(&text, fmt, ap);
    // A failed vasprintf leaves no usable text, so the message is dropped and there is nothing to
    // free.
    if (text_len < 0) return;

    const char* prefix = prog_name ? prog_name : "";
    size_t prefix_len = std::strlen(prefix);
    size_t suffix_len = suffix ? std::strlen(suffix) : 0;
    size_t end_len = std::strlen(line_end_text);
    size_t total = prefix_len + 2 + text_len + (suffix ? suffix_len + 2 : 0) + end_len;
    char* line = (char*)std::realloc(text, total + 1);
    size_t used, skip = 0;
    // A failed realloc leaves the old block valid, so the text can still go out without more
    // memory.
    if (!line) {
        // No room for the decorations: the bare text on a line of its own.
        line = text;
        line[text_len] = '\n';  // overwrites the NUL; the line is not a C string any more
        used = text_len + 1;
    } else {
        // Build back to front inside the one buffer: move the text, then fill in.
        std::memmove(line + prefix_len + 2, line, text_len);
        std::memcpy(line, prefix, prefix_len);
        std::memcpy(line + prefix_len, ": ", 2);
        used = prefix_len + 2 + text_len;
        if (suffix) {
            // With an empty format the suffix follows the prefix directly, instead of after two
            // separators in a row.
            if (*fmt) {
                std::memcpy(line + used, ": ", 2);
                used += 2;
            }
            std::memcpy(line + used, suffix, suffix_len);
            used += suffix_len;
        }
        std::memcpy(line + used, line_end_text, end_len);
        used += end_len;
        line[used] = '\0';
        skip = prefix_len + 2;
    }
    if (report_sinks & 1) {
        std::fflush(stdout);
        write_all(2, line, used);
    }
    if (report_sinks & 2) {
        // The precision bounds the read, because the fallback line has no NUL. The log copy starts
        // after the program prefix.
        syslog(LOG_ERR, "%.*s", (int)(used - skip), line + skip);
    }
    std::free(line);
}

void report_error(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    report_message(fmt, ap, nullptr);
    va_end(ap);
}

void report_error_exit(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    report_message(fmt, ap, nullptr);
    va_end(ap);
    exit_fatal();
}

// The error text is picked before report_message runs, since the calls in there could change
// errno.
void report_errno_va(const char* fmt, va_list ap) { report_message(fmt, ap, errno ? std::strerror(errno) : nullptr); }

void report_errno(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    report_errno_va(fmt, ap);
    va_end(ap);
}

void report_errno_exit(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    report_errno_va(fmt, ap);
    va_end(ap);
    exit_fatal();
}

// Passing the text as an argument keeps percent signs in it literal.
void report_errno_str(const char* text) { report_errno("%s", text); }

void report_errno_str_exit(const char* text) { report_errno_exit("%s", text); }

void report_resolver_error_exit(const char* fmt, ...) {
    const char* err = hstrerror(h_errno);
    va_list ap;
    va_start(ap, fmt);
    report_message(fmt, ap, err);
    va_end(ap);
    exit_fatal();
}
