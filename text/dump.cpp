// text/dump.cpp: the dump format engine behind hexdump.
#include "text/dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/io.h"
#include "core/messages.h"
#include "core/wrappers.h"

// Compiles hexdump format strings into groups, units and print items, then runs the input through
// them block by block. The calls go in order: dump_job_init, add_format_text or add_format_file
// for the formats, build_print_items once they are all in, display_input, and flush_dump_output
// for what is left. The largest group sets the block size, and read_block fills blocks of that
// size across input boundaries while folding repeats into "*". Each group formats the same block
// from its start. Text gathers in the job's output buffer, which must be flushed before anything
// else writes to stdout.
static_assert(sizeof(int) >= 4, "items pass 32-bit values as int");

namespace {
// Requests of at least this size bypass the input buffer in input_read.
constexpr size_t IN_BUF_SIZE = 65536;
constexpr size_t OUT_BUF_SIZE = 65536;

// Backslash escapes of format text, and what %_c shows for those bytes.
struct EscapeRow {
    char letter;
    unsigned char byte;
};
// Searched both ways: copy_unescaped goes from letter to byte, decide_shown from byte to letter.
// NUL has no row, as decide_shown handles it on its own.
constexpr EscapeRow escape_table[] = {
    {'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'}, {'v', '\v'},
};

// Indexed by the byte value, 0 to 31; names of three letters fill a row together with their NUL.
constexpr char ascii_names[32][4] = {
    "nul", "soh", "stx", "etx", "eot", "enq", "ack", "bel", "bs", "ht",  "lf",  "vt",  "ff", "cr",  "so", "si",
    "dle", "dc1", "dc2", "dc3", "dc4", "nak", "syn", "etb", "can", "em", "sub", "esc", "fs", "gs", "rs", "us",
};

// These tests do not depend on the locale, and the unsigned parameter keeps bytes from 0x80 up
// from turning negative.
bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_printable(unsigned char c) { return c >= 0x20 && c < 0x7f; }
// strchr also finds a string's terminator, so without the test of c the scanning loops would run
// past the end of the format.
bool in_set(const char* set, char c) { return c && std::strchr(set, c); }

const char* skip_spaces(const char* p) {
    while (is_space(*p)) ++p;
    return p;
}

// Reads decimal digits into *out; false when the number does not fit an int.
bool take_number(const char** p, int* out) {
    long long v = 0;
    bool fits = true;
    while (is_digit(**p)) {
        v = v * 10 + (**p - '0');
        if (v > INT_MAX) {
            // The value is held at INT_MAX while the remaining digits are still consumed, so the
            // sum cannot overflow however long the number is, and the caller's pointer always ends
            // behind the digits.
            fits = false;
            v = INT_MAX;
        }
        ++*p;
    }
    *out = (int)v;
    return fits;
}

[[noreturn]] void bad_format(const char* text) { report_error_exit("bad format {%s}", text); }

// Walks the links rather than the nodes, so an empty list and the end of a long one are the same
// case. The zeroed node ends the list.
template <typename T>
T* append_new(T** head) {
    while (*head) head = &(*head)->next;
    *head = (T*)must_zalloc(sizeof(T));
    return *head;
}

// Copies [start, end) without its backslash escapes.
char* copy_unescaped(const char* start, const char* end) {
    // Removing escapes never lengthens the text, so the source length plus a NUL is enough.
    char* out = (char*)must_malloc(end - start + 1);
    char* d = out;
    for (const char* s = start; s < end; ++s) {
        // A backslash at the very end has nothing to escape and is copied as it is.
        if (*s != '\\' || s + 1 == end) {
            *d++ = *s;
            continue;
        }
        // A letter without a row stands for itself: two backslashes give one, and a backslash
        // before 0 gives the digit 0.
        char c = *++s;
        for (const EscapeRow& row : escape_table)
            if (row.letter == c) {
                c = (char)row.byte;
                break;
            }
        *d++ = c;
    }
    *d = '\0';
    return out;
}

// ---- output --------------------------------------------------------------

void out_bytes(DumpJob* job, const char* p, size_t n) {
    if (job->out_len + n > OUT_BUF_SIZE) {
        flush_dump_output(job);
        // The buffer is empty by now, so writing an oversized piece directly keeps the order of
        // the output.
        if (n > OUT_BUF_SIZE) {
            // Only the first failure is kept, with EIO standing in when errno was left at 0.
            if (std::fwrite(p, 1, n, stdout) != n && !job->out_errno) job->out_errno = errno ? errno : EIO;
            return;
        }
    }
    std::memcpy(job->out_buf + job->out_len, p, n);
    job->out_len += n;
}

// Fills in pieces of at most the free room, so a width larger than the whole buffer works too.
void out_fill(DumpJob* job, char c, size_t n) {
    while (n) {
        if (job->out_len == OUT_BUF_SIZE) flush_dump_output(job);
        size_t room = OUT_BUF_SIZE - job->out_len;
        size_t k = n < room ? n : room;
        std::memset(job->out_buf + job->out_len, c, k);
        job->out_len += k;
        n -= k;
    }
}

// What one conversion shows for its bytes, decided once for both ways of
// printing it: an integer, a character or a string.
struct Shown {
    // Integers use negative and magnitude; characters and strings use text and len.
    char conv;  // printf conversion: an integer one, 'c' or 's'
    bool negative;
    unsigned long long magnitude;
    // May point into own, into the input block or at a literal, so a Shown must not be copied and
    // lasts no longer than its block.
    const char* text;
    size_t len;
    // The longest text built here is three octal digits, without a NUL because len gives the
    // length.
    char own[4];  // room for a short text made here
};

// The pieces of a field as printf lays them out: sign or prefix, leading
// zeros, the digits or text, and blanks or zeros up to the width.
struct Field {
    // Holds a single sign or blank, or the two characters of a hex prefix.
    char lead[3];
    size_t lead_len;
    size_t zeros;
    const char* body;
    size_t body_len;
    bool zero_pad;
    // A 64-bit value needs at most 22 digits, in octal. For integers body points in here, so a
    // Field is passed by reference and not copied.
    char digits[24];
};

void make_field(const PrintItem* it, const Shown& s, Field* f) {
    f->lead_len = 0;
    f->zeros = 0;
    f->zero_pad = false;
    // A character takes neither precision nor zero padding, only the width.
    if (s.conv == 'c') {
        f->body = s.text;
        f->body_len = 1;
        return;
    }
    if (s.conv == 's') {
        f->body = s.text;
        // A precision shortens the text but never extends it.
        f->body_len = it->precision >= 0 && (size_t)it->precision < s.len ? (size_t)it->precision : s.len;
        return;
    }
    char conv = s.conv;
    char* end = f->digits + sizeof f->digits;
    // Digits come out lowest first, so they are written backwards from the end of the array.
    char* p = end;
    unsigned long long v = s.magnitude;
    if (conv == 'x' || conv == 'X') {
        const char* set = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        for (; v; v >>= 4) *--p = set[v & 15];
    } else if (conv == 'o') {
        for (; v; v >>= 3) *--p = (char)('0' + (v & 7));
    } else {
        for (; v; v /= 10) *--p = (char)('0' + v % 10);
    }
    // The loops above produce nothing for zero. As in printf, it gets one digit unless the
    // precision is exactly 0; -1 means no precision was written.
    if (!s.magnitude && it->precision) *--p = '0';
    f->body = p;
    f->body_len = end - p;
    // Only signed conversions carry a sign, and a minus wins over plus, which wins over a blank.
    if (conv == 'd' || conv == 'i') {
        if (s.negative)
            f->lead[f->lead_len++] = '-';
        else if (it->flags & PF_PLUS)
            f->lead[f->lead_len++] = '+';
        else if (it->flags & PF_SPACE)
            f->lead[f->lead_len++] = ' ';
    } else if ((it->flags & PF_HASH) && (conv == 'x' || conv == 'X') && s.magnitude) {
        // Zero gets no prefix, as in printf.
        f->lead[f->lead_len++] = '0';
        f->lead[f->lead_len++] = conv;
    }
    // The cast keeps the comparison signed, since a precision of -1 would otherwise count as huge.
    // Precision 8 with four digits gives four zeros.
    if (it->precision > (int)f->body_len) f->zeros = (size_t)it->precision - f->body_len;
    // The octal form needs one leading 0, but not a second if the precision or the value already
    // supplies it. Zero with precision 0 becomes "0" this way.
    if ((it->flags & PF_HASH) && conv == 'o' && !f->zeros && (!f->body_len || f->body[0] != '0')) f->zeros = 1;
    // A written precision switches the zero flag off, as printf does.
    f->zero_pad = (it->flags & PF_ZERO) && it->precision < 0;
}

size_t field_pad(const PrintItem* it, const Field& f) {
    size_t used = f.lead_len + f.zeros + f.body_len;
    // Comparing before subtracting keeps a field wider than its width from wrapping to a huge pad.
    return (size_t)it->width > used ? (size_t)it->width - used : 0;
}

// Short copies are the common case here; a loop beats a call.
inline char* put(char* d, const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) d[i] = s[i];
    return d + n;
}

