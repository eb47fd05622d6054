// core/applets.h: the applet table, the dispatcher and the usage printer.
#pragma once
#include <cstdint>

enum : unsigned { PRIV_DROP = 0, PRIV_KEEP = 1, PRIV_NEED_ROOT = 2 };

using AppletMain = int (*)(int argc, char** argv);

// Both sizes come from the declaration list itself, so adding a row is all
// it takes to grow the table.
constexpr int APPLET_COUNT = 0
#define APPLET(name, entry, priv, usage) +1
#include "core/applet_list.h"
#undef APPLET
    ;
// Size of the unpacked usage texts: every text NUL-terminated, one more NUL.
constexpr unsigned USAGE_TEXT_BYTES = 1
#define APPLET(name, entry, priv, usage) +sizeof(usage)
#include "core/applet_list.h"
#undef APPLET
    ;

// A row's 16-bit word: the offset of its name in the name block in the low
// bits, the privilege code in the top two.
constexpr unsigned APPLET_NAME_BITS = 12;
constexpr unsigned APPLET_NAME_MASK = (1u << APPLET_NAME_BITS) - 1;
constexpr unsigned APPLET_PRIV_SHIFT = 14;
constexpr uint16_t applet_word(unsigned name_offset, unsigned privilege) {
    return (uint16_t)(name_offset | privilege << APPLET_PRIV_SHIFT);
}
constexpr unsigned applet_word_name(uint16_t word) { return word & APPLET_NAME_MASK; }
constexpr unsigned applet_word_privilege(uint16_t word) { return word >> APPLET_PRIV_SHIFT; }

// One row as the rest of the program sees it; the storage itself is compact
// (a name block, one 16-bit word per row, a parallel array of entries).
struct AppletEntry {
    const char* name;
    AppletMain entry;
    unsigned privilege;
};

// Generated at build time from core/applet_list.h.
extern const char applet_names[];
extern const uint16_t applet_words[APPLET_COUNT];  // made by applet_word
// Every entry function the list names; one that no file defines is a link error.
#define APPLET(name, entry, priv, usage) int entry(int argc, char** argv);
#include "core/applet_list.h"
#undef APPLET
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
