// Fuzzes the shell's lexer and parser: text to trees, no evaluation. A
// syntax error is a fault that returns to the recovery point here. Every
// tree is also walked as the shell walks it without running it: copied as
// a function body is (into a block of exactly the size computed for it)
// and turned into a job's command text.
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz.h"
#include "shell/input.h"
#include "shell/jobs.h"
#include "shell/memory.h"
#include "shell/parser.h"
#include "shell/vars.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet();
    memory_init();
    vars_init();
    shell->shell_name = "sh";
    current_command_name = "sh";
    return 0;
}

namespace {
size_t touched;

void walk_tree(SyntaxNode* n) {
    size_t size = tree_size(n);
    // A copy that wrote past the computed size would show under the
    // sanitizers; the copy is sized exactly.
    char* block = (char*)std::malloc(size ? size : 1);
    tree_copy(n, block);
    std::free(block);
    char* text = jobctl_command_text(n);
    touched += std::strlen(text);
    shell_free(text);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text((const char*)data, size);
    ArenaMark mark;
    arena_mark(&mark);
    run_guarded([&] {
        push_string_source(text.c_str());
        RecoveryPoint rp;
        if (sigsetjmp(rp.target.env, 0) == 0) {
            recovery_install(&rp);
            for (int i = 0; i < 10000; ++i) {
                SyntaxNode* n = parse_command(0);
                if (n == END_OF_INPUT) break;
                if (n) walk_tree(n);
            }
            recovery_remove(&rp);
        } else {
            recovery_remove(&rp);
        }
        pop_all_input();
    });
    arena_rewind(&mark);
    return 0;
}
