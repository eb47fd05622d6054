// shell/utility_builtins.h: what the utility builtins need from the
// evaluation layer beyond its header.
#pragma once
#include "shell/eval.h"

// Calls visit for every entry of the command cache, chain by chain. The
// evaluation layer owns the chains; until it provides this, a weak
// stand-in visits nothing.
void cache_visit(void (*visit)(const CachedCommand* entry));
