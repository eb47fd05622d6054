// core/numbers.h: strict and range-checked number converters, integer text,
// the five-column size format.
//
// The converters behave as on the 32-bit device on every build: "long" means
// 32 bits here, so a value beyond 32 bits is out of range everywhere and the
// messages are the same on every machine.
#pragma once
#include <cstddef>
#include <cstdint>

// A suffix and its multiplier; a table ends with a row whose multiplier is 0.
struct SizeSuffix {
    char suffix[4];
    uint32_t mult;
};

// Strict converters: never end the process; errno 0 means the whole text was
// a number, EINVAL a number followed by a separator, ERANGE anything else.
int32_t str_to_long(const char* text, char** end_out, int base);
uint32_t str_to_ulong(const char* text, char** end_out, int base);
long long str_to_llong(const char* text, char** end_out, int base);
unsigned long long str_to_ullong(const char* text, char** end_out, int base);

// Range-checked converters: end the process on bad input.
uint32_t must_uint_range_sfx(const char* text, int base, uint32_t lo, uint32_t hi, const SizeSuffix* suffixes);
int32_t must_int_range_sfx(const char* text, int base, int32_t lo, int32_t hi, const SizeSuffix* suffixes);
int32_t must_int_range(const char* text, int32_t lo, int32_t hi);
uint32_t must_uint(const char* text);
uint32_t must_uint_sfx(const char* text, const SizeSuffix* suffixes);
uint32_t must_uint_range(const char* text, uint32_t lo, uint32_t hi);
uint32_t must_uint_range_sfx10(const char* text, uint32_t lo, uint32_t hi, const SizeSuffix* suffixes);
uint32_t must_uint_base(const char* text, int base);
uint16_t must_u16(const char* text);
int32_t must_nonneg_int(const char* text);

// Writes exactly 5 characters, no NUL.
void format_5col(uint64_t value, char* buf, const char* units);
char* utoa_into(uint32_t value, char* buf, size_t size);
char* itoa_into(int32_t value, char* buf, size_t size);
char* utoa_static(uint32_t value);
char* itoa_static(int32_t value);
