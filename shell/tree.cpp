// shell/tree.cpp: the walks over whole trees: the size of a copy and the
// copy itself, which a function definition keeps on the heap.
#include "shell/tree.h"

#include <cstring>

namespace {
// Tree copies: nodes and lists first, 8-aligned, then the strings.
struct TreeBytes {
    size_t nodes, strings;
};

constexpr size_t node_sizes[NODE_KINDS] = {
#define NODE(kind, record, member, fields, ...) sizeof(record),
#include "shell/node_list.h"
#undef NODE
};

size_t align8(size_t n) { return (n + 7) & ~size_t(7); }

void size_tree(const SyntaxNode* n, TreeBytes* b);

void size_string(const char* s, TreeBytes* b) {
    if (s) b->strings += std::strlen(s) + 1;
}

void size_items(const NodeListItem* item, TreeBytes* b) {
    for (; item; item = item->next) {
        b->nodes += align8(sizeof(NodeListItem));
        size_tree(item->node, b);
    }
}

// Lists (next links) and the left side of sequences and and-or chains are
// followed in a loop, so that long scripts do not recurse deeply.
void size_tree(const SyntaxNode* n, TreeBytes* b) {
    while (n) {
        b->nodes += align8(node_sizes[n->kind]);
        const SyntaxNode* follow = nullptr;
        switch (n->kind) {
#define TREE(f) size_tree(x.f, b);
#define ITEMS(f) size_items(x.f, b);
#define TEXT(f) size_string(x.f, b);
#define LAST(f) follow = x.f;
#define NODE(kind, record, member, fields, ...) \
    case kind: {                           \
        const record& x = n->member;       \
        fields break;                      \
    }
#include "shell/node_list.h"
#undef NODE
#undef LAST
#undef TEXT
#undef ITEMS
#undef TREE
        }
        n = follow;
    }
}

struct CopyCursor {
    char* nodes;
    char* strings;
};

SyntaxNode* copy_tree(const SyntaxNode* n, CopyCursor* c);

char* copy_string(const char* s, CopyCursor* c) {
    if (!s) return nullptr;
    size_t len = std::strlen(s) + 1;
    char* out = c->strings;
    std::memcpy(out, s, len);
    c->strings += len;
    return out;
}

NodeListItem* copy_items(const NodeListItem* item, CopyCursor* c) {
    NodeListItem *head = nullptr, **tail = &head;
    for (; item; item = item->next) {
        NodeListItem* copy = (NodeListItem*)c->nodes;
        c->nodes += align8(sizeof(NodeListItem));
        copy->next = nullptr;
        *tail = copy;
        tail = &copy->next;
        copy->node = copy_tree(item->node, c);
    }
    return head;
}

SyntaxNode* copy_tree(const SyntaxNode* n, CopyCursor* c) {
    SyntaxNode* root = nullptr;
    SyntaxNode** slot = &root;
    while (n) {
        SyntaxNode* d = (SyntaxNode*)c->nodes;
        std::memcpy(d, n, node_sizes[n->kind]);
        c->nodes += align8(node_sizes[n->kind]);
        *slot = d;
        const SyntaxNode* follow = nullptr;
        switch (n->kind) {
#define TREE(f) y.f = copy_tree(x.f, c);
#define ITEMS(f) y.f = copy_items(x.f, c);
#define TEXT(f) y.f = copy_string(x.f, c);
#define LAST(f)      \
    follow = x.f;    \
    slot = &y.f;
#define NODE(kind, record, member, fields, ...) \
    case kind: {                           \
        const record& x = n->member;       \
        record& y = d->member;             \
        fields break;                      \
    }
#include "shell/node_list.h"
#undef NODE
#undef LAST
#undef TEXT
#undef ITEMS
#undef TREE
        }
        if (follow) *slot = nullptr;
        n = follow;
    }
    return root;
}
}  // namespace

size_t tree_size(const SyntaxNode* node) {
    TreeBytes b = {0, 0};
    size_tree(node, &b);
    return b.nodes + b.strings;
}

SyntaxNode* tree_copy(const SyntaxNode* node, void* dest) {
    TreeBytes b = {0, 0};
    size_tree(node, &b);
    CopyCursor c = {(char*)dest, (char*)dest + b.nodes};
    return copy_tree(node, &c);
}
