// core/options.h: the option parser.
//
// An applet declares its options as a spec string ("dfisF:v") and an
// optional rule string, together in an OptionSpec made by option_spec, which
// checks them against each other at compile time; parse_options sets
// opt_rules from it and returns a mask with bit i set for the i-th option
// letter given. option_bit computes a letter's bit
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

// Not constexpr either: reached while option_spec checks a rule string, it
// stops the build when a rule names a letter the spec does not have.
void option_rule_letter_not_in_spec();

// The letter's position among the spec's option letters (its bit), -1 when
// the spec has no such letter.
consteval int option_index(const char* spec, char letter) {
    const char* p = spec;
    if (*p == '!') ++p;
    if (*p == '+' || *p == '-') ++p;
    for (int bit = 0; *p; ++p) {
        if (*p == ':') continue;
        if (*p == letter) return bit;
        ++bit;
    }
    return -1;
}

consteval bool option_letter_in_spec(const char* spec, char letter) { return option_index(spec, letter) >= 0; }

consteval uint32_t option_bit(const char* spec, char letter) {
    int bit = option_index(spec, letter);
    if (bit < 0) {
        option_letter_not_in_spec();
        return 0;
    }
    return 1u << bit;
}

// An applet's spec string together with its rule string. option_spec reads
// the rules as parse_options does and stops the build when one names a letter
// that is not in the spec, so a rule can never silently do nothing.
struct OptionSpec {
    const char* letters;
    const char* rules;
};

consteval OptionSpec option_spec(const char* letters, const char* rules = nullptr) {
    for (const char* r = rules ? rules : ""; *r;) {
        if (*r == ':') {
            ++r;
        } else if (*r == '?') {
            if (r[1] >= '0' && r[1] <= '9')
                r += 2;
            else
                while (*r && *r != ':') ++r;
        } else if (*r == '-') {
            r += (r[1] >= '0' && r[1] <= '9') || r[1] == '-' ? 2 : 1;
        } else if (*r == '=') {
            if (!r[1]) break;
            r += 2;
        } else {
            char letter = *r++;
            if (!option_letter_in_spec(letters, letter)) option_rule_letter_not_in_spec();
            if (r[0] == ':' && r[1] == ':') {
                r += 2;
                continue;
            }
            if ((r[0] == '+' || r[0] == '-') && (r[1] == ':' || !r[1])) {
                ++r;
                continue;
            }
            if (*r == letter) ++r;
            for (; *r && *r != ':'; ++r)
                if (*r != '-' && *r != '?' && !option_letter_in_spec(letters, *r)) option_rule_letter_not_in_spec();
        }
    }
    return {letters, rules};
}

// Sets the rules of the spec, then parses: one call per applet, and no
// applet assigns opt_rules by hand.
template <class... Dest>
uint32_t parse_options(char** argv, const OptionSpec& spec, Dest... dests) {
    opt_rules = spec.rules;
    return parse_options(argv, spec.letters, dests...);
}
