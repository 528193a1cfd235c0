/*
 * Tests the layout of texture records, the building of their smaller levels, the counting of
 * references and the reader of the stored texture table. Apart from the two layout tests, which
 * are plain calls, the tests act on the engine's global texture list and palette through a shared
 * fixture. The mip tests write palette indices straight into level 0, call BuildMipmaps and
 * inspect the bytes behind it, so they depend on the block's order: level 0, the halved levels,
 * then the squares from side 16 down to 1. The table tests compose a section as bytes and pass it
 * to ReadTextureTable through a scratch file.
 */
#include "engine/texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive_fixture.h"
#include "engine/name_hash.h"
#include "texture_fixture.h"

namespace {

using TextureRecordTest = TextureTest;

// 341 is 256 + 64 + 16 + 4 + 1, the squares of side 16, 8, 4, 2 and 1, which are counted even for
// a zero or negative size. Above them a level counts only while both sides are at least 32: 640 x
// 480 halves down to 80 x 60, and the next step, 40 x 30, is left out.
TEST(TextureLayoutTest, PixelBytesCountTheLevelsFromThirtyTwoUpAndTheSquares) {
    const struct {
        int32_t w, h, bytes;
    } cases[] = {
        {64, 64, 4096 + 1024 + 341},
        {32, 256, 8192 + 341},
        {16, 16, 341},
        {128, 128, 21845},
        {256, 32, 8192 + 341},
        {256, 256, 65536 + 16384 + 4096 + 1024 + 341},
        {640, 480, 640 * 480 + 320 * 240 + 160 * 120 + 80 * 60 + 341},
        {0, 64, 341},
        {-64, -64, 341},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TexturePixelBytes(c.w, c.h), c.bytes) << c.w << " x " << c.h;
    }
}

// The cases agree with a number of halvings equal to the smaller side's log2, rounded up, less 5.
// For 48 x 48 that is 6 - 5 = 1, and 24 is too small. 96 x 64 also halves once, to 48 x 32, and
// fits. 32 x 48 needs no halving, so its uneven side does not matter.
TEST(TextureLayoutTest, MipLevelsFitOnlyWhereNoHalvingFallsBelowThirtyTwo) {
    const struct {
        int32_t w, h;
        bool fits;
    } cases[] = {
        {32, 32, true},  {256, 256, true}, {32, 256, true},   {1024, 64, true},
        {32, 48, true},  {48, 48, false},  {640, 480, false}, {96, 64, true},
        {16, 16, false}, {16, 256, false}, {100, 100, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MipLevelsFit(c.w, c.h), c.fits) << c.w << " x " << c.h;
}

TEST_F(TextureRecordTest, HalvedLevelsKeepSeeThroughBlocksAndFillPartialOnes) {
    Texture* t = CreateTexture("grate", 64, 64);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->references, 1);
    EXPECT_EQ(t->id, static_cast<int32_t>(HashName("grate")));
    uint8_t* level0 = t->pixels;
    std::memset(level0, 30, 64 * 64);  // grey 163
    const auto set = [&](int32_t row, int32_t col, uint8_t value) {
        level0[row * 64 + col] = value;
    };
    // Block (0, 0): all see-through.
    set(0, 0, 255), set(0, 1, 255), set(1, 0, 255), set(1, 1, 255);
    // Block (0, 1): see-through top-left, then bottom-left grey 19, top-right 35, bottom-right 51.
    set(0, 2, 255), set(1, 2, 12), set(0, 3, 14), set(1, 3, 16);
    // Block (0, 2): see-through everywhere but the bottom-right.
    set(0, 4, 255), set(1, 4, 255), set(0, 5, 255), set(1, 5, 13);
    // Level 0 has to be complete before this call, because the smaller levels are computed from
    // it.
    BuildMipmaps(t);
    const uint8_t* level1 = level0 + 64 * 64;
    EXPECT_EQ(level1[0], 255);
    // The see-through top-left texel takes the grey of its bottom-left neighbour, hence 19 twice.
    // Greys lie 8 apart per index, so 31 is midway between index 13 (27) and index 14 (35), and
    // the lower index wins.
    EXPECT_EQ(level1[1], 13);  // (19 + 19 + 35 + 51 + 2) / 4 = 31; with white for 255: 21
    // The block's one opaque texel stands in for the other three, so the result is its own index.
    EXPECT_EQ(level1[2], 13);
    EXPECT_EQ(level1[3], 30);

    // Square levels average the opaque texels of their part of level 0.
    const uint8_t* square16 = level1 + 32 * 32;
    const uint8_t* square1 = t->pixels + t->pixelBytes - 1;
    // This texel covers 4 x 4 texels of level 0. Five of them are see-through and drop out of both
    // the sum and the divisor; the 5 added is half of 11, for rounding. The index nearest to 128
    // is 26, grey 131.
    EXPECT_EQ(square16[0], 26);  // (19 + 35 + 51 + 8 x 163 + 5) / 11 = 128
    EXPECT_EQ(*square1, 30);
}