inline char* put_fill(char* d, char c, size_t n) {
    for (size_t i = 0; i < n; ++i) d[i] = c;
    return d + n;
}

// Lays the field out at d, which has room for it.
char* put_field(char* d, const PrintItem* it, const Field& f) {
    size_t pad = field_pad(it, f);
    // Left alignment is tested before zero padding and so overrides it.
    if (it->flags & PF_MINUS) {
        d = put(d, f.lead, f.lead_len);
        d = put_fill(d, '0', f.zeros);
        d = put(d, f.body, f.body_len);
        return put_fill(d, ' ', pad);
    }
    if (f.zero_pad) {
        // The sign goes ahead of the padding zeros: -42 in a width of 6 becomes "-00042".
        d = put(d, f.lead, f.lead_len);
        d = put_fill(d, '0', f.zeros + pad);
        return put(d, f.body, f.body_len);
    }
    d = put_fill(d, ' ', pad);
    d = put(d, f.lead, f.lead_len);
    d = put_fill(d, '0', f.zeros);
    return put(d, f.body, f.body_len);
}

// The same through the buffer's own checks, for fields of any size.
void out_field(DumpJob* job, const PrintItem* it, const Field& f) {
    size_t pad = field_pad(it, f);
    if (it->flags & PF_MINUS) {
        out_bytes(job, f.lead, f.lead_len);
        out_fill(job, '0', f.zeros);
        out_bytes(job, f.body, f.body_len);
        out_fill(job, ' ', pad);
    } else if (f.zero_pad) {
        out_bytes(job, f.lead, f.lead_len);
        out_fill(job, '0', f.zeros + pad);
        out_bytes(job, f.body, f.body_len);
    } else {
        out_fill(job, ' ', pad);
        out_bytes(job, f.lead, f.lead_len);
        out_fill(job, '0', f.zeros);
        out_bytes(job, f.body, f.body_len);
    }
}

