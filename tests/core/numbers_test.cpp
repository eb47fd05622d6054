// Unit tests of the number converters, integer text, format_5col and the
// signal table.
#include <gtest/gtest.h>

#include <cerrno>

#include "core/messages.h"
#include "core/numbers.h"
#include "core/signames.h"
#include "tests/harness.h"

namespace {
// err is the errno expected after the call, and end_offset is how far the end pointer must have
// moved from the start of text.
struct StrictCase {
    const char* text;
    uint32_t value;
    int err;
    int end_offset;  // -1: not checked
};

TEST(Numbers, StrictUnsigned) {
    // A letter right after the digits spoils the whole number: 12abc gives all ones and ERANGE.
    // Other characters only end it: 12,5 gives 12 with EINVAL and the end pointer at the comma, so
    // a caller can go on from there. Blanks and signs in front are refused.
    const StrictCase cases[] = {
        {"12", 12, 0, 2},
        {"12abc", 0xffffffffu, ERANGE, -1},
        {"12,5", 12, EINVAL, 2},
        {" 12", 0xffffffffu, ERANGE, -1},
        {"+12", 0xffffffffu, ERANGE, -1},
        {"-12", 0xffffffffu, ERANGE, -1},
        {"", 0xffffffffu, ERANGE, -1},
        {"4294967295", 4294967295u, 0, 10},
        // Beyond 32 bits is out of range on every build, as on the device.
        {"4294967296", 0xffffffffu, ERANGE, 10},
        {"99999999999999999999", 0xffffffffu, ERANGE, -1},
    };
    run_cases(cases, [&](const StrictCase& c) {
        char* end = nullptr;
        uint32_t v = str_to_ulong(c.text, &end, 10);
        EXPECT_EQ(v, c.value) << c.text;
        // The loop does not reset errno, so the 0 expected for 4294967295, right after a case that
        // leaves ERANGE, shows that the converter clears it.
        EXPECT_EQ(errno, c.err) << c.text;
        if (c.end_offset >= 0) {
            EXPECT_EQ(end - c.text, c.end_offset) << c.text;
        }
    });
}

TEST(Numbers, StrictSigned) {
    errno = 0;
    EXPECT_EQ(str_to_long("-2147483648", nullptr, 10), INT32_MIN);
    EXPECT_EQ(errno, 0);
    str_to_long("2147483648", nullptr, 10);
    EXPECT_EQ(errno, ERANGE);
    // A sign without digits is an error, and the -1 alone looks like a valid number, so only errno
    // tells them apart.
    EXPECT_EQ(str_to_long("-", nullptr, 10), -1);
    EXPECT_EQ(errno, ERANGE);
    // The blank ends the number, so the value is kept and EINVAL reports that text follows.
    EXPECT_EQ(str_to_long("-7 ", nullptr, 10), -7);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(str_to_llong("-9223372036854775808", nullptr, 10), INT64_MIN);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(str_to_ullong("18446744073709551615", nullptr, 10), UINT64_MAX);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(str_to_ulong("ff", nullptr, 16), 255u);
}

// A number without a suffix is multiplied by 1000, one with ms by 1. The multiplier 0 ends the
// table, since an empty suffix is itself a valid entry.
const SizeSuffix watchdog_suffixes[] = {{"ms", 1}, {"", 1000}, {"", 0}};

// value is compared only when err is empty; a case with an err expects that message and status 1.
struct MustCase {
    const char* name;
    std::function<long long()> fn;
    long long value;
    std::string err;
};

TEST(Numbers, RangeChecked) {
    // The product is checked as well: 4294968 times 1000 is 4294968000, just above 4294967295, and
    // the message shows the number as typed. must_int_range takes off one sign before it reads
    // digits, so --5 is reported as -5, and 2147483648 is refused against the upper limit while
    // -2147483648 passes.
    const MustCase cases[] = {
        {"uint max", [] { return must_uint("4294967295"); }, 4294967295ll, ""},
        {"uint overflow", [] { return must_uint("4294967296"); }, -1, "t: invalid number '4294967296'\n"},
        {"uint sign", [] { return must_uint("-1"); }, -1, "t: invalid number '-1'\n"},
        {"uint plus", [] { return must_uint("+1"); }, -1, "t: invalid number '+1'\n"},
        {"uint blank", [] { return must_uint(" 1"); }, -1, "t: invalid number ' 1'\n"},
        {"uint empty", [] { return must_uint(""); }, -1, "t: invalid number ''\n"},
        {"uint trailing", [] { return must_uint("5x"); }, -1, "t: invalid number '5x'\n"},
        {"suffix bare", [] { return must_uint_sfx("5", watchdog_suffixes); }, 5000, ""},
        {"suffix ms", [] { return must_uint_sfx("5ms", watchdog_suffixes); }, 5, ""},
        {"suffix unknown", [] { return must_uint_sfx("5s", watchdog_suffixes); }, -1, "t: invalid number '5s'\n"},
        {"suffix overflow", [] { return must_uint_sfx("4294968", watchdog_suffixes); }, -1,
         "t: number 4294968 is not in 0..4294967295 range\n"},
        {"range", [] { return must_uint_range("7", 1, 5); }, -1, "t: number 7 is not in 1..5 range\n"},
        {"u16", [] { return must_u16("65536"); }, -1, "t: number 65536 is not in 0..65535 range\n"},
        {"hex", [] { return must_uint_base("1f", 16); }, 31, ""},
        {"int min", [] { return must_int_range("-2147483648", INT32_MIN, INT32_MAX); }, INT32_MIN, ""},
        {"int plus", [] { return must_int_range("+5", INT32_MIN, INT32_MAX); }, 5, ""},
        {"int two signs", [] { return must_int_range("--5", INT32_MIN, INT32_MAX); }, -1,
         "t: invalid number '-5'\n"},
        {"int range", [] { return must_int_range("-3", 0, 10); }, -1, "t: number -3 is not in 0..10 range\n"},
        {"int too big", [] { return must_int_range("2147483648", INT32_MIN, INT32_MAX); }, -1,
         "t: number 2147483648 is not in 0..2147483647 range\n"},
        {"nonneg", [] { return must_nonneg_int("2147483648"); }, -1,
         "t: number 2147483648 is not in 0..2147483647 range\n"},
    };
    run_cases(cases, [&](const MustCase& c) {
        // A failed conversion ends the process, so each one runs in a child. The value comes back
        // as text because an exit status has room for 8 bits only.
        RunResult r = run_in_child([&] {
            prog_name = "t";
            long long v = c.fn();
            std::printf("%lld", v);
            return 0;
        });
        if (c.err.empty()) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, std::to_string(c.value));
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, c.err);
        }
    });
}

