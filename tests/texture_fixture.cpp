/*
 * Puts the engine into the same state before each texture test, frees it afterwards, and builds
 * the palettes and the TEXTURES section that the tests feed in.
 */
#include "texture_fixture.h"

#include "archive_fixture.h"
#include "engine/memory_pool.h"

void InstallColours(const std::vector<Rgb>& colours) {
    std::vector<int32_t> red, green, blue;
    for (const Rgb& c : colours) {
        red.push_back(c.red);
        green.push_back(c.green);
        blue.push_back(c.blue);
    }
    SetPalette(static_cast<int32_t>(colours.size()), red.data(), green.data(), blue.data());
}

std::vector<Rgb> GreyColours(int32_t count) {
    std::vector<Rgb> colours;
    for (int32_t i = 0; i < count; ++i)
        colours.push_back({i, i, i});
    return colours;
}

std::vector<Rgb> SpacedGreys() {
    std::vector<Rgb> colours(10, Rgb{3, 3, 3});
    // Grey 7 lies 4 from both 3 and 11; the tie goes to the lower entry, which keeps it with its
    // own cube 0..7.
    for (int32_t i = 10; i < 42; ++i)
        colours.push_back({GreyOf(i), GreyOf(i), GreyOf(i)});
    return colours;
}

void TextureTest::SetUp() {
    // Textures go first, because a palette change remaps resident ones. The shade factors come
    // before the palette, whose shade table is built from them.
    FreeAllTextures();
    ShadeLowFactor = 0.2f;
    ShadeHighFactor = 1.5f;
    TextureCache.budget = 0xC00000;
    InstallColours(SpacedGreys());
}

void TextureTest::TearDown() {
    FreeAllTextures();
    EXPECT_EQ(TextureCache.total, 0);
    PoolReleaseAll();
}

std::vector<uint8_t> PixelsOf(const Texture* t) {
    // The texture must be resident, as null pixels give no valid range.
    return {t->pixels, t->pixels + t->pixelBytes};
}

std::string SectionOf64(const std::vector<std::string>& names) {
    Bytes b;
    b.Int(20);
    for (int channel = 0; channel < 3; ++channel) {
        for (int32_t i = 0; i < 20; ++i)
            b.Int(i * 10);
    }
    b.Raw(std::string(20, '\0')).Raw(std::string(kShadeTableBytes, '\0'));
    const auto n = static_cast<int32_t>(names.size());
    for (int32_t i = 0; i < n; ++i) {
        // Each record introduces the next one through its next reference.
        b.Int(-(i + 1)).Int(0).Int(0).Int(6).Int(6).Int(64).Int(64).Str(names[i]).Int(0).Int(i);
    }
    // Ends the last record's chain. Three names give the references -1, -2, -3, 0 and then 3.
    b.Int(0);
    return (n == 0 ? b.Int(0) : b.Int(n)).str();
}
