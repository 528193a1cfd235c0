// The engine's palette and the tables derived from it: the shade table, which darkens or
// brightens a palette index by a light level, the contrast table, which gives black or white for
// lines drawn over a colour, and the nearest-colour search that builds them.
#pragma once

#include <cstdint>

constexpr int32_t kPaletteSize = 256;
// Texels of this index are see-through; the entry itself is white.
constexpr int32_t kSeeThroughIndex = 255;
// The nearest-colour search of MatchColour picks only from entries 10..245.
constexpr int32_t kFirstMatchIndex = 10;
constexpr int32_t kMatchIndexEnd = 246;
constexpr int32_t kShadeLevels = 32;
constexpr int32_t kShadeTableBytes = kShadeLevels * kPaletteSize;

struct Palette {
    int32_t count;  // colours in use
    int32_t red[kPaletteSize];
    int32_t green[kPaletteSize];
    int32_t blue[kPaletteSize];
};

extern Palette ThePalette;

// Row j (light level 0..31) maps a palette index to the index of its colour scaled by the
// level's factor: ShadeTable[j * 256 + index]. The 8192 bytes never cross a 64 KB address
// boundary, so the span loops can step the level in the pointer's second byte.
extern uint8_t* ShadeTable;

// For each palette index the index of white (over dark colours) or of black.
extern uint8_t ContrastTable[kPaletteSize];

// The factors of light levels 0 and 31; 0.2 and 1.5 at start.
extern float ShadeLowFactor;
extern float ShadeHighFactor;

// Nearest entry among 10..min(count, 246) - 1 by |dr| + 2 |dg| + |db|, the lower index on equal
// distances; components are clamped to 0..255. 255 when no entry is in range. Cached by a
// 15-bit key of the colour.
int32_t MatchColour(int32_t red, int32_t green, int32_t blue);

// The same over all count entries, with its own cache.
int32_t MatchColourAll(int32_t red, int32_t green, int32_t blue);

// Forgets every cached nearest colour; done whenever the palette changes.
void EmptyColourCaches();

// Installs count (at most 255) colours, each clamped to 0..255, with entry 255 white; remaps the
// pixels of every resident texture to the new palette and rebuilds the contrast and shade
// tables.
void SetPalette(int32_t count, const int32_t* red, const int32_t* green, const int32_t* blue);

// Stores the factors and fills the shade table from the current palette.
void BuildShadeTable(float low, float high);

// Chooses the shade table's area (the first of two candidates unless it crosses 64 KB).
void PlaceShadeTable();
