// Unit tests of the applet table, the packed usage texts and the privilege
// policy.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core/applets.h"
#include "core/messages.h"
#include "tests/harness.h"

namespace {
// Checks the applet table's order and lookups, the size and terminators of the unpacked usage
// texts, and what each privilege code does to a process's user ids. The first two tests only
// inspect data in this process. The last one gives up rights, so it works in child processes and
// needs root to begin with.
TEST(AppletTable, SortedAndFindable) {
    for (int i = 0; i < APPLET_COUNT; ++i) {
        AppletEntry row = applet_at(i);
        EXPECT_EQ(lookup_applet(row.name), i) << row.name;
        if (i) {
            // Strictly less, so a duplicate name fails just like a wrong order.
            EXPECT_LT(std::strcmp(applet_at(i - 1).name, row.name), 0);
        }
        EXPECT_EQ(applet_words[i] & 0x3000, 0) << "the bits between offset and privilege are zero";
        bool keeps = !std::strcmp(row.name, "ping") || !std::strcmp(row.name, "ping6");
        EXPECT_EQ(row.privilege, keeps ? (unsigned)PRIV_KEEP : (unsigned)PRIV_DROP) << row.name;
    }
    EXPECT_EQ(lookup_applet("nosuch"), -1);
    EXPECT_EQ(lookup_applet(""), -1);
    EXPECT_EQ(lookup_applet("printf"), -1) << "printf is the shell's builtin, not a row";
    // Aliases are rows of their own that share one entry function.
    EXPECT_EQ(applet_at(lookup_applet("[[")).entry, applet_at(lookup_applet("test")).entry);
    EXPECT_EQ(applet_at(lookup_applet("sh")).entry, applet_at(lookup_applet("ash")).entry);
    EXPECT_EQ(applet_at(lookup_applet("killall")).entry, applet_at(lookup_applet("kill")).entry);
}

TEST(AppletTable, UsagePackUnpacksToItsFixedSize) {
    EXPECT_EQ(usage_pack[0], 'h') << "the stream starts at the block-size byte";
    EXPECT_TRUE(usage_pack[1] >= '1' && usage_pack[1] <= '9');
    unsigned size = 0;
    char* texts = unpack_usage_texts(&size);
    EXPECT_EQ(size, USAGE_TEXT_BYTES);
    EXPECT_EQ(USAGE_TEXT_BYTES, 1107u);
    // 50 texts and one extra NUL.
    int nuls = 0;
    for (unsigned i = 0; i < size; ++i) nuls += texts[i] == '\0';
    EXPECT_EQ(nuls, APPLET_COUNT + 1);
    EXPECT_EQ(texts[size - 1], '\0');
    // The last text's own terminator, followed by the extra NUL.
    EXPECT_EQ(texts[size - 2], '\0');
    free(texts);
}

// A set-user-id start by an unprivileged user, simulated in a child: real
// uid nobody, effective root.
TEST(AppletTable, PrivilegeCodes) {
    REQUIRE_ROOT();
    const struct {
        unsigned code;
        uid_t euid_after;
        int status;
    } cases[] = {{PRIV_DROP, 65534, 0}, {PRIV_KEEP, 0, 0}, {PRIV_NEED_ROOT, 0, 0}};
    run_cases(cases, [&](const auto& c) {
        RunResult r = run_in_child([&] {
            if (setresgid(65534, 0, 0) || setresuid(65534, 0, 0)) return 9;
            start_uid = getuid();
            apply_privilege(c.code);
            uid_t ru, eu, su;
            getresuid(&ru, &eu, &su);
            if (eu != c.euid_after) return 3;
            // Dropped rights are given up for good.
            if (c.code == PRIV_DROP && (su != 65534 || setuid(0) == 0)) return 4;
            return 0;
        });
        EXPECT_EQ(r.status, c.status) << c.code << r.err;
    });
    RunResult r = run_in_child([] {
        prog_name = "x";
        if (setresuid(65534, 65534, 65534)) return 9;
        start_uid = getuid();
        apply_privilege(PRIV_NEED_ROOT);
        return 0;
    });
    EXPECT_EQ(r.err, "x: must be suid to work properly\n");
    EXPECT_EQ(r.status, 1);
}
}  // namespace
