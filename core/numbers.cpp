// core/numbers.cpp: number converters and integer text.
#include "core/numbers.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/messages.h"

namespace {
// Shared by the four strict converters: conv is the wide C converter, and
// the result is clamped to [min, max] with ERANGE as the C library would on
// a machine of that width.
template <typename T, typename Wide>
T strict_convert(const char* text, char** end_out, int base, bool signed_form, Wide (*conv)(const char*, char**, int),
                 Wide min, Wide max) {
    // The C converters skip leading blanks and accept a sign, and the unsigned ones wrap "-1" to a
    // huge value. Requiring a letter or digit here, after at most one minus in the signed forms,
    // rejects all of that. This early return leaves *end_out unwritten.
    const char* first = text;
    if (signed_form && *first == '-') ++first;
    if (!isalnum((unsigned char)*first)) {
        errno = ERANGE;
        return (T)-1;
    }
    // The C converters set errno only on failure, so a stale value would look like an error.
    errno = 0;
    char* end;
    Wide v = conv(text, &end, base);
    // As int32_t, "3000000000" becomes 2147483647 with ERANGE. For the 64-bit forms the limits are
    // those of Wide itself, so this never triggers.
    if (!errno && (v < min || v > max)) {
        errno = ERANGE;
        v = v < min ? min : max;
    }
    if (end_out) *end_out = end;
    // Trailing text decides the outcome: "12k" gives -1 with ERANGE, while "12," gives 12 with
    // EINVAL and leaves the rest to the caller through end_out. Callers must check errno, as -1
    // can also be a valid result.
    if (*end) {
        if (isalnum((unsigned char)*end) || errno) {
            errno = ERANGE;
            return (T)-1;
        }
        errno = EINVAL;
    }
    return (T)v;
}

// Fits the longest result, "-2147483648", plus its NUL. Both static converters share it, so each
// call overwrites the previous text.
char static_digits[12];
}  // namespace

int32_t str_to_long(const char* text, char** end_out, int base) {
    return strict_convert<int32_t, long long>(text, end_out, base, true, std::strtoll, INT32_MIN, INT32_MAX);
}

uint32_t str_to_ulong(const char* text, char** end_out, int base) {
    return strict_convert<uint32_t, unsigned long long>(text, end_out, base, false, std::strtoull, 0, UINT32_MAX);
}

long long str_to_llong(const char* text, char** end_out, int base) {
    return strict_convert<long long, long long>(text, end_out, base, true, std::strtoll, LLONG_MIN, LLONG_MAX);
}

unsigned long long str_to_ullong(const char* text, char** end_out, int base) {
    return strict_convert<unsigned long long, unsigned long long>(text, end_out, base, false, std::strtoull, 0,
                                                                  ULLONG_MAX);
}

uint32_t must_uint_range_sfx(const char* text, int base, uint32_t lo, uint32_t hi, const SizeSuffix* suffixes) {
    unsigned char c = *text;
    // strtoull would accept these, and would wrap a negative number instead of failing.
    if (c == '-' || c == '+' || isspace(c)) report_error_exit("invalid number '%s'", text);
    // errno is needed to detect overflow, and is put back on success so that a caller's pending
    // error survives parsing.
    int saved = errno;
    errno = 0;
    char* end;
    unsigned long long v = std::strtoull(text, &end, base);
    if (!errno && v > UINT32_MAX) errno = ERANGE;
    // end equals text when no digit was found, which strtoull need not report through errno.
    if (errno || end == text) report_error_exit("invalid number '%s'", text);
    errno = saved;
    bool matched = false;
    if (suffixes) {
        // The table ends at a zero multiplier. A suffix must match the whole remainder, and the
        // first match wins; an entry with an empty suffix applies to a bare number.
        for (const SizeSuffix* s = suffixes; s->mult; ++s) {
            if (!std::strcmp(end, s->suffix)) {
                v *= s->mult;
                if (v > UINT32_MAX)
                    report_error_exit("number %s is not in %llu..%llu range", text, (unsigned long long)lo,
                                      (unsigned long long)hi);
                matched = true;
                break;
            }
        }
    }
    if (!matched && *end) report_error_exit("invalid number '%s'", text);
    // The limits apply to the multiplied value: with a suffix worth 1024, "2" is checked as 2048.
    if (v < lo || v > hi)
        report_error_exit("number %s is not in %llu..%llu range", text, (unsigned long long)lo, (unsigned long long)hi);
    return (uint32_t)v;
}

