// text/test.cpp: evaluate a conditional expression (test, [ and [[).
//
// The same entry serves the shell's builtins inside the shell process, so a
// syntax error never ends the process: it unwinds to the evaluation's own
// return point and becomes status 2.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/messages.h"
#include "core/strings.h"
#include "text/scripting.h"

namespace {
enum : unsigned char { TOK_WORD, TOK_UNARY, TOK_BINARY, TOK_NOT, TOK_AND, TOK_OR, TOK_LPAREN, TOK_RPAREN, TOK_END };

// What a unary or binary operator does; `arg` in its row refines it.
enum : unsigned char {
    KIND_NONE,
    U_ACCESS,    // arg: the permission bit wanted (4, 2, 1)
    U_TYPE,      // arg: the file type, 0 for mere existence
    U_MODE_BIT,  // arg: set-id or sticky bit
    U_SIZE,
    U_TTY,
    U_EMPTY,
    U_NOT_EMPTY,
    U_LINK,
    U_OWNER,
    U_GROUP,
    B_STRING,  // arg: the outcomes that make it true (CMP_ bits)
    B_NUMBER,
    B_MTIME,
    B_SAME_FILE,
};

// One comparison answers every relational operator: the operator's row
// lists the outcomes it accepts.
enum : unsigned { CMP_LT = 1, CMP_EQ = 2, CMP_GT = 4 };

struct TestOperator {
    char text[4];
    unsigned char cls;
    unsigned char kind;
    unsigned short arg;
};

constexpr TestOperator test_operator_table[] = {
    {"-r", TOK_UNARY, U_ACCESS, 4},
    {"-w", TOK_UNARY, U_ACCESS, 2},
    {"-x", TOK_UNARY, U_ACCESS, 1},
    {"-e", TOK_UNARY, U_TYPE, 0},
    {"-f", TOK_UNARY, U_TYPE, S_IFREG},
    {"-d", TOK_UNARY, U_TYPE, S_IFDIR},
    {"-c", TOK_UNARY, U_TYPE, S_IFCHR},
    {"-b", TOK_UNARY, U_TYPE, S_IFBLK},
    {"-p", TOK_UNARY, U_TYPE, S_IFIFO},
    {"-u", TOK_UNARY, U_MODE_BIT, S_ISUID},
    {"-g", TOK_UNARY, U_MODE_BIT, S_ISGID},
    {"-k", TOK_UNARY, U_MODE_BIT, S_ISVTX},
    {"-s", TOK_UNARY, U_SIZE, 0},
    {"-t", TOK_UNARY, U_TTY, 0},
    {"-z", TOK_UNARY, U_EMPTY, 0},
    {"-n", TOK_UNARY, U_NOT_EMPTY, 0},
    {"-h", TOK_UNARY, U_LINK, 0},
    {"-O", TOK_UNARY, U_OWNER, 0},
    {"-G", TOK_UNARY, U_GROUP, 0},
    {"-L", TOK_UNARY, U_LINK, 0},
    {"-S", TOK_UNARY, U_TYPE, S_IFSOCK},
    {"=", TOK_BINARY, B_STRING, CMP_EQ},
    {"==", TOK_BINARY, B_STRING, CMP_EQ},
    {"!=", TOK_BINARY, B_STRING, CMP_LT | CMP_GT},
    {"<", TOK_BINARY, B_STRING, CMP_LT},
    {">", TOK_BINARY, B_STRING, CMP_GT},
    {"-eq", TOK_BINARY, B_NUMBER, CMP_EQ},
    {"-ne", TOK_BINARY, B_NUMBER, CMP_LT | CMP_GT},
    {"-ge", TOK_BINARY, B_NUMBER, CMP_GT | CMP_EQ},
    {"-gt", TOK_BINARY, B_NUMBER, CMP_GT},
    {"-le", TOK_BINARY, B_NUMBER, CMP_LT | CMP_EQ},
    {"-lt", TOK_BINARY, B_NUMBER, CMP_LT},
    {"-nt", TOK_BINARY, B_MTIME, CMP_GT},
    {"-ot", TOK_BINARY, B_MTIME, CMP_LT},
    {"-ef", TOK_BINARY, B_SAME_FILE, 0},
    {"!", TOK_NOT, KIND_NONE, 0},
    {"-a", TOK_AND, KIND_NONE, 0},
    {"-o", TOK_OR, KIND_NONE, 0},
    {"(", TOK_LPAREN, KIND_NONE, 0},
    {")", TOK_RPAREN, KIND_NONE, 0},
};
constexpr TestOperator word_entry = {"", TOK_WORD, KIND_NONE, 0};

// Parentheses are the only recursion left in the evaluator ("!" runs and the
// connectives are loops), so this bounds its stack whatever the input.
constexpr unsigned MAX_PAREN_DEPTH = 256;
constexpr int GROUP_CACHE_SIZE = 32;

struct TestContext {
    char** cursor;
    char** end;  // one past the last token of the expression
    const TestOperator* op;
    gid_t groups[GROUP_CACHE_SIZE];
    int group_count;
    bool groups_loaded;
    unsigned paren_depth;
    std::jmp_buf bailout;
};

// Everything below unwinds with longjmp; nothing on these frames has a
// destructor to skip.
[[noreturn]] void test_syntax_error(TestContext* ctx, const char* token, const char* text) {
    if (token && *token)
        report_error("%s: %s", token, text);
    else
        report_error("%s", text);
    std::longjmp(ctx->bailout, 1);
}

unsigned classify_test_word(TestContext* ctx, char** token) {
    ctx->op = &word_entry;
    if (token >= ctx->end) return TOK_END;
    // Every operator is one to three bytes long and starts with one of a
    // few bytes, so most words are turned away before any comparison.
    const char* w = *token;
    if (!w[0] || (w[1] && w[2] && w[3]) || !std::strchr("-=!<>()", w[0])) return TOK_WORD;
    for (const TestOperator& row : test_operator_table) {
        if (row.text[0] == w[0] && !std::strcmp(w, row.text)) {
            ctx->op = &row;
            return row.cls;
        }
    }
    return TOK_WORD;
}

int32_t test_number(TestContext* ctx, const char* text) {
    int saved = errno;
    errno = 0;
    char* end;
    long long v = std::strtoll(text, &end, 10);
    bool overflow = errno == ERANGE || v < INT32_MIN || v > INT32_MAX;
    errno = saved;
    if (overflow) test_syntax_error(ctx, text, "out of range");
    while (isspace((unsigned char)*end)) ++end;
    if (*end) test_syntax_error(ctx, text, "bad number");
    return (int32_t)v;
}

bool in_my_groups(TestContext* ctx, gid_t gid) {
    if (gid == getgid() || gid == getegid()) return true;
    if (!ctx->groups_loaded) {
        // More groups than the cache holds fails the call: then none count.
        ctx->group_count = getgroups(GROUP_CACHE_SIZE, ctx->groups);
        ctx->groups_loaded = true;
    }
    for (int i = 0; i < ctx->group_count; ++i)
        if (ctx->groups[i] == gid) return true;
    return false;
}

bool check_access_bits(TestContext* ctx, const struct stat& st, unsigned wanted) {
    uid_t euid = geteuid();
    if (euid == 0) {
        // The superuser reads and writes anything, and runs a file when
        // anyone may.
        if (wanted != 1) return true;
        if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) return true;
    }
    unsigned shift = 0;
    if (st.st_uid == euid)
        shift = 6;
    else if (in_my_groups(ctx, st.st_gid))
        shift = 3;
    return st.st_mode & (wanted << shift);
}

