// files/archive.cpp: the ustar reader: header decoding, the member filter,
// listing, copying out and extraction.
#include "files/archive.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/io.h"
#include "core/messages.h"
#include "core/numbers.h"
#include "core/strings.h"
#include "files/fileops.h"

namespace {
constexpr size_t BLOCK = 512;

// Header field offsets.
constexpr int H_NAME = 0, H_MODE = 100, H_UID = 108, H_GID = 116, H_SIZE = 124, H_MTIME = 136, H_CHKSUM = 148,
              H_TYPE = 156, H_LINK = 157, H_MAGIC = 257, H_DEVMAJOR = 329, H_DEVMINOR = 337, H_PREFIX = 345;

struct TypeRow {
    char flag;
    mode_t type;
};
constexpr TypeRow member_types[] = {
    {'0', S_IFREG}, {'1', S_IFREG}, {'2', S_IFLNK}, {'3', S_IFCHR},
    {'4', S_IFBLK}, {'5', S_IFDIR}, {'6', S_IFIFO}, {'7', S_IFREG},
};
// Member types this reader cannot make (dump directories, continued,
// renamed and sparse files): each is reported by name and passed over.
constexpr char unsupported_types[] = "DMNS";
// A volume label describes no member.
constexpr char skipped_types[] = "V";

// An old GNU sparse header says at this byte whether extension blocks of
// its map follow, and each extension block says so at the last one.
constexpr int H_SPARSE_EXTENDED = 482, SPARSE_EXT_EXTENDED = 504;

// A size the input position cannot reach is no size: a seek by it would
// go backwards and read the same header again.
constexpr uint64_t MAX_MEMBER_SIZE = (uint64_t)std::numeric_limits<off_t>::max();
// A time far beyond any calendar would leave the listing nothing to show.
constexpr uint64_t MAX_PAX_SECONDS = (uint64_t)1 << 50;

enum PaxKind { PAX_TEXT, PAX_NUMBER, PAX_TIME, PAX_ANY };
struct PaxKey {
    const char* name;
    PaxKind kind;
    uint64_t max;
};
// In the order of the PAX_ keyword numbers; the sparse keywords are all
// those that begin with the prefix of the last row.
constexpr PaxKey pax_keys[] = {
    {"path", PAX_TEXT, 0},  {"linkpath", PAX_TEXT, 0}, {"size", PAX_NUMBER, MAX_MEMBER_SIZE},
    {"mtime", PAX_TIME, 0}, {"uid", PAX_NUMBER, UINT32_MAX}, {"gid", PAX_NUMBER, UINT32_MAX},
    {"uname", PAX_TEXT, 0}, {"gname", PAX_TEXT, 0},    {"GNU.sparse.", PAX_ANY, 0},
};
static_assert(sizeof pax_keys / sizeof pax_keys[0] == PAX_KEYS);

// A decimal number of digits only, at most max.
bool pax_number(const char* text, size_t len, uint64_t max, uint64_t* out) {
    if (!len) return false;
    uint64_t value = 0;
    for (size_t i = 0; i < len; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        unsigned digit = (unsigned)(text[i] - '0');
        if (value > (max - digit) / 10) return false;
        value = value * 10 + digit;
    }
    *out = value;
    return true;
}

// Seconds with an optional sign and fraction; the whole second at or
// before the time is taken.
bool pax_time(const char* text, size_t len, int64_t* out) {
    bool negative = len && *text == '-';
    if (negative) ++text, --len;
    size_t whole = 0;
    while (whole < len && text[whole] != '.') ++whole;
    bool fraction = false;
    for (size_t i = whole + 1; i < len; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        fraction |= text[i] != '0';
    }
    uint64_t value;
    if (!pax_number(text, whole, MAX_PAX_SECONDS, &value)) return false;
    *out = negative ? -(int64_t)value - (fraction ? 1 : 0) : (int64_t)value;
    return true;
}

int pax_key(const char* key, size_t len) {
    for (int k = 0; k < PAX_SPARSE; ++k)
        if (std::strlen(pax_keys[k].name) == len && !std::memcmp(key, pax_keys[k].name, len)) return k;
    size_t prefix = std::strlen(pax_keys[PAX_SPARSE].name);
    if (len > prefix && !std::memcmp(key, pax_keys[PAX_SPARSE].name, prefix)) return PAX_SPARSE;
    return -1;
}

// An empty value is always good: it undoes the keyword.
bool pax_value_ok(int key, const char* value, size_t len) {
    uint64_t number;
    int64_t seconds;
    if (!len) return true;
    switch (pax_keys[key].kind) {
    case PAX_TEXT:
        return !std::memchr(value, '\0', len);
    case PAX_NUMBER:
        return pax_number(value, len, pax_keys[key].max, &number);
    case PAX_TIME:
        return pax_time(value, len, &seconds);
    case PAX_ANY:
        break;
    }
    return true;
}

// The value that applies to the member being read: its own, else the
// global one; null when neither is there or its own undoes the global.
const char* pax_value(const ArchiveRun* run, int key) {
    const char* v = run->pax_next.value[key] ? run->pax_next.value[key] : run->pax_global.value[key];
    return v && *v ? v : nullptr;
}

void read_pax_header(ArchiveRun* run, char type, uint64_t size) {
    if (size > LONG_NAME_LIMIT)
        report_error_exit("extended header of %llu bytes in tar header", (unsigned long long)size);
    char* data = (char*)must_malloc((size_t)size + 1);
    archive_read(run, data, (size_t)size);
    run->offset += size;
    PaxAttrs* into = type == 'g' ? &run->pax_global : &run->pax_next;
    if (read_pax_records(data, (size_t)size, into)) {
        report_error("warning: invalid extended header record");
    } else if (type == 'g') {
        for (char*& v : into->value)
            if (v && !*v) {
                std::free(v);
                v = nullptr;
            }
    }
    std::free(data);
}

// The attributes of extended headers take the place of the header's
// fields; uname and gname have nothing to replace, as the reader goes by
// the numeric ids.
void apply_pax(ArchiveRun* run, MemberInfo* m) {
    const char* v;
    uint64_t number;
    int64_t seconds;
    if ((v = pax_value(run, PAX_PATH))) {
        std::free(m->name);
        m->name = must_strdup(v);
    }
    if ((v = pax_value(run, PAX_LINKPATH))) {
        std::free(m->link_target);
        m->link_target = must_strdup(v);
    }
    if ((v = pax_value(run, PAX_SIZE)) && pax_number(v, std::strlen(v), MAX_MEMBER_SIZE, &number)) m->size = number;
    if ((v = pax_value(run, PAX_MTIME)) && pax_time(v, std::strlen(v), &seconds)) m->mtime = (time_t)seconds;
    if ((v = pax_value(run, PAX_UID)) && pax_number(v, std::strlen(v), UINT32_MAX, &number)) m->uid = (uint32_t)number;
    if ((v = pax_value(run, PAX_GID)) && pax_number(v, std::strlen(v), UINT32_MAX, &number)) m->gid = (uint32_t)number;
}

void skip_sparse_map(ArchiveRun* run) {
    char block[BLOCK];
    do {
        archive_read(run, block, BLOCK);
        run->offset += BLOCK;
    } while (block[SPARSE_EXT_EXTENDED]);
}

// On a terminal a name shows no control code, so that an archive cannot
// move the cursor or retitle the window of whoever lists it: control bytes,
// DEL and C1 codes (raw or as UTF-8) become a '?' for each of their bytes,
// as ls shows them. Valid UTF-8 stays as it is.
int stdout_is_terminal = -1;

void put_name(const char* text) {
    if (stdout_is_terminal < 0) stdout_is_terminal = isatty(1);
    if (!stdout_is_terminal) {
        std::fputs(text, stdout);
        return;
    }
    put_terminal_text(text, std::strlen(text));
}

// Refills the empty buffer; the end of input is "short read" everywhere, a
// read error is reported as such only inside member data.
void refill(ArchiveRun* run, bool in_data) {
    ssize_t r = read_retry(run->archive_fd, run->buf, ARCHIVE_BUFFER_SIZE);
    if (r < 0 && in_data) report_errno_exit("read error");
    if (r <= 0) report_error_exit("short read");
    run->buf_pos = 0;
    run->buf_end = (size_t)r;
}

// Copies size bytes of member data to dst (dst < 0 drops them).
void copy_data(ArchiveRun* run, int dst, uint64_t size) {
    while (size) {
        if (run->buf_pos == run->buf_end) refill(run, true);
        size_t n = run->buf_end - run->buf_pos;
        if (n > size) n = (size_t)size;
        if (dst >= 0 && write_all(dst, run->buf + run->buf_pos, n) != (ssize_t)n) report_errno_exit("write error");
        run->buf_pos += n;
        size -= n;
    }
}

// What follows the end blocks is drained, not interpreted, so that a writer
// feeding us through a pipe is not killed by SIGPIPE.
void drain_input(ArchiveRun* run) {
    run->buf_pos = run->buf_end = 0;
    while (read_retry(run->archive_fd, run->buf, ARCHIVE_BUFFER_SIZE) > 0) {
    }
}

bool has_dotdot(const char* name) {
    size_t len = std::strlen(name);
    return !std::strncmp(name, "../", 3) || std::strstr(name, "/../") ||
           (len >= 3 && !std::strcmp(name + len - 3, "/..")) || !std::strcmp(name, "..");
}

void strip_leading_slashes(char* text) {
    size_t skip = std::strspn(text, "/");
    if (skip) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
}

bool is_hard_link(const MemberInfo* m) { return S_ISREG(m->mode) && m->link_target; }
}  // namespace

