// tar with members larger than 4 GiB: the size field holds up to 8 GiB in
// octal and more in base-256, and must not be cut to 32 bits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "tests/harness.h"

namespace {
std::string header(const char* name, const char* size_field, bool base256 = false) {
    char h[512] = {};
    std::snprintf(h, 100, "%s", name);
    std::memcpy(h + 100, "0000644", 8);
    std::memcpy(h + 108, "0000000", 8);
    std::memcpy(h + 116, "0000000", 8);
    if (base256) {
        // 0x80, then the value big-endian in the field's last bytes.
        h[124] = (char)0x80;
        std::memcpy(h + 124 + 4, size_field, 8);
    } else {
        std::memcpy(h + 124, size_field, 12);
    }
    std::memcpy(h + 136, "00000000000", 12);
    h[156] = '0';
    std::memcpy(h + 257, "ustar\0" "00", 8);
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    std::snprintf(h + 148, 8, "%06o", sum);
    return std::string(h, 512);
}

TEST(TarLarge, SizesBeyond32BitsAreListedWhole) {
    ScratchDir dir;
    RunOptions utc;
    utc.env = {"TZ=UTC0"};
    // 4 GiB + 1 in octal; the data is not there: listing seeks past it.
    dir.write("octal.tar", header("big", "40000000001") + std::string(1024, '\0'));
    RunResult r = run_applet("tar", {"-tvf", dir.file("octal.tar")}, utc);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "-rw-r--r-- 0/0 4294967297 1970-01-01 00:00:00 big");
    const char be[8] = {0, 0, 0, 2, 0, 0, 0, 5};  // 8 GiB + 5
    dir.write("b256.tar", header("huge", std::string(be, 8).c_str(), true) + std::string(1024, '\0'));
    r = run_applet("tar", {"-tvf", dir.file("b256.tar")}, utc);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "-rw-r--r-- 0/0 8589934597 1970-01-01 00:00:00 huge");
}
}  // namespace