bool eval_unary(TestContext* ctx, const TestOperator* op, const char* arg) {
    struct stat st;
    switch (op->kind) {
    case U_EMPTY: return !*arg;
    case U_NOT_EMPTY: return *arg;
    case U_TTY: return isatty(test_number(ctx, arg));
    case U_LINK: return !lstat(arg, &st) && S_ISLNK(st.st_mode);
    default: break;
    }
    if (stat(arg, &st)) return false;
    switch (op->kind) {
    case U_ACCESS: return check_access_bits(ctx, st, op->arg);
    case U_TYPE: return !op->arg || (st.st_mode & S_IFMT) == op->arg;
    case U_MODE_BIT: return st.st_mode & op->arg;
    case U_SIZE: return st.st_size > 0;
    case U_OWNER: return st.st_uid == geteuid();
    case U_GROUP: return st.st_gid == getegid();
    default: return false;
    }
}

template <typename T>
unsigned compare_outcome(T a, T b) {
    return a < b ? CMP_LT : a > b ? CMP_GT : CMP_EQ;
}

bool eval_binary_op(TestContext* ctx, const char* left, const TestOperator* op, const char* right) {
    if (!right) test_syntax_error(ctx, op->text, "argument expected");
    unsigned outcome;
    struct stat a, b;
    switch (op->kind) {
    case B_STRING: {
        int c = std::strcmp(left, right);
        outcome = compare_outcome(c, 0);
        break;
    }
    case B_NUMBER: {
        int32_t x = test_number(ctx, left);
        int32_t y = test_number(ctx, right);
        outcome = compare_outcome(x, y);
        break;
    }
    case B_MTIME:
        if (stat(left, &a) || stat(right, &b)) return false;
        outcome = compare_outcome(a.st_mtim.tv_sec, b.st_mtim.tv_sec);
        if (outcome == CMP_EQ) outcome = compare_outcome(a.st_mtim.tv_nsec, b.st_mtim.tv_nsec);
        break;
    case B_SAME_FILE:
        return !stat(left, &a) && !stat(right, &b) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    default: return false;
    }
    return op->arg & outcome;
}

