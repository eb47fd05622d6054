// procps/renice.cpp: set or change the scheduling priority of processes,
// process groups or users.
#include <pwd.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/applets.h"
#include "core/messages.h"
#include "core/numbers.h"

namespace {
// The kinds in the order of their option letters.
constexpr char kind_letters[] = "pgu";
constexpr int kinds[] = {PRIO_PROCESS, PRIO_PGRP, PRIO_USER};

// The ID of one operand, or false after a warning.
bool target_id(int kind, const char* text, id_t* id) {
    if (kind == PRIO_USER) {
        struct passwd* pw = getpwnam(text);
        if (!pw) {
            report_error("unknown user %s", text);
            return false;
        }
        *id = pw->pw_uid;
        return true;
    }
    int saved = errno;
    uint32_t n = str_to_ulong(text, nullptr, 10);
    // Process and group IDs are positive 32-bit numbers; a larger one
    // must not wrap around to another process (or to 0, the caller).
    bool bad = errno != 0 || n > INT32_MAX;
    errno = saved;
    if (bad) {
        report_error("bad value: %s", text);
        return false;
    }
    *id = (id_t)n;
    return true;
}
}  // namespace

int renice_main(int, char** argv) {
    char** arg = argv + 1;
    if (!*arg) print_usage_and_fail();
    bool relative = false;
    const char* value_text = *arg;
    if (!std::strncmp(*arg, "-n", 2)) {
        relative = true;
        value_text = *arg + 2;
        if (!*value_text) {
            value_text = *++arg;
            if (!value_text) print_usage_and_fail();
        }
    }
    int32_t value = must_int_range(value_text, -1073741824, 1073741823);

    int kind = PRIO_PROCESS;
    bool failed = false;
    while (*++arg) {
        const char* text = *arg;
        const char* letter = text[0] == '-' && text[1] ? std::strchr(kind_letters, text[1]) : nullptr;
        if (letter) {
            kind = kinds[letter - kind_letters];
            text += 2;
            if (!*text) continue;
        }
        id_t id;
        if (!target_id(kind, text, &id)) {
            failed = true;
            continue;
        }
        int priority = value;
        if (relative) {
            errno = 0;
            int current = getpriority(kind, id);
            if (errno) {
                report_errno("%cetpriority", 'g');
                failed = true;
                continue;
            }
            priority = current + value;
        }
        if (setpriority(kind, id, priority) != 0) {
            report_errno("%cetpriority", 's');
            failed = true;
        }
    }
    return failed ? 1 : 0;
}
