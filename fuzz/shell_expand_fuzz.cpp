// Fuzzes the shell's word expansion: the input is parsed as the parse
// target does, then every word of each tree is expanded with the flags the
// evaluator uses for its place (arguments, assignments, redirection
// targets, for words, case subjects and patterns, here-document bodies,
// and the commands inside substitutions). Nothing is evaluated: command
// substitution is parsed but answered with a fixed text, without a fork.
//
// The first byte chooses the setting; the rest is the script:
//   bits 0-2  IFS: default, unset, empty, ":", " :", "a", "*", "\\<0x81> "
//   bit 3     option u (nounset)
//   bit 4     the positional parameters are set (ten of them), else none
//   bit 6     $! is set
//   bit 7     option f (noglob)
// So '0' to '7' are the eight IFS values with parameters set.
//
// Pathname expansion reads a scratch directory made here, which is the
// working directory only while an input runs: the fuzzer reads and writes
// its corpus relative to its own. It writes a crash's input while the input
// runs, so a relative artifact path is made absolute at the start.
// Pathname expansion is forced off for inputs with a '/' or a ~user
// prefix, which reach the rest of the file system: those results would
// depend on the machine, and patterns like /*/*/* would walk /proc. No
// fixed value contains a '/'.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <fnmatch.h>
#include <string>
#include <vector>

#include "fuzz/fuzz.h"
#include "shell/eval.h"
#include "shell/expand.h"
#include "shell/input.h"
#include "shell/memory.h"
#include "shell/parser.h"
#include "shell/redir.h"
#include "shell/vars.h"

namespace {
char scratch_dir[] = "/tmp/kx-expand-fuzz-XXXXXX";
const char* const scratch_files[] = {"a", "ab", "b c", "x*y", "[a]", ".hid", "\x81m"};

// What a command substitution "prints": blanks, a pattern character, a
// backslash, a byte that is a mark in the word encoding, trailing newlines.
const char subst_output[] = "s1  s2\t*\\\x81z\n\n";

}  // namespace

// The product's subst_start and subst_finish fork and run the tree; this
// target's link replaces them with these (CMakeLists.txt wraps their
// symbols), which answer every substitution with the fixed text.
extern "C" int __wrap__Z11subst_startP10SyntaxNodePP3Job(SyntaxNode*, Job** job) {
    int p[2];
    if (pipe(p) < 0) raise_error_message("pipe call failed");
    if (write(p[1], subst_output, sizeof subst_output - 1) < 0) {
    }
    close(p[1]);
    *job = nullptr;
    return p[0];
}

extern "C" int __wrap__Z12subst_finishP3Job(Job*) { return 0; }

// Nothing in expansion may fork (the link sends every fork here); if it
// ever tries, that is a finding.
extern "C" pid_t __wrap_fork() { std::abort(); }

