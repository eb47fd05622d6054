// storage/rmmod.cpp: unload kernel modules by name or path.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "core/applets.h"
#include "core/messages.h"
#include "core/options.h"
#include "storage/modules.h"

namespace {
constexpr char opt_spec[] = "wfas";
constexpr auto OPT_w = option_bit(opt_spec, 'w');
constexpr auto OPT_f = option_bit(opt_spec, 'f');
constexpr auto OPT_a = option_bit(opt_spec, 'a');

long delete_module(const char* name, unsigned flags) { return syscall(SYS_delete_module, name, flags); }
}  // namespace

int rmmod_main(int, char** argv) {
    uint32_t opts = parse_options(argv, opt_spec);
    unsigned flags = (opts & OPT_w) ? O_EXCL : O_NONBLOCK | O_EXCL;
    if (opts & OPT_f) flags |= O_TRUNC;

    if (opts & OPT_a) {
        // Without a name the kernel removes unused modules; EFAULT is its
        // answer once nothing is left to remove.
        if (delete_module(nullptr, flags) && errno != EFAULT) report_errno_exit("rmmod");
        return 0;
    }
    char** names = argv + optind;
    if (!*names) print_usage_and_fail();
    for (; *names; ++names) {
        char name[MODULE_NAME_MAX + 1];
        module_name_from_path(*names, name);
        errno = 0;
        if (delete_module(name, flags)) report_error_exit("can't unload '%s': %s", name, module_error_text(errno));
    }
    return 0;
}
