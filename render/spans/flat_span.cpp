/*
 * Writes one colour, by memset or in steps of two.
 */
#include "render/spans/flat_span.h"

#include <cstring>

void FillFlatSpan(uint8_t* destination, int32_t count, uint8_t colour) {
    // A negative count would become a huge size_t.
    if (count > 0) std::memset(destination, colour, static_cast<size_t>(count));
}

void FillCheckerSpan(uint8_t* rowStart, int32_t y, int32_t x0, int32_t x1, uint8_t colour) {
    // With x0 = 3 and y = 2, x starts at 4.
    for (int32_t x = x0 + ((x0 + y) & 1); x < x1; x += 2)
        rowStart[x] = colour;
}
