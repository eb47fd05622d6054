// net/route_table.h: route's readers of the kernel's routing tables, apart from
// the files they come from.
#pragma once
#include <cstdio>

// Print the IPv4 table (the text of /proc/net/route) or the IPv6 table (the
// text of /proc/net/ipv6_route) read from f, under their headings, as route
// lists them; a malformed line is fatal. display_flags and extended are
// those of print_ipv4_routes.
void print_ipv4_route_table(FILE* f, int display_flags, int extended);
void print_ipv6_route_table(FILE* f);