// The conversion character of the item's printf form, for the forms that
// choose it per byte.
void set_direct_conv(PrintItem* it, char conv) { it->printf_form[std::strlen(it->printf_form) - 1] = conv; }

// Hands a conversion whose flags are not in printf's order to printf itself.
void printf_shown(DumpJob* job, PrintItem* it, const Shown& s) {
    // The kind _u may show a byte as a name, a character or a hex number, so the form's last
    // character is rewritten for each byte.
    set_direct_conv(it, s.conv);
    // printf writes to stdout behind the buffer's back, so the buffered text has to go out first.
    flush_dump_output(job);
    if (s.conv == 's') {
        // Block data need not hold a NUL, but %s needs one, so the text is copied into a scratch
        // buffer that only grows.
        if (s.len + 1 > job->scratch_size) {
            job->scratch = (char*)must_realloc(job->scratch, s.len + 1);
            job->scratch_size = s.len + 1;
        }
        std::memcpy(job->scratch, s.text, s.len);
        job->scratch[s.len] = '\0';
        std::printf(it->printf_form, job->scratch);
    } else if (s.conv == 'c') {
        std::printf(it->printf_form, (int)(unsigned char)s.text[0]);
    } else {
        // Magnitudes come from values of at most 32 bits, so negating in long long cannot
        // overflow. The printf form has no length modifier and takes a plain int or unsigned.
        long long v = s.negative ? -(long long)s.magnitude : (long long)s.magnitude;
        if (s.conv == 'd' || s.conv == 'i')
            std::printf(it->printf_form, (int)v);
        else
            std::printf(it->printf_form, (unsigned)v);
    }
}

// ---- building print items ------------------------------------------------

[[noreturn]] void bad_conversion(const char* text, int len) {
    // The length keeps the message to the characters in question, out of the middle of a longer
    // format.
    report_error_exit("bad conversion character %%%.*s", len, text);
}

[[noreturn]] void bad_byte_count(const char* text, int len) {
    report_error_exit("bad byte count for conversion character %.*s", len, text);
}

// Reads flags, width and precision in printf's own order; false when the
// text is anything else.
bool parse_regular(PrintItem* it, const char* s, const char* end) {
    it->flags = 0;
    it->width = 0;
    it->precision = -1;
    for (; s < end; ++s) {
        const char* f = std::strchr("-+ #0", *s);
        if (!f || !*s) break;
        // The place in this string is the bit number, so its order must agree with the PF_ values:
        // '-' is bit 0 and '0' is bit 4.
        it->flags |= 1u << (f - "-+ #0");
    }
    int v;
    if (s < end && *s >= '1' && *s <= '9') {
        if (!take_number(&s, &v) || s > end) return false;
        it->width = v;
    }
    if (s < end && *s == '.') {
        ++s;
        if (!take_number(&s, &v) || s > end) return false;
        // A point without digits gives precision 0, as in printf.
        it->precision = v;
    }
    // Anything left over is out of order. In "5-" the width is read and the '-' remains, so the
    // item is printed by printf_shown instead.
    return s == end;
}

