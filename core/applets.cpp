// core/applets.cpp: the dispatcher, the front end and the usage printer.
#include "core/applets.h"

#include <bzlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/io.h"
#include "core/messages.h"
#include "core/strings.h"
#include "core/wrappers.h"

#ifndef KX_BANNER
// Picks an applet by the name the program was started under and runs it. Start-up reduces argv[0]
// to a bare name and records the real user id; the name is then found by binary search in the
// compact table, and the applet runs after its privilege code is applied, its result becoming the
// exit status. A name starting with "kestrix" takes the applet from its arguments instead, or
// lists the applets when there are none. Usage texts stay compressed until a usage message is
// printed.
#define KX_BANNER "Kestrix"
#endif

// Real user id at start; it must be set before dispatch, since apply_privilege reads it to decide
// what to give up.
unsigned start_uid;

namespace {
constexpr char banner_tail[] = KX_BANNER " multi-call binary\n";

constexpr char front_end_help[] =
    "\n"
    "Usage: kestrix [function] [arguments]...\n"
    "   or: function [arguments]...\n"
    "\n"
    "\tKestrix is a multi-call binary that combines many common Unix\n"
    "\tutilities into a single executable.  Most people will create a\n"
    "\tlink to kestrix for each function they wish to use and Kestrix\n"
    "\twill act like whatever it was invoked as!\n"
    "\n"
    "Currently defined functions:\n";

// The decompressor's working memory comes through the warning allocator.
void* bz_alloc(void*, int items, int size) {
    void* p = try_malloc((size_t)items * size);
    if (!p) exit_fatal();
    return p;
}
void bz_free(void*, void* p) { std::free(p); }

[[noreturn]] void print_applet_list() {
    // Everything goes through descriptor 2, made the same as standard output.
    must_dup2(1, 2);
    must_write_str(2, banner_tail);
    must_write_str(2, front_end_help);
    char text[4096];  // the names with their separators; the name block is smaller
    char* end = text;
    unsigned col = 0;
    for (int i = 0; i < APPLET_COUNT; ++i) {
        const char* name = applet_at(i).name;
        unsigned w = std::strlen(name) + 2;
        // The width counts the separator as two columns and the tab as 6. For "[", w is 3 and col
        // goes 0, 6, 9; a name that would bring col to 79 or beyond starts a new row.
        if (col < 79 - w) {
            end = copy_to_end(end, col ? ", " : "\t");
            if (!col) col = 6;
        } else {
            end = copy_to_end(end, ",\n\t");
            col = 6;
        }
        end = copy_to_end(end, name);
        col += w;
    }
    end = copy_to_end(end, "\n\n");
    must_write(2, text, end - text);
    std::exit(0);
}
}  // namespace

AppletEntry applet_at(int index) {
    uint16_t word = applet_words[index];
    return {applet_names + applet_word_name(word), applet_entries[index], applet_word_privilege(word)};
}

