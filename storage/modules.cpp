// storage/modules.cpp: helpers shared by insmod and rmmod.
#include "storage/modules.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/strings.h"
#include "core/wrappers.h"

namespace {
// Turns load and unload results into messages, and command-line words into what the kernel calls
// take: one parameter string or a bare module name. The functions share no state beyond a constant
// table.
struct ModuleError {
    int code;
    const char* text;
};

// The kernel's error numbers mean something more specific here than their
// general texts say.
constexpr ModuleError module_errors[] = {
    {-1, "no such module"},
    {ENOENT, "unknown symbol in module, or unknown parameter"},
    {ESRCH, "module has wrong symbol version"},
    {ENOEXEC, "invalid module format"},
    {ENOSYS, "kernel does not support requested operation"},
};
}  // namespace

const char* module_error_text(int code) {
    for (const ModuleError& e : module_errors)
        if (e.code == code) return e.text;
    // Negated errno values from a failed file read land here: -13 gives strerror(13).
    return strerror(code < 0 ? -code : code);
}

char* build_module_params(char** args) {
    size_t size = 1;
    // Three spare bytes hold two quotes and the blank, the initial 1 the NUL: "a=b c" alone
    // reserves 9.
    for (char** a = args; *a; ++a) size += strlen(*a) + 3;
    char* params = (char*)must_malloc(size);
    char* p = params;
    for (char** a = args; *a; ++a) {
        bool quote = strchr(*a, ' ') != nullptr;
        if (quote) *p++ = '"';
        p = copy_to_end(p, *a);
        if (quote) *p++ = '"';
        *p++ = ' ';
    }
    *p = '\0';
    return params;
}

void module_name_from_path(const char* path, char* name_out) {
    const char* base = strrchr(path, '/');
    base = base ? base + 1 : path;
    size_t n = 0;
    // "/lib/snd-pcm.ko" gives "snd_pcm"; a path ending in '/' gives an empty name.
    for (; n < MODULE_NAME_MAX && base[n] && base[n] != '.'; ++n) name_out[n] = base[n] == '-' ? '_' : base[n];
    name_out[n] = '\0';
}
