// shell/tree.h: syntax trees: the node kinds, their records, lists of
// nodes, the builders the lexer and the parser make them with, and the
// copy of a whole tree.
//
// Trees live in the scratch arena. Every node kind is a record that starts
// with the kind; SyntaxNode is the union of them all.
#pragma once
#include "shell/memory.h"

enum : int {
#define NODE(kind, record, member, fields, ...) kind,
#include "shell/node_list.h"
#undef NODE
    NODE_KINDS
};
// A kind's code is its row in the list. Redirections are told by their
// range (is_redir_kind), so their rows stay together, at these codes.
static_assert(CMD_WORD == 15 && REDIR_OUT == 16 && REDIR_HEREDOC_EXPAND == 25 && CMD_NOT == 26);

union SyntaxNode;

struct NodeListItem {
    NodeListItem* next;
    SyntaxNode* node;
};

struct NodeSimple {  // CMD_SIMPLE
    int kind;
    SyntaxNode* assigns;  // CMD_WORD list
    SyntaxNode* args;     // CMD_WORD list
    SyntaxNode* redirs;
};
struct NodePipeline {  // CMD_PIPELINE
    int kind;
    int background;
    NodeListItem* commands;
};
struct NodeRedirected {  // CMD_REDIRECTED, CMD_BACKGROUND, CMD_SUBSHELL
    int kind;
    SyntaxNode* body;
    SyntaxNode* redirs;
};
struct NodePair {  // CMD_AND, CMD_OR, CMD_SEQUENCE (left = first part)
    int kind;
    SyntaxNode* left;
    SyntaxNode* right;
};
struct NodeIf {  // CMD_IF
    int kind;
    SyntaxNode* cond;
    SyntaxNode* then_part;
    SyntaxNode* else_part;  // null, a list, or a CMD_IF for elif
};
struct NodeLoop {  // CMD_WHILE, CMD_UNTIL
    int kind;
    SyntaxNode* cond;
    SyntaxNode* body;
};
struct NodeFor {  // CMD_FOR
    int kind;
    SyntaxNode* words;
    SyntaxNode* body;
    char* var;
};
struct NodeCase {  // CMD_CASE
    int kind;
    SyntaxNode* subject;
    SyntaxNode* items;
};
struct NodeCaseItem {  // CMD_CASE_ITEM
    int kind;
    SyntaxNode* next;
    SyntaxNode* patterns;
    SyntaxNode* body;
};
struct NodeFuncdef {  // CMD_FUNCDEF
    int kind;
    SyntaxNode* body;
    char* name;
    NodeListItem* name_substs;
};
struct NodeWord {  // CMD_WORD
    int kind;
    SyntaxNode* next;
    char* text;  // encoded
    NodeListItem* substs;  // command-substitution trees, in order
};
// Every redirection kind shares one record, so that the evaluator may turn
// a duplication into REDIR_OUT_BOTH in place.
struct NodeRedir {
    int kind;
    SyntaxNode* next;
    int fd;
    int dup_fd;          // duplications: target descriptor, -1 = close; only
                         // meaningful when target is null
    SyntaxNode* target;  // file kinds: target word; duplications: target
                         // word to expand at run time, or null; here-
                         // documents: the document (CMD_WORD)
    char* expanded;      // file kinds: target text, filled at run time
};
struct NodeNot {  // CMD_NOT
    int kind;
    SyntaxNode* body;
};

union SyntaxNode {
    int kind;
    NodeSimple simple;
    NodePipeline pipeline;
    NodeRedirected redirected;
    NodePair pair;
    NodeIf if_node;
    NodeLoop loop;
    NodeFor for_node;
    NodeCase case_node;
    NodeCaseItem case_item;
    NodeFuncdef funcdef;
    NodeWord word;
    NodeRedir redir;
    NodeNot not_node;
};

inline bool is_redir_kind(int kind) { return kind >= REDIR_OUT && kind <= REDIR_HEREDOC_EXPAND; }

// Builders: zeroed nodes in the arena.
inline SyntaxNode* new_node(int kind, size_t size) {
    SyntaxNode* n = (SyntaxNode*)arena_take_zeroed(size);
    n->kind = kind;
    return n;
}

inline SyntaxNode* new_word(char* text, NodeListItem* substs) {
    SyntaxNode* n = new_node(CMD_WORD, sizeof(NodeWord));
    n->word.text = text;
    n->word.substs = substs;
    return n;
}

inline SyntaxNode* new_pair(int kind, SyntaxNode* left, SyntaxNode* right) {
    SyntaxNode* n = new_node(kind, sizeof(NodePair));
    n->pair.left = left;
    n->pair.right = right;
    return n;
}

inline NodeListItem* new_item(SyntaxNode* node) {
    NodeListItem* item = (NodeListItem*)arena_take_zeroed(sizeof(NodeListItem));
    item->node = node;
    return item;
}

// Size in bytes of a copy of the tree made by tree_copy (nodes, lists and
// strings), and the copy itself into `dest`, which must be 8-aligned and
// hold tree_size(node) bytes. Returns the copied root.
size_t tree_size(const SyntaxNode* node);
SyntaxNode* tree_copy(const SyntaxNode* node, void* dest);