void archive_read(ArchiveRun* run, void* dst, size_t n) {
    char* out = (char*)dst;
    while (n) {
        if (run->buf_pos == run->buf_end) refill(run, false);
        size_t k = run->buf_end - run->buf_pos;
        if (k > n) k = n;
        std::memcpy(out, run->buf + run->buf_pos, k);
        run->buf_pos += k;
        out += k;
        n -= k;
    }
}

void archive_skip(ArchiveRun* run, uint64_t count) {
    size_t k = run->buf_end - run->buf_pos;
    if (k > count) k = (size_t)count;
    run->buf_pos += k;
    count -= k;
    if (count) run->skip_bytes(run, count);
}

void skip_by_reading(ArchiveRun* run, uint64_t count) { copy_data(run, -1, count); }

void skip_by_seek(ArchiveRun* run, uint64_t count) {
    if (lseek(run->archive_fd, (off_t)count, SEEK_CUR) >= 0) return;
    // Beyond the largest position this file can have: the data cannot all
    // be there.
    if (errno == EINVAL || errno == EOVERFLOW) report_error_exit("short read");
    if (errno != ESPIPE) report_errno_exit("seek failure");
    run->skip_bytes = skip_by_reading;
    skip_by_reading(run, count);
}

uint64_t read_octal_field(char* field, int width) {
    field[width] = '\0';
    const char* p = field;
    while (*p == ' ' || *p == '\t') ++p;
    uint64_t value = 0;
    while (*p >= '0' && *p <= '7') value = value * 8 + (uint64_t)(*p++ - '0');
    if (*p) report_error_exit("corrupted octal value in tar header");
    return value;
}

