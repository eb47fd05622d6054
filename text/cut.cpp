// text/cut.cpp: print selected bytes, characters or fields of each line.
//
// Input is read in large blocks and cut as it arrives, so a line is never
// held whole: memory stays the same however long the lines are. The only
// text kept is a first field that may yet turn out to be the whole line
// (a line without a delimiter is printed whole, or dropped with -s).
#include <unistd.h>

#include <cerrno>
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
    // The capacity is not stored: a count that is a multiple of 16 means the array is full or was
    // just reset, so room for 16 more is made there.
    if (range_count % 16 == 0) ranges = (CutRange*)must_realloc(ranges, (range_count + 16) * sizeof *ranges);
    ranges[range_count++] = CutRange{start, end};
}

// Ranges sorted by start are walked so that each position comes out once
// and in increasing order: that is their union, kept here as disjoint
// ranges with inclusive ends, so that no line is walked once per range.
void merge_ranges() {
    int n = 0;
    for (int i = 0; i < range_count; ++i) {
        CutRange r = ranges[i];
        if (r.end == SINGLE) r.end = r.start;
        if (n && (long long)r.start <= (long long)ranges[n - 1].end + 1) {
            if (r.end > ranges[n - 1].end) ranges[n - 1].end = r.end;
        } else {
            ranges[n++] = r;
        }
    }
    range_count = n;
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
                else if (end < start) report_error_exit("invalid decreasing range");
            }
        }
        add_range(start, end);
    }
    if (!range_count) report_error_exit("missing list of positions");
    std::qsort(ranges, range_count, sizeof *ranges, by_start);
    merge_ranges();
}

// ---- output ----

// Output is gathered here and handed to stdio in large pieces, at the
// latest after each block of input, so that a terminal still sees each
// line as soon as it is read.
char out_buf[64 * 1024];
size_t out_len;
int out_errno;  // the error of the first failed write, 0 while none

// A failed write is remembered and reported as the program ends, after
// the messages of the inputs, as a failed last flush is.
void out_write(const char* p, size_t n) {
    if (!out_errno && fwrite_unlocked(p, 1, n, stdout) != n) out_errno = errno ? errno : EIO;
}

void out_flush() {
    if (out_len) out_write(out_buf, out_len);
    out_len = 0;
}

void out_text(const char* p, size_t n) {
    if (!n) return;
    if (n > sizeof out_buf - out_len) {
        out_flush();
        if (n >= sizeof out_buf) {
            out_write(p, n);
            return;
        }
    }
    std::memcpy(out_buf + out_len, p, n);
    out_len += n;
}

void out_byte(char c) {
    if (out_len == sizeof out_buf) out_flush();
    out_buf[out_len++] = c;
}

// ---- the line being cut ----

enum : unsigned char { FIELD_SKIP, FIELD_PRINT, FIELD_HOLD };

enum CutMode { CUT_BYTES, CUT_FIELDS, CUT_LINES, CUT_WHOLE, CUT_NOTHING };

CutMode cut_mode;
char delim;
bool drop_plain;  // -s

// State of the current line; it may be spread over several blocks.
unsigned long long line_pos;  // bytes: offset of the next byte in the line
unsigned long long field_no;  // fields: number of the current field, from 0
long long line_no;            // lines: number of the current line, from 0
int next_range;               // first range that does not end before the position
bool rest_unwanted;           // nothing further on this line is printed
bool rest_wanted;             // fields: all the rest of the line is printed as it is
bool line_open;               // bytes of an unfinished line have been read
bool seen_delim;
bool printed_field;
unsigned char field_state;
bool line_wanted;

// The first field while it is not known whether the line has a delimiter.
char* held;
size_t held_len, held_cap;

void hold_text(const char* p, size_t n) {
    if (!n) return;
    if (held_len + n > held_cap) {
        held_cap = (held_len + n) * 2;
        held = (char*)must_realloc(held, held_cap);
    }
    std::memcpy(held + held_len, p, n);
    held_len += n;
}

// True when position n lies in a range; moves next_range past the ranges
// that end before n, so positions must be asked in increasing order.
bool wanted(unsigned long long n) {
    while (next_range < range_count && (unsigned long long)ranges[next_range].end < n) ++next_range;
    return next_range < range_count && (unsigned long long)ranges[next_range].start <= n;
}

void start_field() {
    bool want = wanted(field_no);
    if (!seen_delim) {
        // A first field that is printed anyway (alone it is the whole line)
        // goes out at once; otherwise it waits for the first delimiter.
        field_state = want && !drop_plain ? FIELD_PRINT : want || !drop_plain ? FIELD_HOLD : FIELD_SKIP;
        if (field_state == FIELD_PRINT) printed_field = true;
        return;
    }
    field_state = want ? FIELD_PRINT : FIELD_SKIP;
    if (want) {
        if (printed_field) out_byte(delim);
        printed_field = true;
        // Every later field printed with a delimiter before it is the
        // text itself.
        if (ranges[next_range].end == TO_END) rest_wanted = true;
    }
    if (next_range == range_count) rest_unwanted = true;
}

