// text/dd.cpp: copy data in blocks, with skipping, seeking, reblocking
// between input and output block sizes, and a few conversions.
//
// File offsets are 64 bits wide on every build, so that `seek` and `skip`
// reach past 4 GiB on the 32-bit device as well; the definition has to come
// before the first system header. Nothing here hands an off_t to the common
// library, which may be built with narrower offsets.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/applets.h"
#include "core/io.h"
#include "core/messages.h"
#include "core/numbers.h"
#include "core/wrappers.h"

static_assert(sizeof(off_t) >= 8, "dd needs 64-bit file offsets");

namespace {
constexpr SizeSuffix dd_suffixes[] = {
    {"c", 1},           {"w", 2},       {"b", 512},           {"kD", 1000},
    {"k", 1024},        {"K", 1024},    {"MD", 1000000},      {"M", 1048576},
    {"GD", 1000000000}, {"G", 1073741824}, {"", 0},
};

enum : unsigned { CONV_NOTRUNC = 1, CONV_SYNC = 2, CONV_NOERROR = 4, CONV_FSYNC = 8 };
constexpr const char* conv_words[] = {"notrunc", "sync", "noerror", "fsync"};

enum { KEY_BS, KEY_COUNT, KEY_SEEK, KEY_SKIP, KEY_IF, KEY_OF, KEY_IBS, KEY_OBS, KEY_CONV };
constexpr const char* operand_keys[] = {"bs", "count", "seek", "skip", "if", "of", "ibs", "obs", "conv"};

constexpr uint32_t MAX_BLOCK = 2147483647;

struct Records {
    unsigned long long whole, partial;
};

size_t ibs = 512, obs = 512;
uint32_t count, skip_blocks, seek_blocks;
bool count_given;
unsigned conv_flags;
const char* in_name = STDIN_NAME;
const char* out_name = "standard output";
Records in_records, out_records;
void* in_alloc;
void* out_alloc;

int key_index(const char* key, size_t len) {
    for (size_t i = 0; i < sizeof operand_keys / sizeof *operand_keys; ++i)
        if (std::strlen(operand_keys[i]) == len && !std::memcmp(operand_keys[i], key, len)) return (int)i;
    return -1;
}

unsigned parse_conv(const char* list) {
    unsigned flags = 0;
    for (const char* p = list;;) {
        const char* comma = std::strchr(p, ',');
        size_t len = comma ? (size_t)(comma - p) : std::strlen(p);
        unsigned bit = 0;
        for (size_t i = 0; i < sizeof conv_words / sizeof *conv_words; ++i)
            if (std::strlen(conv_words[i]) == len && !std::memcmp(conv_words[i], p, len)) bit = 1u << i;
        if (!bit) report_error_exit("invalid argument '%.*s' to '%s'", (int)len, p, "conv");
        flags |= bit;
        if (!comma) return flags;
        p = comma + 1;
    }
}

// A page-aligned buffer lets the kernel move whole pages.
unsigned char* page_buffer(size_t size, void** raw) {
    long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) page = 4096;
    *raw = must_malloc(size + page);
    return (unsigned char*)(((uintptr_t)*raw + page - 1) & ~(uintptr_t)(page - 1));
}

// The byte offset of a number of blocks; a product that does not fit a file
// offset is an error, never a wrap to a small offset.
off_t block_offset(size_t size, uint32_t blocks, const char* name) {
    off_t offset;
    if (__builtin_mul_overflow((off_t)size, (off_t)blocks, &offset)) {
        errno = EOVERFLOW;
        report_errno_str_exit(name);
    }
    return offset;
}

bool write_out(const unsigned char* p, size_t n) {
    if (!n) return true;
    if (write_all(1, p, n) != (ssize_t)n) {
        report_errno("writing '%s'", out_name);
        return false;
    }
    if (n == obs)
        ++out_records.whole;
    else
        ++out_records.partial;
    return true;
}

void print_report() {
    char text[160];
    int n = std::snprintf(text, sizeof text, "%llu+%llu records in\n%llu+%llu records out\n", in_records.whole,
                          in_records.partial, out_records.whole, out_records.partial);
    std::fflush(stdout);
    write_all(2, text, (size_t)n);
}
}  // namespace