// A 32 x 32 texture has no halved level, so the 16 x 16 square starts right behind level 0. Only
// its last texel covers the single opaque one, and it takes index 40 undiluted. The 1 x 1 square
// does the same with 1 opaque texel among 1024.
TEST_F(TextureRecordTest, SquareLevelOfAWhollySeeThroughAreaIsSeeThrough) {
    Texture* t = CreateTexture("!spark", 32, 32);
    ASSERT_NE(t, nullptr);
    std::memset(t->pixels, 255, 32 * 32);
    t->pixels[32 * 31 + 31] = 40;
    BuildMipmaps(t);
    const uint8_t* square = t->pixels + 32 * 32;
    EXPECT_EQ(square[0], 255);
    EXPECT_EQ(square[16 * 16 - 1], 40);
    EXPECT_EQ(t->pixels[t->pixelBytes - 1], 40);
}

TEST_F(TextureRecordTest, LevelsThatDoNotFitTheBlockAreNotBuilt) {
    for (const auto& [w, h] : {std::pair{48, 48}, std::pair{640, 480}}) {
        Texture* t = CreateTexture("odd", w, h);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->pixelBytes, TexturePixelBytes(w, h));
        std::memset(t->pixels, 30, static_cast<size_t>(w * h));
        BuildMipmaps(t);
        // This is the first byte behind level 0. It is black and not 30, which shows that nothing
        // was averaged into it.
        EXPECT_EQ(t->pixels[w * h], MatchColour(0, 0, 0)) << w << " x " << h;
        EXPECT_FALSE(IsMappableTexture(t));
        FreeTexture(t);
    }
}

TEST_F(TextureRecordTest, CreateTextureRefusesWhatThePixelLayoutCannotHold) {
    EXPECT_EQ(CreateTexture(nullptr, 32, 32), nullptr);
    EXPECT_EQ(CreateTexture("small", 16, 16), nullptr);
    EXPECT_EQ(CreateTexture("thin", 16, 256), nullptr);
    EXPECT_EQ(CreateTexture("huge", 4096, 32), nullptr);
    // A refused call must not leave a half-made record in the list.
    EXPECT_EQ(TextureList.first, nullptr);
    Texture* t = CreateTexture("odd", 100, 40);
    ASSERT_NE(t, nullptr);
    // The logarithms round up: 100 gives 7, as 2^7 = 128, and 40 gives 6, as 2^6 = 64.
    EXPECT_EQ(t->log2Width, 7);
    EXPECT_EQ(t->log2Height, 6);
}

