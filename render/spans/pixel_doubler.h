// Expands one row of the half-size low-resolution frame into two rows of the full frame.
#pragma once

#include <cstdint>

// Source pixel i becomes destination bytes 2i and 2i + 1 of the row and of the row one stride on.
void FramePixelDoubler(const uint8_t* source, int32_t sourceWidth, uint8_t* destination,
                       int32_t destinationStride);
