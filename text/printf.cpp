// text/printf.cpp: format the arguments under control of a format string.
//
// Runs as the shell's builtin inside the shell process: bad numbers and bad
// formats are reported and show in the status, they never end the process.
#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/messages.h"
#include "core/numbers.h"
#include "text/escape.h"
#include "text/scripting.h"

namespace {
constexpr char flag_chars[] = "-+ #";
constexpr char length_chars[] = "lLhz";
constexpr char conversion_chars[] = "diouxXfeEgGcs";

// One invocation's arguments and outcome; nothing outlives the call.
struct PrintfRun {
    char** next;  // the next argument to consume
    char** end;
    int status;
};

const char* take_arg(PrintfRun* run) { return run->next < run->end ? *run->next++ : nullptr; }

bool in_set(char c, const char* set) { return c && std::strchr(set, c); }

// A leading quote stands for the code of the character after it.
bool quoted_code(const char* text, long long* out) {
    if (*text != '"' && *text != '\'') return false;
    *out = (unsigned char)text[1];
    return true;
}

bool convert_signed(const char* text, long long* out) {
    if (quoted_code(text, out)) return true;
    int saved = errno;
    long long v = str_to_llong(text, nullptr, 0);
    bool ok = !errno;
    errno = saved;
    *out = ok ? v : 0;
    return ok;
}

bool convert_unsigned(const char* text, unsigned long long* out) {
    long long code;
    if (quoted_code(text, &code)) {
        *out = code;
        return true;
    }
    int saved = errno;
    unsigned long long v = str_to_ullong(text, nullptr, 0);
    bool ok = !errno;
    if (!ok) {
        // A negative number wraps, as the C library's own conversion would.
        v = (unsigned long long)str_to_llong(text, nullptr, 0);
        ok = !errno;
    }
    errno = saved;
    *out = ok ? v : 0;
    return ok;
}

bool convert_double(const char* text, double* out) {
    long long code;
    if (quoted_code(text, &code)) {
        *out = (double)code;
        return true;
    }
    int saved = errno;
    char* end;
    double v = std::strtod(text, &end);
    errno = saved;
    *out = *end ? 0 : v;
    return !*end;
}

// The width and precision given as '*' go before the value, in that order.
// False when the C library cannot produce the result: more characters than
// its count can hold (a write that fails shows at the end of the command).
template <typename T>
bool print_value(const char* fmt, const int* stars, int star_count, T value) {
    int saved = errno, n;
    errno = 0;
    if (star_count == 0)
        n = std::printf(fmt, value);
    else if (star_count == 1)
        n = std::printf(fmt, stars[0], value);
    else
        n = std::printf(fmt, stars[0], stars[1], value);
    bool produced = n >= 0 || errno != EOVERFLOW;
    if (produced) errno = saved;
    return produced;
}

// Passes a width or precision written in digits; false when its value is
// beyond what the C library takes (an int), so the directive cannot be done.
bool skip_digits(const char** d) {
    unsigned long long v = 0;
    for (; isdigit((unsigned char)**d); ++*d)
        if (v <= INT_MAX) v = v * 10 + (unsigned)(**d - '0');
    return v <= INT_MAX;
}

int star_value(PrintfRun* run) {
    const char* text = take_arg(run);
    if (!text) return 0;
    int saved = errno;
    int32_t v = str_to_long(text, nullptr, 10);
    bool ok = !errno;
    errno = saved;
    // A bad width is only reported: it does not fail the command.
    if (!ok) report_error("%s: invalid number", text);
    return ok ? v : 0;
}

void bad_number(PrintfRun* run, const char* text) {
    report_error("%s: invalid number", text);
    run->status = 1;
}

// Reports the directive with the rest of the format; printing stops.
const char* invalid_format(const char* start, PrintfRun* run) {
    report_error("%s: invalid format", start);
    run->status = 1;
    return nullptr;
}

// Prints one directive starting at its '%'; returns the position after it,
// or null when the format is invalid and printing must stop.
const char* print_directive(const char* start, PrintfRun* run) {
    const char* d = start + 1;
    int stars[2];
    int star_count = 0;
    bool fits = true;
    if (in_set(*d, flag_chars)) ++d;
    if (*d == '*') {
        stars[star_count++] = star_value(run);
        // A negative width means a left-justified field as wide as its
        // magnitude, which for this one value is beyond an int.
        fits = stars[0] != INT_MIN;
        ++d;
    } else {
        fits = skip_digits(&d);
    }
    if (*d == '.') {
        ++d;
        if (*d == '*') {
            stars[star_count++] = star_value(run);
            ++d;
        } else {
            fits = skip_digits(&d) && fits;
        }
    }
    const char* spec_end = d;
    // Length modifiers are dropped: integers are always converted at 64 bits.
    while (in_set(*d, length_chars)) ++d;
    char conv = *d;
    // A width or precision that cannot be produced is a format that cannot
    // be done: printing it as nothing would pass for success.
    if (!in_set(conv, conversion_chars) || !fits) return invalid_format(start, run);

    size_t head = spec_end - start;
    char small[32];
    char* fmt = head + 4 <= sizeof small ? small : (char*)std::malloc(head + 4);
    if (!fmt) {
        report_error("memory exhausted");
        run->status = 1;
        return nullptr;
    }
    std::memcpy(fmt, start, head);
    char* p = fmt + head;
    bool integer = in_set(conv, "diouxX");
    if (integer) {
        *p++ = 'l';
        *p++ = 'l';
    }
    *p++ = conv;
    *p = '\0';

    const char* arg = take_arg(run);
    if (!arg) arg = "";
    bool produced;
    if (conv == 'd' || conv == 'i') {
        long long v;
        if (!convert_signed(arg, &v)) bad_number(run, arg);
        produced = print_value(fmt, stars, star_count, v);
    } else if (integer) {
        unsigned long long v;
        if (!convert_unsigned(arg, &v)) bad_number(run, arg);
        produced = print_value(fmt, stars, star_count, v);
    } else if (conv == 'c') {
        produced = print_value(fmt, stars, star_count, (int)(unsigned char)arg[0]);
    } else if (conv == 's') {
        produced = print_value(fmt, stars, star_count, arg);
    } else {
        double v;
        if (!convert_double(arg, &v)) bad_number(run, arg);
        produced = print_value(fmt, stars, star_count, v);
    }
    if (fmt != small) std::free(fmt);
    // A width from an argument can be as far out of reach (-2147483648).
    if (!produced) return invalid_format(start, run);
    return d + 1;
}

void print_escaped(const char* p) {
    while (*p) {
        if (*p == '\\') {
            ++p;
            std::putchar(decode_escape(&p));
        } else {
            std::putchar(*p++);
        }
    }
}

// One walk over the format; false when output has to stop ("\c" or an
// invalid directive).
bool print_pass(const char* f, PrintfRun* run) {
    while (*f) {
        if (*f == '%' && f[1] == '%') {
            std::putchar('%');
            f += 2;
        } else if (*f == '%' && f[1] == 'b') {
            if (const char* arg = take_arg(run)) print_escaped(arg);
            f += 2;
        } else if (*f == '%') {
            f = print_directive(f, run);
            if (!f) return false;
        } else if (*f == '\\') {
            ++f;
            if (*f == 'c') return false;
            std::putchar(decode_escape(&f));
        } else {
            std::putchar(*f++);
        }
    }
    return true;
}
}  // namespace

int printf_main(int argc, char** argv) {
    if (fcntl(1, F_GETFL) < 0) return 1;
    PrintfRun run{argv + 1, argv + argc, 0};
    if (run.next < run.end && !std::strcmp(*run.next, "--")) ++run.next;
    const char* format = take_arg(&run);
    if (!format) {
        // The standalone command fails as a command-line error does; the
        // builtin's status is the shell's usage status. Neither ends the
        // process, which may be the shell.
        report_error("usage: printf FORMAT [ARGUMENT...]");
        return prog_name && prog_name[0] == 'p' ? 1 : 2;
    }
    for (;;) {
        char** pass_start = run.next;
        if (!print_pass(format, &run)) break;
        if (run.next == pass_start || run.next >= run.end) break;
    }
    // A lost write must not look like success; some C libraries drop the
    // buffer of a failed write, after which only the error flag tells. The
    // message is the caller's: the shell reports it under the builtin's name.
    if (std::fflush(stdout) || std::ferror(stdout)) run.status = 1;
    return run.status;
}
