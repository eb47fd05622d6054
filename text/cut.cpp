// text/cut.cpp: print selected bytes, characters or fields of each line.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/io.h"
#include "core/numbers.h"
#include "core/options.h"
#include "core/wrappers.h"

namespace {
constexpr char opt_spec[] = "b:c:f:d:sn";
constexpr OptionSpec options = option_spec(opt_spec, "b--bcf:c--bcf:f--bcf");
constexpr auto OPT_b = option_bit(opt_spec, 'b');
constexpr auto OPT_c = option_bit(opt_spec, 'c');
constexpr auto OPT_f = option_bit(opt_spec, 'f');
constexpr auto OPT_d = option_bit(opt_spec, 'd');
constexpr auto OPT_s = option_bit(opt_spec, 's');

constexpr int SINGLE = -1;              // end of a range that is one position
constexpr int TO_END = 2147483647;      // end of a range that runs to the end of the line

struct CutRange {
    int start, end;  // 0-based
};

CutRange* ranges;
int range_count;

int by_start(const void* a, const void* b) {
    int x = ((const CutRange*)a)->start, y = ((const CutRange*)b)->start;
    return (x > y) - (x < y);
}

void add_range(int start, int end) {
    if (range_count % 16 == 0) ranges = (CutRange*)must_realloc(ranges, (range_count + 16) * sizeof *ranges);
    ranges[range_count++] = CutRange{start, end};
}

void parse_list(char* list) {
    for (char* elem; (elem = strsep(&list, ","));) {
        if (!*elem) continue;
        char* dash = std::strchr(elem, '-');
        if (dash) *dash = '\0';
        int start = *elem ? must_nonneg_int(elem) : 1;
        if (start) --start;
        int end = SINGLE;
        if (dash) {
            if (!dash[1]) {
                end = TO_END;
            } else {
                end = must_nonneg_int(dash + 1);
                end = end ? end - 1 : TO_END;
                if (end == start) end = SINGLE;
            }
        }
        add_range(start, end);
    }
    if (!range_count) report_error_exit("missing list of positions");
    std::qsort(ranges, range_count, sizeof *ranges, by_start);
}

bool in_range(const CutRange& r, long pos) { return r.end == SINGLE ? pos == r.start : pos >= r.start && pos <= r.end; }

// Markers of the positions already printed on the current line; the buffer
// only grows, and is cleared for each line.
char* marks;
size_t marks_size;

void clear_marks(size_t n) {
    if (n > marks_size) {
        marks = (char*)must_realloc(marks, n);
        marks_size = n;
    }
    std::memset(marks, 0, n);
}

void cut_bytes(const char* line) {
    size_t len = std::strlen(line);
    clear_marks(len + 1);
    for (int i = 0; i < range_count; ++i) {
        const CutRange& r = ranges[i];
        for (size_t pos = r.start; pos < len && in_range(r, (long)pos); ++pos) {
            if (marks[pos]) continue;
            marks[pos] = 1;
            putchar_unlocked(line[pos]);
        }
    }
    putchar_unlocked('\n');
}

// Field starts and lengths of the current line, grown as needed.
struct Field {
    const char* text;
    size_t len;
};
Field* fields;
size_t fields_cap;

void cut_fields(const char* line, char delim, bool drop_plain) {
    size_t len = std::strlen(line);
    // A NUL delimiter can never occur inside a line, which ends at the first NUL.
    if (!delim || !std::memchr(line, delim, len)) {
        if (!drop_plain) {
            fwrite_unlocked(line, 1, len, stdout);
            putchar_unlocked('\n');
        }
        return;
    }
    size_t count = 0;
    for (const char* p = line;;) {
        if (count == fields_cap) {
            fields_cap = fields_cap ? fields_cap * 2 : 64;
            fields = (Field*)must_realloc(fields, fields_cap * sizeof *fields);
        }
        const char* d = std::strchr(p, delim);
        fields[count++] = Field{p, d ? (size_t)(d - p) : std::strlen(p)};
        if (!d) break;
        p = d + 1;
    }
    clear_marks(len + 1);
    bool first = true;
    for (int i = 0; i < range_count; ++i) {
        const CutRange& r = ranges[i];
        for (size_t n = r.start; n < count && in_range(r, (long)n); ++n) {
            if (marks[n]) continue;
            marks[n] = 1;
            if (!first) putchar_unlocked(delim);
            first = false;
            fwrite_unlocked(fields[n].text, 1, fields[n].len, stdout);
        }
    }
    putchar_unlocked('\n');
}
}  // namespace

int cut_main(int, char** argv) {
    char *blist = nullptr, *clist = nullptr, *flist = nullptr, *dtext = nullptr;
    unsigned opts = parse_options(argv, options, &blist, &clist, &flist, &dtext);
    argv += optind;

    if (!(opts & (OPT_b | OPT_c | OPT_f))) report_error_exit("expected a list of bytes, characters, or fields");
    char delim = '\t';
    if (opts & OPT_d) {
        if (dtext[0] && dtext[1]) report_error_exit("the delimiter must be a single character");
        delim = dtext[0];
    }
    if (!(opts & OPT_f)) {
        static const char fields_only[] = " only when operating on fields";
        if (opts & OPT_s) report_error_exit("suppressing non-delimited lines makes sense%s", fields_only);
        if (delim != '\t') report_error_exit("a delimiter may be specified%s", fields_only);
    }
    range_count = 0;  // a second call in one process starts from an empty list
    parse_list(blist ? blist : clist ? clist : flist);

    static char dash[] = "-";
    static char* only_stdin[] = {dash, nullptr};
    if (!*argv) argv = only_stdin;
    int status = 0;
    for (; *argv; ++argv) {
        FILE* in = fopen_input(*argv);
        if (!in) {
            status = 1;
            continue;
        }
        long line_no = 0;
        for (char* line; (line = read_line_chomp(in)); std::free(line), ++line_no) {
            if (!(opts & OPT_f)) {
                cut_bytes(line);
            } else if (delim == '\n') {
                // Every line is one field, numbered by its place in the input.
                for (int i = 0; i < range_count; ++i) {
                    if (in_range(ranges[i], line_no)) {
                        std::fputs(line, stdout);
                        putchar_unlocked('\n');
                        break;
                    }
                }
            } else {
                cut_fields(line, delim, opts & OPT_s);
            }
        }
        if (in != stdin) std::fclose(in);
    }
    exit_flushed(status);
}
