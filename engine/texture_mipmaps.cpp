#include "engine/texture.h"

#include <cstring>

#include "engine/palette.h"

namespace {

constexpr int32_t kSquareSides[] = {16, 8, 4, 2, 1};

int32_t SumOfColours(const int32_t* channel, const uint8_t* indices, int32_t n) {
    int32_t sum = 0;
    for (int32_t i = 0; i < n; ++i)
        sum += channel[indices[i]];
    return sum;
}

// One texel of a halved level from its 2 x 2 block, taken top-left, bottom-left, top-right,
// bottom-right: see-through only when the whole block is.
uint8_t HalvedTexel(uint8_t block[4]) {
    int32_t first = -1;
    for (int32_t i = 0; i < 4 && first < 0; ++i) {
        if (block[i] != kSeeThroughIndex) first = i;
    }
    if (first < 0) return static_cast<uint8_t>(kSeeThroughIndex);
    for (int32_t i = 0; i < 4; ++i) {
        if (block[i] == kSeeThroughIndex) block[i] = block[first];
    }
    const Palette& p = ThePalette;
    return static_cast<uint8_t>(MatchColour((SumOfColours(p.red, block, 4) + 2) / 4,
                                            (SumOfColours(p.green, block, 4) + 2) / 4,
                                            (SumOfColours(p.blue, block, 4) + 2) / 4));
}

void BuildHalvedLevel(const uint8_t* source, int32_t width, int32_t height, uint8_t* target) {
    const int32_t halfWidth = width / 2;
    for (int32_t r = 0; r < height / 2; ++r) {
        const uint8_t* top = source + 2 * r * width;
        const uint8_t* bottom = top + width;
        for (int32_t c = 0; c < halfWidth; ++c) {
            uint8_t block[4] = {top[2 * c], bottom[2 * c], top[2 * c + 1], bottom[2 * c + 1]};
            target[r * halfWidth + c] = HalvedTexel(block);
        }
    }
}

// The opaque level-0 texels of each cell of a 16 x 16 grid over the texture: their count and the
// sums of their colours. Cell row r holds the rows r h / 16 up to (r + 1) h / 16, and likewise
// for columns, so that the area of each texel of a square level of side s is whole cells.
struct CellSums {
    int32_t n, red, green, blue;
};
constexpr int32_t kCells = 16;

void SumCells(const uint8_t* level0, int32_t width, int32_t height,
              CellSums (&cells)[kCells][kCells]) {
    std::memset(cells, 0, sizeof cells);
    int32_t columnCell[kMaxTextureSide];
    for (int32_t c = 0; c < kCells; ++c) {
        for (int32_t x = c * width / kCells; x < (c + 1) * width / kCells; ++x)
            columnCell[x] = c;
    }
    for (int32_t r = 0; r < kCells; ++r) {
        for (int32_t y = r * height / kCells; y < (r + 1) * height / kCells; ++y) {
            const uint8_t* row = level0 + y * width;
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t texel = row[x];
                if (texel == kSeeThroughIndex) continue;
                CellSums& cell = cells[r][columnCell[x]];
                ++cell.n;
                cell.red += ThePalette.red[texel];
                cell.green += ThePalette.green[texel];
                cell.blue += ThePalette.blue[texel];
            }
        }
    }
}

// Texel (r, c) of a square level of side s averages the opaque level-0 texels of its area, the
// cells (r, c) k .. (r + 1) k - 1 with k = 16 / s.
uint8_t SquareTexel(const CellSums (&cells)[kCells][kCells], int32_t s, int32_t r, int32_t c) {
    const int32_t k = kCells / s;
    int32_t n = 0, red = 0, green = 0, blue = 0;
    for (int32_t y = r * k; y < (r + 1) * k; ++y) {
        for (int32_t x = c * k; x < (c + 1) * k; ++x) {
            n += cells[y][x].n;
            red += cells[y][x].red;
            green += cells[y][x].green;
            blue += cells[y][x].blue;
        }
    }
    if (n == 0) return static_cast<uint8_t>(kSeeThroughIndex);
    return static_cast<uint8_t>(
        MatchColour((red + n / 2) / n, (green + n / 2) / n, (blue + n / 2) / n));
}

}  // namespace

void BuildMipmaps(Texture* t) {
    if (!t || !t->pixels || !MipLevelsFit(t->width, t->height) ||
        t->pixelBytes != TexturePixelBytes(t->width, t->height)) {
        return;
    }
    // A texture of one colour, as every new one is, has levels of one colour each: a texel of each
    // is worked out in the order the levels are built, which asks the colour caches the same.
    const size_t level0Bytes = static_cast<size_t>(t->width) * static_cast<size_t>(t->height);
    const bool uniform = std::memcmp(t->pixels, t->pixels + 1, level0Bytes - 1) == 0;
    uint8_t* level = t->pixels;
    int32_t width = t->width;
    int32_t height = t->height;
    uint8_t texel = t->pixels[0];
    while (width > kMinTextureSide && height > kMinTextureSide) {
        uint8_t* next = level + width * height;
        if (uniform) {
            uint8_t block[4] = {texel, texel, texel, texel};
            texel = HalvedTexel(block);
            std::memset(next, texel, static_cast<size_t>((width / 2) * (height / 2)));
        } else {
            BuildHalvedLevel(level, width, height, next);
        }
        level = next;
        width /= 2;
        height /= 2;
    }
    uint8_t* square = t->pixels + t->pixelBytes - kSquareLevelBytes;
    if (uniform) {
        uint8_t block[4] = {t->pixels[0], t->pixels[0], t->pixels[0], t->pixels[0]};
        std::memset(square, HalvedTexel(block), kSquareLevelBytes);
        return;
    }
    CellSums cells[kCells][kCells];
    SumCells(t->pixels, t->width, t->height, cells);
    for (const int32_t s : kSquareSides) {
        for (int32_t r = 0; r < s; ++r) {
            for (int32_t c = 0; c < s; ++c)
                square[r * s + c] = SquareTexel(cells, s, r, c);
        }
        square += s * s;
    }
}
