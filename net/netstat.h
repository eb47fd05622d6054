// net/netstat.h: netstat's readers of the kernel's socket table lines and
// the rows they print, apart from the files they come from.
#pragma once
#include <netinet/in.h>
#include <sys/socket.h>

// The selection word: which kinds of socket, which tables, names or numbers.
enum : unsigned {
    NS_SHOW_CONNECTED = 0x1,
    NS_SHOW_LISTENING = 0x2,
    NS_NUMERIC = 0x4,
    NS_TCP = 0x10,
    NS_UDP = 0x20,
    NS_RAW = 0x40,
    NS_UNIX = 0x80,
    NS_PROTOCOLS = NS_TCP | NS_UDP | NS_RAW | NS_UNIX,
};

// The table a line comes from.
enum : int { NS_TABLE_TCP, NS_TABLE_UDP, NS_TABLE_RAW, NS_TABLE_UNIX };

// One line of /proc/net/tcp, udp, raw or their IPv6 forms.
struct InetSockLine {
    unsigned local_port, remote_port, state;
    int uid;
    union {
        struct sockaddr sa;
        struct sockaddr_in sin;
        struct sockaddr_in6 sin6;
    } local, remote;
    unsigned long rx_queue, tx_queue;
    long inode;
};

// 0, or -1 when the line is not of the expected shape.
int parse_inet_line(const char* line, InetSockLine* s);

// The inode of the socket a descriptor's link text names, or -1 when the
// link is no socket.
long socket_inode_of_link(const char* link);

// What the rows show: the selection word, wide address columns (-W) and the
// owning program's column (-p).
void netstat_set_view(unsigned selection, bool wide, bool programs);

// Prints the row of one line of a table (the header line excluded) when
// the selection asks for it; -1 when the line is bogus. A line of the UNIX
// table may continue the path of the socket before it; end_unix_rows ends
// the last row of that table.
int netstat_table_line(const char* line, int table);
void end_unix_rows();
