// Fuzzes the config line tokenizer with the settings of init and hostname.
#include <cstdio>

#include "core/config_reader.h"
#include "core/wrappers.h"
#include "fuzz/fuzz.h"

// Feeds the bytes after the first to cfg_reader_next through an in-memory stream until it returns
// zero or less. The first byte's low bit picks one of two token settings.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size) return 0;
    bool init_settings = data[0] & 1;
    FILE* f = fmemopen((void*)(data + 1), size - 1, "r");
    if (!f) return 0;
    ConfigReader* r = (ConfigReader*)must_zalloc(sizeof(ConfigReader));
    r->stream = f;
    char* tokens[4];
    run_guarded([&] {
        if (init_settings)
            while (cfg_reader_next(r, tokens, tok_counts(4, 0) | TOK_REST_OF_LINE, "#:") > 0) {
            }
        else
            while (cfg_reader_next(r, tokens, tok_counts(1, 1) | TOK_SKIP_RUNS | TOK_TRIM, "# \t") > 0) {
            }
    });
    // Sits outside the guarded run, so it is reached even when parsing ended through exit.
    cfg_reader_close(r);
    return 0;
}
