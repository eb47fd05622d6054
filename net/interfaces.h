// net/interfaces.h: the interface listing behind ifconfig.
//
// Interfaces are collected from /proc/net/dev and SIOCGIFCONF into one list
// sorted by name, their settings are asked one ioctl at a time, and each is
// printed as one block of text whose layout scripts depend on.
#pragma once
#include <net/if.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstdio>

struct IfaceCounters {
    unsigned long long rx_packets, tx_packets, rx_bytes, tx_bytes;
    uint32_t rx_errors, tx_errors, rx_dropped, tx_dropped, rx_multicast, rx_compressed, tx_compressed, collisions,
        rx_frame_errors, rx_fifo_errors, tx_carrier_errors, tx_fifo_errors;
};

struct IfaceMap {
    uint32_t mem_start, mem_end;
    uint16_t base_addr;
    uint8_t irq, dma, port;
};

// One interface; zero-filled when made, kept until the process ends.
struct IfaceInfo {
    IfaceInfo *next, *prev;
    char name[IFNAMSIZ];
    int16_t type;
    uint16_t flags;
    int metric;
    int mtu;
    int tx_queue_len;  // -1 when unknown
    IfaceMap map;
    struct sockaddr_in addr, dstaddr, broadaddr, netmask;
    int has_ip;
    unsigned char hwaddr[32];
    int stats_valid;
    IfaceCounters stats;
};

extern IfaceInfo* iface_list_head;
extern IfaceInfo* iface_list_tail;
// Set by ifconfig -a: list interfaces that are down as well.
extern int show_all_interfaces;

IfaceInfo* find_or_add_iface(const char* name);
// Null lists every interface, a name that one whatever its state; 0 or 1.
int show_interfaces(const char* name);
int read_proc_net_dev(const char* target);
// The reader behind read_proc_net_dev, for a stream already open.
int read_net_dev_stream(FILE* stream, const char* target);
int read_ifconf_list();
int fetch_iface_info(IfaceInfo* rec);
void print_iface(const IfaceInfo* rec);
void print_byte_count(unsigned long long value, const char* tail);

// The IPv4 routing table as route prints it (net/route.cpp); netstat -r
// shares it. extended: MSS, window and irtt instead of metric, ref and use.
void print_ipv4_routes(int display_flags, int extended);
