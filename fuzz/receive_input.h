// The byte layout shared by the receive loop's fuzz target and its seed tool: messages one after
// another, each a tag, a little-endian uint16 length and that many bytes (fewer at the end).
// Tags with the high bit are system messages; the low three bits of any other pick its sender.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr uint8_t kReceiveSystemTag = 0x80;

inline uint32_t ReceiveSender(uint8_t tag) {
    return 0x100 + uint32_t(tag & 7) * 0x10;
}

inline void AppendReceiveMessage(std::vector<uint8_t>& out, uint8_t tag, const uint8_t* bytes,
                                 size_t size) {
    out.push_back(tag);
    out.push_back(uint8_t(size));
    out.push_back(uint8_t(size >> 8));
    out.insert(out.end(), bytes, bytes + size);
}

// Calls visit(tag, bytes, size) for every message of the input.
template <class Visit>
void ForEachReceiveMessage(const uint8_t* data, size_t size, Visit visit) {
    size_t at = 0;
    while (size - at >= 3) {
        const uint8_t tag = data[at];
        const size_t length =
            std::min<size_t>(data[at + 1] | size_t(data[at + 2]) << 8, size - at - 3);
        visit(tag, data + at + 3, uint32_t(length));
        at += 3 + length;
    }
}
