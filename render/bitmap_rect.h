// Copying a rectangle of a picture into the frame, clipped to both.
#pragma once

#include <cstdint>

struct Texture;

// The destination (x0, y0)-(x1, y1), right and bottom excluded, from the picture's (sx, sy):
// cut to the picture's width and height and to the frame, whatever the rectangle's position.
// The picture's pixels are made resident first, since a streamed picture may have been dropped.
void BlitBitmapRect(uint8_t* frame, int32_t frameWidth, int32_t frameHeight, int32_t x0, int32_t y0,
                    int32_t x1, int32_t y1, int32_t sx, int32_t sy, Texture* picture);