void init_archive_run(ArchiveRun* run, int fd) {
    std::memset(run, 0, sizeof *run);
    run->accept_member = accept_all;
    run->on_member_data = skip_member_data;
    run->skip_bytes = skip_by_seek;
    run->archive_fd = fd;
    run->member = (MemberInfo*)must_zalloc(sizeof(MemberInfo));
    run->buf = (unsigned char*)must_malloc(ARCHIVE_BUFFER_SIZE);
    run->extract_flags = EXTRACT_SET_MTIME | EXTRACT_MAKE_PARENTS | EXTRACT_REPLACE_OLD;
    if (getuid() != 0) run->extract_flags |= EXTRACT_UMASK_PERMS;
}

int read_pax_records(const char* data, size_t len, PaxAttrs* attrs) {
    PaxAttrs found{};
    size_t at = 0;
    bool ok = true;
    while (ok && at < len) {
        // "LENGTH KEY=VALUE\n", the length counting the whole record.
        size_t i = at, n = 0;
        while (i < len && data[i] >= '0' && data[i] <= '9' && n <= len) n = n * 10 + (size_t)(data[i++] - '0');
        ok = i > at && i < len && data[i] == ' ' && n <= len - at && at + n > i + 2 && data[at + n - 1] == '\n';
        if (!ok) break;
        const char* key = data + i + 1;
        const char* end = data + at + n - 1;
        const char* eq = (const char*)std::memchr(key, '=', (size_t)(end - key));
        ok = eq && eq != key;
        if (!ok) break;
        const char* value = eq + 1;
        size_t value_len = (size_t)(end - value);
        int k = pax_key(key, (size_t)(eq - key));
        if (k >= 0) {
            ok = pax_value_ok(k, value, value_len);
            if (!ok) break;
            std::free(found.value[k]);
            found.value[k] = must_strndup(value, value_len);
        }
        at += n;
    }
    if (!ok) {
        clear_pax_attrs(&found);
        return -1;
    }
    for (int k = 0; k < PAX_KEYS; ++k)
        if (found.value[k]) {
            std::free(attrs->value[k]);
            attrs->value[k] = found.value[k];
        }
    return 0;
}

void clear_pax_attrs(PaxAttrs* attrs) {
    for (char*& v : attrs->value) {
        std::free(v);
        v = nullptr;
    }
}

void release_archive_run(ArchiveRun* run) {
    while (run->processed_names) std::free(strlist_pop(&run->processed_names));
    if (run->member) {
        std::free(run->member->name);
        std::free(run->member->link_target);
        std::free(run->member);
        run->member = nullptr;
    }
    std::free(run->buf);
    run->buf = nullptr;
    std::free(run->pending_long_name);
    std::free(run->pending_long_link);
    run->pending_long_name = run->pending_long_link = nullptr;
    clear_pax_attrs(&run->pax_global);
    clear_pax_attrs(&run->pax_next);
}

