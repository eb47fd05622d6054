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

#ifdef KX_DECOMPRESS_ONLY
// The usage texts are only ever unpacked, but libbz2's one object file for
// its front end refers to the compressor too; these two stand in for the
// compressor's objects (about 26 KB) in the static release build, where
// nothing can reach them.
extern "C" void BZ2_compressBlock(void*, unsigned char) { std::abort(); }
extern "C" void BZ2_blockSort(void*) { std::abort(); }
#endif
