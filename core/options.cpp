// core/options.cpp: the option parser.
#include "core/options.h"

#include <getopt.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/applets.h"
#include "core/numbers.h"
#include "core/strings.h"
#include "core/wrappers.h"

// Turns an applet's argv into a bit mask in three stages. The spec string fills a table of slots,
// one per letter; the rule string then adds defaults, links between letters, argument kinds and
// operand limits; finally getopt walks argv and applies the slots to the mask. opt_rules must be
// set before parse_options runs, and it stays in force for the next call unless the caller changes
// it. Rules that need the complete mask or the operand count are checked after the getopt loop.
const char* opt_rules = nullptr;
uint32_t parsed_opts = 0;

namespace {
enum ArgKind : unsigned char { ARG_STRING, ARG_LIST, ARG_NUMBER };

struct OptionSlot {
    char letter;
    ArgKind arg_kind;
    uint32_t sets, clears, conflicts, needs;
    void* arg_dest;
    int* count_dest;
};

// The mask has 32 bits, one per slot. The table gets one entry more that stays zero, and its
// letter 0 ends the slot loops.
constexpr int MAX_SLOTS = 32;

OptionSlot* find_slot(OptionSlot* slots, int letter) {
    for (OptionSlot* s = slots; s->letter; ++s)
        if (s->letter == letter) return s;
    return nullptr;
}

constexpr uint32_t VIOLATION = 0xffffffffu;
}  // namespace

int scan_option(int argc, char** argv, const char* optstring, const char* prog, bool quiet) {
    // POSIXLY_CORRECT stops the scan at the first operand, as glibc's own
    // scanner does; a '+' in front asks every C library for that.
    static char posix[256];
    if (*optstring != '+' && *optstring != '-' && std::getenv("POSIXLY_CORRECT") &&
        std::strlen(optstring) < sizeof posix - 1) {
        posix[0] = '+';
        std::strcpy(posix + 1, optstring);
        optstring = posix;
    }
    int saved_opterr = opterr;
    opterr = 0;
    int c = getopt_long(argc, argv, optstring, nullptr, nullptr);
    opterr = saved_opterr;
    const char* letters = optstring;
    if (*letters == '+' || *letters == '-') ++letters;
    if (c != '?' || quiet || *letters == ':') return c;
    if (optopt && optopt != ':' && std::strchr(letters, optopt))
        std::fprintf(stderr, "%s: option requires an argument -- '%c'\n", prog, optopt);
    else
        std::fprintf(stderr, "%s: invalid option -- '%c'\n", prog, optopt);
    return c;
}

uint32_t parse_options(char** argv, const char* spec, ...) {
    OptionSlot slots[MAX_SLOTS + 1];
    std::memset(slots, 0, sizeof slots);
    int argc = 0;
    while (argv[argc]) ++argc;

    bool soft = *spec == '!';
    if (soft) ++spec;
    const char* letters = spec;
    if (*letters == '+' || *letters == '-') ++letters;

    va_list ap;
    va_start(ap, spec);
    int nslots = 0;
    for (const char* p = letters; *p && nslots < MAX_SLOTS; ++nslots) {
        OptionSlot& s = slots[nslots];
        s.letter = *p++;
        s.sets = 1u << nslots;
        if (*p == ':') {
            s.arg_dest = va_arg(ap, void*);
            while (*p == ':') ++p;
        }
    }

    uint32_t result = 0, required = 0;
    int least = 0, most = -1;
    bool rewrite_first = false, rewrite_all = false;
    for (const char* r = opt_rules ? opt_rules : ""; *r;) {
        if (*r == ':') {
            ++r;
            continue;
        }
        if (r[0] == '?') {
            if (r[1] >= '0' && r[1] <= '9') {
                most = r[1] - '0';
                r += 2;
            } else {
                while (*r && *r != ':') ++r;  // "?" with anything else has no effect
            }
            continue;
        }
        if (r[0] == '-') {
            if (r[1] >= '0' && r[1] <= '9') {
                least = r[1] - '0';
                r += 2;
            } else if (r[1] == '-') {
                rewrite_first = true;
                r += 2;
            } else {
                rewrite_all = true;
                r += 1;
            }
            continue;
        }
        if (r[0] == '=') {
            if (!r[1]) break;
            least = most = r[1] - '0';
            r += 2;
            continue;
        }
        OptionSlot* s = find_slot(slots, *r);
        ++r;
        if (!s) {  // a letter not in the spec: skip its rule
            while (*r && *r != ':') ++r;
            continue;
        }
        if (r[0] == ':' && r[1] == ':') {
            s->arg_kind = ARG_LIST;
            r += 2;
            continue;
        }
        if (*r == ':' || !*r) {
            required |= s->sets;
            continue;
        }
        if (r[0] == '+' && (r[1] == ':' || !r[1])) {
            s->arg_kind = ARG_NUMBER;
            ++r;
            continue;
        }
        if (r[0] == '-' && (r[1] == ':' || !r[1])) {
            result |= s->sets;
            s->conflicts |= s->sets;
            ++r;
            continue;
        }
        if (*r == s->letter) {
            s->count_dest = va_arg(ap, int*);
            ++r;
        }
        uint32_t* target = &s->sets;
        for (; *r && *r != ':'; ++r) {
            if (*r == '-') {
                target = target == &s->clears ? &s->conflicts : &s->clears;
            } else if (*r == '?') {
                target = &s->needs;
            } else if (OptionSlot* other = find_slot(slots, *r)) {
                *target |= other->sets;
            }
        }
    }
    va_end(ap);

    if (rewrite_first || rewrite_all) {
        for (int i = 1; i < argc; ++i) {
            if (argv[i][0] && argv[i][0] != '-') {
                char* dashed = (char*)must_malloc(std::strlen(argv[i]) + 2);
                dashed[0] = '-';
                std::strcpy(dashed + 1, argv[i]);
                argv[i] = dashed;
            }
            if (rewrite_first && !rewrite_all) break;
        }
    }

    optind = 0;
    int c;
    while ((c = scan_option(argc, argv, spec, argv[0], false)) != -1) {
        OptionSlot* s = c ? find_slot(slots, c) : nullptr;
        if (!s || (result & s->conflicts)) goto violation;
        if (s->count_dest) ++*s->count_dest;
        if (optarg && s->arg_dest) {
            if (s->arg_kind == ARG_STRING)
                *(char**)s->arg_dest = optarg;
            else if (s->arg_kind == ARG_LIST)
                strlist_append((StrList**)s->arg_dest, optarg);
            else
                *(int*)s->arg_dest = must_nonneg_int(optarg);
        }
        result ^= s->sets & s->clears;
        result |= s->sets & ~s->clears;
        result &= ~(s->clears & ~s->sets);
    }
    for (OptionSlot* s = slots; s->letter; ++s)
        if (s->needs && (result & s->sets) && !(result & s->needs)) goto violation;
    if (required && !(result & required)) goto violation;
    {
        int n = argc - optind;
        if (n < least || (most >= 0 && n > most)) goto violation;
    }
    parsed_opts = result;
    return result;

violation:
    if (soft) return VIOLATION;
    print_usage_and_fail();
}
