// Fuzzes netstat's readers of /proc/net/tcp, tcp6, udp, udp6, raw, raw6 and
// unix lines together with the rows they print, and of the descriptor
// links netstat -p reads. The first byte picks the table and the view (or,
// with bit 6, links, one a line); the rest is the table, header line
// included.
// Addresses and ports stay numeric, so no lookup steers a run.
#include <cstdio>
#include <string>

#include "fuzz/fuzz.h"
#include "net/netstat.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size) return 0;
    unsigned view = data[0];
    int table = (int)(view & 3);
    unsigned selection = NS_NUMERIC | NS_PROTOCOLS;
    if (view & 4) selection |= NS_SHOW_CONNECTED;
    if (view & 8) selection |= NS_SHOW_LISTENING;
    netstat_set_view(selection, (view & 0x10) != 0, (view & 0x20) != 0);
    std::string text((const char*)data + 1, size - 1);
    // A path left open by the previous input must not steer this one.
    end_unix_rows();
    run_guarded([&] {
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            end = end == std::string::npos ? text.size() : end + 1;
            std::string line = text.substr(at, end - at);
            if (view & 0x40) {
                if (!line.empty() && line.back() == '\n') line.pop_back();
                socket_inode_of_link(line.c_str());
            } else {
                netstat_table_line(line.c_str(), table);
            }
            at = end;
        }
        if (table == NS_TABLE_UNIX) end_unix_rows();
    });
    std::fflush(stdout);
    return 0;
}
