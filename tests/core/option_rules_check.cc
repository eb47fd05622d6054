// Compiled, not run: a rule string that names a letter missing from its
// spec must stop the build. CASE picks the spec and rules; the first case
// is well-formed and must compile, every other one must not.
#include "core/options.h"

#if CASE == 0
constexpr char opt_spec[] = "txC:f:Opvk";
constexpr OptionSpec options = option_spec(opt_spec, "--:tt:vv:?:t:x:t--x:x--t");
#elif CASE == 1
// The rule's own letter is not an option.
constexpr char opt_spec[] = "txC:f:Opvk";
constexpr OptionSpec options = option_spec(opt_spec, "X::");
#elif CASE == 2
// A letter the rule excludes is not an option.
constexpr char opt_spec[] = "fiRrv";
constexpr OptionSpec options = option_spec(opt_spec, "f-i:i-F");
#elif CASE == 3
// A letter the rule needs is not an option.
constexpr char opt_spec[] = "pdRfilsLarPHv";
constexpr OptionSpec options = option_spec(opt_spec, "-2:l--s:aZ");
#endif

int main() { return options.letters == nullptr; }
