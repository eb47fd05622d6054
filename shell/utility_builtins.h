// shell/utility_builtins.h: what the utility builtins need from the
// evaluation layer beyond its header.
#pragma once
#include "shell/eval.h"

// cache_visit (shell/eval.h) walks the command cache for hash's listing.
