// The 640 x 480 title picture of the splash, drawn by the program itself.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/present.h"

struct TitlePicture {
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    std::vector<uint8_t> pixels;  // kWidth x kHeight palette indices, top row first
    std::array<platform::Colour, 256> palette{};
};

TitlePicture DrawTitlePicture();