TEST_F(TextureRecordTest, UnknownIdsGetAPlaceholderFreedWithItsLastReference) {
    EXPECT_EQ(GetTextureById(0), nullptr);
    Texture* wall = CreateTexture("wall", 64, 64);
    EXPECT_EQ(GetTextureById(wall->id), wall);
    EXPECT_EQ(wall->references, 2);

    Texture* p = GetTextureById(0x00ABCDEF);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->name, "TextureID=00ABCDEF");
    EXPECT_EQ(p->id, 0x00ABCDEF);
    EXPECT_EQ(p->width, 32);
    EXPECT_EQ(p->height, 32);
    EXPECT_EQ(p->references, 1);
    EXPECT_EQ(p->placeholder, 1);
    EXPECT_EQ(p->pixels[0], MatchColour(0, 0, 0));
    EXPECT_EQ(GetTextureById(0x00ABCDEF), p);
    // Two lookups made two references, so the second release frees the placeholder. It cannot be
    // read after that, so the list's end is checked instead.
    ReleaseTexture(p);
    ReleaseTexture(p);
    EXPECT_EQ(TextureList.last, wall);

    // One release more than there are references: the count stops at 0, and an ordinary texture
    // stays in the list where a placeholder would be gone.
    ReleaseTexture(wall);
    ReleaseTexture(wall);
    ReleaseTexture(wall);
    EXPECT_EQ(wall->references, 0);
    EXPECT_EQ(TextureList.first, wall);
}

TEST_F(TextureRecordTest, PicturesThatCannotBeMappedAreNotHandedToMappings) {
    Texture* cockpit = CreateTexture("cockpit.bmp", 640, 480);
    ASSERT_NE(cockpit, nullptr);
    Texture* mapped = GetTextureById(cockpit->id);
    ASSERT_NE(mapped, nullptr);
    // The id belongs to a picture that exists but cannot be mapped, so the lookup yields a
    // different, mappable texture and leaves the picture's own count alone.
    EXPECT_NE(mapped, cockpit);
    EXPECT_TRUE(IsMappableTexture(mapped));
    EXPECT_EQ(cockpit->references, 1);
}

// The "TEXTURES" tables for a palette of n greys, before the texture references.
Bytes Tables(int32_t n) {
    // The order is the count, all reds, all greens, all blues, one byte per colour, then the shade
    // table. For 20 colours, 4 + 60 x 4 + 20 bytes precede the shade table, which the cut-short
    // case below relies on.
    Bytes b;
    b.Int(n);
    for (int channel = 0; channel < 3; ++channel) {
        for (int32_t i = 0; i < n; ++i)
            b.Int(i);
    }
    for (int32_t i = 0; i < n; ++i)
        b.Raw(std::string(1, static_cast<char>(255 - i)));
    return b.Raw(std::string(kShadeTableBytes, '\x2A'));
}

// Writes a texture's fields without its two links; the caller must append previous and then next.
// The 2 is read back as remapLevel.
Bytes& Record(Bytes& b, const char* name, int32_t w, int32_t h, int32_t lw, int32_t lh) {
    return b.Int(0).Int(2).Int(lw).Int(lh).Int(w).Int(h).Str(name).Int(12345);
}

// A reference is 0 for none, a positive number for a texture already introduced, or the negated
// number where the record itself follows. Here -1 introduces texture 1, both its links are 0, and
// the closing 1 names it as the last.
std::string One(int32_t w, int32_t h, int32_t lw, int32_t lh) {
    Bytes b = Tables(20);
    b.Int(-1);
    Record(b, "tex", w, h, lw, lh).Int(0).Int(0);
    return b.Int(1).str();
}

// Texture "a" and, where one of its links is -2, texture "b" introduced there; then the
// reference to the last texture.
struct Links {
    int32_t aPrevious, aNext, bPrevious, bNext, last;
};

// Links {0, -2, 1, 0, 2} give: record a, previous none, next -2 with record b inside it, b's
// previous 1, b's next none, and last 2.
std::string Chain(const Links& l) {
    Bytes b = Tables(20);
    b.Int(-1);
    Record(b, "a", 32, 32, 5, 5);
    for (const int32_t link : {l.aPrevious, l.aNext}) {
        b.Int(link);
        if (link == -2) Record(b, "b", 32, 32, 5, 5).Int(l.bPrevious).Int(l.bNext);
    }
    return b.Int(l.last).str();
}