namespace {
int scratch_fd = -1, home_fd = -1;

void make_artifact_paths_absolute(int argc, char** argv) {
    static const char* const flags[] = {"-artifact_prefix=", "-exact_artifact_path="};
    static std::string kept[8];
    char* cwd = getcwd(nullptr, 0);
    if (!cwd) return;
    int used = 0;
    for (int i = 1; i < argc && used < 8; ++i) {
        for (const char* f : flags) {
            size_t n = std::strlen(f);
            if (std::strncmp(argv[i], f, n) != 0 || argv[i][n] == '/') continue;
            kept[used] = std::string(f) + cwd + "/" + (argv[i] + n);
            argv[i] = kept[used++].data();
        }
    }
    std::free(cwd);
}

void remove_scratch() {
    for (const char* f : scratch_files) unlinkat(AT_FDCWD, (std::string(scratch_dir) + "/" + f).c_str(), 0);
    rmdir((std::string(scratch_dir) + "/home").c_str());
    rmdir(scratch_dir);
}

char* params[] = {(char*)"p1",   (char*)"two words", (char*)"",    (char*)"*",     (char*)" lead  trail ",
                  (char*)"a:b",  (char*)"x\ty",      (char*)"[ab]", (char*)"\x81m", (char*)"tenth",
                  nullptr};
char* no_params[] = {nullptr};

const char* const ifs_values[8] = {nullptr, nullptr, "", ":", " :", "a", "*", "\\\x81 "};

// Removes every variable but the built-in ones (the input may have
// assigned some through ${x:=w}), then sets the fixed set again. Of the
// built-in ones only IFS can change: the others are never empty.
void reset_vars(unsigned char setting) {
    ArenaMark mark;
    arena_mark(&mark);
    char** all = var_collect(0, 0);
    for (char** v = all; *v; ++v)
        if (!(var_find(*v)->flags & VAR_KEEP_RECORD)) var_unset(*v);
    arena_rewind(&mark);
    var_set("HOME", "home", 0);
    var_set("e", "", 0);
    var_set("v", "value", 0);
    var_set("sp", "  a  b  ", 0);
    var_set("col", "a::b:", 0);
    var_set("g", "*", 0);
    var_set("gq", "[ab]*?", 0);
    var_set("mk", "x\x81y\x88z\x83\x82w", 0);
    var_set("bs", "a\\b\\", 0);
    var_set("nl", "l1\nl2\n", 0);
    var_set("q", "'\"`$", 0);
    var_set("t", "~", 0);
    var_set("novalue", nullptr, 0);
    int ifs = setting & 7;
    if (ifs == 0) var_set("IFS", " \t\n", 0);
    else if (ifs_values[ifs]) var_set("IFS", ifs_values[ifs], 0);
    else var_unset("IFS");
    PositionalParams* pp = &vars->params;
    pp->owned = 0;
    pp->list = (setting & 0x10) ? params : no_params;
    pp->count = (setting & 0x10) ? 10 : 0;
}

// Reads every byte of the expanded words, so that a result running past
// its end shows.
size_t touched;
void touch(WordItem* w) {
    for (; w; w = w->next) touched += std::strlen(w->text);
}

// One unit of work under its own recovery point and arena mark: an error
// (${x:?}, a bad name for ${1=x}, an illegal number) ends that unit only,
// as it ends one command in the shell.
template <typename F>
void guarded(F fn) {
    ArenaMark mark;
    arena_mark(&mark);
    RecoveryPoint rp;
    if (sigsetjmp(rp.target.env, 0) == 0) {
        recovery_install(&rp);
        fn();
        recovery_remove(&rp);
    } else {
        recovery_remove(&rp);
    }
    arena_rewind(&mark);
}

void expand_tree(SyntaxNode* n);

// The commands inside a word's substitutions are expanded too: the shell
// does that in the child that runs them.
void expand_substs(SyntaxNode* words) {
    for (SyntaxNode* w = words; w; w = w->word.next)
        for (NodeListItem* s = w->word.substs; s; s = s->next) expand_tree(s->node);
}

void expand_redirs(SyntaxNode* list) {
    if (!list) return;
    guarded([&] { expand_redir_targets(list); });
    for (SyntaxNode* r = list; r; r = r->redir.next) {
        SyntaxNode* doc = r->redir.target;
        if (!doc) continue;
        if (r->kind == REDIR_HEREDOC_EXPAND) {
            guarded([&] {
                char* end = expand_word(doc, nullptr, 0);
                char* text = arena->next_free;
                for (char* p = text; p < end; ++p) touched += (unsigned char)*p;
                arena_commit(end);
            });
        }
        expand_substs(doc);
    }
}

void expand_simple(SyntaxNode* n) {
    SyntaxNode* args = n->simple.args;
    guarded([&] {
        WordList argl;
        word_list_init(&argl);
        expand_arguments(args, &argl);
        touch(argl.first);
    });
    expand_redirs(n->simple.redirs);
    guarded([&] {
        WordList assigns;
        word_list_init(&assigns);
        for (SyntaxNode* a = n->simple.assigns; a; a = a->word.next)
            expand_word(a, &assigns, XP_HOME_AFTER_COLON, assigns.first);
        touch(assigns.first);
    });
    expand_substs(args);
    expand_substs(n->simple.assigns);
}

void expand_case(SyntaxNode* n) {
    guarded([&] {
        char* subject = expand_to_text(n->case_node.subject, XP_HOME_DIR);
        for (SyntaxNode* item = n->case_node.items; item; item = item->case_item.next) {
            for (SyntaxNode* p = item->case_item.patterns; p; p = p->word.next) {
                guarded([&] {
                    char* pattern = prepare_pattern(expand_to_text(p, XP_HOME_DIR | XP_AS_PATTERN), false);
                    touched += fnmatch(pattern, subject, 0) == 0;
                });
            }
        }
    });
    expand_substs(n->case_node.subject);
    for (SyntaxNode* item = n->case_node.items; item; item = item->case_item.next) {
        expand_substs(item->case_item.patterns);
        expand_tree(item->case_item.body);
    }
}

void expand_tree(SyntaxNode* n) {
    if (!n || n == END_OF_INPUT) return;
    switch (n->kind) {
    case CMD_SIMPLE: expand_simple(n); break;
    case CMD_PIPELINE:
        for (NodeListItem* it = n->pipeline.commands; it; it = it->next) expand_tree(it->node);
        break;
    case CMD_REDIRECTED:
    case CMD_BACKGROUND:
    case CMD_SUBSHELL:
        expand_redirs(n->redirected.redirs);
        expand_tree(n->redirected.body);
        break;
    case CMD_AND:
    case CMD_OR:
    case CMD_SEQUENCE: {
        // A long list is a long left spine: walked with a stack of its own,
        // as the shell walks it.
        std::vector<SyntaxNode*> spine;
        for (SyntaxNode* p = n; p && (p->kind == CMD_AND || p->kind == CMD_OR || p->kind == CMD_SEQUENCE); p = p->pair.left)
            spine.push_back(p);
        expand_tree(spine.back()->pair.left);
        for (size_t i = spine.size(); i-- > 0;) expand_tree(spine[i]->pair.right);
        break;
    }
    case CMD_IF:
        // An elif chain is followed in a loop.
        for (;;) {
            expand_tree(n->if_node.cond);
            expand_tree(n->if_node.then_part);
            SyntaxNode* e = n->if_node.else_part;
            if (!e || e->kind != CMD_IF) {
                expand_tree(e);
                break;
            }
            n = e;
        }
        break;
    case CMD_WHILE:
    case CMD_UNTIL:
        expand_tree(n->loop.cond);
        expand_tree(n->loop.body);
        break;
    case CMD_FOR:
        guarded([&] {
            WordList words;
            word_list_init(&words);
            for (SyntaxNode* w = n->for_node.words; w; w = w->word.next)
                expand_word(w, &words, XP_SPLIT_AND_GLOB | XP_HOME_DIR | XP_NOTE_REGIONS);
            touch(words.first);
        });
        expand_substs(n->for_node.words);
        expand_tree(n->for_node.body);
        break;
    case CMD_CASE: expand_case(n); break;
    case CMD_FUNCDEF: expand_tree(n->funcdef.body); break;
    case CMD_NOT: expand_tree(n->not_node.body); break;
    }
}

bool is_name_byte(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Some inputs ask for legitimately huge work, which is no finding. Values
// can grow geometrically through assignments inside substitutions
// (${b:=$a$a$a} after ${a:=$x$x$x}) and words through nested replacements
// (${v//?/${v//?/...}} multiplies by the value's length per level), and a
// replacement costs up to the cube of the value's length. The bound: a
// reference brings a fixed value (under 80 bytes) or an assigned one, and
// an assignment is at most the input's text times the references in it.
bool asks_for_huge_work(const uint8_t* d, size_t n) {
    constexpr int MAX_OPEN = 64;
    bool replacing[MAX_OPEN] = {};
    int assign_refs[MAX_OPEN];  // -1: not an assignment
    int depth = 0, replace_depth = 0, max_replace_depth = 0;
    bool assigned = false;
    double growth = 1;
    for (size_t i = 0; i < n; ++i) {
        if (d[i] == '$' || d[i] == '`')
            for (int k = 0; k < depth && k < MAX_OPEN; ++k)
                if (assign_refs[k] >= 0) ++assign_refs[k];
        if (d[i] == '}' && depth > 0) {
            if (--depth < MAX_OPEN) {
                if (replacing[depth]) --replace_depth;
                if (assign_refs[depth] >= 0) growth *= assign_refs[depth] + 1;
            }
            continue;
        }
        if (d[i] != '$' || i + 1 >= n || d[i + 1] != '{') continue;
        size_t j = i + 2;
        while (j < n && (is_name_byte(d[j]) || std::strchr("#?$!*@-", d[j]))) ++j;
        bool replace = j < n && d[j] == '/';
        if (j < n && d[j] == ':') ++j;
        bool assign = j < n && d[j] == '=';
        assigned |= assign;
        if (depth < MAX_OPEN) {
            replacing[depth] = replace;
            assign_refs[depth] = assign ? 0 : -1;
        }
        ++depth;
        if (replace && ++replace_depth > max_replace_depth) max_replace_depth = replace_depth;
    }
    double value = assigned ? (double)(n + 80) * growth : 80;
    return value > 1024 || std::pow(value, max_replace_depth) * (double)(n + 80) > (1 << 22);
}

bool reaches_other_dirs(const uint8_t* d, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (d[i] == '/') return true;
        if (d[i] == '~' && i + 1 < n && (is_name_byte(d[i + 1]) || d[i + 1] == '-' || d[i + 1] == '.')) return true;
    }
    return false;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    make_artifact_paths_absolute(*argc, *argv);
    fuzz_quiet();
    memory_init();
    vars_init();
    shell->shell_name = "sh";
    shell->shell_pid = 4242;
    current_command_name = "sh";
    var_set("PATH", "bin:sbin", 0);
    home_fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home_fd < 0 || !mkdtemp(scratch_dir)) std::abort();
    scratch_fd = open(scratch_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scratch_fd < 0) std::abort();
    for (const char* f : scratch_files) close(openat(scratch_fd, f, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    mkdirat(scratch_fd, "home", 0755);
    std::atexit(remove_scratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || asks_for_huge_work(data + 1, size - 1)) return 0;
    unsigned char setting = data[0];
    std::string text((const char*)data + 1, size - 1);
    std::memset(shell->option_flags, 0, sizeof shell->option_flags);
    shell->option_flags[SHOPT_NOUNSET] = (setting & 0x08) != 0;
    shell->option_flags[SHOPT_NOGLOB] = (setting & 0x80) || reaches_other_dirs(data + 1, size - 1);
    shell->last_bg_pid = (setting & 0x40) ? 31337 : 0;
    last_status = 3;
    if (fchdir(scratch_fd) != 0) std::abort();
    ArenaMark mark;
    arena_mark(&mark);
    run_guarded([&] {
        reset_vars(setting);
        push_string_source(text.c_str());
        RecoveryPoint rp;
        if (sigsetjmp(rp.target.env, 0) == 0) {
            recovery_install(&rp);
            for (int i = 0; i < 10000; ++i) {
                SyntaxNode* n = parse_command(0);
                if (n == END_OF_INPUT) break;
                expand_tree(n);
            }
            recovery_remove(&rp);
        } else {
            recovery_remove(&rp);
        }
        pop_all_input();
    });
    arena_rewind(&mark);
    shell->fault_target = nullptr;
    shell->hold_count = 0;
    if (fchdir(home_fd) != 0) std::abort();
    return 0;
}
