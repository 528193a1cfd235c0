#include "app/title_picture.h"

#include <cstdlib>

namespace {

// "QUELLMARK" in a 5 x 7 dot font, one row of bits per byte, the leftmost dot the high bit.
constexpr uint8_t kGlyphs[][7] = {
    {0x0e, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0d},  // Q
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0e},  // U
    {0x1f, 0x10, 0x10, 0x1e, 0x10, 0x10, 0x1f},  // E
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1f},  // L
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1f},  // L
    {0x11, 0x1b, 0x15, 0x15, 0x11, 0x11, 0x11},  // M
    {0x0e, 0x11, 0x11, 0x1f, 0x11, 0x11, 0x11},  // A
    {0x1e, 0x11, 0x11, 0x1e, 0x14, 0x12, 0x11},  // R
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11},  // K
};
constexpr int kDot = 10;  // pixels per font dot
constexpr uint8_t kLetterColour = 255;

}  // namespace

TitlePicture DrawTitlePicture() {
    TitlePicture picture;
    // A dark blue sky over a red horizon, and white letters.
    for (int i = 0; i < 255; ++i) {
        picture.palette[size_t(i)] = {uint8_t(i / 2), uint8_t(i / 6), uint8_t(64 + i / 2)};
    }
    picture.palette[kLetterColour] = {255, 255, 255};
    picture.pixels.resize(size_t(TitlePicture::kWidth) * TitlePicture::kHeight);
    for (int y = 0; y < TitlePicture::kHeight; ++y) {
        const uint8_t shade = uint8_t(y * 254 / (TitlePicture::kHeight - 1));
        for (int x = 0; x < TitlePicture::kWidth; ++x)
            picture.pixels[size_t(y) * TitlePicture::kWidth + size_t(x)] = shade;
    }
    const int letters = int(std::size(kGlyphs));
    const int left = (TitlePicture::kWidth - letters * 6 * kDot) / 2;
    const int top = (TitlePicture::kHeight - 7 * kDot) / 2;
    for (int letter = 0; letter < letters; ++letter) {
        for (int row = 0; row < 7; ++row) {
            for (int column = 0; column < 5; ++column) {
                if (!(kGlyphs[letter][row] & (0x10 >> column))) continue;
                for (int dy = 0; dy < kDot; ++dy) {
                    const int y = top + row * kDot + dy;
                    const int x = left + (letter * 6 + column) * kDot;
                    uint8_t* line = &picture.pixels[size_t(y) * TitlePicture::kWidth + size_t(x)];
                    for (int dx = 0; dx < kDot; ++dx) line[dx] = kLetterColour;
                }
            }
        }
    }
    return picture;
}
