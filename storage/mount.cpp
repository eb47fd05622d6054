// storage/mount.cpp: list mounts, mount one file system, or mount every
// eligible /etc/fstab entry.
#include <mntent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/applets.h"
#include "core/io.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/strings.h"
#include "core/wrappers.h"
#include "storage/mounts.h"

namespace {
constexpr char opt_spec[] = "o:t:rwanfvsiO:";
constexpr OptionSpec options = option_spec(opt_spec, "?2o::");
constexpr auto OPT_r = option_bit(opt_spec, 'r');
constexpr auto OPT_w = option_bit(opt_spec, 'w');
constexpr auto OPT_a = option_bit(opt_spec, 'a');

constexpr uint32_t PROPAGATION_FLAGS = MS_SHARED | MS_SLAVE | MS_PRIVATE | MS_UNBINDABLE;

constexpr char proc_mounts[] = "/proc/mounts";
constexpr char fstab_path[] = "/etc/fstab";
constexpr char permission_text[] = "permission denied. (are you root?)";

// Dropped when the real and effective users differ, so that the caller's
// environment cannot steer a privileged run through the loader or a shell.
constexpr const char* unsafe_env[] = {
    "ENV", "BASH_ENV", "HOME", "IFS", "SHELL",
    "LD_LIBRARY_PATH", "LD_PRELOAD", "LD_TRACE_LOADED_OBJECTS", "LD_BIND_NOW",
    "LD_AOUT_LIBRARY_PATH", "LD_AOUT_PRELOAD", "LD_NOWARN", "LD_KEEPDIR",
};

// One entry to mount; the strings are owned by the record.
struct MountEntry {
    char* device;
    char* dir;
    char* type;
    char* opts;
};

MountEntry copy_entry(const struct mntent* m) {
    return {must_strdup(m->mnt_fsname), must_strdup(m->mnt_dir), must_strdup(m->mnt_type), must_strdup(m->mnt_opts)};
}

void free_entry(MountEntry* e) {
    std::free(e->device);
    std::free(e->dir);
    std::free(e->type);
    std::free(e->opts);
}

// The run's own argument vector and option text, kept until exit.
char** mount_args = nullptr;
StrList* option_list = nullptr;
char* option_text = nullptr;

// The loop device this run attached and has not yet handed to a mount: it
// is released before a fatal exit so that no failed mount leaves one behind.
const char* pending_loop = nullptr;

[[noreturn]] void permission_fatal() {
    if (pending_loop) detach_loop_device(pending_loop);
    report_error_exit("%s", permission_text);
}

int call_mount(const char* device, const char* dir, const char* type, uint32_t flags, const char* data) {
    for (;;) {
        if (mount(device, dir, type, flags, data) == 0) return 0;
        if (!(flags & MS_RDONLY) && (errno == EACCES || errno == EROFS)) {
            if (!(flags & MS_SILENT)) report_error("%s is write-protected, mounting read-only", device);
            flags |= MS_RDONLY;
            continue;
        }
        if (errno == EPERM) permission_fatal();
        return -1;
    }
}

// Types to probe, built once per run from /etc/filesystems, then
// /proc/filesystems; types that need no device are left out.
StrList* probe_types = nullptr;
bool probe_types_read = false;

void read_probe_types(const char* path) {
    FILE* f = fopen_read(path);
    if (!f) return;
    while (char* line = read_line_chomp(f)) {
        bool nodev = !strncmp(line, "nodev", 5) && (line[5] == ' ' || line[5] == '\t');
        char* type = skip_blanks(line);
        *skip_to_blank(type) = '\0';
        if (nodev || !*type || *type == '#' || *type == '*') {
            std::free(line);
            continue;
        }
        strlist_append(&probe_types, must_strdup(type));
        std::free(line);
    }
    fclose(f);
}

StrList* candidate_types() {
    if (!probe_types_read) {
        probe_types_read = true;
        read_probe_types("/etc/filesystems");
        read_probe_types("/proc/filesystems");
    }
    return probe_types;
}

// Result: 0, -1 for a failed mount (reported), or the error number of a
// failed loop setup.
int mount_entry(MountEntry* e, bool busy_is_success) {
    char* data = nullptr;
    uint32_t flags = decode_mount_option_list(e->opts, &data);
    const char* type = e->type;
    if (type && (!*type || !strcmp(type, "auto"))) type = nullptr;

    const char* device = e->device;
    char* loop = nullptr;
    bool attached = false;
    struct stat st;
    if (!(flags & (MS_REMOUNT | MS_BIND | MS_MOVE)) && device && stat(device, &st) == 0) {
        if (S_ISREG(st.st_mode)) {
            char* file = absolute_path(device);
            int rc = attach_loop_device(&loop, file ? file : device, 0, &attached);
            std::free(file);
            if (rc < 0) {
                errno = -rc;
                if (errno == EPERM || errno == EACCES)
                    report_error("%s", permission_text);
                else
                    report_errno("cannot setup loop device");
                return errno;
            }
            device = loop;
            if (attached) pending_loop = loop;
        } else if (S_ISDIR(st.st_mode) && !type) {
            flags |= MS_BIND;
        }
    }

    int rc;
    const char* use_data = data ? data : "";
    if (type || (flags & (MS_REMOUNT | MS_BIND | MS_MOVE))) {
        rc = call_mount(device, e->dir, type, flags, use_data);
    } else {
        StrList* types = candidate_types();
        rc = -1;
        errno = ENODEV;  // what the kernel says of a type it does not know
        for (StrList* t = types; t && rc; t = t->next) rc = call_mount(device, e->dir, t->text, flags, use_data);
    }
    int err = errno;
    if (rc && attached) detach_loop_device(loop);
    pending_loop = nullptr;
    std::free(data);
    if (rc && err == EBUSY && busy_is_success) rc = 0;
    if (rc) {
        errno = err;
        report_errno("mounting %s on %s failed", device, e->dir);
    }
    std::free(loop);
    return rc;
}

[[noreturn]] void list_mounts(const char* type) {
    FILE* f = setmntent(proc_mounts, "r");
    if (!f) report_error_exit("no %s", proc_mounts);
    struct mntent m;
    char buf[4096];
    while (read_mount_line(f, &m, buf, sizeof buf))
        if (!type || !strcmp(m.mnt_type, type)) printf("%s on %s type %s (%s)\n", m.mnt_fsname, m.mnt_dir, m.mnt_type, m.mnt_opts);
    endmntent(f);
    exit_flushed(0);
}

// -O: the option must be a whole item of the entry's options, or with "no"
// in front must not be.
bool options_pass(const char* opts, const char* filter) {
    if (!filter) return true;
    bool invert = !strncmp(filter, "no", 2);
    if (invert) filter += 2;
    bool found = option_list_has(opts, filter, strlen(filter));
    return found != invert;
}

int mount_all(FILE* f, const char* type_filter, const char* opt_filter) {
    int failures = 0;
    struct mntent m;
    char buf[2048];
    while (read_mount_line(f, &m, buf, sizeof buf)) {
        if (!type_in_list(m.mnt_type, type_filter)) continue;
        if (decode_mount_option_list(m.mnt_opts, nullptr) & (FSTAB_NOAUTO_BIT | FSTAB_SWAP_BIT)) continue;
        if (!strcasecmp(m.mnt_type, "swap")) continue;
        if (!options_pass(m.mnt_opts, opt_filter)) continue;
        MountEntry e = copy_entry(&m);
        if (mount_entry(&e, true)) ++failures;
        free_entry(&e);
    }
    return failures;
}

bool names_entry(const char* name, const struct mntent* m) {
    return !strcmp(name, m->mnt_fsname) || !strcmp(name, m->mnt_dir);
}

int mount_named(FILE* f, const char* file, const char* operand, const char* opts) {
    char* full = absolute_path(operand);
    MountEntry found{};
    bool have = false;
    struct mntent m;
    char buf[2048];
    while (read_mount_line(f, &m, buf, sizeof buf)) {
        if (!names_entry(operand, &m) && !(full && names_entry(full, &m))) continue;
        if (have) free_entry(&found);
        found = copy_entry(&m);
        have = true;
    }
    std::free(full);
    if (!have) report_error_exit("can't find %s in %s", operand, file);
    add_mount_option_text(&found.opts, opts);
    int rc = mount_entry(&found, false);
    free_entry(&found);
    return rc;
}
}  // namespace