int read_next_member(ArchiveRun* run) {
    char hdr[BLOCK];
    MemberInfo* m = run->member;
    char type;
    bool unsupported;
    for (;;) {
        uint32_t pad = (uint32_t)((BLOCK - run->offset % BLOCK) % BLOCK);
        archive_skip(run, pad);
        run->offset += pad;
        archive_read(run, hdr, BLOCK);
        run->offset += BLOCK;

        if (!hdr[H_NAME] && !hdr[H_PREFIX]) {
            if (!run->end_marker_seen) {
                run->end_marker_seen = true;
                return 1;
            }
            drain_input(run);
            return 0;
        }
        run->end_marker_seen = false;

        if (std::memcmp(hdr + H_MAGIC, "ustar", 5)) report_error_exit("invalid tar magic");
        unsigned sum = 8 * ' ';
        for (size_t i = 0; i < BLOCK; ++i)
            if (i < (size_t)H_CHKSUM || i >= (size_t)H_CHKSUM + 8) sum += (unsigned char)hdr[i];
        char chksum[9];
        std::memcpy(chksum, hdr + H_CHKSUM, 8);
        chksum[8] = '\0';
        if (must_uint_base(chksum, 8) != sum) report_error_exit("invalid tar header checksum");

        type = hdr[H_TYPE] ? hdr[H_TYPE] : '0';
        const TypeRow* row = nullptr;
        for (const TypeRow& r : member_types)
            if (r.flag == type) row = &r;
        unsupported = !row && std::strchr(unsupported_types, type);

        // Each parse puts a NUL just behind its field, so the fields are
        // taken from the last to the first: the NUL only ever lands on a
        // field that has been decoded already.
        m->device = 0;
        if (hdr[H_DEVMAJOR]) {
            char kept = hdr[H_PREFIX];
            uint32_t minor_number = (uint32_t)read_octal_field(hdr + H_DEVMINOR, 8);
            uint32_t major_number = (uint32_t)read_octal_field(hdr + H_DEVMAJOR, 8);
            hdr[H_PREFIX] = kept;
            m->device = makedev(major_number, minor_number);
        }
        m->mtime = (hdr[H_MTIME] & 0x80) ? 0 : (time_t)read_octal_field(hdr + H_MTIME, 12);
        if ((hdr[H_SIZE] & 0xC0) == 0x80) {
            // Big-endian; what lies above the low eight bytes must be zero.
            const unsigned char* b = (const unsigned char*)hdr + H_SIZE;
            if ((b[0] & 0x3F) || b[1] || b[2] || b[3]) report_error_exit("invalid tar header size");
            m->size = 0;
            for (int i = 4; i < 12; ++i) m->size = m->size << 8 | b[i];
        } else {
            m->size = read_octal_field(hdr + H_SIZE, 12);
        }
        if (m->size > MAX_MEMBER_SIZE) report_error_exit("invalid tar header size");
        m->gid = (uint32_t)read_octal_field(hdr + H_GID, 8);
        m->uid = (uint32_t)read_octal_field(hdr + H_UID, 8);
        m->mode = (mode_t)read_octal_field(hdr + H_MODE, 8) & 07777;

        m->link_target = nullptr;
        m->name = nullptr;
        if (row || unsupported) {
            m->mode |= row ? row->type : S_IFREG;
            if (type == 'S' && hdr[H_SPARSE_EXTENDED]) skip_sparse_map(run);
            if (!run->pending_long_link && hdr[H_LINK]) m->link_target = must_strndup(hdr + H_LINK, 100);
            if (!run->pending_long_name) {
                char* name = must_strndup(hdr + H_NAME, 100);
                if (hdr[H_PREFIX]) {
                    char* prefix = must_strndup(hdr + H_PREFIX, 155);
                    m->name = join_path(prefix, name);
                    std::free(prefix);
                    std::free(name);
                } else {
                    m->name = name;
                }
            }
            break;
        }
        if (type == 'L' || type == 'K') {
            if (m->size > LONG_NAME_LIMIT)
                report_error_exit("long %s of %llu bytes in tar header", type == 'L' ? "name" : "link name",
                                  (unsigned long long)m->size);
            char* text = (char*)must_zalloc((size_t)m->size + 1);
            archive_read(run, text, m->size);
            run->offset += m->size;
            char** pending = type == 'L' ? &run->pending_long_name : &run->pending_long_link;
            std::free(*pending);
            *pending = text;
            continue;
        }
        if (type == 'x' || type == 'g') {
            read_pax_header(run, type, m->size);
            continue;
        }
        if (std::strchr(skipped_types, type)) {
            report_error("warning: skipping header '%c'", type);
            uint64_t whole = (m->size + BLOCK - 1) / BLOCK * BLOCK;
            archive_skip(run, whole);
            run->offset += whole;
            continue;
        }
        report_error_exit("unknown typeflag: 0x%x", (unsigned)(unsigned char)type);
    }

    if (run->pending_long_name) {
        std::free(m->name);
        m->name = run->pending_long_name;
        run->pending_long_name = nullptr;
    }
    if (run->pending_long_link) {
        std::free(m->link_target);
        m->link_target = run->pending_long_link;
        run->pending_long_link = nullptr;
    }
    apply_pax(run, m);
    // A sparse file in extended headers is a GNU sparse member all the same.
    if (pax_value(run, PAX_SPARSE)) {
        unsupported = true;
        type = 'S';
    }
    clear_pax_attrs(&run->pax_next);
    if (!S_ISREG(m->mode)) m->size = 0;

    strip_leading_slashes(m->name);
    if (is_hard_link(m)) strip_leading_slashes(m->link_target);
    if (has_dotdot(m->name)) report_error_exit("name with '..' encountered: '%s'", m->name);
    if (is_hard_link(m) && has_dotdot(m->link_target))
        report_error_exit("name with '..' encountered: '%s'", m->link_target);

    size_t len = std::strlen(m->name);
    bool trailing_slash = len && m->name[len - 1] == '/';
    if (run->accept_member(run) == 0) {
        if (unsupported) {
            report_error("%s: unsupported member type '%c'", m->name, type);
            run->status = 1;
            archive_skip(run, m->size);
        } else {
            if (run->on_member_listed) run->on_member_listed(m);
            if (trailing_slash) m->name[len - 1] = '\0';
            run->on_member_data(run);
        }
        strlist_prepend(&run->processed_names, m->name);
    } else {
        archive_skip(run, m->size);
        std::free(m->name);
    }
    m->name = nullptr;
    run->offset += m->size;
    std::free(m->link_target);
    m->link_target = nullptr;
    return 1;
}

