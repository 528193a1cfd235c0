// Span routines that write one colour: the flat fill and the see-through checkerboard.
#pragma once

#include <cstdint>

// count pixels of the colour from destination on.
void FillFlatSpan(uint8_t* destination, int32_t count, uint8_t colour);
// Every second pixel of [x0, x1) of row y, those with x + y even, from rowStart (pixel 0).
void FillCheckerSpan(uint8_t* rowStart, int32_t y, int32_t x0, int32_t x1, uint8_t colour);
