// Fuzzes applets whose whole input is their command line: test's
// expression evaluator, printf's format handling, echo's escapes, cut's
// list parser (on an empty input) and date's time texts. The first byte
// picks the applet; the rest, split at NUL bytes, are the arguments.
#include <getopt.h>
#include <unistd.h>

#include <cstdlib>

#include "fuzz/fuzz.h"
#include "text/scripting.h"

int cut_main(int, char**);
int date_main(int, char**);

namespace {
int run_cut(FuzzArgv& a) {
    // cut LIST-OPTION LIST /dev/null
    static const char* forms[] = {"-b", "-c", "-f"};
    std::vector<char*> v{a.ptrs[0], (char*)forms[a.words.size() % 3]};
    for (size_t i = 1; i + 1 < a.ptrs.size() && v.size() < 4; ++i) v.push_back(a.ptrs[i]);
    v.push_back((char*)"/dev/null");
    v.push_back(nullptr);
    return cut_main((int)v.size() - 1, v.data());
}

int run_date(FuzzArgv& a) {
    std::vector<char*> v{a.ptrs[0], (char*)"-d", a.words.size() > 1 ? a.ptrs[1] : (char*)""};
    v.push_back(nullptr);
    return date_main(3, v.data());
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet();
    setenv("TZ", "UTC0", 1);
    opterr = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size) return 0;
    if (has_long_number(data, size)) return 0;
    static const char* names[] = {"test", "[", "printf", "echo", "cut", "date"};
    int which = data[0] % 6;
    FuzzArgv a(names[which], data + 1, size - 1, 200);
    if (which == 1) {  // "[" needs its closing bracket as the last word
        a.words.push_back("]");
        a.ptrs.clear();
        for (std::string& w : a.words) a.ptrs.push_back(w.data());
        a.ptrs.push_back(nullptr);
    }
    run_guarded([&] {
        switch (which) {
            case 0:
            case 1: test_main(a.count(), a.get()); break;
            case 2: printf_main(a.count(), a.get()); break;
            case 3: echo_main(a.count(), a.get()); break;
            case 4: run_cut(a); break;
            case 5: run_date(a); break;
        }
    });
    return 0;
}
