/*
 * Checks the nearest-colour search and its caches, the contrast and shade tables, and the
 * remapping of textures when the palette changes. Most tests install a palette made for one rule
 * and then query MatchColour, which picks from entries 10..245, or MatchColourAll, which also
 * takes entries outside that range. The tables and resident textures follow from the installed
 * palette, so InstallColours has to come before what is checked. On the spaced greys an expected
 * index can be worked out as 10 + grey / 8.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "texture_fixture.h"

namespace {

using PaletteTest = TextureTest;

struct MatchCase {
    Rgb query;
    int32_t index;
};

// Each query against empty caches, so that it is answered by the search itself.
void ExpectMatches(std::initializer_list<MatchCase> cases) {
    for (const MatchCase& c : cases) {
        EmptyColourCaches();
        EXPECT_EQ(MatchColour(c.query.red, c.query.green, c.query.blue), c.index)
            << c.query.red << "," << c.query.green << "," << c.query.blue;
    }
}

TEST_F(PaletteTest, MatchColourPicksOnlyFromTenTo245) {
    // Exact copies of the queried colours sit outside the range and must not be chosen.
    std::vector<Rgb> colours = GreyColours();
    colours[3] = {0, 0, 0};
    colours[250] = {255, 255, 255};
    InstallColours(colours);
    ExpectMatches({
        {{0, 0, 0}, 10},
        {{255, 255, 255}, 245},
        {{-500, -1, -9}, 10},
        {{999, 300, 256}, 245},
        {{128, 128, 128}, 128},
        {{10, 10, 10}, 10},
        {{245, 245, 245}, 245},
    });
    // Entries 0 and 3 are both black here, and the lower one is returned.
    EXPECT_EQ(MatchColourAll(0, 0, 0), 0);
    EXPECT_EQ(MatchColourAll(255, 255, 255), 250);
}

TEST_F(PaletteTest, DistanceWeighsGreenTwiceAndTiesGoToTheLowerIndex) {
    std::vector<Rgb> colours(40, Rgb{255, 255, 255});
    colours[20] = {100, 0, 0};
    colours[30] = {120, 0, 0};
    colours[25] = {0, 9, 0};   // distance 18 from black
    colours[35] = {0, 0, 17};  // distance 17 from black
    colours[12] = {200, 200, 200};
    colours[14] = {200, 200, 200};
    InstallColours(colours);
    // (110, 0, 0) is 10 away from both entry 20 and entry 30 and takes 20. For black, blue 17
    // beats green 9 only because green counts twice.
    ExpectMatches({{{110, 0, 0}, 20}, {{0, 0, 0}, 35}, {{200, 200, 200}, 12}});
}

TEST_F(PaletteTest, ACachedCubeAnswersForAllItsColoursUntilThePaletteChanges) {
    InstallColours(GreyColours());
    // Emptied again after the palette change, so that grey 100 is the first colour its cube meets.
    EmptyColourCaches();
    EXPECT_EQ(MatchColour(100, 100, 100), 100);
    // Nearest to (103, 103, 96) is 103, but the cube of 96..103 already holds 100.
    EXPECT_EQ(MatchColour(103, 103, 96), 100);
    // Not bound by the cached 100: entry 103 is at distance 7, entry 100 at 3 + 2 x 3 + 4 = 13.
    EXPECT_EQ(MatchColourAll(103, 103, 96), 103);

    InstallColours(SpacedGreys());
    EXPECT_EQ(MatchColour(83, 83, 83), 20);
    std::vector<Rgb> colours = SpacedGreys();
    colours[20] = {0, 0, 255};
    colours[11] = {83, 83, 83};
    InstallColours(colours);
    // An answer kept from the previous palette would still be 20.
    EXPECT_EQ(MatchColour(83, 83, 83), 11);
    EXPECT_EQ(MatchColourAll(83, 83, 83), 11);
}

TEST_F(PaletteTest, NoEntryInRangeGivesSeeThrough) {
    InstallColours(GreyColours(10));
    // Callers can get the see-through index back for an ordinary colour when the palette has 10
    // entries or fewer.
    EXPECT_EQ(MatchColour(50, 50, 50), kSeeThroughIndex);
    EXPECT_EQ(MatchColourAll(50, 50, 50), 9);
}

TEST_F(PaletteTest, SetPaletteKeepsEntry255White) {
    std::vector<Rgb> colours(256, Rgb{7, 8, 9});
    InstallColours(colours);
    // The 256th colour is dropped, not stored over white.
    EXPECT_EQ(ThePalette.count, 255);
    EXPECT_EQ(ThePalette.red[255] + ThePalette.green[255] + ThePalette.blue[255], 3 * 255);
    EXPECT_EQ(ThePalette.red[254], 7);
}

TEST_F(PaletteTest, ContrastTableGivesWhiteOverDarkAndBlackOverLight) {
    std::vector<Rgb> colours = SpacedGreys();
    colours[20] = {100, 100, 100};  // weighted sum 400
    colours.resize(72, Rgb{3, 3, 3});
    colours[60] = {128, 128, 128};  // 512
    colours[61] = {129, 128, 128};  // 513
    colours[70] = {255, 0, 0};      // 255
    colours[71] = {0, 255, 10};     // 520
    InstallColours(colours);
    // Here white is entry 41 and black entry 10. The sum is red + 2 x green + blue; up to 512 the
    // contrast is white, from 513 on black.
    const int32_t white = MatchColour(255, 255, 255);
    const int32_t black = MatchColour(0, 0, 0);
    EXPECT_EQ(ContrastTable[20], white);
    EXPECT_EQ(ContrastTable[60], white);
    EXPECT_EQ(ContrastTable[61], black);
    EXPECT_EQ(ContrastTable[70], white);
    EXPECT_EQ(ContrastTable[71], black);
}

TEST_F(PaletteTest, ShadeTableScalesEachColourByItsLevel) {
    const auto at = [](int32_t level, int32_t index) { return ShadeTable[level * 256 + index]; };
    // Grey 50 is found at 10 + 50 / 8 = 16, and grey 124 in the next line at 10 + 124 / 8 = 25.
    EXPECT_EQ(at(0, 41), 16);   // 0.2 x 251 = 50
    EXPECT_EQ(at(31, 20), 25);  // 1.5 x 83 = 124
    EXPECT_EQ(at(31, 41), 41);  // clamped to 255
    EXPECT_EQ(at(0, 10), 10);
    // Beyond the palette's count the table holds the colour nearest pure red.
    EXPECT_EQ(at(5, 100), MatchColour(255, 0, 0));
    // The first and last byte share the address bits above the low 16, so the whole table lies
    // within one 64 KiB block.
    const auto start = reinterpret_cast<uintptr_t>(ShadeTable);
    EXPECT_EQ(start >> 16, (start + kShadeTableBytes - 1) >> 16);

    BuildShadeTable(1.0f, 1.0f);
    for (int32_t level : {0, 17, 31})
        EXPECT_EQ(at(level, 30), 30);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Factors that are not finite give black, entry 10, even at level 31 of the next table. Huge
    // finite ones are clamped instead, to 10 at the bottom and 41 at the top.
    BuildShadeTable(nan, inf);
    EXPECT_EQ(at(0, 30), 10);
    BuildShadeTable(-inf, inf);
    EXPECT_EQ(at(31, 30), 10);
    BuildShadeTable(-1e30f, 1e30f);
    EXPECT_EQ(at(0, 30), 10);
    EXPECT_EQ(at(31, 30), 41);
    BuildShadeTable(0.2f, 1.5f);
}

TEST_F(PaletteTest, SetPaletteRemapsResidentTexturesAndGradesTheChange) {
    // Entries 0..9 repeat entry 10, so that remapping them changes no colour.
    const std::vector<Rgb> before = SpacedGreys();
    Texture* t = CreateTexture("wall", 32, 32);
    ASSERT_NE(t, nullptr);
    t->pixels[0] = 20;
    t->pixels[1] = kSeeThroughIndex;

    // A rotation of three entries only renumbers the texels.
    std::vector<Rgb> rotated = before;
    // The grey of entry 20 now sits at 30, so a texel of 20 must become 30 to keep its colour.
    rotated[30] = before[20];
    rotated[20] = before[25];
    rotated[25] = before[30];
    InstallColours(rotated);
    EXPECT_EQ(t->pixels[0], 30);
    EXPECT_EQ(t->pixels[1], kSeeThroughIndex);
    EXPECT_EQ(t->remapLevel, 1);

    std::vector<Rgb> shifted = rotated;
    shifted[30] = {0, 0, 200};
    InstallColours(shifted);
    // Entry 30 has lost the grey this texel shows, so a colour really changes and the level rises
    // from 1 to 2.
    EXPECT_EQ(t->remapLevel, 2);
    EXPECT_EQ(t->pixels[1], kSeeThroughIndex);

    // The same palette again changes no colour; the entries below 10 always move into range.
    InstallColours(shifted);
    // Back from 2 to 1: the level grades the latest palette change alone and does not add up over
    // several.
    EXPECT_EQ(t->remapLevel, 1);
}

}  // namespace
