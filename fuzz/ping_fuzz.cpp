// Fuzzes ping's reading of replies. The first byte is the payload size;
// the second picks IPv6 (bit 0), quiet output (bit 1) and more than 65535
// requests sent (bit 2); the next two are the number of requests sent
// (big-endian). The rest is a sequence of datagrams, each after its length
// in two bytes (big-endian), cut to the size of ping's receive buffer. The
// identifier and the clock are fixed.
#include <arpa/inet.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/options.h"
#include "fuzz/fuzz.h"
#include "net/ping.h"

namespace {
constexpr uint16_t IDENTIFIER = 0x4b58;
constexpr uint32_t NOW_USEC = 5000000;
constexpr unsigned QUIET = option_bit("qvc:s:w:W:I:46", 'q');
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    PingState& st = ping_state;
    std::memset(&st, 0, sizeof st);
    st.payload = data[0];
    bool ipv6 = data[1] & 1;
    st.opts = data[1] & 2 ? QUIET : 0;
    st.transmitted = (unsigned long)(data[2] << 8 | data[3]) + (data[1] & 4 ? 65536 : 0);
    st.identifier = IDENTIFIER;
    st.rtt_min = UINT32_MAX;
    struct sockaddr_in from4;
    std::memset(&from4, 0, sizeof from4);
    from4.sin_family = AF_INET;
    from4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    struct sockaddr_in6 from6;
    std::memset(&from6, 0, sizeof from6);
    from6.sin6_family = AF_INET6;
    from6.sin6_addr = in6addr_loopback;
    const size_t room = st.payload + 136;
    run_guarded([&] {
        for_each_record(data, size, 4, [&](const uint8_t* bytes, size_t len) {
            size_t n = len < room ? len : room;
            // Exactly the bytes received, so that a read past them shows.
            std::vector<unsigned char> packet(bytes, bytes + n);
            if (ipv6)
                ping_handle_ipv6(packet.data(), n, &from6, 64, NOW_USEC);
            else
                ping_handle_ipv4(packet.data(), n, &from4, NOW_USEC);
            return true;
        });
    });
    return 0;
}