TEST(Numbers, ErrnoIsKeptByMustConverters) {
    // str_to_ulong sets errno to 0 on success, but must_uint has to leave the caller's value
    // alone, here EBADF.
    errno = EBADF;
    EXPECT_EQ(must_uint("3"), 3u);
    EXPECT_EQ(errno, EBADF);
}

TEST(Numbers, Format5col) {
    // Values are cut, not rounded: 100000 / 1024 is 97.65 and shows as 97.6k, and 1023999 / 1024
    // is just under 1000 and shows as 999k. Up to 99999 the plain number fits the five columns.
    const struct {
        uint64_t value;
        const char* text;
    } cases[] = {
        {0, "    0"},           {99999, "99999"},          {100000, "97.6k"},
        {5000000, "4882k"},     {1048576000, "97.6g"},     {UINT64_MAX, " 152y"},
        {102400000, " 976m"},     {1023999, " 999k"},
    };
    run_cases(cases, [&](const auto& c) {
        char buf[6] = {};
        format_5col(c.value, buf, " kmgtpezy");
        // The length of 5 is given explicitly, so the check does not depend on a closing NUL from
        // format_5col.
        EXPECT_EQ(std::string(buf, 5), c.text) << c.value;
    });
}

TEST(Numbers, IntegerText) {
    EXPECT_STREQ(utoa_static(0), "0");
    EXPECT_STREQ(utoa_static(4294967295u), "4294967295");
    // The magnitude 2147483648 does not fit a 32-bit int, so this value breaks a conversion that
    // simply negates its argument.
    EXPECT_STREQ(itoa_static(INT32_MIN), "-2147483648");
    char buf[4];
    char* end = utoa_into(12345, buf, sizeof buf);  // room for 3 digits: the high ones
    EXPECT_EQ(std::string(buf, end - buf), "123");
    // The sign uses up room too: with a size of 3 there is space for the minus and one digit, and
    // the high digit 4 is the one kept.
    end = itoa_into(-45, buf, 3);
    EXPECT_EQ(std::string(buf, end - buf), "-4");
}

TEST(Signals, NamesAndNumbers) {
    // Names match in either case and with or without SIG, and digits are taken as they are, even
    // 77. An unknown name gives -1, because 0 already stands for EXIT.
    EXPECT_EQ(signal_number("sigterm"), 15);
    EXPECT_EQ(signal_number("TERM"), 15);
    EXPECT_EQ(signal_number("15"), 15);
    EXPECT_EQ(signal_number("SIGFOO"), -1);
    EXPECT_EQ(signal_number("EXIT"), 0);
    EXPECT_EQ(signal_number("77"), 77);
    // A number without a name of its own comes back as its digits.
    EXPECT_STREQ(signal_name(40), "40");
    EXPECT_STREQ(signal_name(16), "STKFLT");
    EXPECT_STREQ(signal_name(0), "EXIT");
    RunResult r = run_in_child([] {
        list_signal_names();
        return 0;
    });
    // HUP, INT and QUIT with their newlines take 4 + 4 + 5 = 13 characters. The list starts at
    // signal 1, so EXIT is not in it.
    EXPECT_EQ(r.out.substr(0, 13), "HUP\nINT\nQUIT\n");
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 31);
}
}  // namespace
