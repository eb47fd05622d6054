// core/options.h: the option parser.
//
// An applet declares its options as a spec string ("dfisF:v") and an
// optional rule string in opt_rules; parse_options returns a mask with bit i
// set for the i-th option letter given. option_bit computes a letter's bit
// from the same spec string at compile time, so bits never drift from it.
#pragma once
#include <cstdint>

extern const char* opt_rules;
extern uint32_t parsed_opts;

// Variable arguments: one pointer per letter with ':' in spec order, then
// one int* per counting rule in rule order.
uint32_t parse_options(char** argv, const char* spec, ...);

// The C library's scanner with the same behaviour on every C library:
// operands move behind the options unless the option string begins with
// '+' or POSIXLY_CORRECT is set, and the diagnostics for the '?' it returns ("invalid option",
// "option requires an argument") are written here, under the name prog,
// in one wording, unless `quiet` or the option string begins with ':'.
int scan_option(int argc, char** argv, const char* optstring, const char* prog, bool quiet);

// Not constexpr: reaching it while option_bit is evaluated stops the build,
// naming the fault, without needing exceptions in the program.
void option_letter_not_in_spec();

consteval uint32_t option_bit(const char* spec, char letter) {
    const char* p = spec;
    if (*p == '!') ++p;
    if (*p == '+' || *p == '-') ++p;
    for (int bit = 0; *p; ++p) {
        if (*p == ':') continue;
        if (*p == letter) return 1u << bit;
        ++bit;
    }
    option_letter_not_in_spec();
    return 0;
}
