// storage/modules.h: helpers shared by insmod and rmmod.
#pragma once
#include <cstddef>

constexpr size_t MODULE_NAME_MAX = 255;

// The text for a module load or unload result: -1 or an error number.
const char* module_error_text(int code);
// The parameter text for init_module: each argument and a blank, an argument
// with a blank in it wrapped in double quotes (malloc'ed).
char* build_module_params(char** args);
// The module name a path or file name stands for: the last path part up to
// its first '.', with '-' turned into '_'. name_out holds MODULE_NAME_MAX+1.
void module_name_from_path(const char* path, char* name_out);
// lsmod's whole work: an empty line, then the module table file unchanged.
int list_modules(const char* path);