int accept_all(ArchiveRun*) { return 0; }

int accept_by_patterns(ArchiveRun* run) {
    const char* name = run->member->name;
    for (StrList* p = run->include_patterns; p; p = p->next) {
        unsigned slashes = 0;
        for (const char* c = p->text; *c; ++c) slashes += *c == '/';
        // The name is cut before its (slashes + 1)-th '/', so that a
        // directory pattern takes everything below it.
        char cut[4096];
        size_t i = 0;
        for (; name[i] && i < sizeof cut - 1; ++i) {
            if (name[i] == '/' && slashes-- == 0) break;
            cut[i] = name[i];
        }
        cut[i] = '\0';
        if (fnmatch(p->text, cut, 0) == 0) {
            if (std::strpbrk(p->text, "*?[")) {
                bool known = false;
                for (StrList* w = run->matched_wildcards; w && !known; w = w->next) known = w->text == p->text;
                if (!known) strlist_prepend(&run->matched_wildcards, p->text);
            }
            return 0;
        }
    }
    return 1;
}

void check_patterns_found(const ArchiveRun* run) {
    for (StrList* p = run->include_patterns; p; p = p->next) {
        // A plain operand must have been an archive name itself (a name
        // below it does not count); a wildcard counts once it took a member.
        bool found = false;
        for (StrList* w = run->matched_wildcards; w && !found; w = w->next) found = w->text == p->text;
        for (StrList* n = run->processed_names; n && !found; n = n->next) found = fnmatch(n->text, p->text, 0) == 0;
        if (!found) report_error_exit("%s: not found in archive", p->text);
    }
}

void list_name(const MemberInfo* member) {
    put_name(member->name);
    std::putchar('\n');
}

void list_long(const MemberInfo* member) {
    struct tm tm {};
    time_t t = member->mtime;
    localtime_r(&t, &tm);
    std::printf("%s %u/%u %9llu %4u-%02u-%02u %02u:%02u:%02u ", mode_to_text(member->mode), (unsigned)member->uid,
                (unsigned)member->gid, (unsigned long long)member->size, (unsigned)(tm.tm_year + 1900), (unsigned)(tm.tm_mon + 1),
                (unsigned)tm.tm_mday, (unsigned)tm.tm_hour, (unsigned)tm.tm_min, (unsigned)tm.tm_sec);
    put_name(member->name);
    if (member->link_target) {
        std::fputs(" -> ", stdout);
        put_name(member->link_target);
    }
    std::putchar('\n');
}

void skip_member_data(ArchiveRun* run) { archive_skip(run, run->member->size); }

void copy_member_to_stdout(ArchiveRun* run) {
    // The listing line of this member goes out before its data.
    std::fflush(stdout);
    copy_data(run, 1, run->member->size);
}

// ---- extraction ----
//
// Nothing is ever written outside the extraction directory (the working
// directory when the first member is extracted). Member paths are walked one
// component at a time from a descriptor of that directory, without following
// symbolic links; a link met on the way is followed only if this run did not
// make it (the run remembers every link it creates), so it was there before,
// and it resolves to a directory inside the extraction directory. Anything
// else is refused with a warning, and the member is passed over. The final
// component is never followed either: files are made with O_EXCL, and mode
// and times go only to what is known not to be a link.

