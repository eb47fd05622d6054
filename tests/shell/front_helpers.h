// tests/shell/front_helpers.h: set-up, a parse loop and a readable printer
// for trees and encoded words, shared by the shell front-half tests.
//
// Everything that may fault runs in a child (run_in_child), so that a test
// can compare the exact message on standard error and the status.
#pragma once
#include <cstdio>
#include <string>

#include "shell/parser.h"

// Fresh records, shell name "sh", and `text` as a string source.
inline void front_setup(const char* text) {
    memory_init();
    vars_init();
    shell->shell_name = "sh";
    current_command_name = "sh";
    if (text) push_string_source(text);
}

std::string render_tree(const SyntaxNode* n);

// Encoded word bytes made visible: <L> literal, <Pkk> substitution with its
// kind byte in hex, <E> operand end, <D> quote edge, <S:tree> and <SQ:tree>
// command substitutions.
inline std::string render_word(const char* text, const NodeListItem* substs) {
    std::string out;
    for (const unsigned char* s = (const unsigned char*)text; *s; ++s) {
        char buf[16];
        switch (*s) {
        case MARK_LITERAL: out += "<L>"; break;
        case MARK_PARAM:
            snprintf(buf, sizeof buf, "<P%02x>", s[1]);
            out += buf;
            ++s;
            break;
        case MARK_PARAM_END: out += "<E>"; break;
        case MARK_DQ_EDGE: out += "<D>"; break;
        case MARK_SUBST:
        case MARK_SUBST_DQ:
            out += *s == MARK_SUBST ? "<S:" : "<SQ:";
            out += substs ? render_tree(substs->node) : "?";
            out += ">";
            if (substs) substs = substs->next;
            break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            if (*s < 0x20 || *s >= 0x7f) {
                snprintf(buf, sizeof buf, "\\x%02x", *s);
                out += buf;
            } else {
                out += (char)*s;
            }
        }
    }
    return out;
}

inline std::string render_redir(const SyntaxNode* r) {
    static const char* const ops[] = {">", "&>", ">|", "<", "<>", ">>", ">&", "<&", "<<'", "<<"};
    std::string out = std::to_string(r->redir.fd) + ops[r->kind - REDIR_OUT];
    if (r->kind == REDIR_HEREDOC_LITERAL || r->kind == REDIR_HEREDOC_EXPAND) {
        out += "[" + (r->redir.target ? render_word(r->redir.target->word.text, r->redir.target->word.substs) : "?") + "]";
    } else if (r->redir.target) {
        out += (r->kind == REDIR_DUP_OUT || r->kind == REDIR_DUP_IN ? "w:" : "") +
               render_word(r->redir.target->word.text, r->redir.target->word.substs);
    } else {
        out += r->redir.dup_fd < 0 ? "-" : std::to_string(r->redir.dup_fd);
    }
    return out;
}

inline std::string render_words(const SyntaxNode* w, const char* prefix = "") {
    std::string out;
    for (; w; w = w->word.next) {
        if (!out.empty()) out += " ";
        out += prefix + render_word(w->word.text, w->word.substs);
    }
    return out;
}

inline std::string render_redirs(const SyntaxNode* r) {
    std::string out;
    for (; r; r = r->redir.next) out += " " + render_redir(r);
    return out;
}

inline std::string render_tree(const SyntaxNode* n) {
    if (!n) return "-";
    switch (n->kind) {
    case CMD_SIMPLE: {
        std::string out = render_words(n->simple.assigns, "A:");
        std::string args = render_words(n->simple.args);
        if (!out.empty() && !args.empty()) out += " ";
        out += args;
        std::string r = render_redirs(n->simple.redirs);
        return "{" + (out.empty() && !r.empty() ? r.substr(1) : out + r) + "}";
    }
    case CMD_PIPELINE: {
        std::string out = n->pipeline.background ? "(pipe&" : "(pipe";
        for (const NodeListItem* i = n->pipeline.commands; i; i = i->next) out += " " + render_tree(i->node);
        return out + ")";
    }
    case CMD_REDIRECTED:
    case CMD_BACKGROUND:
    case CMD_SUBSHELL: {
        const char* name = n->kind == CMD_REDIRECTED ? "(redir " : n->kind == CMD_BACKGROUND ? "(bg " : "(sub ";
        return name + render_tree(n->redirected.body) + render_redirs(n->redirected.redirs) + ")";
    }
    case CMD_AND:
    case CMD_OR:
    case CMD_SEQUENCE: {
        const char* name = n->kind == CMD_AND ? "(and " : n->kind == CMD_OR ? "(or " : "(seq ";
        return name + render_tree(n->pair.left) + " " + render_tree(n->pair.right) + ")";
    }
    case CMD_IF:
        return "(if " + render_tree(n->if_node.cond) + " " + render_tree(n->if_node.then_part) + " " +
               render_tree(n->if_node.else_part) + ")";
    case CMD_WHILE:
    case CMD_UNTIL:
        return (n->kind == CMD_WHILE ? "(while " : "(until ") + render_tree(n->loop.cond) + " " +
               render_tree(n->loop.body) + ")";
    case CMD_FOR:
        return std::string("(for ") + n->for_node.var + " (" + render_words(n->for_node.words) + ") " +
               render_tree(n->for_node.body) + ")";
    case CMD_CASE: {
        std::string out = "(case " + render_words(n->case_node.subject);
        for (const SyntaxNode* i = n->case_node.items; i; i = i->case_item.next)
            out += " (item (" + render_words(i->case_item.patterns) + ") " + render_tree(i->case_item.body) + ")";
        return out + ")";
    }
    case CMD_FUNCDEF:
        return std::string("(func ") + n->funcdef.name + " " + render_tree(n->funcdef.body) + ")";
    case CMD_NOT:
        return "(not " + render_tree(n->not_node.body) + ")";
    case CMD_WORD:
        return render_words(n);
    }
    return "<kind " + std::to_string(n->kind) + ">";
}

// Parses every command of the current input and prints one line per
// command (the tree, or "-" for an empty line); returns 0, or 2 after a
// fault (whose message is on standard error).
inline int parse_and_print(bool print = true) {
    RecoveryPoint rp;
    if (sigsetjmp(rp.target.env, 0) != 0) {
        recovery_remove(&rp);
        return 2;
    }
    recovery_install(&rp);
    for (;;) {
        ArenaMark mark;
        arena_mark(&mark);
        SyntaxNode* n = parse_command(0);
        if (n == END_OF_INPUT) break;
        if (print) {
            std::string line = render_tree(n) + "\n";
            fputs(line.c_str(), stdout);
        }
        arena_rewind(&mark);
    }
    recovery_remove(&rp);
    return 0;
}
