// files/archive.h: the ustar reader behind tar. One pass reads the archive
// header by header from a descriptor; what happens to each member is decided
// by the callbacks plugged into the ArchiveRun record.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <ctime>

#include "core/strings.h"
#include "core/wrappers.h"

struct MemberInfo {
    char* name;
    char* link_target;  // null when the member has none
    uint64_t size;  // 64 bits: a member may be larger than 4 GiB
    uint32_t uid, gid;
    mode_t mode;  // permission bits and the type bits of the typeflag
    time_t mtime;
    dev_t device;
};

struct ArchiveRun;
using AcceptFn = int (*)(ArchiveRun* run);  // 0 = take the member
using ListFn = void (*)(const MemberInfo* member);
using DataFn = void (*)(ArchiveRun* run);
using SkipFn = void (*)(ArchiveRun* run, uint64_t count);

enum : unsigned {
    EXTRACT_SET_MTIME = 1,
    EXTRACT_MAKE_PARENTS = 2,
    EXTRACT_REPLACE_OLD = 4,
    EXTRACT_UMASK_PERMS = 8,
};

// Long names and link targets beyond this are refused: no real path is that
// long, and the size field would otherwise decide how much memory we take.
constexpr uint32_t LONG_NAME_LIMIT = 65536;

// Input is read through one buffer of this size: headers and small members
// then cost no system call of their own.
constexpr size_t ARCHIVE_BUFFER_SIZE = 65536;

// The attributes of extended headers ('x' for the next member, 'g' for all
// that follow) that take the place of header fields.
enum : int { PAX_PATH, PAX_LINKPATH, PAX_SIZE, PAX_MTIME, PAX_UID, PAX_GID, PAX_UNAME, PAX_GNAME, PAX_SPARSE, PAX_KEYS };
// One text per keyword, null when absent. In a member's own header an
// empty text undoes the global value.
struct PaxAttrs {
    char* value[PAX_KEYS];
};

struct ExtractState;

struct ArchiveRun {
    AcceptFn accept_member;
    StrList* include_patterns;
    StrList* processed_names;  // newest first
    // Wildcard patterns that took at least one member.
    StrList* matched_wildcards;
    MemberInfo* member;
    ListFn on_member_listed;
    DataFn on_member_data;
    int archive_fd;
    uint64_t offset;  // bytes consumed; only its value modulo 512 matters
    SkipFn skip_bytes;
    unsigned extract_flags;
    bool end_marker_seen;
    char* pending_long_name;
    char* pending_long_link;
    // Set to 1 when a member could not be extracted and the run went on.
    int status;
    // Buffered input: buf_pos..buf_end is read but not consumed yet.
    unsigned char* buf;
    size_t buf_pos, buf_end;
    ExtractState* extract;
    PaxAttrs pax_global, pax_next;
};

// Sets the defaults: take every member, list nothing, skip the data, skip by
// seeking, and the extraction options for this user.
void init_archive_run(ArchiveRun* run, int fd);

// Reads one member and acts on it; returns 1 while there is more, 0 after
// the end of the archive. Malformed input ends the process with a message.
int read_next_member(ArchiveRun* run);

// Ends the run with "not found in archive" for the first pattern that took
// nothing.
void check_patterns_found(const ArchiveRun* run);

// Reads the records of an extended header into attrs, each value replacing
// the one of its keyword. Returns 0, or -1 with attrs unchanged when a
// record is malformed or a value is not one the keyword can have.
int read_pax_records(const char* data, size_t len, PaxAttrs* attrs);
void clear_pax_attrs(PaxAttrs* attrs);
// Frees what the run holds; the descriptor stays open.
void release_archive_run(ArchiveRun* run);

// Parses an octal header field; writes a NUL at field[width].
uint64_t read_octal_field(char* field, int width);

// The callbacks.
int accept_all(ArchiveRun* run);
int accept_by_patterns(ArchiveRun* run);
void list_name(const MemberInfo* member);
void list_long(const MemberInfo* member);
void skip_member_data(ArchiveRun* run);
void copy_member_to_stdout(ArchiveRun* run);
void extract_member(ArchiveRun* run);
void skip_by_seek(ArchiveRun* run, uint64_t count);
void skip_by_reading(ArchiveRun* run, uint64_t count);

// Reads exactly n bytes ("short read" otherwise) through the buffer.
void archive_read(ArchiveRun* run, void* dst, size_t n);
// Advances the input by count bytes, using the buffer first.
void archive_skip(ArchiveRun* run, uint64_t count);