// Splits one unit's text into print items.
void build_unit_items(DumpJob* job, FormatGroup* group, FormatUnit* unit) {
    int conversions = 0;
    const char* p = unit->text;
    // Points at the link to fill next, so items are appended in order without walking the list.
    PrintItem** tail = &unit->items;
    while (*p) {
        PrintItem* it = (PrintItem*)must_zalloc(sizeof(PrintItem));
        *tail = it;
        tail = &it->next;
        const char* pct = std::strchr(p, '%');
        if (!pct) {
            // The remaining text becomes one item that takes no bytes. Its conversion start is set
            // to the full length, so print_item prints it all as leading text.
            it->kind = CONV_TEXT;
            it->format = must_strdup(p);
            it->format_len = it->conv_start = std::strlen(p);
            it->conv_char = it->format + it->format_len;
            return;
        }

        // Flags, width and precision. With a byte count written the
        // precision is not needed and is passed over with the flags.
        const char* q = pct + 1;
        int precision = -1;
        // A written byte count settles how many bytes are taken, so the precision is only needed
        // for display and parse_regular picks it up below.
        if (unit->byte_count) {
            while (in_set(".#-+ 0123456789", *q)) ++q;
        } else {
            while (in_set("#-+ 0123456789", *q)) ++q;
            if (*q == '.') {
                ++q;
                if (is_digit(*q) && !take_number(&q, &precision)) bad_format(group->text);
            }
        }
        // Marked before any 'l' or '_', so neither of them is copied into the built forms.
        const char* flags_end = q;
        const char* conv_text = q;
        if (*q == 'l') {
            // The reported length never reaches past the end of the format text.
            if (!in_set("diouxX", q[1])) bad_conversion(q, q[1] ? 2 : 1);
            ++q;
        }
        char conv = *q;
        const char* after = q + 1;
        int one_byte = 0;  // 1: the item takes exactly one byte
        switch (conv) {
        case 'c':
            it->kind = CONV_CHAR;
            one_byte = 1;
            break;
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            it->kind = (conv == 'd' || conv == 'i') ? CONV_INT : CONV_UINT;
            // Integers take 4 bytes by default, and only 1, 2 or 4 can be asked for.
            if (unit->byte_count == 0 || unit->byte_count == 4)
                it->byte_count = 4;
            else if (unit->byte_count == 1 || unit->byte_count == 2)
                it->byte_count = unit->byte_count;
            else
                bad_byte_count(conv_text, (int)(after - conv_text));
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
            it->kind = CONV_FLOAT;
            if (unit->byte_count == 0 || unit->byte_count == 8)
                it->byte_count = 8;
            else if (unit->byte_count == 4)
                it->byte_count = 4;
            else
                bad_byte_count(conv_text, (int)(after - conv_text));
            break;
        // A string has no natural size, so it comes from the unit's byte count or else from the
        // precision.
        case 's':
            it->kind = CONV_STRING;
            if (unit->byte_count)
                it->byte_count = unit->byte_count;
            else if (precision >= 0)
                it->byte_count = precision;
            else
                report_error_exit("%%s requires a precision or a byte count");
            break;
        case '_':
            switch (q[1]) {
            case 'A':
            case 'a':
                if (!in_set("dox", q[2])) bad_conversion(q, q[2] ? 3 : 2);
                it->kind = CONV_ADDRESS;
                if (q[1] == 'A') {
                    // display_input stops walking a group at this unit and prints it once after
                    // the data. If several units are marked, the last one built is kept.
                    unit->flags |= UNIT_END_ONLY;
                    job->end_unit = unit;
                }
                // The third letter sets the base, so the address is printed like an ordinary d, o
                // or x integer.
                conv = q[2];
                after = q + 3;
                break;
            case 'c':
            case 'p':
            case 'u':
                it->kind = q[1] == 'c' ? CONV_ESCCHAR : q[1] == 'p' ? CONV_PRINTABLE : CONV_ASCIINAME;
                conv = 'c';
                after = q + 2;
                one_byte = 1;
                break;
            default:
                bad_conversion(q, q[1] ? 2 : 1);
            }
            break;
        default:
            bad_conversion(q, conv ? 1 : 0);
        }
        if (one_byte) {
            if (unit->byte_count > 1) bad_byte_count(conv_text, (int)(after - conv_text));
            it->byte_count = 1;
        }
        // One byte count cannot be shared between conversions. Addresses take no data and so do
        // not count.
        if (unit->byte_count && it->kind != CONV_ADDRESS && ++conversions > 1)
            report_error_exit("byte count with multiple conversion characters");

        // The item runs on to the next conversion, taking the text between.
        const char* next = std::strchr(after, '%');
        if (!next) next = after + std::strlen(after);
        // Only the first item can have leading text; each later one starts right at its '%'. From
        // "%07.7_ax " come the format "%07.7x " and the printf form "%07.7x".
        size_t lead = pct - p, flags_len = flags_end - (pct + 1), trail = next - after;
        it->format_len = lead + 1 + flags_len + 1 + trail;
        it->format = (char*)must_malloc(it->format_len + 1);
        char* f = it->format;
        std::memcpy(f, p, lead);
        f[lead] = '%';
        std::memcpy(f + lead + 1, pct + 1, flags_len);
        it->conv_start = lead;
        it->conv_char = f + lead + 1 + flags_len;
        *it->conv_char = conv;
        std::memcpy(it->conv_char + 1, after, trail);
        f[it->format_len] = '\0';

        // Three more bytes for the '%', the conversion character and the NUL.
        it->printf_form = (char*)must_malloc(flags_len + 3);
        it->printf_form[0] = '%';
        std::memcpy(it->printf_form + 1, pct + 1, flags_len);
        it->printf_form[flags_len + 1] = conv;
        it->printf_form[flags_len + 2] = '\0';
        // parse_regular stands first because it also fills in flags, width and precision. Floats
        // are never regular and always go through printf.
        it->regular = parse_regular(it, pct + 1, flags_end) && it->kind != CONV_FLOAT;
        p = next;
    }
}