int mount_main(int argc, char** argv) {
    if (getuid() != geteuid()) {
        for (const char* name : unsafe_env) unsetenv(name);
        must_setenv("PATH", "/sbin:/usr/sbin:/bin:/usr/bin");
    }

    // Long options are mount options spelt out: --bind adds "bind".
    char** args = mount_args = (char**)must_malloc((argc + 1) * sizeof(char*));
    int n = 0;
    for (int i = 0; i < argc; ++i) {
        if (i && !strncmp(argv[i], "--", 2))
            add_mount_option_text(&option_text, argv[i] + 2);
        else
            args[n++] = argv[i];
    }
    args[n] = nullptr;

    char* type = nullptr;
    char* opt_filter = nullptr;
    uint32_t opts_given = parse_options(args, options, &option_list, &type, &opt_filter);
    for (StrList* o = option_list; o; o = o->next) add_mount_option_text(&option_text, o->text);
    if (opts_given & OPT_r) add_mount_option_text(&option_text, "ro");
    if (opts_given & OPT_w) add_mount_option_text(&option_text, "rw");
    const char* opts = option_text;
    char** operands = args + optind;
    int count = n - optind;

    if (!count && !(opts_given & OPT_a)) list_mounts(type);

    if (count == 2) {
        MountEntry e{operands[0], operands[1], type, option_text};
        return mount_entry(&e, false) & 0xff;
    }

    uint32_t flags = decode_mount_option_list(opts, nullptr);
    if (flags & PROPAGATION_FLAGS) {
        // With -a there is no mount point to change, and mounting the
        // entries without the asked-for propagation would be wrong.
        if (!count) report_error_exit("propagation options need a mount point");
        if (mount("", operands[0], "", flags, "")) report_errno_str_exit(operands[0]);
        return 0;
    }

    const char* file = (flags & MS_REMOUNT) ? proc_mounts : fstab_path;
    FILE* f = setmntent(file, "r");
    if (!f) report_errno_exit("cannot read %s", file);
    if (count) return mount_named(f, file, operands[0], opts) & 0xff;
    int failures = mount_all(f, type, opt_filter);
    return failures > 255 ? 255 : failures;  // a count of 256 must not read as success
}
