// Parser tests: trees for every construct, here-documents, syntax-error
// messages, large inputs and deep nesting, and tree copies.
#include <gtest/gtest.h>

#include <string>

#include "tests/harness.h"
#include "tests/shell/front_helpers.h"

namespace {
// Parsing happens in a child process, so the shell's global state starts afresh for each text and
// a fatal error ends the child and not the test run.
RunResult parse_text(const std::string& text) {
    return run_in_child([&] {
        front_setup(text.c_str());
        return parse_and_print();
    });
}


// Expected trees use a compact notation. Braces hold a simple command, with A: before assignments
// and redirections after the words wherever they were written; a lone - is a missing part. <D>
// marks a double quote, <L> an escaped character, <S:...> a substitution and <SQ:...> one inside
// quotes or a here-document. In <Pnn> the first digit is 8 higher in quoted text: $x gives 01 and
// "$x" gives 81, ${x:-a} gives 12 and in a here-document 92. <<' marks a body that is not
// expanded, and a newline in a body prints as \n so that a tree stays on one line.
const TextCase tree_cases[] = {
    {"simple", "echo hi there", "{echo hi there}\n"},
    {"empty line", "\n", "-\n"},
    {"comment line", "# nothing\n", "-\n"},
    {"assignments only", "a=1 b=2", "{A:a=1 A:b=2}\n"},
    {"argument that looks like an assignment", "echo a=1", "{echo a=1}\n"},
    {"assignment then command", "a=1 echo b=2", "{A:a=1 echo b=2}\n"},
    {"not a name is not an assignment", "1a=b", "{1a=b}\n"},
    {"quoted name is not an assignment", "\"a\"=b", "{<D>a<D>=b}\n"},
    {"reserved word after the first word", "echo if then fi", "{echo if then fi}\n"},
    {"pipeline", "a | b | c", "(pipe {a} {b} {c})\n"},
    {"newline after pipe", "a |\n\nb", "(pipe {a} {b})\n"},
    {"and-or is left-associative", "a && b || c", "(or (and {a} {b}) {c})\n"},
    {"newline after and", "a &&\nb", "(and {a} {b})\n"},
    {"sequence", "a; b; c", "(seq (seq {a} {b}) {c})\n"},
    {"trailing semicolon", "a;", "{a}\n"},
    {"background", "a & b", "(seq (bg {a}) {b})\n"},
    {"background pipeline", "a | b &", "(pipe& {a} {b})\n"},
    {"background redirected group", "{ a; } >f &", "(bg {a} 1>f)\n"},
    {"background subshell", "(a) &", "(bg (sub {a}))\n"},
    {"negation", "! a | b", "(not (pipe {a} {b}))\n"},
    {"negated and", "! a && b", "(and (not {a}) {b})\n"},
    {"one command per line", "a\nb\n", "{a}\n{b}\n"},
    {"subshell keeps its redirections", "( echo hi ) > f", "(sub {echo hi} 1>f)\n"},
    {"brace group is wrapped", "{ echo hi; } > f", "(redir {echo hi} 1>f)\n"},
    {"brace group without redirections", "{ a; b; }", "(seq {a} {b})\n"},
    {"nested groups", "{ { a; }; }", "{a}\n"},
    {"if", "if a; then b; fi", "(if {a} {b} -)\n"},
    {"if else", "if a; then b; else c; fi", "(if {a} {b} {c})\n"},
    {"elif chain", "if a; then b; elif c; then d; elif e; then f; else g; fi",
     "(if {a} {b} (if {c} {d} (if {e} {f} {g})))\n"},
    {"if over lines", "if a\nthen\n b\nfi\n", "(if {a} {b} -)\n"},
    {"if with redirection", "if a; then b; fi 2>/dev/null", "(redir (if {a} {b} -) 2>/dev/null)\n"},
    {"while", "while a; do b; done", "(while {a} {b})\n"},
    {"until", "until a; do b; c; done", "(until {a} (seq {b} {c}))\n"},
    {"for in", "for i in a b; do c; done", "(for i (a b) {c})\n"},
    {"for in over lines", "for i in a b\ndo\nc\ndone", "(for i (a b) {c})\n"},
    {"for without in", "for i; do c; done", "(for i (<P81>@=) {c})\n"},
    {"for without in, no separator", "for i do c; done", "(for i (<P81>@=) {c})\n"},
    {"for with reserved words as values", "for i in do done; do c; done", "(for i (do done) {c})\n"},
    {"for with empty list", "for i in; do c; done", "(for i () {c})\n"},
    {"case", "case x in a) b;; c|d) e;; esac", "(case x (item (a) {b}) (item (c d) {e}))\n"},
    {"case with open parenthesis", "case x in (a|b) echo;; esac", "(case x (item (a b) {echo}))\n"},
    {"case without last ;;", "case x in a) b\nesac", "(case x (item (a) {b}))\n"},
    {"case with empty body", "case x in a) ;; esac", "(case x (item (a) -))\n"},
    {"case with no items", "case x in esac", "(case x)\n"},
    {"case over lines", "case $x in\n a)\n  b\n  ;;\n *) c;;\nesac", "(case <P01>x= (item (a) {b}) (item (*) {c}))\n"},
    {"case pattern that is a reserved word", "case x in do) a;; esac", "(case x (item (do) {a}))\n"},
    {"case with redirection", "case x in a) b;; esac >f", "(redir (case x (item (a) {b})) 1>f)\n"},
    {"function", "f() { a; }", "(func f {a})\n"},
    {"function with simple body", "f() echo hi", "(func f {echo hi})\n"},
    {"function with spaces", "f ( ) { a; }", "(func f {a})\n"},
    {"function body on the next line", "f()\n{ a; }", "(func f {a})\n"},
    {"function with subshell body", "f() (a)", "(func f (sub {a}))\n"},
    {"redirections with descriptors", "echo 2>&1 >&- 3<&0 4<>f 5>>g >|h <i 7>j",
     "{echo 2>&1 1>&- 3<&0 4<>f 5>>g 1>|h 0<i 7>j}\n"},
    {"redirections anywhere", ">f echo a 2>g b", "{echo a b 1>f 2>g}\n"},
    {"redirection only", ">f", "{1>f}\n"},
    {"both outputs", "a &>f 2&>g", "{a 1&>f 2&>g}\n"},
    {"duplication to a word", "a >&$x", "{a 1>&w:<P01>x=}\n"},
    {"duplication to a quoted number", "a >&\"1\"", "{a 1>&w:<D>1<D>}\n"},
    {"duplication to a big number", "a >&4000000000", "{a 1>&w:4000000000}\n"},
    {"duplication to a dash word", "a >&-x", "{a 1>&w:-x}\n"},
    {"here-document", "cat <<E\nhello $x\nE\n", "{cat 0<<[hello <P81>x=\\n]}\n"},
    {"quoted here-document", "cat <<'E'\nhello $x \\$y\nE\n", "{cat 0<<'[hello $x \\$y\\n]}\n"},
    {"partly quoted marker", "cat <<E\"F\"\nx\nEF\n", "{cat 0<<'[x\\n]}\n"},
    {"escaped marker", "cat <<\\E\n$x\nE\n", "{cat 0<<'[$x\\n]}\n"},
    {"here-document strips tabs", "cat <<-E\n\thello\n\t\tworld\n\tE\n", "{cat 0<<[hello\\nworld\\n]}\n"},
    {"two here-documents", "cat <<A <<B\na\nA\nb\nB\n", "{cat 0<<[a\\n] 0<<[b\\n]}\n"},
    {"here-documents of two commands", "a <<A; b <<B\n1\nA\n2\nB\n", "(seq {a 0<<[1\\n]} {b 0<<[2\\n]})\n"},
    {"here-document then next command", "cat <<E\nx\nE\necho y\n", "{cat 0<<[x\\n]}\n{echo y}\n"},
    {"marker with bytes above 127", "cat <<\xc3\xa9\nx\n\xc3\xa9\n", "{cat 0<<[x\\n]}\n"},
    {"marker at end without newline", "cat <<E\na\nE", "{cat 0<<[a\\n]}\n"},
    {"long marker at end without newline", "cat <<EOF\na\nEOF", "{cat 0<<[a\\n]}\n"},
    {"marker alone at end without newline", "cat <<E\nE", "{cat 0<<[]}\n"},
    {"tab-stripped marker at end without newline", "cat <<-E\n\ta\n\tE", "{cat 0<<[a\\n]}\n"},
    {"quoted marker at end without newline", "cat <<'E'\n$x\nE", "{cat 0<<'[$x\\n]}\n"},
    {"marker prefix at end is body", "cat <<EOF\na\nEO", "{cat 0<<[a\\nEO]}\n"},
    {"longer last line is body", "cat <<E\na\nEX", "{cat 0<<[a\\nEX]}\n"},
    {"marker at end of a substitution's text", "x=`cat <<E\nhi\nE`", "{A:x=<S:{cat 0<<[hi\\n]}>}\n"},
    {"marker line only partly matching", "cat <<EOF\nEOFX\nEO\nEOF\n", "{cat 0<<[EOFX\\nEO\\n]}\n"},
    {"body with substitution", "cat <<E\n$(echo hi)\nE\n", "{cat 0<<[<SQ:{echo hi}>\\n]}\n"},
    {"body with quotes and escapes", "cat <<E\n\"a\" 'b' \\$x \\\" \\\\\nE\n", "{cat 0<<[\"a\" 'b' $x <L>\\\" <L>\\\\n]}\n"},
    {"body with parameter operand quotes", "cat <<E\n${x:-\"a\"}\nE\n", "{cat 0<<[<P92>x=a<E>\\n]}\n"},
    {"here-document at end of input", "cat <<E", "{cat 0<<[]}\n"},
    {"here-document after semicolon at end of input", "cat <<E;", "{cat 0<<[]}\n"},
    {"here-document in a substitution", "x=$(cat <<E\nhi\nE\n)", "{A:x=<S:{cat 0<<[hi\\n]}>}\n"},
    {"here-document waits for its own line", "cat <<A; x=$(\necho)\na\nA\n", "(seq {cat 0<<[a\\n]} {A:x=<S:{echo}>})\n"},
    {"here-document in a group", "{ cat <<E\nx\nE\n}", "{cat 0<<[x\\n]}\n"},
    {"nested substitutions", "echo $(a $(b) `c`) \"$(d)\"", "{echo <S:{a <S:{b}> <S:{c}>}> <D><SQ:{d}><D>}\n"},
    {"substitution in an operand", "echo ${x:-$(a)}", "{echo <P12>x=<S:{a}><E>}\n"},
    {"substitution with a list", "echo $(a; b | c)", "{echo <S:(seq {a} (pipe {b} {c}))>}\n"},
    {"substitution over lines", "echo $(\na\nb\n)", "{echo <S:(seq {a} {b})>}\n"},
    {"double brackets", "[[ -n a && -n b || c ]]", "{[[ -n a -a -n b -o c ]]}\n"},
    {"and after double brackets", "[[ a ]] && b", "(and {[[ a ]]} {b})\n"},
    {"quoted double brackets", "\"[[\" a && b", "(and {<D><L>[<L>[<D> a} {b})\n"},
};

// The output is compared as a whole, so a text with several commands must give one line per
// command, as "a\nb\n" gives {a} and {b}. Standard error must stay empty, which catches a parse
// that prints the right tree but also complains.
TEST(ShellParser, Trees) {
    run_cases(tree_cases, [&](const TextCase& c) {
        RunResult r = parse_text(c.input);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    });
}


#define SYNTAX(line, text) "sh: line " #line ": syntax error: " text "\n"

const TextCase error_cases[] = {
    {"stray fi", "fi", SYNTAX(1, "unexpected \"fi\"")},
    {"stray then", "then", SYNTAX(1, "unexpected \"then\"")},
    {"stray close parenthesis", "echo )", SYNTAX(1, "unexpected \")\"")},
    {"stray double semicolon", "echo a ;; b", SYNTAX(1, "unexpected \";;\"")},
    {"leading semicolon", "; a", SYNTAX(1, "unexpected \";\"")},
    {"leading pipe", "| a", SYNTAX(1, "unexpected \"|\"")},
    {"dangling pipe", "a |", SYNTAX(1, "unexpected end of file")},
    {"dangling and", "a &&", SYNTAX(1, "unexpected end of file")},
    {"double negation", "! ! true", SYNTAX(1, "unexpected \"!\"")},
    {"missing then", "if true; fi", SYNTAX(1, "unexpected \"fi\" (expecting \"then\")")},
    {"missing fi", "if true; then :;", SYNTAX(1, "unexpected end of file (expecting \"fi\")")},
    {"else without then part", "if a; then b; else fi", SYNTAX(1, "unexpected \"fi\"")},
    {"missing do", "while :; done", SYNTAX(1, "unexpected \"done\" (expecting \"do\")")},
    {"missing done", "while :; do :\n", SYNTAX(2, "unexpected end of file (expecting \"done\")")},
    {"bad for variable", "for 1 in a; do :; done", SYNTAX(1, "bad for loop variable")},
    {"quoted for variable", "for \"i\" in a; do :; done", SYNTAX(1, "bad for loop variable")},
    {"for without a name", "for ; do :; done", SYNTAX(1, "bad for loop variable")},
    {"newline before in", "for i\nin a; do :; done", SYNTAX(2, "unexpected \"in\" (expecting \"do\")")},
    {"bad for list end", "for i in a & do :; done", SYNTAX(1, "unexpected \"&\"")},
    {"case without word", "case ; in esac", SYNTAX(1, "unexpected \";\" (expecting word)")},
    {"case without in", "case x esac", SYNTAX(1, "unexpected \"esac\" (expecting \"in\")")},
    {"case item without parenthesis", "case x in a b) ;; esac", SYNTAX(1, "unexpected word (expecting \")\")")},
    {"case item without pattern", "case x in ) a;; esac", SYNTAX(1, "unexpected \")\" (expecting word)")},
    {"case item at end", "case x in a) b;;", SYNTAX(1, "unexpected end of file (expecting word)")},
    {"case item end", "case x in a) b ) esac", SYNTAX(1, "unexpected \")\" (expecting \";;\")")},
    {"special builtin as function", "set() { :; }", SYNTAX(1, "bad function name")},
    {"export as function", "export() { :; }", SYNTAX(1, "bad function name")},
    {"bad function name", "1a() { :; }", SYNTAX(1, "bad function name")},
    {"function with argument", "f(x) { :; }", SYNTAX(1, "unexpected word (expecting \")\")")},
    {"unclosed group", "{ echo; ", SYNTAX(1, "unexpected end of file (expecting \"}\")")},
    {"empty group", "{ }", SYNTAX(1, "unexpected \"}\"")},
    {"unclosed subshell", "( echo", SYNTAX(1, "unexpected end of file (expecting \")\")")},
    {"empty subshell", "( )", SYNTAX(1, "unexpected \")\"")},
    {"redirection without target", "cat >", SYNTAX(1, "unexpected end of file")},
    {"redirection before newline", "cat >>\n", SYNTAX(1, "unexpected newline")},
    {"redirection before operator", "cat > ;", SYNTAX(1, "unexpected \";\"")},
    {"redirection target is a redirection", "cat > 2>x", SYNTAX(1, "unexpected redirection")},
    {"parameter in marker", "cat <<$x\n", SYNTAX(1, "illegal eof marker for << redirection")},
    {"substitution in marker", "cat <<\"$(a)\"\n", SYNTAX(1, "illegal eof marker for << redirection")},
    {"long marker", "cat <<" + std::string(80, 'E') + "\n", SYNTAX(1, "illegal eof marker for << redirection")},
    {"word after a compound command", "if a; then b; fi c", SYNTAX(1, "unexpected word")},
    {"word after a subshell", "(a) b", SYNTAX(1, "unexpected word")},
    {"error names the line", "echo a\necho b\n\nfi", SYNTAX(4, "unexpected \"fi\"")},
    {"error after a here-document", "cat <<E\na\nb\nE\nfi\n", SYNTAX(5, "unexpected \"fi\"")},
};

TEST(ShellParser, SyntaxErrors) {
    run_cases(error_cases, [&](const TextCase& c) {
        RunResult r = run_in_child([&] {
            front_setup(c.input.c_str());
            return parse_and_print(false);
        });
        EXPECT_EQ(r.err, c.out);
        // A syntax error ends the child with status 2, the same for the whole table.
        EXPECT_EQ(r.status, 2);
    });
}

// This is the longest marker that works; the error table holds the other side of the limit, where
// 80 characters are refused. The marker must also be recognised at its full length when it closes
// the body.
TEST(ShellParser, MarkerOf79CharactersIsAccepted) {
    std::string marker(79, 'E');
    RunResult r = parse_text("cat <<" + marker + "\nx\n" + marker + "\n");
    EXPECT_EQ(r.out, "{cat 0<<[x\\n]}\n");
    EXPECT_EQ(r.status, 0);
}

TEST(ShellParser, DeepNestingIsRefused) {
    // Each opener takes a different way into the parser's recursion: subshell, group, condition,
    // substitution and function body. A depth check missing from one of them would show up here as
    // a stack overflow.
    for (const char* open : {"(", "{ ", "if ", "$(", "f() "}) {
        std::string text;
        // The constructs are left unclosed on purpose. The depth error has to come before the end
        // of the text is reached, or the message would be about an unexpected end of file.
        for (int i = 0; i < 10000; ++i) text += open;
        RunResult r = parse_text(text);
        EXPECT_EQ(r.err, SYNTAX(1, "commands nested too deeply")) << open;
        EXPECT_EQ(r.status, 2) << open;
    }
    // Nesting just within the limit still parses (a subshell level counts
    // a command and a list, a substitution level only its list).
    struct {
        // By that count 499 subshells at two per level and 998 substitutions at one per level both
        // come to 998, so the rows press against the same limit. Changing the limit, or what a
        // level counts, means working these numbers out again.
        const char *open, *close;
        int levels;
    } fits[] = {{"(", ")", 499}, {"$(", ")", 998}, {"{ ", ";}", 499}};
    for (auto& f : fits) {
        std::string text;
        for (int i = 0; i < f.levels; ++i) text += f.open;
        // The innermost level needs a command, because an empty subshell or an empty group is
        // itself a syntax error.
        text += "a";
        for (int i = 0; i < f.levels; ++i) text += f.close;
        RunResult r = run_in_child([&] {
            front_setup(text.c_str());
            return parse_and_print(false);
        });
        EXPECT_EQ(r.status, 0) << f.open;
        EXPECT_EQ(r.err, "") << f.open;
    }
}

// The text is read from a real file, so this exercises refilling the input many times as well as
// parsing 100000 pipelines in one process.
TEST(ShellParser, LongScriptFromFile) {
    ScratchDir dir;
    std::string script;
    // The commands are parsed but not run, so nothing is written to out and x needs no value.
    for (int i = 0; i < 100000; ++i) script += "echo line " + std::to_string(i) + " \"$x\" | cat >>out\n";
    dir.write("script", script);
    std::string path = dir.file("script");
    RunResult r = run_in_child([&] {
        front_setup(nullptr);
        push_file(path.c_str(), IN_PUSH);
        RecoveryPoint rp;
        if (sigsetjmp(rp.target.env, 0) != 0) return 2;
        recovery_install(&rp);
        int commands = 0;
        ArenaMark mark;
        arena_mark(&mark);
        for (;;) {
            SyntaxNode* n = parse_command(0);
            // The end marker is a special pointer, distinct from the null that stands for an empty
            // line. It must be tested before n is dereferenced, and the null check below is still
            // needed.
            if (n == END_OF_INPUT) break;
            // The kind is read before the rewind, because the tree lives in the arena and its
            // memory is given up there.
            if (n && n->kind == CMD_PIPELINE) ++commands;
            arena_rewind(&mark);
        }
        // Lines are counted from 1 and each of the 100000 newlines adds one, which gives 100001 at
        // the end of the file.
        printf("%d %d\n", commands, input->line);
        return 0;
    });
    EXPECT_EQ(r.out, "100000 100001\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// The word is far larger than the arena's first block, so it is moved while it is being put
// together. The parameter in the middle shows that what was recorded before and after it survives
// the moves: 10000 characters inside the quotes, then $y, then 10000 more outside them.
TEST(ShellParser, LongWordInACommand) {
    std::string word(10000, 'x');
    RunResult r = parse_text("echo \"" + word + "$y\"" + word);
    EXPECT_EQ(r.out, "{echo <D>" + word + "<P81>y=<D>" + word + "}\n");
    EXPECT_EQ(r.status, 0);
}

// A long brace group makes a long left-deep sequence; copying it must not
// recurse once per command.
TEST(ShellParser, TreeCopy) {
    RunResult r = run_in_child([] {
        // One function gathers the kinds of node and text a copy has to deal with: a condition
        // with no else part, a quoted parameter, a duplicated descriptor, a here-document body, a
        // case item with two patterns and a substitution holding a tree of its own.
        std::string text = "f() { if a; then b \"$x\" 2>&1 <<E; fi; case $y in a|b) c $(d);; esac; }\nhi\nE\n";
        front_setup(text.c_str());
        RecoveryPoint rp;
        if (sigsetjmp(rp.target.env, 0) != 0) return 2;
        recovery_install(&rp);
        SyntaxNode* n = parse_command(0);
        // tree_copy writes into memory supplied by the caller, so the size has to be worked out
        // first. If the two functions disagree about a node, the copy runs past its block.
        size_t size = tree_size(n);
        void* block = malloc(size + 64);
        // The 64 extra bytes act as a guard. They must still hold the fill value after the copy,
        // which reveals a size that was computed too small.
        memset(block, 0x5a, size + 64);
        SyntaxNode* copy = tree_copy(n, block);
        // The original has to be rendered before the arena is overwritten, since its nodes and
        // strings are destroyed by that.
        std::string before = render_tree(n);
        // Scribble over the arena so that the copy must stand on its own.
        memset(arena->first_space, 0x7f, sizeof arena->first_space);
        std::string after = render_tree(copy);
        // The text is also printed, so that the copy is checked against a fixed result. Comparing
        // before with after alone would miss a mistake that both renderings share.
        puts(after.c_str());
        const unsigned char* tail = (const unsigned char*)block + size;
        for (int i = 0; i < 64; ++i)
            if (tail[i] != 0x5a) return 3;  // wrote past the computed size
        return before == after ? 0 : 1;
    });
    EXPECT_EQ(r.out, "(func f (seq (if {a} {b <D><P81>x=<D> 2>&1 0<<[hi\\n]} -) (case <P01>y= (item (a b) {c <S:{d}>}))))\n");
    EXPECT_EQ(r.status, 0);

    RunResult big = run_in_child([] {
        std::string text = "{\n";
        // A newline joins two commands just as a semicolon does, so 100000 commands make 99999
        // sequence nodes, each holding the earlier commands on its left.
        for (int i = 0; i < 100000; ++i) text += "a" + std::to_string(i) + "\n";
        text += "}\n";
        front_setup(text.c_str());
        RecoveryPoint rp;
        if (sigsetjmp(rp.target.env, 0) != 0) return 2;
        recovery_install(&rp);
        SyntaxNode* n = parse_command(0);
        size_t size = tree_size(n);
        // This time the block has exactly the computed size, with no spare room behind it.
        SyntaxNode* copy = tree_copy(n, malloc(size));
        int count = 0;
        // Going down the left side takes off one command per step and ends at the first one, which
        // is why the expected output is 99999 and a0. The walk is a loop because the tree is as
        // deep as the script is long.
        while (copy->kind == CMD_SEQUENCE) {
            ++count;
            copy = copy->pair.left;
        }
        printf("%d %s\n", count, copy->simple.args->word.text);
        return 0;
    });
    EXPECT_EQ(big.out, "99999 a0\n");
    EXPECT_EQ(big.status, 0);
}

TEST(ShellParser, InteractivePrompts) {
    // The secondary prompt is selected for continuation lines and here-
    // document bodies; the primary one at the start of each command.
    RunResult r = run_in_child([] {
        front_setup("if a\nthen b\nfi\n");
        var_set("PS1", "P1", 0);
        var_set("PS2", "P2", 0);
        RecoveryPoint rp;
        if (sigsetjmp(rp.target.env, 0) != 0) return 2;
        recovery_install(&rp);
        parse_command(1);
        // The last prompt chosen while reading the if command is the secondary one. The newline
        // after fi has been read by now, so a prompt is due although no further line has been
        // asked for.
        printf("%s %d\n", current_prompt, prompt_due);
        // The text is used up, so this call finds the end of the input, but it has already gone
        // back to the primary prompt by then.
        parse_command(1);
        printf("%s\n", current_prompt);
        return 0;
    });
    EXPECT_EQ(r.out, "P2 1\nP1\n");
}
}  // namespace
