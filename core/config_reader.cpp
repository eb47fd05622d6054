// core/config_reader.cpp: reader of line-oriented configuration files.
#include "core/config_reader.h"

#include <cstdlib>
#include <cstring>

#include "core/io.h"
#include "core/wrappers.h"

// Reads a text file line by line and cuts the lines into tokens in place. The opener's stream and
// the current line belong to the reader; the tokens point into that line, so they last only until
// the next read or the close. Empty lines, comment lines and lines with too few tokens are passed
// over, and the end of the file returns 0. A failed open gives null, which reading and closing
// both accept.
ConfigReader* cfg_reader_open(const char* path, FILE* (*opener)(const char*)) {
    FILE* f = opener(path);
    if (!f) return nullptr;
    ConfigReader* r = (ConfigReader*)must_zalloc(sizeof(ConfigReader));
    r->stream = f;
    return r;
}

int cfg_reader_next(ConfigReader* reader, char** tokens, unsigned flags, const char* delims) {
    unsigned most = flags & 0xff, fewest = (flags >> 8) & 0xff;
    char comment = delims[0];
    const char* seps = delims + 1;
    // strchr also matches the terminating NUL, so the test of c keeps trimming from running past
    // the end of the line.
    auto is_sep = [&](char c) { return c && std::strchr(seps, c); };
    auto ends_token = [&](char c) { return !c || c == comment || std::strchr(seps, c); };
    if (!reader) return 0;
    for (;;) {
        for (unsigned i = 0; i < most; ++i) tokens[i] = nullptr;
        std::free(reader->line);
        reader->line = nullptr;
        size_t len;
        char* line = read_line_joined(reader->stream, &len, &reader->line_no);
        if (!line) return 0;
        reader->line = line;
        // The last line of a file may lack its newline; it still counts.
        if (len && line[len - 1] == '\n')
            line[--len] = '\0';
        else
            ++reader->line_no;
        char* p = line;
        if (flags & TOK_TRIM)
            while (is_sep(*p)) ++p;
        if (!*p || (comment && *p == comment)) continue;

        unsigned count = 0;
        while (*p && !(comment && *p == comment) && count < most) {
            char* start = p;
            char* end;
            // The last wanted token takes the rest up to a comment, delimiters included; without
            // the flag, text beyond that token is dropped.
            if (count == most - 1 && (flags & TOK_REST_OF_LINE)) {
                end = comment ? std::strchr(p, comment) : nullptr;
                if (!end) end = p + std::strlen(p);
                if (flags & TOK_TRIM)
                    while (end > start && is_sep(end[-1])) --end;
                p = end;
            } else {
                end = p;
                while (!ends_token(*end)) ++end;
                p = end;
            }
            tokens[count++] = start;
            // Cut the token off; the position moves past a delimiter but never
            // past the end of the line, and a comment character ends the line.
            char after = *p;
            *end = '\0';
            if (after && after != comment) {
                // With ':' as delimiter "a::b" gives "a", "", "b"; TOK_SKIP_RUNS below makes that
                // "a", "b".
                if (p == end) ++p;
            } else {
                break;
            }
            if (flags & TOK_SKIP_RUNS)
                while (is_sep(*p)) ++p;
        }
        if (count < fewest) {
            report_error("bad line %u: %d tokens found, %d needed", reader->line_no, (int)count, (int)fewest);
            // Without TOK_FATAL_SHORT the short line is reported and reading goes on.
            if (flags & TOK_FATAL_SHORT) exit_fatal();
            continue;
        }
        return count;
    }
}

void cfg_reader_close(ConfigReader* reader) {
    if (!reader) return;
    std::free(reader->line);
    std::fclose(reader->stream);
    std::free(reader);
}
