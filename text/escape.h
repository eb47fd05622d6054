// text/escape.h: the backslash-escape decoder shared by printf, echo and the
// shell's $'...' quoting.
#pragma once

// *p points just after a backslash; returns one byte value and advances *p
// past the characters used.
int decode_escape(const char** p);
