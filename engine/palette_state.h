// All that installing a palette leaves behind and later matches depend on: the palette, its
// tables and the nearest colours found so far. A tool that installs the same colours again puts
// it back instead of computing it again.
#pragma once

#include <cstdint>

#include "engine/palette.h"

// Nearest-colour caches hold one entry per 15-bit key of a colour.
constexpr int32_t kColourKeys = 32768;

struct PaletteState {
    Palette palette;
    uint8_t contrast[kPaletteSize];
    uint8_t shade[kShadeTableBytes];
    float shadeLow;
    float shadeHigh;
    uint8_t matches[kColourKeys];
    uint8_t matchesAll[kColourKeys];
};

void SavePaletteState(PaletteState& state);
// Puts the tables back in the shade table's area, wherever that lies now.
void RestorePaletteState(const PaletteState& state);
