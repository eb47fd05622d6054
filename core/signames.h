// core/signames.h: the signal-name table.
#pragma once

// The table text for 0 to 31 ("EXIT" for 0), the decimal text otherwise.
const char* signal_name(int n);
// A decimal number as it stands; else a name with or without "SIG", any case;
// -1 when nothing matches.
int signal_number(const char* text);
void list_signal_names();
