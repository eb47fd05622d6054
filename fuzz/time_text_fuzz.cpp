// Fuzzes the reader of date's compact time texts ("MMDDhhmm[[CC]YY][.ss]",
// "hh:mm[:ss]", "YYYY-MM-DD hh:mm[:ss]" ...), then turns what it filled in
// into a time and text, as date does. The time it starts from is fixed.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "fuzz/fuzz.h"

void parse_time_text(const char* text, struct tm* tm);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet();
    setenv("TZ", "UTC0", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text((const char*)data, size);
    struct tm tm;
    std::memset(&tm, 0, sizeof tm);
    tm.tm_year = 126;
    tm.tm_mon = 11;
    tm.tm_mday = 21;
    tm.tm_isdst = -1;
    if (!run_guarded([&] { parse_time_text(text.c_str(), &tm); })) return 0;
    time_t when = mktime(&tm);
    char out[128];
    if (when != (time_t)-1) std::strftime(out, sizeof out, "%a %b %e %H:%M:%S %Z %Y", &tm);
    return 0;
}
