// text/date.cpp: print the time in a chosen format, or set the clock.
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/applets.h"
#include "core/messages.h"
#include "core/numbers.h"
#include "core/options.h"
#include "core/wrappers.h"

namespace {
#ifndef __GLIBC__
// glibc copies a conversion it does not know ("%f" after the start) into the
// text; other C libraries may give up on the whole format. Such conversions
// get their '%' doubled first, so every build prints them as glibc does.
const char* plain_unknown_conversions(const char* format) {
    static char copy[8194];
    size_t n = 0;
    for (const char* p = format; *p && n < sizeof copy - 3; ++p) {
        copy[n++] = *p;
        if (*p != '%') continue;
        const char* q = p + 1;
        while (*q && std::strchr("-_0^#+", *q)) ++q;
        while (*q >= '0' && *q <= '9') ++q;
        if (*q == 'E' || *q == 'O') ++q;
        if (!*q) break;
        if (!std::strchr("aAbhBcCdDeFgGHIjmMnprRsStTuUVwWxXyYzZ%klP", *q))
            copy[n++] = '%';
        else if (*q == '%') {
            copy[n++] = '%';
            p = q;
        }
    }
    copy[n] = '\0';
    return copy;
}
#endif

constexpr char opt_spec[] = "Rs:ud:r:I::D:";
constexpr OptionSpec options = option_spec(opt_spec, "d--s:s--d:R--I:I--R");
constexpr auto OPT_R = option_bit(opt_spec, 'R');
constexpr auto OPT_s = option_bit(opt_spec, 's');
constexpr auto OPT_u = option_bit(opt_spec, 'u');
constexpr auto OPT_d = option_bit(opt_spec, 'd');
constexpr auto OPT_r = option_bit(opt_spec, 'r');
constexpr auto OPT_I = option_bit(opt_spec, 'I');
constexpr auto OPT_D = option_bit(opt_spec, 'D');

// The -I precisions by position; the zone is appended to all but the first.
constexpr const char* iso_names[] = {"date", "hours", "minutes", "seconds"};
// Indexed by the same position as iso_names, so the two arrays must keep the same order and
// length.
constexpr const char* iso_times[] = {"", "T%H", "T%H:%M", "T%H:%M:%S"};

[[noreturn]] void invalid_date(const char* text) { report_error_exit("invalid date '%s'", text); }

// Seconds after a '.' or the last ':': plain decimal digits up to the end.
void read_seconds(const char* text, const char* digits, struct tm* tm) {
    char* end;
    uint32_t v = str_to_ulong(digits, &end, 10);
    if (errno || v > INT_MAX) invalid_date(text);
    // Seconds above 59 are carried by mktime later: 90 becomes one minute and 30 seconds.
    tm->tm_sec = (int)v;
}

// The digit-only forms, by the length of the part before the first '.'.
// Each row lists the fields it fills, in the order the pairs come.
enum Field : unsigned char { F_NONE, F_YEAR4, F_YEAR2, F_MONTH, F_DAY, F_HOUR, F_MIN };
struct DigitForm {
    unsigned char length, numbers;
    const char* scan;
    Field fields[5];
};
constexpr DigitForm digit_forms[] = {
    {2, 1, "%2u", {F_MIN}},
    {4, 2, "%2u%2u", {F_HOUR, F_MIN}},
    {6, 3, "%2u%2u%2u", {F_DAY, F_HOUR, F_MIN}},
    {8, 4, "%2u%2u%2u%2u", {F_MONTH, F_DAY, F_HOUR, F_MIN}},
    {10, 5, "%2u%2u%2u%2u%2u", {F_YEAR2, F_MONTH, F_DAY, F_HOUR, F_MIN}},
    {12, 5, "%4u%2u%2u%2u%2u", {F_YEAR4, F_MONTH, F_DAY, F_HOUR, F_MIN}},
};

// The forms with a ':', tried in this order; a trailing %c catches what
// follows the minutes.
struct ColonForm {
    const char* scan;
    int numbers;
    Field fields[5];
};
// The first form that yields all its numbers wins. "2024.3.15-9:30" gives the first form one
// number and the second only two, so it falls through to the third.
constexpr ColonForm colon_forms[] = {
    {"%u:%u%c", 2, {F_HOUR, F_MIN}},
    {"%u.%u-%u:%u%c", 4, {F_MONTH, F_DAY, F_HOUR, F_MIN}},
    {"%u.%u.%u-%u:%u%c", 5, {F_YEAR4, F_MONTH, F_DAY, F_HOUR, F_MIN}},
    {"%u-%u-%u %u:%u%c", 5, {F_YEAR4, F_MONTH, F_DAY, F_HOUR, F_MIN}},
};

void store_fields(const Field* fields, const unsigned* values, int count, struct tm* tm) {
    for (int i = 0; i < count; ++i) {
        int v = (int)values[i];
        switch (fields[i]) {
            case F_YEAR4: tm->tm_year = v - 1900; break;
            case F_YEAR2: tm->tm_year = v; break;  // two digits mean 19YY
            case F_MONTH: tm->tm_mon = v - 1; break;
            case F_DAY: tm->tm_mday = v; break;
            case F_HOUR: tm->tm_hour = v; break;
            case F_MIN: tm->tm_min = v; break;
            case F_NONE: break;
        }
    }
}

// mktime carries fields out of range into the next ones (25:61 becomes
// 02:01 the next day, 31 February becomes March) and moves a time that
// the local zone skips; a clock set from such a text would be wrong.
bool names_same_time(const struct tm& asked, const struct tm& made) {
    return asked.tm_year == made.tm_year && asked.tm_mon == made.tm_mon && asked.tm_mday == made.tm_mday &&
           asked.tm_hour == made.tm_hour && asked.tm_min == made.tm_min && asked.tm_sec == made.tm_sec;
}
}  // namespace

