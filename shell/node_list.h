// shell/node_list.h: the one list of node kinds, in the order of their
// codes (0 to 26). Each row: the kind, its record, its member of
// SyntaxNode, its pointer fields in the order the tree walks take them,
// then what a job's command text shows around the parts of the kind: the
// text before the first part (for a redirection, its operator), between
// the first two, between the next two and after the last. The fields:
//   TREE(f)   a subtree, or a list of nodes linked through their own next
//   ITEMS(f)  a chain of NodeListItem
//   TEXT(f)   a string
//   LAST(f)   the field taken last and followed in a loop rather than by
//             recursion (the rest of a list, the left side of a chain, the
//             else of an elif), so that a long script costs no stack
NODE(CMD_SIMPLE, NodeSimple, simple, TREE(assigns) TREE(args) TREE(redirs), "", "", "", "")
NODE(CMD_PIPELINE, NodePipeline, pipeline, ITEMS(commands), "", "", "", "")
NODE(CMD_REDIRECTED, NodeRedirected, redirected, TREE(body) TREE(redirs), "", "", "", "")
NODE(CMD_BACKGROUND, NodeRedirected, redirected, TREE(body) TREE(redirs), "", "", "", "")
NODE(CMD_SUBSHELL, NodeRedirected, redirected, TREE(body) TREE(redirs), "(", "", "", ")")
NODE(CMD_AND, NodePair, pair, TREE(right) LAST(left), "", " && ", "", "")
NODE(CMD_OR, NodePair, pair, TREE(right) LAST(left), "", " || ", "", "")
NODE(CMD_SEQUENCE, NodePair, pair, TREE(right) LAST(left), "", "; ", "", "")
NODE(CMD_IF, NodeIf, if_node, TREE(cond) TREE(then_part) LAST(else_part), "if ", "; then ", "; else ", "; fi")
NODE(CMD_WHILE, NodeLoop, loop, TREE(cond) TREE(body), "while ", "; do ", "", "; done")
NODE(CMD_UNTIL, NodeLoop, loop, TREE(cond) TREE(body), "until ", "; do ", "", "; done")
NODE(CMD_FOR, NodeFor, for_node, TREE(words) TREE(body) TEXT(var), "for ", " in ", "; do ", "; done")
NODE(CMD_CASE, NodeCase, case_node, TREE(subject) LAST(items), "case ", " in ", "", "esac")
NODE(CMD_CASE_ITEM, NodeCaseItem, case_item, TREE(patterns) TREE(body) LAST(next), "", "", "", "")
NODE(CMD_FUNCDEF, NodeFuncdef, funcdef, TREE(body) TEXT(name) ITEMS(name_substs), "", "", "", "() { ... }")
NODE(CMD_WORD, NodeWord, word, TEXT(text) ITEMS(substs) LAST(next), "", "", "", "")
NODE(REDIR_OUT, NodeRedir, redir, TREE(target) TEXT(expanded) LAST(next), ">", "", "", "")
NODE(REDIR_OUT_BOTH, NodeRedir, redir, TREE(target) TEXT(expanded) LAST(next), ">&", "", "", "")
NODE(REDIR_CLOBBER, NodeRedir, redir, TREE(target) TEXT(expanded) LAST(next), ">|", "", "", "")
NODE(REDIR_IN, NodeRedir, redir, TREE(target) TEXT(expanded) LAST(next), "<", "", "", "")
NODE(REDIR_INOUT, NodeRedir, redir, TREE(target) TEXT(expanded) LAST(next), "<>", "", "", "")
NODE(REDIR_APPEND, NodeRedir, redir, TREE(target) TEXT(expanded) LAST(next), ">>", "", "", "")
NODE(REDIR_DUP_OUT, NodeRedir, redir, TREE(target) TEXT(expanded) LAST(next), ">&", "", "", "")
NODE(REDIR_DUP_IN, NodeRedir, redir, TREE(target) TEXT(expanded) LAST(next), "<&", "", "", "")
NODE(REDIR_HEREDOC_LITERAL, NodeRedir, redir, TREE(target) TEXT(expanded) LAST(next), " <<...", "", "", "")
NODE(REDIR_HEREDOC_EXPAND, NodeRedir, redir, TREE(target) TEXT(expanded) LAST(next), " <<...", "", "", "")
NODE(CMD_NOT, NodeNot, not_node, LAST(body), "!", "", "", "")
