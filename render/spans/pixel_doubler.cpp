#include "render/spans/pixel_doubler.h"

#include <cstddef>
#include <cstring>

namespace {

// Four bytes in native order become eight, each twice in a row: every byte moves to its own
// 16-bit lane and is copied into the lane's other half. The lanes keep the bytes' order of
// significance, so the eight bytes stored in native order hold the four doubled in memory order
// on either byte order.
uint64_t DoubleBytes(uint32_t four) {
    uint64_t x = four;
    x = (x | x << 16) & 0x0000FFFF0000FFFFull;
    x = (x | x << 8) & 0x00FF00FF00FF00FFull;
    return x | x << 8;
}

}  // namespace

void FramePixelDoubler(const uint8_t* source, int32_t sourceWidth, uint8_t* destination,
                       int32_t destinationStride) {
    uint8_t* below = destination + static_cast<ptrdiff_t>(destinationStride);
    int32_t i = 0;
    for (; i + 4 <= sourceWidth; i += 4) {
        uint32_t four;
        std::memcpy(&four, source + i, sizeof four);
        const uint64_t eight = DoubleBytes(four);
        std::memcpy(destination + 2 * i, &eight, sizeof eight);
        std::memcpy(below + 2 * i, &eight, sizeof eight);
    }
    for (; i < sourceWidth; ++i) {
        destination[2 * i] = destination[2 * i + 1] = source[i];
        below[2 * i] = below[2 * i + 1] = source[i];
    }
}
