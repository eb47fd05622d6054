// Fuzzes the shell's lexer and parser: text to trees, no evaluation. A
// syntax error is a fault that returns to the recovery point here.
#include <csetjmp>
#include <string>

#include "fuzz/fuzz.h"
#include "shell/input.h"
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
