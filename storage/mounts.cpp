// storage/mounts.cpp: the mount option table, type filters and loop devices.
#include "storage/mounts.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/wrappers.h"

namespace {
// "\ooo" becomes the byte it names, in place.
[[maybe_unused]] void decode_octal_escapes(char* s) {
    char* d = s;
    for (; *s; ++s) {
        if (s[0] == '\\' && s[1] >= '0' && s[1] <= '3' && s[2] >= '0' && s[2] <= '7' && s[3] >= '0' && s[3] <= '7') {
            *d++ = (char)((s[1] - '0') << 6 | (s[2] - '0') << 3 | (s[3] - '0'));
            s += 3;
        } else {
            *d++ = *s;
        }
    }
    *d = '\0';
}
}  // namespace

struct mntent* read_mount_line(FILE* f, struct mntent* m, char* buf, int size) {
    if (!getmntent_r(f, m, buf, size)) return nullptr;
#ifndef __GLIBC__
    // glibc decodes the escapes itself; some other C libraries leave them.
    decode_octal_escapes(m->mnt_fsname);
    decode_octal_escapes(m->mnt_dir);
    decode_octal_escapes(m->mnt_type);
    decode_octal_escapes(m->mnt_opts);
#endif
    return m;
}

namespace {
enum : unsigned char { OPT_SET, OPT_CLEAR };

struct MountOption {
    char name[12];
    unsigned char kind;
    uint32_t value;  // bits to set, or the complement of the bits to clear
};

// Searched by position and case-insensitively; a clear row is stored as the
// complement of its bits so that applying any row is one OR or one AND.
constexpr MountOption mount_options[] = {
    {"loop", OPT_SET, 0},
    {"defaults", OPT_SET, 0},
    {"noauto", OPT_SET, FSTAB_NOAUTO_BIT},
    {"sw", OPT_SET, FSTAB_SWAP_BIT},
    {"swap", OPT_SET, FSTAB_SWAP_BIT},
    {"_netdev", OPT_SET, 0},
    {"nosuid", OPT_SET, MS_NOSUID},
    {"suid", OPT_CLEAR, ~(uint32_t)MS_NOSUID},
    {"dev", OPT_CLEAR, ~(uint32_t)MS_NODEV},
    {"nodev", OPT_SET, MS_NODEV},
    {"exec", OPT_CLEAR, ~(uint32_t)MS_NOEXEC},
    {"noexec", OPT_SET, MS_NOEXEC},
    {"sync", OPT_SET, MS_SYNCHRONOUS},
    {"dirsync", OPT_SET, MS_DIRSYNC},
    {"async", OPT_CLEAR, ~(uint32_t)MS_SYNCHRONOUS},
    {"atime", OPT_CLEAR, ~(uint32_t)MS_NOATIME},
    {"noatime", OPT_SET, MS_NOATIME},
    {"diratime", OPT_CLEAR, ~(uint32_t)MS_NODIRATIME},
    {"nodiratime", OPT_SET, MS_NODIRATIME},
    {"mand", OPT_SET, MS_MANDLOCK},
    {"nomand", OPT_CLEAR, ~(uint32_t)MS_MANDLOCK},
    {"relatime", OPT_SET, MS_RELATIME},
    {"norelatime", OPT_CLEAR, ~(uint32_t)MS_RELATIME},
    {"loud", OPT_CLEAR, ~(uint32_t)MS_SILENT},
    {"bind", OPT_SET, MS_BIND},
    {"move", OPT_SET, MS_MOVE},
    {"shared", OPT_SET, MS_SHARED},
    {"slave", OPT_SET, MS_SLAVE},
    {"private", OPT_SET, MS_PRIVATE},
    {"unbindable", OPT_SET, MS_UNBINDABLE},
    {"rshared", OPT_SET, MS_REC | MS_SHARED},
    {"rslave", OPT_SET, MS_REC | MS_SLAVE},
    {"rprivate", OPT_SET, MS_REC | MS_PRIVATE},
    {"runbindable", OPT_SET, MS_REC | MS_UNBINDABLE},
    {"ro", OPT_SET, MS_RDONLY},
    {"rw", OPT_CLEAR, ~(uint32_t)MS_RDONLY},
    {"remount", OPT_SET, MS_REMOUNT},
};
static_assert(sizeof mount_options / sizeof mount_options[0] == 37);

const MountOption* find_mount_option(const char* item, size_t len) {
    for (const MountOption& o : mount_options)
        if (strlen(o.name) == len && !strncasecmp(o.name, item, len)) return &o;
    return nullptr;
}

// Appends len bytes of item to the malloc'ed list at *list_io, with a comma
// when the list is not empty.
void append_item(char** list_io, const char* item, size_t len) {
    size_t have = *list_io ? strlen(*list_io) : 0;
    char* list = (char*)must_realloc(*list_io, have + len + 2);
    if (have) list[have++] = ',';
    memcpy(list + have, item, len);
    list[have + len] = '\0';
    *list_io = list;
}

}  // namespace

bool option_list_has(const char* list, const char* item, size_t len) {
    for (const char* p = list; *p;) {
        size_t n = strcspn(p, ",");
        if (n == len && !strncmp(p, item, len)) return true;
        p += n;
        if (*p) ++p;
    }
    return false;
}