// Past the end of the data an item shows as blanks of its own width.
void make_padding(PrintItem* it) {
    // The item is changed for good, which works because only the last block runs past the end. Its
    // byte count stays, so later items keep their addresses.
    it->kind = CONV_PAD;
    char* s = it->format + it->conv_start + 1;
    size_t flags = 0;
    while (in_set(" -0+#", s[flags])) ++flags;
    if (flags) {
        // Flags would fill with zeros or be wrong for a string, so they are cut out while width
        // and precision stay: "%07.7x " becomes "%7.7s " and shows seven blanks. The count moved
        // includes the NUL.
        std::memmove(s, s + flags, it->format_len - (it->conv_start + 1 + flags) + 1);
        it->format_len -= flags;
        it->conv_char -= flags;
        // This pointer leads into the text just moved and has to move with it.
        if (it->dropped_blank) it->dropped_blank -= flags;
        char* d = it->printf_form + 1;
        std::memmove(d, d + flags, std::strlen(d + flags) + 1);
    }
    *it->conv_char = 's';
    set_direct_conv(it, 's');
    it->flags = 0;
}

void show_integer(Shown* s, char conv, unsigned long long magnitude, bool negative) {
    s->conv = conv;
    s->magnitude = magnitude;
    s->negative = negative;
}

void show_char(Shown* s, unsigned char c) {
    s->conv = 'c';
    s->own[0] = (char)c;
    // make_field reads the character through text, so it is stored in own rather than passed by
    // value.
    s->text = s->own;
    s->len = 1;
}

void show_text(Shown* s, const char* text, size_t len) {
    s->conv = 's';
    s->text = text;
    s->len = len;
}

// A field of two or four bytes as the machine stores it, sign-extended for
// the signed conversions; a count of one takes the byte, never extended,
// and a count of none reads nothing.
long long field_value(const unsigned char* bp, int count, bool is_signed) {
    if (count == 4) {
        uint32_t x;
        std::memcpy(&x, bp, 4);
        return is_signed ? (long long)(int32_t)x : (long long)x;
    }
    if (count == 2) {
        uint16_t x;
        std::memcpy(&x, bp, 2);
        return is_signed ? (long long)(int16_t)x : (long long)x;
    }
    return count ? *bp : 0;
}

// Decides what a conversion item shows for the bytes at bp.
void decide_shown(const PrintItem* it, const unsigned char* bp, uint32_t address, Shown* s) {
    // Items that take no bytes may stand at the very end of the block.
    unsigned char c = it->byte_count ? *bp : 0;
    char conv = *it->conv_char;
    switch (it->kind) {
    case CONV_ADDRESS:
        show_integer(s, conv, address, false);
        break;
    case CONV_PAD:
        show_text(s, "", 0);
        break;
    case CONV_ESCCHAR:
        if (!c) {
            show_text(s, "\\0", 2);
            break;
        }
        for (const EscapeRow& row : escape_table)
            if (row.byte == c) {
                s->own[0] = '\\';
                s->own[1] = row.letter;
                show_text(s, s->own, 2);
                return;
            }
        if (is_printable(c)) {
            show_char(s, c);
        } else {
            s->own[0] = (char)('0' + (c >> 6));
            s->own[1] = (char)('0' + ((c >> 3) & 7));
            s->own[2] = (char)('0' + (c & 7));
            show_text(s, s->own, 3);
        }
        break;
    case CONV_CHAR:
        show_char(s, c);
        break;
    case CONV_PRINTABLE:
        show_char(s, is_printable(c) ? c : '.');
        break;
    case CONV_ASCIINAME:
        if (c < 32)
            show_text(s, ascii_names[c], std::strlen(ascii_names[c]));
        else if (c == 127)
            show_text(s, "del", 3);
        else if (is_printable(c))
            show_char(s, c);
        else
            show_integer(s, 'x', c, false);
        break;
    case CONV_INT: {
        long long v = field_value(bp, it->byte_count, true);
        show_integer(s, conv, v < 0 ? 0ull - (unsigned long long)v : (unsigned long long)v, v < 0);
        break;
    }
    case CONV_UINT:
        show_integer(s, conv, (unsigned long long)field_value(bp, it->byte_count, false), false);
        break;
    case CONV_STRING: {
        const char* text = (const char*)bp;
        const void* nul = std::memchr(text, 0, it->byte_count);
        show_text(s, text, nul ? (const char*)nul - text : (size_t)it->byte_count);
        break;
    }
    case CONV_FLOAT:
    case CONV_TEXT:
        break;
    }
}

