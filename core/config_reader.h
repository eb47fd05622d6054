// core/config_reader.h: reader of line-oriented configuration files.
#pragma once
#include <cstdio>

enum : unsigned {
    TOK_SKIP_RUNS = 1u << 16,
    TOK_TRIM = 1u << 17,
    TOK_REST_OF_LINE = 1u << 18,
    TOK_FATAL_SHORT = 1u << 20,
};
// The low byte of the flag word is the most tokens, the next the fewest.
constexpr unsigned tok_counts(unsigned most, unsigned fewest) { return most | fewest << 8; }

struct ConfigReader {
    FILE* stream;
    char* line;
    unsigned line_no;
};

ConfigReader* cfg_reader_open(const char* path, FILE* (*opener)(const char*));
// delims: the first character is the comment character, the rest delimiters.
int cfg_reader_next(ConfigReader* reader, char** tokens, unsigned flags, const char* delims);
void cfg_reader_close(ConfigReader* reader);
