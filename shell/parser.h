// shell/parser.h: the recursive-descent parser.
#pragma once
#include "shell/lexer.h"

// parse_list modes.
enum : int { LIST_BODY = 0, LIST_TOP = 1, LIST_NESTED = 2 };

// Nesting of commands deeper than this is refused with a syntax error
// rather than running the parser (and later the evaluator) out of stack.
constexpr int PARSE_MAX_DEPTH = 1000;

extern SyntaxNode end_of_input_node;
#define END_OF_INPUT (&end_of_input_node)

// The word "$@" that a for loop without `in` runs over.
extern const char dollar_at_text[];

SyntaxNode* parse_command(int interactive);
SyntaxNode* parse_list(int mode);
// Reads the bodies of all pending here-documents (after the newline that
// ends the line announcing them, and at end of input).
void read_pending_heredocs();
// Raises "unexpected %s" for the current token, with " (expecting %s)"
// when expected >= 0.
[[noreturn]] void raise_unexpected_token(int expected);
