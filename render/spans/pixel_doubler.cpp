#include "render/spans/pixel_doubler.h"

#include <cstddef>

void FramePixelDoubler(const uint8_t* source, int32_t sourceWidth, uint8_t* destination,
                       int32_t destinationStride) {
    uint8_t* below = destination + static_cast<ptrdiff_t>(destinationStride);
    for (int32_t i = 0; i < sourceWidth; ++i) {
        destination[2 * i] = destination[2 * i + 1] = source[i];
        below[2 * i] = below[2 * i + 1] = source[i];
    }
}
