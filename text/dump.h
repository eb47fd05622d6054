// text/dump.h: the dump format engine behind hexdump.
//
// Format strings become groups of units, units become print items bound to
// printf-style conversions. The input is read in blocks of the largest
// group's byte count and every group is applied to every block; runs of
// identical blocks collapse into a "*" line, and the address where the data
// ended can be printed at the end.
#pragma once
#include <cstddef>
#include <cstdint>

enum DupMode : unsigned char { DUPS_SHOW_ALL, DUPS_SKIPPING, DUPS_FIRST, DUPS_WATCH };

enum ConvKind : unsigned char {
    CONV_ADDRESS,
    CONV_PAD,
    CONV_ESCCHAR,
    CONV_CHAR,
    CONV_FLOAT,
    CONV_INT,
    CONV_PRINTABLE,
    CONV_STRING,
    CONV_ASCIINAME,
    CONV_UINT,
    CONV_TEXT,
};

enum : unsigned { UNIT_END_ONLY = 1, UNIT_COUNT_GIVEN = 2 };

// printf flag bits of a conversion written in the usual order.
enum : unsigned { PF_MINUS = 1, PF_PLUS = 2, PF_SPACE = 4, PF_HASH = 8, PF_ZERO = 16 };

struct PrintItem {
    PrintItem* next;
    ConvKind kind;
    int byte_count;       // bytes of input the item consumes
    char* format;         // leading text, the conversion, trailing text
    char* conv_char;      // the conversion character inside format (or its end for text)
    char* dropped_blank;  // trailing blank left out on a unit's last iteration, or null
    size_t format_len;
    size_t conv_start;    // offset of the '%' (format_len for text)
    // The conversion as the direct formatter sees it. A conversion whose
    // flags, width and precision are not in printf's own order is printed
    // by printf itself through `printf_form`.
    bool regular;
    unsigned flags;
    int width;
    int precision;        // -1 when none was written
    char* printf_form;    // "%", what was written up to the conversion, the conversion
};

struct FormatUnit {
    FormatUnit* next;
    PrintItem* items;
    unsigned flags;
    int iterations;
    int byte_count;  // 0 until derived when none was written
    char* text;      // escapes already replaced
};

struct FormatGroup {
    FormatGroup* next;
    FormatUnit* units;
    int byte_count;
    char* text;  // as written, for messages
};

struct DumpJob {
    int skip;
    int length;  // -1: unlimited
    DupMode dup_mode;
    FormatGroup* groups;
    char** operands;
    FormatUnit* end_unit;
    uint32_t block_address;
    uint32_t end_address;
    bool end_known;
    uint32_t address;
    int block_size;
    int dump_exit_code;
    bool inputs_done;
    bool input_done;
    const char* input_name;
    unsigned char* current;
    unsigned char* saved;
    // Input is read through a buffer of its own so that blocks of a few
    // bytes do not cost a system call each.
    unsigned char* in_buf;
    size_t in_pos, in_len;
    // Output is collected and handed to stdio in large pieces.
    char* out_buf;
    size_t out_len;
    int out_errno;
    char* scratch;  // room for one %s item's bytes and a NUL
    size_t scratch_size;
};

void dump_job_init(DumpJob* job);
// Appends one group parsed from a format string; malformed text is fatal.
void add_format_text(DumpJob* job, const char* text);
// Adds every line of a format file that is not blank or a comment.
void add_format_file(DumpJob* job, const char* path);
// Turns the units into print items and fixes the block size; fatal on a
// bad conversion.
void build_print_items(DumpJob* job);
// The next block of input, or null at the end of the data.
unsigned char* read_block(DumpJob* job);
// Makes the next input standard input; false when there is none.
bool open_next_input(DumpJob* job);
// Shows the whole input under the job's formats and the final address.
void display_input(DumpJob* job);
// Hands collected output to stdio; false (with errno) after a write failure.
bool flush_dump_output(DumpJob* job);
