/*
 * Holds the palette and the tables derived from it: cached nearest-colour matches, a shade table
 * giving an index for each colour at each brightness, and a contrast table. SetPalette drives the
 * rest: it stores the colours, empties the caches, moves texture pixels to the new indices and
 * rebuilds both tables through MatchColour. Cached matches hold only for the current colours, so
 * code that changes ThePalette must empty or replace the caches too.
 */
#include "engine/palette.h"

#include <cstdint>
#include <cstring>

#include "engine/palette_state.h"
#include "engine/texture.h"

namespace {

// Two candidate areas one after the other: one of them never crosses a 64 KB boundary.
alignas(64) uint8_t shadeArea[2 * kShadeTableBytes];

// Entries hold index XOR 255, so that zeroed memory, like the result 255, means not computed and
// the caches start out empty.
uint8_t matchCache[kColourKeys];
// Separate from matchCache because the two searches cover different index ranges and may answer
// differently for one key.
uint8_t matchAllCache[kColourKeys];

uint8_t* ChooseShadeArea() {
    const auto start = reinterpret_cast<uintptr_t>(shadeArea);
    // A start of 0xFFC0 and a last byte past 0xFFFF give 0 and 1: a boundary lies inside the first
    // area, so the second is taken.
    const bool crosses = (start >> 16) != ((start + kShadeTableBytes - 1) >> 16);
    return crosses ? shadeArea + kShadeTableBytes : shadeArea;
}

int32_t Clamp(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : (value > high ? high : value);
}

// Nearest entry among [first, end) by |dr| + 2 |dg| + |db|; 255 for an empty range.
int32_t Nearest(int32_t red, int32_t green, int32_t blue, int32_t first, int32_t end) {
    int32_t best = kSeeThroughIndex;
    int32_t bestDistance = INT32_MAX;
    for (int32_t i = first; i < end; ++i) {
        const int32_t dr = red - ThePalette.red[i];
        const int32_t dg = green - ThePalette.green[i];
        const int32_t db = blue - ThePalette.blue[i];
        const int32_t distance =
            (dr < 0 ? -dr : dr) + 2 * (dg < 0 ? -dg : dg) + (db < 0 ? -db : db);
        // Strictly less, so the lowest index wins a tie.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

int32_t CachedMatch(uint8_t* cache, int32_t red, int32_t green, int32_t blue, int32_t first,
                    int32_t end) {
    red = Clamp(red, 0, 255);
    green = Clamp(green, 0, 255);
    blue = Clamp(blue, 0, 255);
    // Five bits per component, so (8, 0, 0) and (15, 0, 0) share key 1 and whichever is asked
    // first decides the answer for both.
    const int32_t key = (red >> 3) | ((green >> 3) << 5) | ((blue >> 3) << 10);
    // Index 7 is stored as 248 and comes back as 7; index 255 is stored as 0 and searched for
    // again each time.
    if (cache[key] != 0) return cache[key] ^ 0xFF;
    const int32_t index = Nearest(red, green, blue, first, end);
    cache[key] = static_cast<uint8_t>(index ^ 0xFF);
    return index;
}

// trunc(factor x component) as MatchColour clamps it; safe for any factor, NaN included.
int32_t Scaled(float factor, int32_t component) {
    const float value = factor * static_cast<float>(component);
    // Written as a negation so that NaN ends here too; converting it to an integer would be
    // undefined.
    if (!(value > 0.0f)) return 0;
    if (value >= 255.0f) return 255;
    return static_cast<int32_t>(value);
}

}  // namespace

Palette ThePalette = {};
uint8_t* ShadeTable = ChooseShadeArea();
uint8_t ContrastTable[kPaletteSize] = {};
float ShadeLowFactor = 0.2f;
float ShadeHighFactor = 1.5f;

int32_t MatchColour(int32_t red, int32_t green, int32_t blue) {
    const int32_t end = ThePalette.count < kMatchIndexEnd ? ThePalette.count : kMatchIndexEnd;
    return CachedMatch(matchCache, red, green, blue, kFirstMatchIndex, end);
}

int32_t MatchColourAll(int32_t red, int32_t green, int32_t blue) {
    return CachedMatch(matchAllCache, red, green, blue, 0, ThePalette.count);
}

void EmptyColourCaches() {
    std::memset(matchCache, 0, sizeof matchCache);
    std::memset(matchAllCache, 0, sizeof matchAllCache);
}

void PlaceShadeTable() {
    ShadeTable = ChooseShadeArea();
}

void BuildShadeTable(float low, float high) {
    ShadeLowFactor = low;
    ShadeHighFactor = high;
    PlaceShadeTable();
    // Entries for indices at or above the count keep this match for pure red.
    std::memset(ShadeTable, MatchColour(255, 0, 0), kShadeTableBytes);
    for (int32_t j = 0; j < kShadeLevels; ++j) {
        // With 0.2 and 1.5, row 0 darkens to a fifth, each row adds about 0.042, and row 31
        // reaches 1.5, where 200 becomes 300 and is clamped to 255.
        const float factor = low + static_cast<float>(j) * (high - low) / 31.0f;
        uint8_t* row = ShadeTable + j * kPaletteSize;
        for (int32_t k = 0; k < ThePalette.count; ++k) {
            row[k] = static_cast<uint8_t>(MatchColour(Scaled(factor, ThePalette.red[k]),
                                                      Scaled(factor, ThePalette.green[k]),
                                                      Scaled(factor, ThePalette.blue[k])));
        }
    }
}

void SetPalette(int32_t count, const int32_t* red, const int32_t* green, const int32_t* blue) {
    // Kept because the remapping below needs the old colours after ThePalette is overwritten.
    const Palette old = ThePalette;
    // A null array counts as an empty palette, and the cap keeps the last index for the
    // see-through entry.
    count = red && green && blue ? Clamp(count, 0, kPaletteSize - 1) : 0;
    for (int32_t i = 0; i < count; ++i) {
        ThePalette.red[i] = Clamp(red[i], 0, 255);
        ThePalette.green[i] = Clamp(green[i], 0, 255);
        ThePalette.blue[i] = Clamp(blue[i], 0, 255);
    }
    ThePalette.red[kSeeThroughIndex] = ThePalette.green[kSeeThroughIndex] =
        ThePalette.blue[kSeeThroughIndex] = 255;
    EmptyColourCaches();
    // MatchColour reads the count and fills the caches, so both steps come before the first match.
    ThePalette.count = count;

    // Indices at or above the new count, 255 among them, keep their value. A pixel's colour
    // changed when the colour it now shows differs from the one it showed.
    uint8_t remap[kPaletteSize];
    int32_t level[kPaletteSize] = {};
    int32_t running = 0;
    for (int32_t i = 0; i < kPaletteSize; ++i) {
        remap[i] = static_cast<uint8_t>(i);
        if (i >= count) continue;
        const int32_t to = MatchColour(old.red[i], old.green[i], old.blue[i]);
        remap[i] = static_cast<uint8_t>(to);
        // 1 means only the index moved, 2 that the visible colour changed. The value never falls,
        // so once index 3 gives 2, each later index below count has level 2 as well.
        if (to != i && running < 1) running = 1;
        if (ThePalette.red[to] != old.red[i] || ThePalette.green[to] != old.green[i] ||
            ThePalette.blue[to] != old.blue[i]) {
            running = 2;
        }
        level[i] = running;
    }
    for (Texture* t = TextureList.first; t; t = t->next) {
        if (!t->pixels) continue;
        int32_t worst = 0;
        for (int32_t n = 0; n < t->pixelBytes; ++n) {
            const uint8_t p = t->pixels[n];
            if (level[p] > worst) worst = level[p];
            t->pixels[n] = remap[p];
        }
        t->remapLevel = worst;
    }

    const int32_t white = MatchColour(255, 255, 255);
    const int32_t black = MatchColour(0, 0, 0);
    for (int32_t i = 0; i < count; ++i) {
        // Green counts double, for a range of 0 to 1020: grey 128 sums to 512 and gets white, grey
        // 129 sums to 516 and gets black.
        const bool dark = ThePalette.red[i] + 2 * ThePalette.green[i] + ThePalette.blue[i] < 513;
        ContrastTable[i] = static_cast<uint8_t>(dark ? white : black);
    }
    BuildShadeTable(ShadeLowFactor, ShadeHighFactor);
}

void SavePaletteState(PaletteState& state) {
    state.palette = ThePalette;
    std::memcpy(state.contrast, ContrastTable, sizeof state.contrast);
    std::memcpy(state.shade, ShadeTable, sizeof state.shade);
    state.shadeLow = ShadeLowFactor;
    state.shadeHigh = ShadeHighFactor;
    // Saved as well because a cached match depends on which colour of its key was asked first.
    std::memcpy(state.matches, matchCache, sizeof state.matches);
    std::memcpy(state.matchesAll, matchAllCache, sizeof state.matchesAll);
}

// Puts back the palette and its tables only; texture pixels are not remapped.
void RestorePaletteState(const PaletteState& state) {
    ThePalette = state.palette;
    std::memcpy(ContrastTable, state.contrast, sizeof state.contrast);
    PlaceShadeTable();
    std::memcpy(ShadeTable, state.shade, sizeof state.shade);
    ShadeLowFactor = state.shadeLow;
    ShadeHighFactor = state.shadeHigh;
    std::memcpy(matchCache, state.matches, sizeof state.matches);
    std::memcpy(matchAllCache, state.matchesAll, sizeof state.matchesAll);
}