bool eval_or_expr(TestContext* ctx);

// A primary that does not start with "!".
bool eval_operand(TestContext* ctx) {
    unsigned cls = classify_test_word(ctx, ctx->cursor);
    if (cls == TOK_END) test_syntax_error(ctx, nullptr, "argument expected");
    if (cls == TOK_LPAREN) {
        if (++ctx->paren_depth > MAX_PAREN_DEPTH) test_syntax_error(ctx, "(", "nested too deeply");
        ++ctx->cursor;
        bool v = eval_or_expr(ctx);
        if (classify_test_word(ctx, ctx->cursor) != TOK_RPAREN)
            test_syntax_error(ctx, nullptr, "closing paren expected");
        ++ctx->cursor;
        --ctx->paren_depth;
        return v;
    }
    const TestOperator* self = ctx->op;
    char** t = ctx->cursor;
    long left = ctx->end - t;  // tokens from here on
    if (left >= 3 && classify_test_word(ctx, t + 1) == TOK_BINARY) {
        ctx->cursor = t + 3;
        return eval_binary_op(ctx, t[0], ctx->op, t[2]);
    }
    if (cls == TOK_UNARY && left >= 2) {
        ctx->cursor = t + 2;
        return eval_unary(ctx, self, t[1]);
    }
    if (left >= 2 && classify_test_word(ctx, t + 1) == TOK_BINARY) eval_binary_op(ctx, t[0], ctx->op, nullptr);
    ctx->cursor = t + 1;
    return **t;
}

bool eval_primary_expr(TestContext* ctx) {
    // A run of "!" is folded here rather than by recursion, so its length
    // cannot exhaust the stack; a final "!" with nothing after it is true.
    bool negate = false;
    while (classify_test_word(ctx, ctx->cursor) == TOK_NOT) {
        if (++ctx->cursor >= ctx->end) return !negate;
        negate = !negate;
    }
    return eval_operand(ctx) != negate;
}

// Both sides of a connective are always evaluated, so that an error on the
// right is reported even when the left decides the result. The operators
// group to the right, which for "and" and "or" gives the same result as the
// loops here.
bool eval_and_expr(TestContext* ctx) {
    bool v = eval_primary_expr(ctx);
    while (classify_test_word(ctx, ctx->cursor) == TOK_AND) {
        ++ctx->cursor;
        bool right = eval_primary_expr(ctx);
        v = v && right;
    }
    return v;
}

bool eval_or_expr(TestContext* ctx) {
    bool v = eval_and_expr(ctx);
    while (classify_test_word(ctx, ctx->cursor) == TOK_OR) {
        ++ctx->cursor;
        bool right = eval_and_expr(ctx);
        v = v || right;
    }
    return v;
}

// The top level of one evaluation: 0 true, 1 false, 2 error.
int evaluate_test(char** first, char** end) {
    // One context per call, on this frame, so nothing survives into the
    // next evaluation and the error return releases it too.
    TestContext ctx{};
    ctx.cursor = first;
    ctx.end = end;
    if (setjmp(ctx.bailout)) return 2;
    bool v = eval_or_expr(&ctx);
    if (ctx.cursor < ctx.end) {
        report_error("%s: unknown operand", *ctx.cursor);
        return 2;
    }
    return v ? 0 : 1;
}
}  // namespace

int test_main(int argc, char** argv) {
    if (argc < 1) return 1;
    char** end = argv + argc;
    const char* name = base_name(argv[0]);
    if (*name == '[') {
        const char* closer = name[1] ? "]]" : "]";
        if (argc < 2 || std::strcmp(argv[argc - 1], closer)) {
            report_error("missing %s", closer);
            return 2;
        }
        --end;
    }
    if (end == argv + 1) return 1;
    return evaluate_test(argv + 1, end);
}