uint32_t decode_mount_option_list(const char* text, char** extra_out) {
    uint32_t flags = MS_SILENT;
    for (const char* p = text ? text : ""; *p;) {
        size_t len = strcspn(p, ",");
        if (len) {
            if (const MountOption* o = find_mount_option(p, len)) {
                if (o->kind == OPT_SET)
                    flags |= o->value;
                else
                    flags &= o->value;
            } else if (extra_out) {
                append_item(extra_out, p, len);
            }
        }
        p += len;
        if (*p) ++p;
    }
    return flags;
}

void add_mount_option_text(char** opts_io, const char* text) {
    if (!text) return;
    if (!*opts_io || !**opts_io) {
        std::free(*opts_io);
        *opts_io = must_strdup(text);
        return;
    }
    for (const char* p = text; *p;) {
        size_t len = strcspn(p, ",");
        if (len && !option_list_has(*opts_io, p, len)) append_item(opts_io, p, len);
        p += len;
        if (*p) ++p;
    }
}

bool type_in_list(const char* type, const char* filter) {
    if (!filter) return true;
    bool invert = !strncmp(filter, "no", 2);
    if (invert) filter += 2;
    return option_list_has(filter, type, strlen(type)) != invert;
}

namespace {
// Candidates are numbered from 0; where the "/dev/loop/N" name is missing the
// usual flat "/dev/loopN" name is tried, so the tool works with either layout.
bool loop_candidate(int n, char* name, size_t size) {
    struct stat st;
    snprintf(name, size, "/dev/loop/%d", n);
    if (stat(name, &st)) {
        if (errno != ENOENT) return false;
        snprintf(name, size, "/dev/loop%d", n);
        if (stat(name, &st)) return false;
    }
    return S_ISBLK(st.st_mode);
}

// What one look at a device found.
struct LoopLook {
    int fd;       // open on the device, or -1
    int status;   // 0 or 1: holds the file (read-write or read-only); else minus an error number
    bool free;    // nothing attached yet
};

LoopLook look_at_loop(const char* device, int file_mode, const struct stat* file_st, uint64_t offset) {
    int fd = open(device, file_mode);
    if (fd < 0 && errno == EROFS && file_mode == O_RDWR) fd = open(device, O_RDONLY);
    if (fd < 0) return {-1, -errno, false};
    struct loop_info64 info;
    memset(&info, 0, sizeof info);
    if (ioctl(fd, LOOP_GET_STATUS64, &info) == 0) {
        // The name field holds only the first 63 bytes of the path, so only
        // the backing file's identity tells whether this loop is ours.
        if (info.lo_device == (uint64_t)file_st->st_dev && info.lo_inode == (uint64_t)file_st->st_ino &&
            info.lo_offset == offset)
            return {fd, (info.lo_flags & LO_FLAGS_READ_ONLY) ? 1 : 0, false};
        return {fd, -EBUSY, false};
    }
    return {fd, -errno, errno == ENXIO};
}

// Attaches the file to a free device; 0 or 1 as for a found one.
int set_up_loop(int fd, int file_fd, const char* file, uint64_t offset) {
    struct loop_info64 info;
    memset(&info, 0, sizeof info);
    strncpy((char*)info.lo_file_name, file, LO_NAME_SIZE - 1);
    info.lo_offset = offset;
    if (ioctl(fd, LOOP_SET_FD, file_fd)) return -errno;
    if (ioctl(fd, LOOP_SET_STATUS64, &info)) {
        int err = errno;
        ioctl(fd, LOOP_CLR_FD, 0);
        return -err;
    }
    memset(&info, 0, sizeof info);
    if (ioctl(fd, LOOP_GET_STATUS64, &info) == 0 && (info.lo_flags & LO_FLAGS_READ_ONLY)) return 1;
    return 0;
}
}  // namespace

int attach_loop_device(char** device_io, const char* file, uint64_t offset, bool* attached_out) {
    if (attached_out) *attached_out = false;
    int mode = O_RDWR;
    int ffd = open(file, O_RDWR);
    if (ffd < 0) {
        mode = O_RDONLY;
        ffd = open(file, O_RDONLY);
    }
    if (ffd < 0) return -errno;
    FdHolder file_fd(ffd);
    struct stat file_st;
    if (fstat(ffd, &file_st)) return -errno;

    // The first pass only looks for a device that already holds the file:
    // attaching a second one to it would mount one image through two
    // devices and corrupt it. The second pass attaches a free one.
    char name[32];
    for (int pass = 0; pass < 2; ++pass) {
        for (int n = 0;; ++n) {
            const char* device = *device_io;
            if (device) {
                struct stat st;
                if (stat(device, &st) || !S_ISBLK(st.st_mode)) return -2;
            } else {
                if (!loop_candidate(n, name, sizeof name)) break;
                device = name;
            }
            LoopLook look = look_at_loop(device, mode, &file_st, offset);
            FdHolder dev(look.fd);
            int rc = look.status;
            bool attached = false;
            if (pass && look.free) {
                rc = set_up_loop(look.fd, ffd, file, offset);
                attached = rc >= 0;
            }
            if (rc >= 0) {
                if (!*device_io) *device_io = must_strdup(name);
                if (attached_out) *attached_out = attached;
                return rc;
            }
            if (*device_io && pass) return rc == -ENXIO ? -2 : rc;
            if (*device_io) break;
        }
    }
    return -2;
}

int detach_loop_device(const char* device) {
    int fd = open(device, O_RDONLY);
    if (fd < 0) return 1;
    int rc = ioctl(fd, LOOP_CLR_FD, 0) ? -1 : 0;
    close(fd);
    return rc;
}
