// core/main.cpp: the process entry.
#include <cstdlib>

#include "core/applets.h"

int main(int argc, char** argv) { kestrix_main(argc, argv); }

// The C++ runtime's default terminate handler names the uncaught exception,
// which links in its symbol demangler (about 47 KB). The program throws
// nothing, so a plain abort says as much.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