struct TableCase {
    const char* what;
    std::string section;
    bool ok;
};

std::vector<TableCase> TableCases() {
    std::vector<TableCase> cases = {
        {"one texture", One(64, 32, 6, 5), true},
        {"an overlay picture", One(640, 480, 10, 9), true},
        {"no textures", Tables(0).Int(0).Int(0).str(), true},
        {"256 colours", Tables(256).Int(0).Int(0).str(), true},
        {"257 colours", Tables(257).Int(0).Int(0).str(), false},
        {"a negative count", Bytes().Int(-1).str(), false},
        {"a side below 32", One(16, 64, 4, 6), false},
        {"a side above 1024", One(2048, 64, 11, 6), false},
        {"log2 width too small", One(64, 64, 5, 6), false},
        {"log2 height too large", One(64, 64, 6, 7), false},
        {"shade table cut short", Tables(20).str().substr(0, 4 + 60 * 4 + 20 + 100), false},
        {"record cut short", One(64, 64, 6, 6).substr(0, Tables(20).str().size() + 12), false},
    };
    // A valid count with red at 256, so that only the channel value can cause the refusal.
    Bytes colour = Bytes().Int(1).Int(256).Int(0).Int(0);
    cases.push_back({"colour above 255",
                     colour.Raw("\x01").Raw(std::string(kShadeTableBytes, 0)).str(), false});

    const struct {
        const char* what;
        Links links;
        bool ok;
    } chains[] = {
        {"two textures", {0, -2, 1, 0, 2}, true},
        {"last is not the chain's end", {0, -2, 1, 0, 1}, false},
        {"first without last", {0, 0, 0, 0, 0}, false},
        {"previous does not match", {0, -2, 0, 0, 2}, false},
        {"next leads back to first", {0, -2, 1, 1, 2}, false},
        {"a texture outside the chain", {-2, 0, 0, 0, 1}, false},
    };
    for (const auto& c : chains)
        cases.push_back({c.what, Chain(c.links), c.ok});
    return cases;
}

TEST_F(TextureRecordTest, TextureTableReaderRefusesWhatItCannotHoldSafely) {
    for (const TableCase& c : TableCases()) {
        SCOPED_TRACE(c.what);
        // Known greys and one old texture go in before each case, so that both replaced and
        // preserved state can be recognised.
        InstallColours(GreyColours(100));
        CreateTexture("old", 32, 32);
        ScratchFile file;
        ASSERT_TRUE(OpenStream(file, c.section));
        EXPECT_EQ(ReadTextureTable(), c.ok);
        if (!c.ok) {
            // A refusal empties the list, the old texture included, but keeps the former palette
            // and shade table.
            EXPECT_EQ(TextureList.first, nullptr);
            EXPECT_EQ(ThePalette.count, 100);
            EXPECT_EQ(ShadeTable[0], 10);
            continue;
        }
        EXPECT_EQ(ShadeTable[0], 0x2A);
        // The tables of 20 colours do not reach index 255, yet it must hold 255 after them too.
        EXPECT_EQ(ThePalette.red[255], 255);
        Texture* previous = nullptr;
        for (Texture* t = TextureList.first; t; t = t->next) {
            EXPECT_EQ(t->previous, previous);
            EXPECT_EQ(t->id, static_cast<int32_t>(HashName(t->name)));
            EXPECT_EQ(t->pixelBytes, TexturePixelBytes(t->width, t->height));
            EXPECT_EQ(t->pixels, nullptr);
            EXPECT_EQ(t->references, 0);
            EXPECT_EQ(t->lastUse, -1);
            EXPECT_EQ(t->sectionOffset, -1);
            EXPECT_EQ(t->remapLevel, 2);
            previous = t;
        }
        EXPECT_EQ(TextureList.last, previous);
    }
}

}  // namespace