int32_t must_int_range_sfx(const char* text, int base, int32_t lo, int32_t hi, const SizeSuffix* suffixes) {
    bool negative = *text == '-';
    // One sign is removed here; a second one, as in "--5", is refused by the unsigned parser.
    const char* digits = text + (*text == '-' || *text == '+');
    // The magnitude may be one larger for negative input, so that -2147483648 can be parsed.
    uint32_t u = must_uint_range_sfx(digits, base, 0, negative ? 2147483648u : 2147483647u, suffixes);
    // Negating in 64 bits matters because 2147483648 does not fit in int32_t.
    int64_t v = negative ? -(int64_t)u : (int64_t)u;
    if (v < lo || v > hi) report_error_exit("number %s is not in %lld..%lld range", text, (long long)lo, (long long)hi);
    return (int32_t)v;
}

int32_t must_int_range(const char* text, int32_t lo, int32_t hi) { return must_int_range_sfx(text, 10, lo, hi, nullptr); }

uint32_t must_uint(const char* text) { return must_uint_range_sfx(text, 10, 0, UINT32_MAX, nullptr); }

uint32_t must_uint_sfx(const char* text, const SizeSuffix* suffixes) {
    return must_uint_range_sfx(text, 10, 0, UINT32_MAX, suffixes);
}

uint32_t must_uint_range(const char* text, uint32_t lo, uint32_t hi) {
    return must_uint_range_sfx(text, 10, lo, hi, nullptr);
}

uint32_t must_uint_range_sfx10(const char* text, uint32_t lo, uint32_t hi, const SizeSuffix* suffixes) {
    return must_uint_range_sfx(text, 10, lo, hi, suffixes);
}

uint32_t must_uint_base(const char* text, int base) { return must_uint_range_sfx(text, base, 0, UINT32_MAX, nullptr); }

uint16_t must_u16(const char* text) { return (uint16_t)must_uint_range_sfx(text, 10, 0, 65535, nullptr); }

int32_t must_nonneg_int(const char* text) { return (int32_t)must_uint_range_sfx(text, 10, 0, 2147483647, nullptr); }

// Writes exactly five characters and no NUL, so the caller must supply the room and any
// terminator.
void format_5col(uint64_t value, char* buf, const char* units) {
    char text[8];
    if (value <= 99999) {
        std::snprintf(text, sizeof text, "%5u", (unsigned)value);
    } else {
        int i = 0;
        uint64_t v = value;
        do {
            // v * 10 / 1024 without overflowing 64 bits
            v = (v >> 10) * 10 + (((v & 1023) * 10) >> 10);
            ++i;
        } while (v > 99999);
        unsigned q = (unsigned)(v / 10), t = (unsigned)(v % 10);
        // q is at most 9999 here, so both layouts fill five columns: four digits and a unit, or
        // two digits, a point, one digit and a unit.
        if (q >= 100)
            std::snprintf(text, sizeof text, "%4u%c", q, units[i]);
        else
            std::snprintf(text, sizeof text, "%2u.%u%c", q, t, units[i]);
    }
    std::memcpy(buf, text, 5);
}

// Returns the position after the last digit and writes no NUL, but keeps one byte of size free for
// the caller to add it.
char* utoa_into(uint32_t value, char* buf, size_t size) {
    if (!size) return buf;
    char digits[10];
    int n = 0;
    // Digits come out lowest first, and the do loop makes 0 produce one digit.
    do digits[n++] = (char)('0' + value % 10);
    while ((value /= 10));
    // When the room runs out the high digits are kept.
    size_t room = size - 1;
    // With size 4, 12345 is cut to "123".
    while (n && room) {
        *buf++ = digits[--n];
        --room;
    }
    return buf;
}

char* itoa_into(int32_t value, char* buf, size_t size) {
    if (value < 0) {
        // A lone minus would use up the byte kept for the NUL, so nothing is written.
        if (size <= 1) return buf;
        *buf++ = '-';
        --size;
        // Unsigned subtraction gives the magnitude of -2147483648 as 2147483648, where negating
        // the int32_t would overflow.
        return utoa_into(0u - (uint32_t)value, buf, size);
    }
    return utoa_into((uint32_t)value, buf, size);
}

char* utoa_static(uint32_t value) {
    *utoa_into(value, static_digits, sizeof static_digits) = '\0';
    return static_digits;
}

char* itoa_static(int32_t value) {
    *itoa_into(value, static_digits, sizeof static_digits) = '\0';
    return static_digits;
}
