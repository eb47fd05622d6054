// Unit tests of the mount option table, the option merger and the type filter.
#include "storage/mounts.h"

#include <sys/mount.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/harness.h"

namespace {
// The flags field is the complete expected value, so MS_SILENT has to be listed in each row where
// it stays set.
struct DecodeCase {
    const char* name;
    const char* text;
    uint32_t flags;
    const char* extra;  // null: nothing left for the data string
};

TEST(MountOptions, FlagsAndData) {
    // Decoding starts from MS_SILENT, which only loud takes away. Words act from left to right,
    // each setting or clearing its own bits, so "ro,rw" ends writable and "rw,ro" read-only. Known
    // words match whole and in any case. Other words are joined again in their order and spelling:
    // ",ro,,x," sets MS_RDONLY and leaves "x". Words such as defaults and _netdev are known but
    // change nothing, so they must not reach the data string either.
    const DecodeCase cases[] = {
        {"empty", "", MS_SILENT, nullptr},
        {"defaults,noatime,foo=1", "defaults,noatime,foo=1", MS_SILENT | MS_NOATIME, "foo=1"},
        {"ro then rw", "ro,rw", MS_SILENT, nullptr},
        {"rw then ro", "rw,ro", MS_SILENT | MS_RDONLY, nullptr},
        {"case does not matter", "NoExec,RO", MS_SILENT | MS_NOEXEC | MS_RDONLY, nullptr},
        {"loud clears silent", "loud", 0, nullptr},
        {"clear rows", "nosuid,nodev,noexec,sync,suid,dev,exec,async", MS_SILENT, nullptr},
        {"atime rows", "noatime,nodiratime,relatime,mand", MS_SILENT | MS_NOATIME | MS_NODIRATIME | MS_RELATIME | MS_MANDLOCK, nullptr},
        {"atime clears", "noatime,nodiratime,relatime,mand,atime,diratime,norelatime,nomand", MS_SILENT, nullptr},
        {"fstab markers", "noauto,sw,swap", MS_SILENT | FSTAB_NOAUTO_BIT | FSTAB_SWAP_BIT, nullptr},
        {"no-effect rows", "loop,defaults,_netdev", MS_SILENT, nullptr},
        {"bind move remount dirsync", "bind,move,remount,dirsync", MS_SILENT | MS_BIND | MS_MOVE | MS_REMOUNT | MS_DIRSYNC, nullptr},
        {"shared", "shared", MS_SILENT | MS_SHARED, nullptr},
        {"slave", "slave", MS_SILENT | MS_SLAVE, nullptr},
        {"private", "private", MS_SILENT | MS_PRIVATE, nullptr},
        {"unbindable", "unbindable", MS_SILENT | MS_UNBINDABLE, nullptr},
        {"rshared", "rshared", MS_SILENT | MS_REC | MS_SHARED, nullptr},
        {"rslave", "rslave", MS_SILENT | MS_REC | MS_SLAVE, nullptr},
        {"rprivate is private, not slave", "rprivate", MS_SILENT | MS_REC | MS_PRIVATE, nullptr},
        {"runbindable", "runbindable", MS_SILENT | MS_REC | MS_UNBINDABLE, nullptr},
        {"unknown words keep their order", "size=1m,ro,mode=700,Uid=0", MS_SILENT | MS_RDONLY, "size=1m,mode=700,Uid=0"},
        {"empty items skipped", ",ro,,x,", MS_SILENT | MS_RDONLY, "x"},
        {"prefix of a name is unknown", "noatim,rox", MS_SILENT, "noatim,rox"},
    };
    run_cases(cases, [&](const DecodeCase& c) {
        // The decoder hands over a heap string that the caller frees, or null when no unknown word
        // was found; free accepts both. The second call passes no place for the data and must
        // still give the same flags.
        char* extra = nullptr;
        EXPECT_EQ(decode_mount_option_list(c.text, &extra), c.flags);
        if (c.extra)
            EXPECT_STREQ(extra, c.extra);
        else
            EXPECT_EQ(extra, nullptr);
        std::free(extra);
        EXPECT_EQ(decode_mount_option_list(c.text, nullptr), c.flags) << " without data";
    });
}

TEST(MountOptions, AddText) {
    struct Case {
        const char* name;
        const char* have;  // null: no string yet
        const char* add;
        const char* result;
    };
    // Items already present keep their place and new ones go to the end. Since decoding lets the
    // last word win, "rw,relatime" with "remount,ro" added comes out read-only. Items are compared
    // whole, so atime is not taken for a part of noatime.
    const Case cases[] = {
        {"absent", nullptr, "ro,noatime", "ro,noatime"},
        {"empty", "", "ro", "ro"},
        {"new items", "rw,relatime", "remount,ro", "rw,relatime,remount,ro"},
        {"duplicates left out", "ro,noatime", "noatime,ro,nodev", "ro,noatime,nodev"},
        {"whole items only", "noatime", "atime", "noatime,atime"},
        {"empty items skipped", "ro", ",,rw,", "ro,rw"},
        {"duplicates within the text", "a", "b,b", "a,b"},
    };
    run_cases(cases, [&](const Case& c) {
        // The string must come from malloc, because the function may replace it through the
        // pointer. A null pointer stands for no options yet.
        char* opts = c.have ? strdup(c.have) : nullptr;
        add_mount_option_text(&opts, c.add);
        EXPECT_STREQ(opts, c.result);
        std::free(opts);
    });
}

TEST(MountOptions, TypeFilter) {
    struct Case {
        const char* type;
        const char* filter;
        bool pass;
    };
    // A null filter passes every type, while an empty one passes none. A leading "no" negates the
    // entire list: "noext3,ext4" passes ext2, and "notmpfs,ext2" rejects tmpfs. A bare "no"
    // negates an empty list and so passes. The nfs row makes sure that a type starting with n is
    // not read as a negation. Names must match in full, so ext and ext2 differ both ways.
    const Case cases[] = {
        {"ext2", nullptr, true},       {"ext2", "ext2", true},          {"ext2", "ext3", false},
        {"ext2", "ext3,ext2", true},   {"ext2", "noext2", false},       {"ext2", "noext3,ext4", true},
        {"ext", "ext2", false},        {"ext2", "ext", false},          {"tmpfs", "notmpfs,ext2", false},
        {"nfs", "nfs", true},          {"ext2", "", false},             {"ext2", "no", true},
    };
    run_cases(cases, [&](const Case& c) {
        EXPECT_EQ(type_in_list(c.type, c.filter), c.pass) << c.type << " / " << (c.filter ? c.filter : "(none)");
    });
}
}  // namespace