void print_item(DumpJob* job, PrintItem* it, const unsigned char* bp, uint32_t address, bool last_iteration) {
    size_t end = it->format_len;
    // On the last repeat the text ends before the unit's final blank, so "%02x " run three times
    // gives "00 01 02" with nothing trailing.
    if (last_iteration && it->dropped_blank) end = it->dropped_blank - it->format;
    // In a text item the blank lies inside the leading part, so that part is limited as well.
    size_t lead_end = it->conv_start < end ? it->conv_start : end;
    size_t trail_start = it->conv_char + 1 - it->format;
    size_t trail_len = end > trail_start ? end - trail_start : 0;
    const char* trail = it->conv_char + 1;

    if (it->kind == CONV_TEXT) {
        out_bytes(job, it->format, lead_end);
        return;
    }
    if (it->kind == CONV_FLOAT) {
        out_bytes(job, it->format, lead_end);
        double v;
        if (it->byte_count == 8) {
            std::memcpy(&v, bp, 8);
        } else {
            float x;
            std::memcpy(&x, bp, 4);
            v = x;
        }
        // The leading text above is still in the buffer and must reach stdout before the number.
        flush_dump_output(job);
        std::printf(it->printf_form, v);
        out_bytes(job, trail, trail_len);
        return;
    }

    Shown shown;
    decide_shown(it, bp, address, &shown);
    if (!it->regular) {
        out_bytes(job, it->format, lead_end);
        printf_shown(job, it, shown);
        out_bytes(job, trail, trail_len);
        return;
    }
    Field field;
    make_field(it, shown, &field);
    // An upper bound: format_len also counts the '%' and the flags, which are not printed. One
    // check then covers all the copies below.
    size_t need = it->format_len + field.lead_len + field.zeros + field.body_len + field_pad(it, field);
    if (need <= OUT_BUF_SIZE) {
        // The usual case: the whole item goes straight into the buffer.
        if (OUT_BUF_SIZE - job->out_len < need) flush_dump_output(job);
        char* d = job->out_buf + job->out_len;
        d = put(d, it->format, lead_end);
        d = put_field(d, it, field);
        d = put(d, trail, trail_len);
        job->out_len = d - job->out_buf;
        return;
    }
    // Only a field too wide for the whole buffer comes this way, piece by piece.
    out_bytes(job, it->format, lead_end);
    out_field(job, it, field);
    out_bytes(job, trail, trail_len);
}

// ---- input ---------------------------------------------------------------

// Reports a failure of an input with errno's text, after what was shown so
// far; a failed input makes the final status 1.
void report_dump_error(DumpJob* job, const char* name, bool fatal) {
    // Flushing can change errno, which the report still needs.
    int saved = errno;
    flush_dump_output(job);
    errno = saved;
    if (fatal) report_errno_str_exit(name);
    report_errno_str(name);
    job->dump_exit_code = 1;
}

// Up to n bytes of the current input; 0 at its end or after a read error.
size_t input_read(DumpJob* job, unsigned char* dst, size_t n) {
    if (!n) return 0;
    // Buffered bytes are used up first, so a large read that bypasses the buffer cannot overtake
    // them.
    if (job->in_pos == job->in_len) {
        // A request as big as the buffer goes straight to the caller.
        unsigned char* target = n >= IN_BUF_SIZE ? dst : job->in_buf;
        ssize_t r = read_retry(0, target, n >= IN_BUF_SIZE ? n : IN_BUF_SIZE);
        if (r < 0) {
            report_dump_error(job, job->input_name, false);
            // A failed read looks like the end of the input, so read_block goes on to the next
            // one.
            return 0;
        }
        if (target == dst) return (size_t)r;
        job->in_pos = 0;
        job->in_len = (size_t)r;
        if (!r) return 0;
    }
    size_t k = job->in_len - job->in_pos;
    if (k > n) k = n;
    std::memcpy(dst, job->in_buf + job->in_pos, k);
    job->in_pos += k;
    // May be less than was asked for; read_block calls again until its block is full.
    return k;
}
}  // namespace

void dump_job_init(DumpJob* job) {
    std::memset(job, 0, sizeof *job);
    // A negative length means no limit, while 0 stops read_block at once.
    job->length = -1;
    job->dup_mode = DUPS_FIRST;
    // Makes the first read_block open an input before it reads.
    job->input_done = true;
    job->input_name = "stdin";
    // A list holding only the null end keeps the job valid without file names, and open_next_input
    // then turns to standard input.
    static char* no_operands[] = {nullptr};
    job->operands = no_operands;
    job->in_buf = (unsigned char*)must_malloc(IN_BUF_SIZE);
    job->out_buf = (char*)must_malloc(OUT_BUF_SIZE);
}

