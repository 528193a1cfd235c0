// Drawing into the 8-bit frame for the HUD: masks and filled rectangles, cut to the frame.
#pragma once

#include <cstdint>

// Every non-zero byte of the mask (rows of maskWidth bytes) sets the frame pixel at
// (x + column, y + row) to the colour, where that pixel lies in the frame.
void DrawMask(uint8_t* pixels, int32_t width, int32_t height, const uint8_t* mask,
              int32_t maskWidth, int32_t maskHeight, int32_t x, int32_t y, int32_t colour);

// The rectangle (left, top)-(right, bottom), right and bottom excluded, cut to the frame.
void FillRect(uint8_t* pixels, int32_t width, int32_t height, int32_t left, int32_t top,
              int32_t right, int32_t bottom, int32_t colour);