int dd_main(int, char** argv) {
    bool have_input = false, have_output = false;
    for (char** a = argv + 1; *a; ++a) {
        const char* eq = std::strchr(*a, '=');
        if (!eq) print_usage_and_fail();
        const char* value = eq + 1;
        switch (key_index(*a, eq - *a)) {
        case KEY_BS:
            ibs = obs = must_uint_range_sfx10(value, 1, MAX_BLOCK, dd_suffixes);
            break;
        case KEY_IBS:
            ibs = must_uint_range_sfx10(value, 1, MAX_BLOCK, dd_suffixes);
            break;
        case KEY_OBS:
            obs = must_uint_range_sfx10(value, 1, MAX_BLOCK, dd_suffixes);
            break;
        case KEY_COUNT:
            count = must_uint_sfx(value, dd_suffixes);
            count_given = true;
            break;
        case KEY_SEEK:
            seek_blocks = must_uint_sfx(value, dd_suffixes);
            break;
        case KEY_SKIP:
            skip_blocks = must_uint_sfx(value, dd_suffixes);
            break;
        case KEY_IF:
            in_name = value;
            have_input = true;
            break;
        case KEY_OF:
            out_name = value;
            have_output = true;
            break;
        case KEY_CONV:
            conv_flags = parse_conv(value);
            break;
        default:
            print_usage_and_fail();
        }
    }

    unsigned char* in_buf = page_buffer(ibs, &in_alloc);
    unsigned char* out_buf = ibs != obs ? page_buffer(obs, &out_alloc) : nullptr;

    // The common opener is asked for large-file access explicitly: its own
    // build may not ask for it.
    if (have_input) must_move_fd(must_open(in_name, O_RDONLY | O_LARGEFILE), 0);
    if (have_output) {
        bool keep = seek_blocks || (conv_flags & CONV_NOTRUNC);
        must_move_fd(must_open(out_name, O_WRONLY | O_CREAT | O_LARGEFILE | (keep ? 0 : O_TRUNC)), 1);
        if (seek_blocks && !(conv_flags & CONV_NOTRUNC)) {
            // Only files can be cut; on devices and pipes there is nothing
            // to cut and the failure does not matter.
            if (ftruncate(1, block_offset(obs, seek_blocks, out_name))) {
                int err = errno;
                struct stat st;
                if (fstat(1, &st) || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
                    errno = err;
                    report_errno_str_exit(out_name);
                }
            }
        }
    }

    if (skip_blocks && lseek(0, block_offset(ibs, skip_blocks, in_name), SEEK_CUR) == (off_t)-1) {
        // Not seekable: read the blocks and drop them.
        for (uint32_t n = 0; n < skip_blocks; ++n) {
            ssize_t r = read_retry(0, in_buf, ibs);
            if (r < 0) report_errno_str_exit(in_name);
            if (!r) break;
        }
    }
    if (seek_blocks && lseek(1, block_offset(obs, seek_blocks, out_name), SEEK_CUR) == (off_t)-1)
        report_errno_str_exit(out_name);

    int status = 0;
    size_t fill = 0;
    while (!count_given || in_records.whole + in_records.partial != count) {
        ssize_t got = read_retry(0, in_buf, ibs);
        if (!got) break;
        if (got < 0) {
            if (!(conv_flags & CONV_NOERROR)) report_errno_str_exit(in_name);
            report_errno_str(in_name);
            if (lseek(0, (off_t)ibs, SEEK_CUR) == (off_t)-1) report_errno_str_exit(in_name);
            got = 0;
        }
        size_t n = (size_t)got;
        if (n == ibs) {
            ++in_records.whole;
        } else {
            ++in_records.partial;
            if (conv_flags & CONV_SYNC) {
                std::memset(in_buf + n, 0, ibs - n);
                n = ibs;
            }
        }
        if (!out_buf) {
            if (!write_out(in_buf, n)) {
                status = 1;
                break;
            }
        } else {
            const unsigned char* p = in_buf;
            bool failed = false;
            while (n && !failed) {
                if (!fill && n >= obs) {
                    // A whole output block in place needs no copy.
                    failed = !write_out(p, obs);
                    p += obs;
                    n -= obs;
                    continue;
                }
                size_t k = obs - fill < n ? obs - fill : n;
                std::memcpy(out_buf + fill, p, k);
                fill += k;
                p += k;
                n -= k;
                if (fill == obs) {
                    failed = !write_out(out_buf, obs);
                    fill = 0;
                }
            }
            if (failed) {
                status = 1;
                break;
            }
        }
        if ((conv_flags & CONV_FSYNC) && fsync(1)) report_errno_str_exit(out_name);
    }
    if (!status && fill && !write_out(out_buf, fill)) status = 1;

    if (close(0)) report_errno_str_exit(in_name);
    if (close(1)) report_errno_str_exit(out_name);
    print_report();
    return status;
}