// Each call adds one group, made of units written as an optional repeat count, an optional slash
// with a byte count, and a quoted text. 8/2 "%04x " means eight repeats of two bytes each.
void add_format_text(DumpJob* job, const char* text) {
    FormatGroup* group = append_new(&job->groups);
    group->text = must_strdup(text);
    const char* p = text;
    for (;;) {
        p = skip_spaces(p);
        if (!*p) break;
        FormatUnit* unit = append_new(&group->units);
        unit->iterations = 1;
        if (is_digit(*p)) {
            if (!take_number(&p, &unit->iterations)) bad_format(text);
            // A count must be followed by a blank or a slash, so 4"%x" is refused.
            if (!is_space(*p) && *p != '/') bad_format(text);
            unit->flags |= UNIT_COUNT_GIVEN;
            if (*p != '/') p = skip_spaces(p);
        }
        if (*p == '/') p = skip_spaces(p + 1);
        if (is_digit(*p)) {
            if (!take_number(&p, &unit->byte_count)) bad_format(text);
            if (!is_space(*p)) bad_format(text);
            p = skip_spaces(p);
        }
        if (*p != '"') bad_format(text);
        const char* start = ++p;
        // The next quote ends the text even after a backslash; copy_unescaped only sees what lies
        // between.
        while (*p != '"') {
            if (!*p) bad_format(text);
            ++p;
        }
        unit->text = copy_unescaped(start, p);
        ++p;
    }
}

void add_format_file(DumpJob* job, const char* path) {
    FILE* f = must_fopen(path, "r");
    while (char* line = read_line_chomp(f)) {
        const char* p = skip_spaces(line);
        // The group keeps its own copies of the text, so the line can be freed straight away.
        if (*p && *p != '#') add_format_text(job, p);
        std::free(line);
    }
    std::fclose(f);
}

// Works in two passes, because filling up the last units needs the block size, which is known only
// after every group is measured. To be run once, as it extends the repeat counts in place.
void build_print_items(DumpJob* job) {
    for (FormatGroup* g = job->groups; g; g = g->next) {
        long long total = 0;
        for (FormatUnit* u = g->units; u; u = u->next) {
            build_unit_items(job, g, u);
            // A unit without a byte count takes what its items consume together. Addresses and
            // plain text add 0.
            if (!u->byte_count) {
                long long sum = 0;
                for (PrintItem* it = u->items; it; it = it->next) sum += it->byte_count;
                if (sum > INT_MAX) bad_format(g->text);
                u->byte_count = (int)sum;
            }
            // Every byte count must fit an int, or the block size and the
            // offsets inside a block would wrap.
            total += (long long)u->iterations * u->byte_count;
            if (total > INT_MAX) bad_format(g->text);
        }
        g->byte_count = (int)total;
        if (g->byte_count > job->block_size) job->block_size = g->byte_count;
    }
    // A group shorter than the block stretches its last unit: one of 2 bytes with a block of 16
    // gains 14 / 2 repeats and runs 8 times. A remainder too small for another repeat is not shown
    // by that group.
    for (FormatGroup* g = job->groups; g; g = g->next) {
        for (FormatUnit* u = g->units; u; u = u->next) {
            // The last unit repeats to fill the block, unless told how often.
            if (!u->next && !(u->flags & UNIT_COUNT_GIVEN) && u->byte_count && g->byte_count < job->block_size)
                u->iterations += (job->block_size - g->byte_count) / u->byte_count;
            if (u->iterations > 1 && u->items) {
                PrintItem* last = u->items;
                while (last->next) last = last->next;
                // Any white space counts here, a newline included, but only the last character is
                // dropped.
                if (last->format_len && is_space(last->format[last->format_len - 1]))
                    last->dropped_blank = last->format + last->format_len - 1;
            }
        }
    }
}

bool open_next_input(DumpJob* job) {
    for (;;) {
        bool named = *job->operands != nullptr;
        if (!named) {
            // Standard input is read only when no file was named at all.
            if (job->inputs_done) return false;
            job->inputs_done = true;
            job->input_name = "stdin";
        } else {
            // Set even if the open below fails, so unreadable files never lead to waiting on
            // standard input.
            job->inputs_done = true;
            const char* name = *job->operands++;
            int fd = open(name, O_RDONLY);
            if (fd < 0) {
                report_dump_error(job, name, false);
                continue;
            }
            // All reading is done from descriptor 0, whichever file is current.
            if (fd != 0) must_move_fd(fd, 0);
            job->input_name = name;
        }
        job->in_pos = job->in_len = 0;
        if (job->skip) {
            struct stat st;
            if (named) {
                if (fstat(0, &st)) report_dump_error(job, job->input_name, true);
                // A regular file no longer than the skip is passed over whole. Skipping 100 bytes
                // over files of 60 and 80 leaves 40 to seek in the second, and the address starts
                // at 100.
                if (S_ISREG(st.st_mode) && st.st_size <= job->skip) {
                    job->skip -= (int)st.st_size;
                    job->address += (uint32_t)st.st_size;
                    job->block_address = job->address;
                    continue;
                }
            }
            // Skipping relies on seeking, so an input that cannot seek, such as a pipe, ends the
            // program here.
            if (lseek(0, job->skip, SEEK_SET) == (off_t)-1) report_dump_error(job, job->input_name, true);
            job->address += (uint32_t)job->skip;
            job->block_address = job->address;
            job->skip = 0;
        }
        job->input_done = false;
        return true;
    }
}

