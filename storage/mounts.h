// storage/mounts.h: the mount option table, type filters and loop devices,
// shared by mount and umount.
#pragma once
#include <mntent.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The next line of a mount table (getmntent_r), its fields with the octal
// escapes of the kernel ("\040" for a space) decoded whichever C library
// reads it.
struct mntent* read_mount_line(FILE* f, struct mntent* m, char* buf, int size);

// Markers of fstab entries that -a leaves alone; they are not kernel flags
// but travel in the same flag word.
constexpr uint32_t FSTAB_NOAUTO_BIT = 1u << 29;
constexpr uint32_t FSTAB_SWAP_BIT = 1u << 30;

// The flag word for a comma-separated option text, starting from MS_SILENT.
// Options the table does not know are appended, comma-separated and in
// order, to *extra_out when it is given: that text is the mount data.
uint32_t decode_mount_option_list(const char* text, char** extra_out);
// Adds each non-empty item of text to *opts_io unless it is already there.
void add_mount_option_text(char** opts_io, const char* text);
// Whether the comma-separated list holds the len bytes of item as a whole item.
bool option_list_has(const char* list, const char* item, size_t len);
// No filter passes everything; otherwise a comma-separated list of types,
// "no" in front inverting it.
bool type_in_list(const char* type, const char* filter);

// Attaches file at offset to a loop device: the one named by *device_io, or
// the first free one (a busy one already holding this very file at this
// offset counts as set up). *device_io gets the chosen name (malloc'ed).
// Returns 0 for a read-write loop, 1 for a read-only one, negative for
// failure: minus the error number, or -2 when no device was left to try.
// *attached_out, when given, tells whether this call attached the file
// itself rather than finding it already attached.
int attach_loop_device(char** device_io, const char* file, uint64_t offset, bool* attached_out = nullptr);
// Returns 0 when the device was released, 1 when it could not be opened,
// -1 when the release failed.
int detach_loop_device(const char* device);