// Fills the fields a compact time text names and leaves the others alone;
// an unreadable text ends the process.
void parse_time_text(const char* text, struct tm* tm) {
    unsigned v[5];
    if (!std::strchr(text, ':')) {
        // Without a colon a dot can only introduce seconds: "03151230.45" has a length of 8 and is
        // read as March 15, 12:30:45.
        const char* dot = std::strchr(text, '.');
        size_t length = dot ? (size_t)(dot - text) : std::strlen(text);
        // Only digits: sscanf alone would take "123a" as 12:03.
        for (size_t i = 0; i < length; ++i)
            if (text[i] < '0' || text[i] > '9') invalid_date(text);
        for (const DigitForm& form : digit_forms) {
            if (form.length != length) continue;
            // Short forms use only the first pointers; sscanf ignores the surplus ones. The dot
            // stops the last pair, so the seconds are not read here.
            if (std::sscanf(text, form.scan, &v[0], &v[1], &v[2], &v[3], &v[4]) < form.numbers) invalid_date(text);
            store_fields(form.fields, v, form.numbers, tm);
            if (dot) read_seconds(text, dot + 1, tm);
            return;
        }
        // Lengths without a row end here, among them 0 for an empty text and odd lengths such as
        // 3.
        invalid_date(text);
    }
    for (const ColonForm& form : colon_forms) {
        char after = 0;
        int got;
        // The address of after must stand right behind the form's own numbers, where its %c
        // stores, so each count needs its own call.
        if (form.numbers == 2)
            got = std::sscanf(text, form.scan, &v[0], &v[1], &after);
        else if (form.numbers == 4)
            got = std::sscanf(text, form.scan, &v[0], &v[1], &v[2], &v[3], &after);
        else
            got = std::sscanf(text, form.scan, &v[0], &v[1], &v[2], &v[3], &v[4], &after);
        if (got < form.numbers) continue;
        store_fields(form.fields, v, form.numbers, tm);
        // One extra conversion means something follows the minutes. In "12:30:45" it is the colon,
        // and the text after the last colon gives 45 seconds.
        if (got > form.numbers) {
            if (after != ':') invalid_date(text);
            read_seconds(text, std::strrchr(text, ':') + 1, tm);
        }
        return;
    }
    invalid_date(text);
}

int date_main(int, char** argv) {
    char *set_text = nullptr, *show_text = nullptr, *ref_file = nullptr, *iso_spec = nullptr, *in_format = nullptr;
    unsigned opts = parse_options(argv, options, &set_text, &show_text, &ref_file, &iso_spec, &in_format);
    if (opts & OPT_u) {
        putenv((char*)"TZ=UTC0");
        tzset();
    }

    int iso = 0;
    if (opts & OPT_I) {
        if (iso_spec) {
            iso = -1;
            for (int i = 0; i < (int)(sizeof iso_names / sizeof *iso_names); ++i)
                if (!std::strcmp(iso_spec, iso_names[i])) iso = i;
            if (iso < 0) print_usage_and_fail();
        }
    }

    char** operands = argv + optind;
    const char* format = nullptr;
    if (*operands && **operands == '+') format = *operands++ + 1;
    const char* time_text = set_text ? set_text : show_text;
    if (*operands && !(opts & (OPT_s | OPT_d))) {
        time_text = *operands++;
        opts |= OPT_s;
    }
    if (*operands) print_usage_and_fail();

    time_t start;
    if (opts & OPT_r) {
        struct stat st;
        must_stat(ref_file, &st);
        start = st.st_mtime;
    } else {
        time(&start);
    }
    struct tm tm;
    if (!localtime_r(&start, &tm)) {
        char number[24];
        std::snprintf(number, sizeof number, "%lld", (long long)start);
        invalid_date(number);
    }

    int status = 0;
    if (time_text) {
        tm.tm_sec = tm.tm_min = tm.tm_hour = 0;
        if (opts & OPT_D) {
            if (!strptime(time_text, in_format, &tm)) invalid_date(time_text);
        } else {
            parse_time_text(time_text, &tm);
        }
        tm.tm_isdst = -1;
        const struct tm asked = tm;
        time_t when = mktime(&tm);
        if (when == (time_t)-1 || !names_same_time(asked, tm)) invalid_date(time_text);
        if (opts & OPT_s) {
            struct timespec ts = {when, 0};
            if (clock_settime(CLOCK_REALTIME, &ts)) {
                // The time is still shown, but a script testing the status
                // must not believe the clock was set.
                report_errno("cannot set date");
                status = 1;
            }
        }
    }

    char built[40];
    if (!format) {
        const char* zone = (opts & OPT_u) ? "%Z" : "%z";
        if (opts & OPT_R)
            std::snprintf(built, sizeof built, "%%a, %%d %%b %%Y %%H:%%M:%%S %s", zone);
        else if (opts & OPT_I)
            std::snprintf(built, sizeof built, "%%Y-%%m-%%d%s%s", iso_times[iso], iso ? zone : "");
        else
            std::strcpy(built, "%a %b %e %H:%M:%S %Z %Y");
        format = built;
    }
    if (format[0] == '%' && format[1] == 'f') format = "%Y.%m.%d-%H:%M:%S";

    static char out[4097];
    out[0] = '\0';
#ifndef __GLIBC__
    format = plain_unknown_conversions(format);
#endif
    if (*format && !std::strftime(out, sizeof out, format, &tm)) out[0] = '\0';
    std::puts(out);
    return status;
}
