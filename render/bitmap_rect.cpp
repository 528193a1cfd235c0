#include "render/bitmap_rect.h"

#include <algorithm>
#include <cstring>

#include "engine/texture.h"
#include "engine/texture_cache.h"

void BlitBitmapRect(uint8_t* frame, int32_t frameWidth, int32_t frameHeight, int32_t x0, int32_t y0,
                    int32_t x1, int32_t y1, int32_t sx, int32_t sy, Texture* picture) {
    if (!frame || !picture) return;
    const uint8_t* pixels = MakeTextureResident(picture);
    if (!pixels) return;
    // A source origin off the picture's top or left moves the rectangle along with it.
    if (sx < 0) {
        x0 -= sx;
        sx = 0;
    }
    if (sy < 0) {
        y0 -= sy;
        sy = 0;
    }
    // In 64 bits: a rectangle far off either way must not wrap around.
    int64_t right = std::min<int64_t>(x1, int64_t(x0) + picture->width - sx);
    int64_t bottom = std::min<int64_t>(y1, int64_t(y0) + picture->height - sy);
    right = std::min<int64_t>(right, frameWidth);
    bottom = std::min<int64_t>(bottom, frameHeight);
    int64_t left = x0, top = y0, fromX = sx, fromY = sy;
    if (left < 0) {
        fromX -= left;
        left = 0;
    }
    if (top < 0) {
        fromY -= top;
        top = 0;
    }
    if (right <= left || bottom <= top) return;
    const size_t bytes = size_t(right - left);
    for (int64_t row = top; row < bottom; ++row) {
        std::memcpy(frame + row * frameWidth + left,
                    pixels + (fromY + row - top) * picture->width + fromX, bytes);
    }
}
