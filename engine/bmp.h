// 8-bit uncompressed bitmap files as textures.
#pragma once

#include <cstdint>

#include "engine/texture.h"

constexpr int32_t kMaxBmpPathLength = 79;
constexpr int32_t kMaxBmpColours = 256;
constexpr int32_t kMaxBmpWidth = 1024;
constexpr int32_t kMaxBmpHeight = kMaxTextureSide;

// A bitmap file as read: its colour table and its pixel rows, top row first.
struct BmpImage {
    int32_t width;
    int32_t height;
    int32_t colourCount;
    uint32_t colours[kMaxBmpColours];  // 0x00RRGGBB
    uint8_t* pixels;                   // width x height, pool block
};

// Reads and checks a file: "BM", a 40-byte header, 1 plane, 8 bits, no compression, a width of
// 1..1024 and a height of 1..1024 (bottom-up), at most 256 colours, and a colour table and pixel
// rows that lie within the file. False for anything else, with nothing left allocated.
bool ReadBmpFile(const char* path, BmpImage* image);

void FreeBmpImage(BmpImage* image);

// Installs the image's colours as the palette (SetPalette).
void SetBmpPalette(const BmpImage& image);

// A new linked texture of that name from the image, fitted to the current palette: with the
// power-of-two flag each side becomes the smallest power of two from 32 to 256 that holds it (256
// for larger) and the mip levels are built; without it the texture keeps the image's size, which
// must be at least 32 on both sides. Count 1; null for a bad size or name or without memory.
Texture* CreateBmpTexture(const BmpImage& image, const char* name, bool powerOfTwo);

// The texture of the file's name (the part after the last '\\' or '/') when the list holds one,
// with a reference added; otherwise the file read as a texture. When no texture exists yet, the
// file's colours become the palette first. Null for a path of more than 79 characters or a
// missing or bad file.
Texture* LoadBmpTexture(const char* path, bool powerOfTwo);

// LoadBmpTexture with power-of-two sizing.
Texture* LoadTexture(const char* path);