void start_line() {
    next_range = 0;
    rest_unwanted = rest_wanted = false;
    line_open = false;
    switch (cut_mode) {
    case CUT_BYTES:
        line_pos = 0;
        rest_unwanted = range_count == 0;
        break;
    case CUT_FIELDS:
        field_no = 0;
        seen_delim = printed_field = false;
        held_len = 0;
        start_field();
        break;
    case CUT_LINES:
        line_wanted = wanted((unsigned long long)line_no);
        // Lines come in increasing order: the range found stays valid.
        rest_unwanted = !line_wanted;
        break;
    case CUT_WHOLE:
        break;
    case CUT_NOTHING:
        rest_unwanted = true;
        break;
    }
}

void bytes_piece(const char* p, size_t len) {
    unsigned long long end_pos = line_pos + len;
    while (next_range < range_count) {
        const CutRange& r = ranges[next_range];
        unsigned long long start = (unsigned long long)r.start, stop = (unsigned long long)r.end + 1;
        if (start >= end_pos) break;
        unsigned long long from = start > line_pos ? start : line_pos, to = stop < end_pos ? stop : end_pos;
        out_text(p + (from - line_pos), to - from);
        if (stop > end_pos) break;
        ++next_range;
    }
    line_pos = end_pos;
    if (next_range == range_count) rest_unwanted = true;
}

void field_text(const char* p, size_t n) {
    if (field_state == FIELD_PRINT)
        out_text(p, n);
    else if (field_state == FIELD_HOLD)
        hold_text(p, n);
}

void fields_piece(const char* p, size_t len) {
    const char* stop = p + len;
    if (rest_wanted) {
        out_text(p, len);
        return;
    }
    while (!rest_unwanted) {
        const char* d = (const char*)std::memchr(p, delim, stop - p);
        field_text(p, (d ? d : stop) - p);
        if (!d) return;
        if (!seen_delim) {
            seen_delim = true;
            if (field_state == FIELD_HOLD && wanted(0)) {
                out_text(held, held_len);
                printed_field = true;
            }
            held_len = 0;
        }
        ++field_no;
        start_field();
        p = d + 1;
    }
}

// Cuts a piece of the current line that holds no line end.
void cut_piece(const char* p, size_t len) {
    if (rest_unwanted) return;
    switch (cut_mode) {
    case CUT_BYTES:
        bytes_piece(p, len);
        break;
    case CUT_FIELDS:
        fields_piece(p, len);
        break;
    case CUT_LINES:
    case CUT_WHOLE:
        out_text(p, len);
        break;
    case CUT_NOTHING:
        break;
    }
}

void end_line() {
    switch (cut_mode) {
    case CUT_FIELDS:
        if (!seen_delim) {
            if (drop_plain) break;
            if (field_state == FIELD_HOLD) out_text(held, held_len);
        }
        out_byte('\n');
        break;
    case CUT_LINES:
        if (line_wanted) out_byte('\n');
        ++line_no;
        break;
    case CUT_NOTHING:
        break;
    default:
        out_byte('\n');
    }
    start_line();
}

// Cuts the lines of one block; a line ends at a newline or a NUL, and the
// last one may go on in the next block.
void cut_block(const char* p, const char* end) {
    const char* nul = nullptr;  // the next NUL at or after p, or end when none
    while (p < end) {
        if (!nul || nul < p) {
            nul = (const char*)std::memchr(p, '\0', end - p);
            if (!nul) nul = end;
        }
        const char* le = (const char*)std::memchr(p, '\n', nul - p);
        if (!le && nul < end) le = nul;
        const char* stop = le ? le : end;
        cut_piece(p, stop - p);
        if (!le) {
            line_open = true;
            return;
        }
        end_line();
        p = le + 1;
    }
}

char in_buf[128 * 1024];
bool stdin_ended;

// A read error ends the input as its end would.
void cut_fd(int fd) {
    for (;;) {
        ssize_t n = read_retry(fd, in_buf, sizeof in_buf);
        if (n <= 0) break;
        cut_block(in_buf, in_buf + n);
        out_flush();
    }
    if (line_open) end_line();
    out_flush();
}
}  // namespace

int cut_main(int, char** argv) {
    char *blist = nullptr, *clist = nullptr, *flist = nullptr, *dtext = nullptr;
    unsigned opts = parse_options(argv, options, &blist, &clist, &flist, &dtext);
    argv += optind;

    if (!(opts & (OPT_b | OPT_c | OPT_f))) report_error_exit("expected a list of bytes, characters, or fields");
    delim = '\t';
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

    drop_plain = opts & OPT_s;
    if (!(opts & OPT_f))
        cut_mode = CUT_BYTES;
    else if (delim == '\n')
        cut_mode = CUT_LINES;  // every line is one field, numbered by its place in the input
    else if (!delim)
        cut_mode = drop_plain ? CUT_NOTHING : CUT_WHOLE;  // a NUL ends a line, so no line holds one
    else
        cut_mode = CUT_FIELDS;
    out_len = 0;
    out_errno = 0;
    stdin_ended = false;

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
        line_no = 0;
        start_line();
        // Standard input read to its end once stays at its end, as a
        // stream does.
        if (in != stdin || !stdin_ended) cut_fd(fileno(in));
        if (in == stdin) stdin_ended = true;
        if (in != stdin) std::fclose(in);
    }
    if (out_errno) {
        errno = out_errno;
        report_errno_exit("standard output");
    }
    exit_flushed(status);
}
