// Lexer tests: token streams, the exact bytes of encoded words, and every
// lexical syntax error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/shell/front_helpers.h"
#include "text/escape.h"

namespace {
// Renders the token just returned by next_token. It reads the lexer's global state, such as
// token_text and token_redir, so it must run before the next token is fetched. A word becomes
// W[...], with a q after it when some part was quoted, and a redirection becomes R[...].
std::string render_token(int t) {
    switch (t) {
    case TOK_WORD: return "W[" + render_word(token_text, word_substs) + "]" + (word_quoted ? "q" : "");
    case TOK_REDIR: {
        // Only the operator: the target is the next token.
        static const char* const ops[] = {">", "&>", ">|", "<", "<>", ">>", ">&", "<&", "<<", "<<"};
        int kind = token_redir->kind;
        // The descriptor is printed even when the script left it out: "2>&1" gives R[2>&] and then
        // W[1], while a bare ">" shows as R[1>].
        std::string r = std::to_string(token_redir->redir.fd) + ops[kind - REDIR_OUT];
        if (kind == REDIR_HEREDOC_EXPAND && heredoc_in_progress->drop_tabs) r += "-";
        return "R[" + r + "]";
    }
    case TOK_EOF: return "EOF";
    case TOK_NEWLINE: return "NL";
    // The first character of the stored name is not part of the token's spelling and is skipped.
    default: return token_names[t] + 1;
    }
}

// Runs the lexer over `text` in a child; the tokens on standard output.
RunResult lex(const std::string& text) {
    return run_in_child([&] {
        front_setup(text.c_str());
        RecoveryPoint rp;
        // A syntax error jumps back here and the child exits with 2. The output is collected in a
        // string and written only after the loop, so a failed run prints no partial stream.
        if (sigsetjmp(rp.target.env, 0) != 0) return 2;
        recovery_install(&rp);
        std::string out;
        for (;;) {
            int t = next_token();
            if (!out.empty()) out += " ";
            out += render_token(t);
            // The end is rendered before the loop stops, so a complete stream finishes with EOF.
            if (t == TOK_EOF) break;
        }
        fputs(out.c_str(), stdout);
        return 0;
    });
}

// The raw bytes of the first word of `text`.
RunResult first_word_bytes(const std::string& text) {
    // The exit status carries a second result beside the bytes: 0 for an unquoted word, 10 for a
    // quoted one. Status 2 means a fault and 3 that the first token was not a word, so neither can
    // be mistaken for the quoted flag.
    return run_in_child([&] {
        front_setup(text.c_str());
        RecoveryPoint rp;
        if (sigsetjmp(rp.target.env, 0) != 0) return 2;
        recovery_install(&rp);
        if (next_token() != TOK_WORD) return 3;
        fwrite(token_text, 1, strlen(token_text), stdout);
        return word_quoted ? 10 : 0;
    });
}


// In the expected text <D> is a quote mark, <L> precedes a literal byte, <E> closes an operand,
// <S:...> holds a parsed substitution and <P..> gives a parameter's operator byte in hex. "${x:-a
// b}" becomes <P12>x=a b<E>: 02 for the minus operator plus 10 for the colon. Up to nine digits
// before an operator are a descriptor; ten stay a word and the operator gets its default.
const TextCase token_cases[] = {
    {"comment only at token start", "echo a#b", "W[echo] W[a#b] EOF"},
    {"comment", "echo a #b c\nd", "W[echo] W[a] NL W[d] EOF"},
    {"operators", "a&&b||c|d;e;;f&g", "W[a] && W[b] || W[c] | W[d] ; W[e] ;; W[f] & W[g] EOF"},
    {"parentheses", "(a)", "( W[a] ) EOF"},
    {"blanks", " \t a \t b ", "W[a] W[b] EOF"},
    {"newline", "a\n\nb", "W[a] NL NL W[b] EOF"},
    {"dup with number", "2>&1", "R[2>&] W[1] EOF"},
    {"two-digit descriptor", "10>f", "R[10>] W[f] EOF"},
    {"ten digits is a word", "1234567890>f", "W[1234567890] R[1>] W[f] EOF"},
    {"nine digits", "123456789>f", "R[123456789>] W[f] EOF"},
    {"both outputs", "&>out", "R[1&>] W[out] EOF"},
    {"both outputs on 2", "2&>out", "R[2&>] W[out] EOF"},
    {"word then both outputs", "a&>b", "W[a] R[1&>] W[b] EOF"},
    {"ampersand after word", "x&y", "W[x] & W[y] EOF"},
    {"ampersand at end of input", "x&", "W[x] & EOF"},
    {"double ampersand after word", "x&&y", "W[x] && W[y] EOF"},
    {"output kinds", ">a >>b >|c >&d", "R[1>] W[a] R[1>>] W[b] R[1>|] W[c] R[1>&] W[d] EOF"},
    {"input kinds", "<a <>b <&c 3<d", "R[0<] W[a] R[0<>] W[b] R[0<&] W[c] R[3<] W[d] EOF"},
    {"here-document operators", "<<E <<-F", "R[0<<] W[E] R[0<<-] W[F] EOF"},
    {"quoted digits are a word", "\"1\">f", "W[<D>1<D>]q R[1>] W[f] EOF"},
    {"escaped digit is a word", "\\1>f", "W[1]q R[1>] W[f] EOF"},
    {"redirection inside a word", "a>b", "W[a] R[1>] W[b] EOF"},
    {"backslash-newline in a word", "a\\\nb", "W[ab] EOF"},
    {"backslash-newline before a token", "\\\necho", "W[echo] EOF"},
    {"backslash at end of input", "a\\", "W[a<L>\\] EOF"},
    {"tenth parameter", "$10", "W[<P01>10=] EOF"},
    {"reserved words stay words", "if fi", "W[if] W[fi] EOF"},
    {"braces are words", "{ a; }", "W[{] W[a] ; W[}] EOF"},
    {"space in an open substitution", "${x:-a b} c", "W[<P12>x=a b<E>] W[c] EOF"},
    {"operator in an open substitution", "${x:-a;b}", "W[<P12>x=a;b<E>] EOF"},
    {"command substitution", "a$(b c)d", "W[a<S:{b c}>d] EOF"},
    {"backquotes", "a`b`", "W[a<S:{b}>] EOF"},
    {"nested substitutions", "$(a $(b) `c`)", "W[<S:{a <S:{b}> <S:{c}>}>] EOF"},
    {"escaped backquotes nest", "`a \\`b\\``", "W[<S:{a <S:{b}>}>] EOF"},
    {"empty substitution", "$()", "W[<S:->] EOF"},
    {"backquote keeps other escapes", "`echo \\a`", "W[<S:{echo a}>] EOF"},
    {"case in a substitution", "$(case x in a) b;; esac)", "W[<S:(case x (item (a) {b}))>] EOF"},
};

TEST(ShellLexer, TokenStreams) {
    run_cases(token_cases, [&](const TextCase& c) {
        RunResult r = lex(c.input);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    });
}

// bytes is the exact encoded word without its final NUL, and quoted is the expected value of
// word_quoted, which reaches the test as exit status 10 or 0.
struct ByteCase {
    const char* name;
    std::string input, bytes;
    bool quoted;
};

// The marks are separate literals because a hex escape swallows every hex digit after it: written
// in one piece, \x88 followed by "a" would be read as a single, larger escape. Adjacent literals
// are joined only after their escapes are converted. For the same reason "\x01" "123=x" below is
// split.
#define M_L "\x81"
// After this mark come an operator byte, the name and '='. A plain $x or ${x} ends there. The
// other forms go on with an operand and M_E, even when the operand is empty, as in ${#x}.
#define M_P "\x82"
#define M_E "\x83"
// A command substitution leaves just this one byte in the word, or M_SQ inside double quotes. Its
// parsed commands are kept apart from the text, in word_substs, which render_token passes along
// for that reason.
#define M_S "\x84"
#define M_SQ "\x85"
#define M_D "\x88"

// The operator byte adds up from parts: 0x02 for '-', 0x10 for a colon before it and 0x80 inside
// double quotes, so the quoted ${x:-...} has 0x92. M_L goes before bytes that would otherwise act
// as a pattern character, backslash or mark, including mark bytes found in the input itself. In
// $'\400' the octal value stops at \40, a blank, because a third digit would pass 255, and the 0
// stays as text.
const ByteCase byte_cases[] = {
    {"plain", "abc", "abc", false},
    {"double quotes", "\"a b\"", M_D "a b" M_D, true},
    {"single-quoted pattern character", "'*'", M_D M_L "*" M_D, true},
    {"double-quoted pattern character", "\"*\"", M_D M_L "*" M_D, true},
    {"every marked character in quotes", "'!*-/:=?[]~'", M_D M_L "!" M_L "*" M_L "-" M_L "/" M_L ":" M_L "=" M_L "?" M_L "[" M_L "]" M_L "~" M_D, true},
    {"unquoted pattern characters", "a*?[b]", "a*?[b]", false},
    {"escaped pattern character", "\\*", M_L "*", true},
    {"escaped plain character", "\\a", "a", true},
    {"escaped backslash", "\\\\", M_L "\\", true},
    {"escape kept in double quotes", "\"\\a\"", M_D M_L "\\a" M_D, true},
    {"escaped dollar in double quotes", "\"\\$\"", M_D "$" M_D, true},
    {"escaped quote in double quotes", "\"\\\"\"", M_D "\"" M_D, true},
    {"escaped backslash in double quotes", "\"\\\\\"", M_D M_L "\\" M_D, true},
    {"backslash in single quotes", "'a\\b'", M_D "a" M_L "\\b" M_D, true},
    {"single quote in double quotes", "\"it's\"", M_D "it's" M_D, true},
    {"input mark bytes", "a\x81\x88", "a" M_L "\x81" M_L "\x88", false},
    {"parameter", "$x", M_P "\x01x=", false},
    {"parameter in double quotes", "\"$x\"", M_D M_P "\x81x=" M_D, true},
    {"braced parameter", "${x}", M_P "\x01x=", false},
    {"default", "${x-a}", M_P "\x02x=a" M_E, false},
    {"default with colon", "${x:-a b}", M_P "\x12x=a b" M_E, false},
    {"alternate", "${x+a}", M_P "\x03x=a" M_E, false},
    {"error", "${x?a}", M_P "\x04x=a" M_E, false},
    {"assign with colon", "${x:=a}", M_P "\x15x=a" M_E, false},
    {"suffix", "${x%a}", M_P "\x06x=a" M_E, false},
    {"long suffix", "${x%%a}", M_P "\x07x=a" M_E, false},
    {"prefix", "${x#a}", M_P "\x08x=a" M_E, false},
    {"long prefix", "${x##a}", M_P "\x09x=a" M_E, false},
    {"length", "${#x}", M_P "\x0ax=" M_E, false},
    {"length of a special", "${#-}", M_P "\x0a-=" M_E, false},
    {"count", "${#}", M_P "\x01#=", false},
    {"slice", "${x:1:2}", M_P "\x0cx=1:2" M_E, false},
    {"slice from parameter", "${x:$n}", M_P "\x0cx=" M_P "\x01n=" M_E, false},
    {"replace", "${x/a/b}", M_P "\x0dx=a/b" M_E, false},
    {"replace all", "${x//a/b}", M_P "\x0ex=a/b" M_E, false},
    {"nested operand", "${x:-${y:+z}}", M_P "\x12x=" M_P "\x13y=z" M_E M_E, false},
    {"quoted operand in double quotes", "\"${x:-\"a\"}\"", M_D M_P "\x92x=" M_D "a" M_D M_E M_D, true},
    {"special parameters", "$@$*$#$$$?$!$-", M_P "\x01@=" M_P "\x01*=" M_P "\x01#=" M_P "\x01$=" M_P "\x01?=" M_P "\x01!=" M_P "\x01-=", false},
    {"digits", "$123x", M_P "\x01" "123=x", false},
    {"lone dollar", "$", "$", false},
    {"dollar before slash", "a$/", "a$/", false},
    {"dollar before brace close", "$}", "$}", false},
    {"ansi escapes", "$'a\\tb\\x41\\101\\q'", M_D "a" M_L "\tb" M_L "A" M_L "A" M_L "\\q" M_D, true},
    {"ansi hex without digit", "$'\\x'", M_D M_L "\\x" M_D, true},
    {"ansi octal above 255", "$'\\400'", M_D M_L " 0" M_D, true},
    {"ansi NUL is dropped", "$'a\\0b'", M_D "ab" M_D, true},
    {"ansi quote", "$'it\\'s'", M_D "it" M_L "'s" M_D, true},
    {"ansi backslash", "$'\\\\'", M_D M_L "\\" M_D, true},
    {"ansi newline", "$'\\n'", M_D M_L "\n" M_D, true},
    {"ansi ends at the quote", "$'a'\\t", M_D "a" M_D "t", true},
    {"dollar quote inside double quotes", "\"$'x'\"", M_D "$'x'" M_D, true},
    {"substitution", "a$(b)c", "a" M_S "c", false},
    {"substitution in double quotes", "\"$(b)\"", M_D M_SQ M_D, true},
    {"backquotes", "`b`", M_S, false},
    {"tilde", "~/x", "~/x", false},
    {"quoted tilde", "\"~\"", M_D M_L "~" M_D, true},
    {"assignment", "a=b", "a=b", false},
    {"quoted newline", "'a\nb'", M_D "a\nb" M_D, true},
};

TEST(ShellLexer, WordEncoding) {
    run_cases(byte_cases, [&](const ByteCase& c) {
        RunResult r = first_word_bytes(c.input);
        EXPECT_EQ(r.out, c.bytes);
        EXPECT_EQ(r.err, "");
        // 10 and 0 are the two successful results of first_word_bytes; a fault or a different
        // first token gives 2 or 3 and fails here.
        EXPECT_EQ(r.status, c.quoted ? 10 : 0);
    });
}


const TextCase error_cases[] = {
    {"open double quote", "echo \"abc", "sh: line 1: syntax error: unterminated quoted string\n"},
    {"open single quote", "echo 'abc\n\n", "sh: line 1: syntax error: unterminated quoted string\n"},
    {"open dollar quote", "echo $'abc", "sh: line 1: syntax error: unterminated quoted string\n"},
    {"open brace at end", "echo ${x:-a", "sh: line 1: syntax error: missing '}'\n"},
    {"newline in open brace", "echo ${x:-a\nb}", "sh: line 1: syntax error: missing '}'\n"},
    {"unterminated name", "echo ${x", "sh: line 1: syntax error: bad substitution\n"},
    {"empty name", "echo ${}", "sh: line 1: syntax error: bad substitution\n"},
    {"bad operator", "echo ${x!}", "sh: line 1: syntax error: bad substitution\n"},
    {"colon then space", "echo ${x: 1}", "sh: line 1: syntax error: bad substitution\n"},
    {"bad length", "echo ${#:}", "sh: line 1: syntax error: bad substitution\n"},
    {"open backquote", "echo `ls\nx", "sh: line 2: syntax error: EOF in backquote substitution\n"},
    {"arithmetic", "echo $((1+2))", "sh: line 1: syntax error: you disabled math support for $((arith)) syntax\n"},
    {"open substitution", "echo $(ls", "sh: line 1: syntax error: unexpected end of file (expecting \")\")\n"},
    {"substitution closed wrongly", "echo $(ls; }", "sh: line 1: syntax error: unexpected \"}\" (expecting \")\")\n"},
    {"error line counts quoted newlines", "echo 'a\nb'\necho \"", "sh: line 3: syntax error: unterminated quoted string\n"},
};

TEST(ShellLexer, SyntaxErrors) {
    run_cases(error_cases, [&](const TextCase& c) {
        RunResult r = run_in_child([&] {
            front_setup(c.input.c_str());
            return parse_and_print(false);
        });
        EXPECT_EQ(r.err, c.out);
        EXPECT_EQ(r.status, 2);
    });
}

TEST(ShellLexer, QuotesInsideOldBackquotesDoNotFail) {
    RunResult r = run_in_child([] {
        // The double quote opened inside the backquotes is still open when their text ends. At the
        // top level that is a syntax error; here the word simply ends, so the expected text has an
        // opening <D> and no closing one.
        front_setup("echo `echo \"a`");
        return parse_and_print();
    });
    EXPECT_EQ(r.out, "{echo <S:{echo <D>a}>}\n");
    EXPECT_EQ(r.status, 0);
}

// Characters given back at the edge of a 4095-byte input block: the block
// they came from has been replaced by then.
TEST(ShellLexer, TokensAcrossInputBlocks) {
    // Each tail puts the block's edge where the lexer must look at a further character to decide.
    // After "x&" it needs the next one to choose between &, && and &>, and has to give it back if
    // it belongs to the following token. In "x2>f" the digit is part of a word, while in " 2>f" it
    // is a descriptor.
    struct {
        std::string tail, tokens;
    } cases[] = {
        {"x&y\n", "W[:] W[x] & W[y] NL EOF"},
        {"x&>f\n", "W[:] W[x] R[1&>] W[f] NL EOF"},
        {"x2>f\n", "W[:] W[x2] R[1>] W[f] NL EOF"},
        {" 2>f\n", "W[:] R[2>] W[f] NL EOF"},
        {"x&&y\n", "W[:] W[x] && W[y] NL EOF"},
        {"x;y\n", "W[:] W[x] ; W[y] NL EOF"},
    };
    run_cases(cases, [&](const auto& c) {
        ScratchDir dir;
        // The first 4095-byte block ends after the first two characters of
        // the tail.
        std::string text = ":" + std::string(4095 - 1 - 2, ' ') + c.tail;
        // The colon, 4092 blanks and two characters of the tail add up to 4095. The colon is a
        // word of its own, which is why the expected streams start with W[:].
        dir.write("script", text);
        std::string path = dir.file("script");
        RunResult r = run_in_child([&] {
            front_setup(nullptr);
            // The text has to come from a file, since it is the file source that reads in blocks.
            push_file(path.c_str(), IN_PUSH);
            RecoveryPoint rp;
            if (sigsetjmp(rp.target.env, 0) != 0) return 2;
            recovery_install(&rp);
            std::string out;
            for (;;) {
                int t = next_token();
                if (!out.empty()) out += " ";
                out += render_token(t);
                if (t == TOK_EOF) break;
            }
            fputs(out.c_str(), stdout);
            return 0;
        });
        EXPECT_EQ(r.out, c.tokens) << c.tail;
        EXPECT_EQ(r.status, 0) << c.tail;
    });
}

TEST(ShellLexer, KeywordTable) {
    // The words are in byte order, and keyword_kind returns FIRST_KEYWORD plus the position, so
    // the keyword tokens must be numbered consecutively in this same order. A new keyword has to
    // be inserted at its sorted place in both.
    const char* words[] = {"!", "case", "do", "done", "elif", "else", "esac", "fi",
                           "for", "if", "in", "then", "until", "while", "{", "}"};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(keyword_kind(words[i]), FIRST_KEYWORD + i) << words[i];
    // A keyword has to match in full: "iff" starts with "if" but is not one. Words that are not
    // keywords give -1, the empty word included.
    EXPECT_EQ(keyword_kind("iff"), -1);
    EXPECT_EQ(keyword_kind(""), -1);
    // The end of the input, a closing parenthesis and fi finish a list of commands; a word or an
    // opening keyword such as if does not.
    EXPECT_TRUE(token_ends_list(TOK_EOF));
    EXPECT_TRUE(token_ends_list(TOK_RPAREN));
    EXPECT_TRUE(token_ends_list(TOK_FI));
    EXPECT_FALSE(token_ends_list(TOK_WORD));
    EXPECT_FALSE(token_ends_list(TOK_IF));
    char buf[32];
    EXPECT_STREQ(token_display(TOK_WORD, buf, sizeof buf), "word");
    EXPECT_STREQ(token_display(TOK_EOF, buf, sizeof buf), "end of file");
    // An operator is shown in double quotes, while the descriptive names "word" and "end of file"
    // stand without them, as they appear in syntax error messages.
    EXPECT_STREQ(token_display(TOK_DSEMI, buf, sizeof buf), "\";;\"");
}

TEST(ShellLexer, CharacterClasses) {
    // The class of a character depends on the quoting around it. '|' ends a word only outside
    // quotes, and '*' is plain there but needs a mark inside quotes, so that it no longer works as
    // a pattern. A backslash is an escape in double quotes and ordinary marked text in single
    // quotes.
    EXPECT_EQ(char_class('|', LEX_PLAIN), CH_WORD_BREAK);
    EXPECT_EQ(char_class('|', LEX_DQUOTE), CH_PLAIN);
    EXPECT_EQ(char_class('*', LEX_PLAIN), CH_PLAIN);
    EXPECT_EQ(char_class('*', LEX_SQUOTE), CH_MARK_BYTE);
    EXPECT_EQ(char_class('\\', LEX_SQUOTE), CH_MARK_BYTE);
    EXPECT_EQ(char_class('\\', LEX_DQUOTE), CH_ESCAPE);
    EXPECT_EQ(char_class('}', LEX_SQUOTE), CH_PLAIN);
    // The cast matches what read_char delivers: the byte 0x85 arrives as -123, not 133. It has the
    // value of a mark, so it needs one before it even outside quotes.
    EXPECT_EQ(char_class((signed char)0x85, LEX_PLAIN), CH_MARK_BYTE);
    EXPECT_EQ(char_class(INPUT_EOF, LEX_DQUOTE), CH_END_OF_INPUT);
}

TEST(ShellLexer, LongWord) {
    std::string word(10000, 'a');
    // Every hundredth character is a star, 100 in all, and each needs a mark. The encoded word is
    // therefore 10000 + 100 + 2 = 10102 bytes long, counting the quote marks at both ends, and the
    // lexer's text has to grow well past a short word's size.
    for (int i = 0; i < 10000; i += 100) word[i] = '*';
    RunResult r = run_in_child([&] {
        std::string text = "echo '" + word + "'";
        front_setup(text.c_str());
        RecoveryPoint rp;
        if (sigsetjmp(rp.target.env, 0) != 0) return 2;
        recovery_install(&rp);
        ArenaMark outer;
        arena_mark(&outer);
        next_token();
        // The first call reads "echo" and the second the long word, whose text is what token_text
        // holds afterwards.
        next_token();
        std::string expect = M_D;
        for (char c : word) expect += c == '*' ? std::string(M_L "*") : std::string(1, c);
        expect += M_D;
        // The words are compared in the child, so a mismatch shows up as status 1 without 10000
        // characters of output.
        return std::string(token_text) == expect ? 0 : 1;
    });
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(ShellLexer, WeakDecoderMatchesTheSharedRules) {
    // in is the text after the backslash, and used is how far the pointer moves. "400" gives 4 * 8
    // + 0 = 32 from two digits, as a third would exceed 255; "18" stops at the 8, which is not
    // octal. When nothing can be decoded the result is 92, the backslash itself, and the pointer
    // stays put, so the caller goes on to read the next character as ordinary text.
    struct {
        const char* in;
        int value;
        int used;
    } cases[] = {
        {"n", 10, 1}, {"t", 9, 1}, {"\\", 92, 1}, {"a", 7, 1}, {"v", 11, 1}, {"101", 65, 3},
        {"400", 32, 2}, {"x41", 65, 3}, {"x4g", 4, 2}, {"xg", 92, 0}, {"q", 92, 0}, {"", 92, 0},
        {"0", 0, 1}, {"18", 1, 1},
    };
    run_cases(cases, [&](const auto& c) {
        const char* p = c.in;
        EXPECT_EQ(decode_escape(&p), c.value) << c.in;
        EXPECT_EQ(p - c.in, c.used) << c.in;
    });
}
}  // namespace
