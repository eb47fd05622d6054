// core/applets.h: the applet table, the dispatcher and the usage printer.
#pragma once
#include <cstdint>

enum : unsigned { PRIV_DROP = 0, PRIV_KEEP = 1, PRIV_NEED_ROOT = 2 };

using AppletMain = int (*)(int argc, char** argv);

constexpr int APPLET_COUNT = 50;
// Size of the unpacked usage texts: every text NUL-terminated, one more NUL.
constexpr unsigned USAGE_TEXT_BYTES = 1107;

// One row as the rest of the program sees it; the storage itself is compact
// (a name block, one 16-bit word per row, a parallel array of entries).
struct AppletEntry {
    const char* name;
    AppletMain entry;
    unsigned privilege;
};

// Generated at build time from core/applet_list.h.
extern const char applet_names[];
extern const uint16_t applet_words[APPLET_COUNT];  // name offset (low 12 bits), privilege (top 2)
extern const AppletMain applet_entries[APPLET_COUNT];
extern const unsigned char usage_pack[];
extern const unsigned usage_pack_size;

extern unsigned start_uid;

AppletEntry applet_at(int index);
int lookup_applet(const char* name);
[[noreturn]] void start_applet(int index, char** argv);
void dispatch_by_name(const char* name, char** argv);
[[noreturn]] void print_usage_and_fail();
// The whole process entry: never returns.
[[noreturn]] void kestrix_main(int argc, char** argv);

// Unpacks the usage texts into a new buffer of USAGE_TEXT_BYTES bytes;
// *size_out gets the unpacked length. Ends the process when memory is short.
char* unpack_usage_texts(unsigned* size_out);
// Gives up set-user-id rights as the privilege code says.
void apply_privilege(unsigned code);
// The entry of every applet that is not built yet.
int applet_not_built();
