// The 8-bit frame the game draws into, with its two palettes: the engine's colours and the red
// of the hit flash.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/geometry.h"
#include "platform/present.h"

// Palette entries the hit flash animates.
constexpr int kFirstAnimatedEntry = 10;
constexpr int kAnimatedEntries = 236;

struct FrameSurface {
    std::vector<uint8_t> pixels;  // width x height, top row first
    int width = 0;
    int height = 0;
    std::array<platform::Colour, 256> normal{};
    std::array<platform::Colour, 256> red{};
};

// A frame's size for a requested one: width 10 to the presenter's largest side rounded up to a
// multiple of 8, height 10 to the renderer's 1024 rows rounded up to an even number.
platform::Size FrameSizeFor(platform::Size requested);

// (Re)makes the pixels at the size for the request and both palettes from the engine's.
void CreateFrameSurface(FrameSurface& surface, platform::Size requested);