int lookup_applet(const char* name) {
    int lo = 0, hi = APPLET_COUNT - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = std::strcmp(name, applet_names + applet_word_name(applet_words[mid]));
        if (!c) return mid;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

char* unpack_usage_texts(unsigned* size_out) {
    char* out = (char*)try_malloc(USAGE_TEXT_BYTES);
    if (!out) exit_fatal();
    // The stored stream lacks the two signature bytes; put them back in front.
    char* packed = (char*)try_malloc(usage_pack_size + 2);
    if (!packed) exit_fatal();
    packed[0] = 'B';
    packed[1] = 'Z';
    std::memcpy(packed + 2, usage_pack, usage_pack_size);
    bz_stream strm;
    std::memset(&strm, 0, sizeof strm);
    strm.bzalloc = bz_alloc;
    strm.bzfree = bz_free;
    unsigned size = 0;
    if (BZ2_bzDecompressInit(&strm, 0, 1) == BZ_OK) {
        strm.next_in = packed;
        strm.avail_in = usage_pack_size + 2;
        strm.next_out = out;
        strm.avail_out = USAGE_TEXT_BYTES;
        BZ2_bzDecompress(&strm);
        // The output space left over gives the unpacked length, which stays 0 when initialisation
        // fails.
        size = USAGE_TEXT_BYTES - strm.avail_out;
        BZ2_bzDecompressEnd(&strm);
    }
    std::free(packed);
    if (size_out) *size_out = size;
    return out;
}

void print_usage_and_fail() {
    int index = lookup_applet(prog_name);
    if (index >= 0) {
        unsigned size;
        char* texts = unpack_usage_texts(&size);
        const char* text = string_at_index(texts, index);
        must_write_str(2, banner_tail);
        if (!std::strcmp(text, "\b")) {
            must_write_str(2, "\nNo help available.\n\n");
        } else {
            must_write_str(2, "\nUsage: ");
            must_write_str(2, prog_name);
            must_write_str(2, " ");
            must_write_str(2, text);
            must_write_str(2, "\n\n");
        }
        std::free(texts);
    }
    exit_fatal();
}

void apply_privilege(unsigned code) {
    if (start_uid == 0) return;
    if (code == PRIV_DROP) {
        // The group goes first: once the user id is given up, changing the group may no longer be
        // permitted. PRIV_KEEP matches neither branch and changes nothing.
        must_setgid(getgid());
        must_setuid(start_uid);
    } else if (code == PRIV_NEED_ROOT) {
        if (geteuid() != 0) report_error_exit("must be suid to work properly");
    }
}

void start_applet(int index, char** argv) {
    int argc = 0;
    while (argv[argc]) ++argc;
    AppletEntry row = applet_at(index);
    fail_exit_code = 1;
    prog_name = row.name;
    if (argc == 2 && !std::strcmp(argv[1], "--help") && std::strcmp(row.name, "test")) print_usage_and_fail();
    apply_privilege(row.privilege);
    int status = row.entry(argc, argv);
    // Every applet ends here, so output that never reached its file, pipe
    // or terminal fails the run once, in one place, instead of passing for
    // success with the file cut short.
    if (int err = stdout_write_error()) {
        errno = err;
        report_errno("write error");
        if (!status) status = 1;
    }
    std::exit(status);
}

void dispatch_by_name(const char* name, char** argv) {
    int index = lookup_applet(name);
    if (index >= 0) start_applet(index, argv);
    // An unknown name goes back to the caller; the seven-character comparison also accepts longer
    // names such as "kestrix-x".
    if (std::strncmp(name, "kestrix", 7)) return;

    char** v;
    if (!argv[1]) print_applet_list();
    if (!std::strcmp(argv[1], "--help")) {
        if (!argv[2]) print_applet_list();
        // Leaves "--help" as the only argument of the named applet.
        argv[0] = argv[2];
        // "kestrix --help ls" becomes argv {"ls", "--help"}, which start_applet answers with the
        // usage text; further arguments are cut off here.
        argv[2] = nullptr;
        v = argv;
    } else {
        v = argv + 1;
    }
    prog_name = base_name(v[0]);
    // Returns only when the name is neither an applet nor the front end; "kestrix kestrix ls"
    // comes through here twice, one argument shorter each time.
    dispatch_by_name(prog_name, v);
    report_error_exit("applet not found");
}

void kestrix_main(int argc, char** argv) {
    // A process may be started with an empty argument vector: take the
    // empty name, which no applet has.
    static char empty[] = "";
    static char* no_args[] = {empty, nullptr};
    if (argc < 1 || !argv[0]) argv = no_args;
    const char* name = argv[0];
    // A login shell is started with a dash before its name, so "-sh" must find "sh".
    if (*name == '-') ++name;
    prog_name = path_tail(name);
    start_uid = getuid();
    dispatch_by_name(prog_name, argv);
    report_error_exit("applet not found");
}
