// storage/umount.cpp: detach mounted file systems named by mount point or
// by device.
#include <mntent.h>
#include <sys/mount.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/applets.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/wrappers.h"
#include "storage/mounts.h"

namespace {
constexpr char opt_spec[] = "fldnravdt:i";
constexpr auto OPT_f = option_bit(opt_spec, 'f');
constexpr auto OPT_l = option_bit(opt_spec, 'l');
constexpr auto OPT_d = option_bit(opt_spec, 'd');
constexpr auto OPT_r = option_bit(opt_spec, 'r');
constexpr auto OPT_t = option_bit(opt_spec, 't');

struct MountNode {
    MountNode* next;  // the next older mount
    char* dir;
    char* device;
};

MountNode* mount_list = nullptr;  // kept until exit

// Most recent mount first, as later lines of /proc/mounts are newer mounts.
MountNode* read_mount_list(const char* type_filter) {
    MountNode* head = nullptr;
    FILE* f = setmntent("/proc/mounts", "r");
    if (!f) return nullptr;
    struct mntent m;
    char buf[4096];
    while (read_mount_line(f, &m, buf, sizeof buf)) {
        if (!type_in_list(m.mnt_type, type_filter)) continue;
        MountNode* node = (MountNode*)must_malloc(sizeof *node);
        *node = {head, must_strdup(m.mnt_dir), must_strdup(m.mnt_fsname)};
        head = node;
    }
    endmntent(f);
    return head;
}
}  // namespace

int umount_main(int, char** argv) {
    char* type_filter = nullptr;
    uint32_t opts = parse_options(argv, opt_spec, &type_filter);
    char** operands = argv + optind;
    // The type only narrows which mounts an operand may name; it never picks
    // a mount of its own, so an operand is always needed.
    if (!*operands) print_usage_and_fail();
    MountNode* list = mount_list = read_mount_list(type_filter);

    int status = 0;
    MountNode* node = nullptr;
    char path[PATH_MAX];
    const char* operand = nullptr;
    for (;;) {
        if (node) {
            strncpy(path, node->dir, sizeof path - 1);
            path[sizeof path - 1] = '\0';
        } else {
            operand = *operands++;
            if (!operand) break;
            bool resolved = realpath(operand, path);
            for (node = resolved ? list : nullptr; node; node = node->next)
                if (!strcmp(node->dir, path) || !strcmp(node->device, path)) break;
            if (!node && (opts & OPT_t)) {
                // Not a mount of the asked-for type: leave it alone.
                errno = EINVAL;
                report_errno("can't umount %s", operand);
                status = 1;
                continue;
            }
        }
        const char* target = node ? node->dir : operand;

        int rc = umount(target);
        if (rc && (opts & (OPT_l | OPT_f))) rc = umount2(target, (opts & OPT_l) ? MNT_DETACH : MNT_FORCE);
        if (rc) {
            if ((opts & OPT_r) && errno == EBUSY && node) {
                if (mount(node->device, target, nullptr, MS_REMOUNT | MS_RDONLY, nullptr)) {
                    report_error("can't remount %s read-only", node->device);
                    status = 1;
                } else {
                    report_error("%s busy - remounted read-only", node->device);
                }
            } else {
                report_errno("can't %sumount %s", (opts & (OPT_l | OPT_f)) ? "forcibly " : "", target);
                status = 1;
            }
        } else if ((opts & OPT_d) && node) {
            detach_loop_device(node->device);
        }

        // A device operand goes on to the next older mount of that device.
        if (node) {
            MountNode* from = node;
            for (node = from->next; node; node = node->next)
                if (!strcmp(node->device, path)) break;
        }
    }
    return status;
}
