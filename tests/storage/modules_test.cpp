// Tests of insmod, lsmod and rmmod. This kernel may have no module support:
// the expected texts follow from whether it has.
#include "storage/modules.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/harness.h"
#include "core/messages.h"

namespace {
// F_OK asks only whether the file exists, so an empty module table still counts as module support.
// The tests that depend on the kernel use the answer to pick between two sets of expected texts.
bool kernel_has_modules() { return access("/proc/modules", F_OK) == 0; }

TEST(Modules, ErrorTexts) {
    struct Case {
        int code;
        std::string text;
    };
    // The sign of the code selects the wording. A positive ENOENT gets a module-specific text,
    // while -ENOENT gets the plain strerror text with the sign dropped. A positive code with no
    // text of its own, such as EBUSY, also falls back to strerror. -1 has its own meaning and does
    // not read as errno 1.
    const Case cases[] = {
        {-1, "no such module"},
        {ENOENT, "unknown symbol in module, or unknown parameter"},
        {ESRCH, "module has wrong symbol version"},
        {ENOEXEC, "invalid module format"},
        {ENOSYS, "kernel does not support requested operation"},
        {-ENOENT, strerror(ENOENT)},
        {EBUSY, strerror(EBUSY)},
        {-EACCES, strerror(EACCES)},
    };
    run_cases(cases, [&](const Case& c) { EXPECT_EQ(module_error_text(c.code), c.text) << c.code; });
}

TEST(Modules, Parameters) {
    struct Case {
        std::vector<std::string> args;
        std::string params;
    };
    // Every argument is followed by a blank, the last one included, so "a=1" becomes "a=1 " with
    // four characters. An argument that contains a blank is quoted as a whole, name and all. Quote
    // marks already inside an argument are copied unchanged and do not cause quoting.
    const Case cases[] = {
        {{}, ""},
        {{"a=1"}, "a=1 "},
        {{"a=1", "b=x y"}, "a=1 \"b=x y\" "},
        {{"s=\"q\"", " "}, "s=\"q\" \" \" "},
    };
    // The cases are const but the builder takes a char* array, so the strings are copied first.
    // The pointers in argv refer into that copy, which must not grow or go away before the call
    // returns. The array ends with a null pointer as argv does. The result is compared as a C
    // string, so it must not be null even for an empty list, and the caller frees it.
    run_cases(cases, [&](const Case& c) {
        std::vector<char*> argv;
        std::vector<std::string> copy = c.args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        char* params = build_module_params(argv.data());
        EXPECT_EQ(params, c.params);
        std::free(params);
    });
}

TEST(Modules, NameFromPath) {
    struct Case {
        std::string path, name;
    };
    // The directory part is removed first, then the text is cut at the first dot and each dash
    // becomes an underscore. So "a-b.c.d" gives "a_b", and the dot in "dir.d/mod" does no harm
    // because it lies before the slash. A path that ends in a slash gives an empty name, and 300
    // letters are cut to 255.
    const Case cases[] = {
        {"/lib/modules/foo-bar.ko", "foo_bar"},
        {"foo", "foo"},
        {"a-b.c.d", "a_b"},
        {"dir.d/mod", "mod"},
        {"trailing/", ""},
        {std::string(300, 'm'), std::string(255, 'm')},
    };
    run_cases(cases, [&](const Case& c) {
        char name[MODULE_NAME_MAX + 1];
        module_name_from_path(c.path.c_str(), name);
        EXPECT_EQ(name, c.name) << c.path;
    });
}

TEST(Insmod, Errors) {
    ScratchDir dir;
    dir.write("junk.ko", "not an ELF object\n");
    bool mods = kernel_has_modules();
    std::string load_text = mods ? "invalid module format" : "kernel does not support requested operation";
    // The status shows where the failure arose. Errors in getting at the file come back negative
    // and are truncated to eight bits: ENOENT is 2, so 256 - 2 = 254, and EISDIR is 21, so 235. A
    // refusal by the kernel exits with the positive errno itself. A directory can be opened but
    // not read, which is why that row has two messages.
    run_applet_cases("insmod",
              {
                  {"no file", {}, "", usage_text("insmod", "FILE [symbol=value]..."), 1},
                  {"missing file", {"nothere.ko"}, "", "insmod: can't insert 'nothere.ko': No such file or directory\n", 254},
                  {"a directory", {"."}, "", "insmod: read error from '.': Is a directory\ninsmod: can't insert '.': Is a directory\n", 235},
                  {"not loadable", {"junk.ko", "a=1", "b=x y"}, "", "insmod: can't insert 'junk.ko': " + load_text + "\n",
                   mods ? ENOEXEC : ENOSYS},
              },
              in_dir(dir.path));
}

TEST(Rmmod, Errors) {
    bool mods = kernel_has_modules();
    // The kernel answers ENOENT for a module that is not loaded, and the shared error table words
    // a positive ENOENT as an unknown symbol, so that odd text is the expected one here.
    std::string text = mods ? "unknown symbol in module, or unknown parameter" : "kernel does not support requested operation";
    std::vector<AppletCase> cases = {
        {"no module", {}, "", usage_text("rmmod", "[OPTIONS] [MODULE]..."), 1},
        {"bad option", {"-x", "m"}, "", "rmmod: invalid option -- 'x'\n" + usage_text("rmmod", "[OPTIONS] [MODULE]..."), 1},
        {"path to a name", {"/lib/modules/kx-not-loaded.ko"}, "", "rmmod: can't unload 'kx_not_loaded': " + text + "\n", 1},
        {"options", {"-w", "-f", "-s", "kx_none"}, "", "rmmod: can't unload 'kx_none': " + text + "\n", 1},
        {"the first failure ends the run", {"kx-a", "kx-b"}, "", "rmmod: can't unload 'kx_a': " + text + "\n", 1},
    };
    // Removing every unused module is only harmless where there are none.
    if (!mods) cases.push_back({"-a", {"-a", "ignored"}, "", "rmmod: rmmod: Function not implemented\n", 1});
    run_applet_cases("rmmod", cases, in_dir("/"));
}

// What the kernel is asked, as strace sees it: it works whether or not the
// kernel has modules, since only the call and its arguments are compared.
std::string traced_call(const std::string& applet, const std::vector<std::string>& args, const std::string& cwd) {
    ScratchDir dir;
    // The filter keeps other system calls out of the trace, and -s 200 raises strace's limit on
    // printed strings so that long parameters are not shortened.
    std::vector<std::string> argv{"/usr/bin/strace", "-qq", "-e", "trace=init_module,delete_module", "-s", "200", "-o",
                                  dir.file("trace"), applet_path(applet)};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions o;
    o.argv0 = "strace";
    o.cwd = cwd;
    o.env = {"ASAN_OPTIONS=detect_leaks=0"};  // the leak checker cannot run under ptrace
    run_program(argv, o);
    std::string trace = dir.read("trace");
    // Everything from the first " = " on is the result of the call and differs between kernels.
    // Only the first traced call survives the cut, and a test parameter that contains " = " would
    // be cut as well. An empty trace stays empty, since npos + 1 is 0 in the next step; the caller
    // relies on that to notice that nothing was traced.
    trace = trace.substr(0, trace.find(" = "));
    return trace.substr(0, trace.find_last_not_of(' ') + 1);  // strace pads the call to a column
}

TEST(Modules, KernelCalls) {
    REQUIRE_FEATURE(access("/usr/bin/strace", X_OK) == 0, "strace missing");
    ScratchDir dir;
    // Under an emulator strace sees the emulator's calls, not the applet's.
    if (traced_call("rmmod", {"m"}, dir.path).empty()) GTEST_SKIP() << "strace cannot see the applet's calls here (emulated?)";
    dir.write("m.ko", "0123456789");
    struct Case {
        const char* applet;
        std::vector<std::string> args;
        std::string call;
    };
    // The 10 is the length of the file written above. Without options rmmod passes O_NONBLOCK; -w
    // drops it, -f adds O_TRUNC, and -s changes nothing. The doubled escapes in the insmod row are
    // strace's own quoting of the quote marks in the parameter string.
    const Case cases[] = {
        {"insmod", {"m.ko"}, "init_module(ADDR, 10, \"\")"},
        {"insmod", {"m.ko", "a=1", "b=x y"}, "init_module(ADDR, 10, \"a=1 \\\"b=x y\\\" \")"},
        {"rmmod", {"/lib/modules/foo-bar.ko"}, "delete_module(\"foo_bar\", O_NONBLOCK|0x80)"},
        {"rmmod", {"-w", "m"}, "delete_module(\"m\", 0x80 /* O_??? */)"},
        {"rmmod", {"-f", "m"}, "delete_module(\"m\", O_NONBLOCK|O_TRUNC|0x80)"},
        {"rmmod", {"-w", "-f", "-s", "m"}, "delete_module(\"m\", O_TRUNC|0x80)"},
    };
    run_cases(cases, [&](const Case& c) {
        std::string call = traced_call(c.applet, c.args, dir.path);
        // The address of the loaded image varies from run to run, so the text from "0x" up to the
        // next comma is replaced. This must stay limited to insmod, because the rmmod flags
        // contain "0x80" too.
        size_t addr = call.find("0x");
        if (c.applet == std::string("insmod") && addr != std::string::npos)
            call.replace(addr, call.find(',', addr) - addr, "ADDR");
        EXPECT_EQ(call, c.call) << c.applet << " " << (c.args.empty() ? "" : c.args.back());
    });
}

TEST(Lsmod, Listing) {
    ScratchDir dir;
    const std::string table =
        "kx_one 16384 0 - Live 0x0000000000000000\n"
        "kx_two 65536 2 kx_one,kx_three, Live 0x0000000000000000 (O)\n";
    dir.write("modules", table);
    // The table must come back byte for byte after one empty line. The second half shows that this
    // line is printed even when the table cannot be opened.
    RunResult r = run_in_child([&] { return list_modules(dir.file("modules").c_str()); });
    EXPECT_EQ(r.out, "\n" + table);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    std::string missing = dir.file("none");
    r = run_in_child([&] {
        prog_name = "lsmod";
        return list_modules(missing.c_str());
    });
    EXPECT_EQ(r.out, "\n");
    EXPECT_EQ(r.err, "lsmod: can't open '" + missing + "': No such file or directory\n");
    EXPECT_EQ(r.status, 1);
}

// The applet itself reads the kernel's own table, or says it has none.
TEST(Lsmod, KernelTable) {
    RunResult r = run_applet("lsmod");
    if (kernel_has_modules()) {
        // The table is read a second time for the comparison, so the test needs the set of loaded
        // modules and their use counts to stay the same between the two reads.
        RunResult cat = run_program({"/bin/cat", "/proc/modules"});
        EXPECT_EQ(r.out, "\n" + cat.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    } else {
        EXPECT_EQ(r.out, "\n");
        EXPECT_EQ(r.err, "lsmod: can't open '/proc/modules': No such file or directory\n");
        EXPECT_EQ(r.status, 1);
    }
}
}  // namespace