namespace {
struct MadeLink {
    MadeLink* next;
    dev_t dev;
    ino_t ino;
};
constexpr unsigned LINK_BUCKETS = 256;
}  // namespace

struct ExtractState {
    int root_fd;
    char* root_path;  // resolved, made when first needed
    mode_t umask_value;
    // Parent directory of the last member whose walk met no link: members
    // of one directory follow each other, and a path made of directories
    // alone cannot change under us (directories are never removed).
    char* cached_parent;
    int cached_fd;
    long long cached_gid;  // group of that directory
    uid_t euid;
    gid_t egid;
    MadeLink* made_links[LINK_BUCKETS];
};

namespace {
ExtractState* extract_state(ArchiveRun* run) {
    if (!run->extract) {
        ExtractState* st = (ExtractState*)must_zalloc(sizeof(ExtractState));
        st->root_fd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (st->root_fd < 0) report_errno_exit("can't open '%s'", ".");
        st->umask_value = umask(0);
        umask(st->umask_value);
        st->cached_fd = -1;
        st->euid = geteuid();
        st->egid = getegid();
        run->extract = st;
    }
    return run->extract;
}

void remember_made_link(ExtractState* st, int dir_fd, const char* base) {
    struct stat lst;
    if (fstatat(dir_fd, base, &lst, AT_SYMLINK_NOFOLLOW)) return;
    MadeLink* rec = (MadeLink*)must_malloc(sizeof(MadeLink));
    rec->dev = lst.st_dev;
    rec->ino = lst.st_ino;
    MadeLink** bucket = &st->made_links[lst.st_ino % LINK_BUCKETS];
    rec->next = *bucket;
    *bucket = rec;
}

bool made_by_us(const ExtractState* st, const struct stat& lst) {
    for (const MadeLink* rec = st->made_links[lst.st_ino % LINK_BUCKETS]; rec; rec = rec->next)
        if (rec->ino == lst.st_ino && rec->dev == lst.st_dev) return true;
    return false;
}

// path is relative to the extraction directory (the working directory).
bool resolves_inside(ExtractState* st, const char* path) {
    if (!st->root_path) {
        st->root_path = realpath(".", nullptr);
        if (!st->root_path) return false;
    }
    char* resolved = realpath(path, nullptr);
    if (!resolved) return false;
    size_t n = std::strlen(st->root_path);
    bool inside = !std::strncmp(resolved, st->root_path, n) &&
                  (resolved[n] == '\0' || resolved[n] == '/' || (n == 1 && st->root_path[0] == '/'));
    std::free(resolved);
    return inside;
}

bool may_follow(ExtractState* st, const char* path, const struct stat& lst) {
    return !made_by_us(st, lst) && resolves_inside(st, path);
}

// An open directory and whether it is ours to close.
struct DirRef {
    int fd = -1;
    bool owned = false;
    bool followed = false;  // a symbolic link was followed on the way
    long long gid = -1;     // the directory's group when known
    void drop() {  // keeps followed
        if (owned && fd >= 0) close(fd);
        fd = -1;
        owned = false;
    }
};

enum WalkResult { WALK_OK, WALK_REPORTED, WALK_FAILED };

// Opens the directory path (below the extraction directory), making missing
// components when create is set. WALK_FAILED leaves errno for the caller to
// report; refusals and failures to make a directory are reported here.
WalkResult walk_dirs(ArchiveRun* run, char* path, bool create, const char* member, DirRef* out) {
    ExtractState* st = extract_state(run);
    DirRef ref;
    ref.fd = st->root_fd;
    char* p = path;
    for (;;) {
        while (*p == '/') ++p;
        if (!*p) break;
        char* end = std::strchr(p, '/');
        if (!end) end = p + std::strlen(p);
        char saved = *end;
        *end = '\0';
        int next = openat(ref.fd, p, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create) {
            const char* rest = end + (saved ? 1 : 0);
            while (saved && *rest == '/') ++rest;
            bool last = !saved || !*rest;
            // Parents made on the way stay writable and searchable by their
            // owner, or the next component could not be made inside them.
            if (!last) umask(st->umask_value & ~(mode_t)0300);
            int r = mkdirat(ref.fd, p, 0777);
            int err = errno;
            if (!last) umask(st->umask_value);
            if (r && err != EEXIST) {
                errno = err;
                report_errno("cannot create directory '%s'", path);
                *end = saved;
                ref.drop();
                return WALK_REPORTED;
            }
            next = openat(ref.fd, p, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0 && (errno == ENOTDIR || errno == ELOOP)) {
            struct stat lst;
            if (fstatat(ref.fd, p, &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(lst.st_mode)) {
                if (!may_follow(st, path, lst)) {
                    report_error("refusing to follow symlink '%s' in '%s'", path, member);
                    *end = saved;
                    ref.drop();
                    return WALK_REPORTED;
                }
                next = openat(ref.fd, p, O_PATH | O_DIRECTORY | O_CLOEXEC);
                ref.followed = true;
            } else {
                errno = create ? EEXIST : ENOTDIR;
            }
        }
        if (next < 0) {
            if (create) report_errno("cannot create directory '%s'", path);
            int err = errno;
            *end = saved;
            ref.drop();
            errno = err;
            return create ? WALK_REPORTED : WALK_FAILED;
        }
        ref.drop();
        ref.fd = next;
        ref.owned = true;
        *end = saved;
        p = end;
    }
    *out = ref;
    return WALK_OK;
}

// Splits a member path into its parent directory and last component, both
// pointing into path, which is changed.
void split_path(char* path, char** parent, const char** base) {
    size_t len = std::strlen(path);
    while (len > 1 && path[len - 1] == '/') path[--len] = '\0';
    char* slash = std::strrchr(path, '/');
    if (slash) {
        *slash = '\0';
        *parent = path;
        *base = slash + 1;
    } else {
        *parent = path + len;
        *base = path;
    }
    if (!**base) *base = ".";
}

// The parent of a member, through the cache when it is the same as before.
WalkResult open_parent(ArchiveRun* run, char* parent, const char* member, DirRef* out) {
    ExtractState* st = extract_state(run);
    if (st->cached_parent && !std::strcmp(st->cached_parent, parent)) {
        out->fd = st->cached_fd;
        out->owned = false;
        out->gid = st->cached_gid;
        return WALK_OK;
    }
    WalkResult r = walk_dirs(run, parent, run->extract_flags & EXTRACT_MAKE_PARENTS, member, out);
    if (r != WALK_OK || out->followed || !out->owned) return r;
    if (st->cached_fd >= 0) close(st->cached_fd);
    std::free(st->cached_parent);
    st->cached_parent = must_strdup(parent);
    st->cached_fd = out->fd;
    struct stat dst;
    st->cached_gid = fstat(out->fd, &dst) ? -1 : (long long)dst.st_gid;
    out->gid = st->cached_gid;
    out->owned = false;
    return WALK_OK;
}

void member_failed(ArchiveRun* run) { run->status = 1; }

// An old entry is removed only once it stands in the way (the creation
// failed with EEXIST): a fresh extraction saves a system call per member.
// Returns true when the creation is worth another try.
bool remove_old(ArchiveRun* run, int dir_fd, const char* base) {
    if (errno != EEXIST || !(run->extract_flags & EXTRACT_REPLACE_OLD)) return false;
    if (unlinkat(dir_fd, base, 0) && errno != ENOENT) report_errno_exit("cannot remove old file %s", run->member->name);
    return true;
}

// Owner, mode and times of something just made (never a symbolic link).
void set_attributes_at(ArchiveRun* run, int dir_fd, const char* base, bool chmod_it) {
    const MemberInfo* m = run->member;
    ignore_failure(fchownat(dir_fd, base, m->uid, m->gid, AT_SYMLINK_NOFOLLOW));
    if (chmod_it && !(run->extract_flags & EXTRACT_UMASK_PERMS)) ignore_failure(fchmodat(dir_fd, base, m->mode & 07777, 0));
    if (run->extract_flags & EXTRACT_SET_MTIME) {
        struct timespec times[2] = {{m->mtime, 0}, {m->mtime, 0}};
        ignore_failure(utimensat(dir_fd, base, times, AT_SYMLINK_NOFOLLOW));
    }
}

void extract_regular(ArchiveRun* run, const DirRef& dir, const char* base) {
    const MemberInfo* m = run->member;
    const ExtractState* st = run->extract;
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    int fd = openat(dir.fd, base, flags, m->mode & 07777);
    if (fd < 0 && remove_old(run, dir.fd, base)) fd = openat(dir.fd, base, flags, m->mode & 07777);
    if (fd < 0) report_errno_exit("can't open '%s'", m->name);
    copy_data(run, fd, m->size);
    // A new file belongs to us and to our group or the directory's; when
    // those are all the member's owner and group, there is nothing to change.
    const bool owned = m->uid == st->euid && m->gid == st->egid && dir.gid == (long long)st->egid;
    if (!owned) ignore_failure(fchown(fd, m->uid, m->gid));
    // open gave the file its mode already unless the umask took bits away
    // or the change of owner cleared the set-id bits.
    const mode_t perms = m->mode & 07777;
    const bool exact = !(perms & st->umask_value) && (owned || !(perms & (S_ISUID | S_ISGID)));
    if (!(run->extract_flags & EXTRACT_UMASK_PERMS) && !exact) ignore_failure(fchmod(fd, perms));
    if (run->extract_flags & EXTRACT_SET_MTIME) {
        struct timespec times[2] = {{m->mtime, 0}, {m->mtime, 0}};
        ignore_failure(futimens(fd, times));
    }
    close(fd);
}

void extract_hard_link(ArchiveRun* run, int dir_fd, const char* base) {
    const MemberInfo* m = run->member;
    char* target = must_strdup(m->link_target);
    char* target_parent;
    const char* target_base;
    split_path(target, &target_parent, &target_base);
    DirRef from;
    WalkResult r = walk_dirs(run, target_parent, false, m->link_target, &from);
    if (r == WALK_OK && linkat(from.fd, target_base, dir_fd, base, 0) &&
        (!remove_old(run, dir_fd, base) || linkat(from.fd, target_base, dir_fd, base, 0)))
        r = WALK_FAILED;
    int err = errno;
    from.drop();
    std::free(target);
    if (r == WALK_FAILED && !(err == EEXIST && !(run->extract_flags & EXTRACT_REPLACE_OLD))) {
        errno = err;
        report_errno("cannot create hard link '%s' to '%s'", m->name, m->link_target);
        member_failed(run);
    }
    if (r == WALK_REPORTED) member_failed(run);
    if (r != WALK_OK) return;
    // A hard link to a symbolic link is that link again: its mode and times
    // would be those of whatever it points to.
    struct stat lst;
    bool is_link = fstatat(dir_fd, base, &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(lst.st_mode);
    if (is_link) {
        ignore_failure(fchownat(dir_fd, base, m->uid, m->gid, AT_SYMLINK_NOFOLLOW));
        return;
    }
    set_attributes_at(run, dir_fd, base, true);
}

void extract_directory(ArchiveRun* run, int dir_fd, const char* base) {
    const MemberInfo* m = run->member;
    if (mkdirat(dir_fd, base, m->mode & 07777) && errno != EEXIST) {
        report_errno("cannot create directory '%s'", m->name);
        member_failed(run);
        return;
    }
    struct stat lst;
    if (fstatat(dir_fd, base, &lst, AT_SYMLINK_NOFOLLOW)) return;
    // An existing link in the directory's place is kept as it is; the
    // directory's attributes are not applied through it.
    if (S_ISLNK(lst.st_mode)) return;
    if (!S_ISDIR(lst.st_mode)) {
        if (!(run->extract_flags & EXTRACT_REPLACE_OLD)) return;
        errno = EEXIST;
        report_errno("cannot create directory '%s'", m->name);
        member_failed(run);
        return;
    }
    set_attributes_at(run, dir_fd, base, true);
}

void extract_other(ArchiveRun* run, int dir_fd, const char* base) {
    const MemberInfo* m = run->member;
    ExtractState* st = extract_state(run);
    const bool link = S_ISLNK(m->mode);
    const char* what = link ? "symlink" : "node";
    auto make = [&] {
        return link ? symlinkat(m->link_target ? m->link_target : "", dir_fd, base)
                    : mknodat(dir_fd, base, m->mode, m->device);
    };
    int r = make();
    if (r && remove_old(run, dir_fd, base)) r = make();
    if (r) {
        // With -k an existing entry is what the caller asked to keep.
        if (errno == EEXIST && !(run->extract_flags & EXTRACT_REPLACE_OLD)) return;
        report_errno("cannot create %s '%s'", what, m->name);
        member_failed(run);
        return;
    }
    if (S_ISLNK(m->mode)) {
        remember_made_link(st, dir_fd, base);
        ignore_failure(fchownat(dir_fd, base, m->uid, m->gid, AT_SYMLINK_NOFOLLOW));
        return;
    }
    set_attributes_at(run, dir_fd, base, true);
}
}  // namespace

void extract_member(ArchiveRun* run) {
    MemberInfo* m = run->member;
    char* path = must_strdup(m->name);
    char* parent;
    const char* base;
    split_path(path, &parent, &base);
    DirRef dir;
    bool has_data = S_ISREG(m->mode) && !(m->link_target && m->size == 0);
    if (open_parent(run, parent, m->name, &dir) != WALK_OK) {
        if (!(run->extract_flags & EXTRACT_MAKE_PARENTS)) report_errno("can't open '%s'", m->name);
        member_failed(run);
        archive_skip(run, m->size);
        std::free(path);
        return;
    }
    if (has_data)
        extract_regular(run, dir, base);
    else if (S_ISREG(m->mode))
        extract_hard_link(run, dir.fd, base);
    else if (S_ISDIR(m->mode))
        extract_directory(run, dir.fd, base);
    else
        extract_other(run, dir.fd, base);
    dir.drop();
    std::free(path);
}