unsigned char* read_block(DumpJob* job) {
    size_t size = (size_t)job->block_size;
    if (!job->current) {
        job->current = (unsigned char*)must_zalloc(size ? size : 1);
        job->saved = (unsigned char*)must_zalloc(size ? size : 1);
    } else {
        // The block shown last becomes the one to compare with, and its older partner is reused
        // for reading.
        unsigned char* t = job->current;
        job->current = job->saved;
        job->saved = t;
        job->block_address += (uint32_t)size;
        job->address = job->block_address;
    }
    size_t need = size, got = 0;
    for (;;) {
        // The length is tested first so that no further input is opened once the limit is reached.
        if (job->length == 0 || (job->input_done && !open_next_input(job))) {
            // The data ended on a block boundary. end_known stays false and display_input takes
            // the end from address, already moved on above.
            if (!got) return nullptr;
            // Nothing to compare with before the first block was shown.
            bool have_previous = job->dup_mode != DUPS_FIRST;
            // Only the bytes read are compared, so a short last block that repeats the start of
            // the previous one is folded as well.
            if (job->dup_mode != DUPS_SHOW_ALL && have_previous && !std::memcmp(job->current, job->saved, got)) {
                if (job->dup_mode != DUPS_SKIPPING) out_bytes(job, "*\n", 2);
                // The final address still counts the bytes the "*" stands for.
                job->end_address = job->address + (uint32_t)got;
                job->end_known = true;
                return nullptr;
            }
            // The reused buffer still holds old data behind the bytes read.
            std::memset(job->current + got, 0, need);
            job->end_address = job->address + (uint32_t)got;
            job->end_known = true;
            return job->current;
        }
        size_t want = need;
        if (job->length > 0 && (size_t)job->length < want) want = (size_t)job->length;
        size_t n = input_read(job, job->current + got, want);
        if (!n) {
            // The bytes gathered so far stay, so a block can begin in one file and end in the
            // next.
            job->input_done = true;
            continue;
        }
        if (job->length > 0) job->length -= (int)n;
        got += n;
        need -= n;
        if (need) continue;
        if (job->dup_mode == DUPS_SHOW_ALL || job->dup_mode == DUPS_FIRST ||
            std::memcmp(job->current, job->saved, size)) {
            // A block that differs ends a run of repeats, so the next repeat prints a new "*".
            if (job->dup_mode != DUPS_SHOW_ALL) job->dup_mode = DUPS_WATCH;
            return job->current;
        }
        // Only the first repeat of a run prints the mark; DUPS_SKIPPING keeps the others silent.
        if (job->dup_mode == DUPS_WATCH) out_bytes(job, "*\n", 2);
        job->dup_mode = DUPS_SKIPPING;
        job->block_address += (uint32_t)size;
        job->address = job->block_address;
        // The repeated block is overwritten by the next read, while saved still holds the one that
        // was shown.
        need = size;
        got = 0;
    }
}

void display_input(DumpJob* job) {
    while (const unsigned char* block = read_block(job)) {
        for (FormatGroup* g = job->groups; g; g = g->next) {
            const unsigned char* bp = block;
            uint32_t address = job->block_address;
            for (FormatUnit* u = g->units; u && !(u->flags & UNIT_END_ONLY); u = u->next) {
                for (int left = u->iterations; left > 0; --left) {
                    for (PrintItem* it = u->items; it; it = it->next) {
                        // Data items at or past the end turn into blanks, which keeps the columns
                        // of a short last line aligned. Plain text still prints.
                        if (job->end_known && address >= job->end_address && it->kind != CONV_TEXT &&
                            it->kind != CONV_PAD)
                            make_padding(it);
                        print_item(job, it, bp, address, left == 1);
                        address += (uint32_t)it->byte_count;
                        bp += it->byte_count;
                    }
                }
            }
        }
    }
    if (job->end_unit) {
        if (!job->end_known) {
            // An address of 0 means that nothing was read or skipped, so no final address is
            // shown.
            if (!job->address) return;
            job->end_address = job->address;
        }
        // No block is passed here, so only items that take no bytes may be printed.
        for (PrintItem* it = job->end_unit->items; it; it = it->next)
            if (it->kind == CONV_ADDRESS || it->kind == CONV_TEXT) print_item(job, it, nullptr, job->end_address, false);
    }
}

bool flush_dump_output(DumpJob* job) {
    if (job->out_len) {
        if (std::fwrite(job->out_buf, 1, job->out_len, stdout) != job->out_len && !job->out_errno)
            job->out_errno = errno ? errno : EIO;
        // Reset even after a failed write, so the buffer can be filled again and later calls still
        // make progress.
        job->out_len = 0;
    }
    // Brings back the first failure's errno for the caller to report, even if that failure
    // happened many flushes ago.
    if (job->out_errno) errno = job->out_errno;
    return !job->out_errno;
}
