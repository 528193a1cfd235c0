// Treats its input as a datagram from another session and as a delivered system message: a
// message that decodes must encode back to exactly the same bytes and decode the same again.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "platform/net_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform;
    WireMessage message;
    if (DecodeWire(data, size, message)) {
        std::vector<uint8_t> again = EncodeWire(message);
        WireMessage decoded;
        if (again.size() != size || !std::equal(again.begin(), again.end(), data) ||
            !DecodeWire(again.data(), again.size(), decoded) || !(decoded == message)) {
            __builtin_trap();
        }
    }
    NetSystemMessage system;
    if (ReadNetSystemMessage(data, static_cast<uint32_t>(size), system)) {
        std::vector<uint8_t> again = EncodeSystemMessage(system);
        if (again.size() != size || !std::equal(again.begin(), again.end(), data)) {
            __builtin_trap();
        }
    }
    return 0;
}
