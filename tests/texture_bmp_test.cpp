/*
 * Writes small bitmap files to a temporary directory, loads them through the texture engine and
 * checks sizes, texels, palette, reference counts and refusals. Flat makes a picture, BmpFileBytes
 * turns it into file bytes and Write stores them; With and Cut damage the bytes for the failure
 * cases. A loaded texture stays in the engine's shared list under its file name, so a test that
 * wants a second texture needs a second name. The palette is shared too: a bitmap loaded while the
 * list is empty installs its own colours, and later ones are matched to those.
 */
#include "engine/bmp.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "texture_fixture.h"

namespace {

// Bitmap files in a scratch directory of their own, so that their names can be chosen.
class BmpTest : public TextureTest {
  protected:
    void SetUp() override {
        TextureTest::SetUp();
        // mkdtemp fills in the X's in place, so the pattern has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/qm-bmp-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        TextureTest::TearDown();
    }

    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = dir_ + "/" + name;
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before a caller loads it. The explicit length keeps zero bytes in the data.
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return path;
    }

    std::string dir_;
};

// A picture on the spaced greys, every texel the given index.
BmpPicture Flat(int32_t w, int32_t h, uint8_t index) {
    BmpPicture p;
    p.width = w;
    p.height = h;
    p.colours = SpacedGreys();
    p.pixels.assign(static_cast<size_t>(w * h), index);
    return p;
}

TEST_F(BmpTest, PowerOfTwoSizingRoundsEachSideUpWithin32To256) {
    // Each side goes up to a power of two and is held to 32..256: 100 gives 128, while 300 would
    // give 512 and is held to 256. The widths differ so that each case has its own file name.
    const struct {
        int32_t w, h, tw, th;
    } cases[] = {{100, 20, 128, 32}, {300, 40, 256, 64}, {32, 256, 32, 256}, {1, 1, 32, 32}};
    for (const auto& c : cases) {
        const std::string path =
            Write(std::to_string(c.w) + ".bmp", BmpFileBytes(Flat(c.w, c.h, 30)));
        Texture* t = LoadTexture(path.c_str());
        ASSERT_NE(t, nullptr) << c.w;
        EXPECT_EQ(t->width, c.tw);
        EXPECT_EQ(t->height, c.th);
        EXPECT_TRUE(IsMappableTexture(t));
        EXPECT_EQ(t->pixels[t->pixelBytes - 1], 30);  // the mip levels are built
    }
}

TEST_F(BmpTest, TheSameNameGivesTheSameTexture) {
    const std::string path = Write("wall.bmp", BmpFileBytes(Flat(64, 64, 80)));
    Texture* t = LoadTexture(path.c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "wall.bmp");
    EXPECT_EQ(LoadTexture(path.c_str()), t);
    EXPECT_EQ(t->references, 2);

    // An archive texture of the name stands in for a file, ignoring case.
    Texture* cockpit = CreateTexture("cockpit.bmp", 640, 480);
    // There is no such file, so the name after the last backslash must be found in the list before
    // a file is needed.
    EXPECT_EQ(LoadBmpTexture("C:\\game\\COCKPIT.BMP", false), cockpit);
    EXPECT_EQ(cockpit->references, 2);
}

TEST_F(BmpTest, RowsAreStoredBottomUpAndStretchedByNearestNeighbour) {
    BmpPicture p = Flat(16, 2, 40);
    for (int32_t c = 0; c < 16; ++c)
        p.pixels[static_cast<size_t>(c)] = static_cast<uint8_t>(10 + c);
    Texture* t = LoadTexture(Write("rows.bmp", BmpFileBytes(p)).c_str());
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->width, 32);
    // The 16 columns double, so texels 0 and 1 come from column 0 and texels 30 and 31 from column
    // 15. The 2 rows fill 16 each, which puts the change at row 16.
    for (int32_t x = 0; x < 32; ++x) {
        EXPECT_EQ(t->pixels[x], 10 + x / 2);
        EXPECT_EQ(t->pixels[15 * 32 + x], 10 + x / 2);
        EXPECT_EQ(t->pixels[16 * 32 + x], 40);
    }
}

TEST_F(BmpTest, TheFirstBitmapSetsThePaletteAndOnlyBangNamesKeepSeeThrough) {
    // Index 255 lies beyond the table of 42 colours and so stands for black.
    BmpPicture p = Flat(32, 32, 255);
    p.colours[20] = {0, 200, 0};
    p.pixels[0] = 20;
    Texture* plain = LoadTexture(Write("plain.bmp", BmpFileBytes(p)).c_str());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(ThePalette.count, 42);
    EXPECT_EQ(ThePalette.green[20], 200);
    EXPECT_EQ(plain->pixels[0], 20);
    // Without a leading ! index 255 does not stay see-through: black goes to the nearest entry in
    // range, grey 3 at index 10.
    EXPECT_EQ(plain->pixels[1], 10);
    EXPECT_EQ(plain->remapLevel, 1);  // entries 0..9 move to 10, which has their colour

    Texture* sprite = LoadTexture(Write("!spark.bmp", BmpFileBytes(p)).c_str());
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->pixels[1], 255);
    // The 16 x 16 level follows the 32 x 32 texels directly. Its first texel covers one texel of
    // 20 and three of 255 and still comes out as 20.
    const uint8_t* square16 = sprite->pixels + 32 * 32;
    EXPECT_EQ(square16[0], 20);
    EXPECT_EQ(square16[255], 255);
}

TEST_F(BmpTest, WithoutPowerOfTwoSizingAPictureKeepsItsSize) {
    BmpPicture p = Flat(640, 480, 25);
    p.pixels[640 * 480 - 1] = 30;
    Texture* t = LoadBmpTexture(Write("cockpit.bmp", BmpFileBytes(p)).c_str(), false);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 640);
    EXPECT_EQ(t->height, 480);
    EXPECT_EQ(t->pixelBytes, TexturePixelBytes(640, 480));
    EXPECT_EQ(t->pixels[640 * 480 - 1], 30);
    EXPECT_FALSE(IsMappableTexture(t));
    EXPECT_EQ(LoadBmpTexture(Write("small.bmp", BmpFileBytes(Flat(20, 40, 1))).c_str(), false),
              nullptr);
}

// The bytes of a good 40 x 8 file with one field replaced.
std::string With(size_t at, uint32_t value, size_t width = 4) {
    std::string bytes = BmpFileBytes(Flat(40, 8, 17));
    // Low byte first, as bitmap fields are stored: With(28, 24, 2) writes 24, then 0. A two-byte
    // field needs width 2, or the field after it would be overwritten.
    for (size_t i = 0; i < width; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
    return bytes;
}

// The first n bytes of the good file, its stored size saying n.
std::string Cut(size_t n) {
    // With the stored size matching the real one, the refusal comes from the missing part and not
    // from the size check.
    std::string bytes = With(2, static_cast<uint32_t>(n));
    return bytes.substr(0, n);
}

TEST_F(BmpTest, BadFilesGiveNullAndLeaveNothing) {
    const std::string good = BmpFileBytes(Flat(40, 8, 17));
    const size_t pixelStart = 54 + 4 * 42;
    // In the row near 4 GB, 0xFFFFFFF0 plus 320 bytes of rows wraps in 32 bits to 304, which would
    // look like a place inside the file.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"header cut short", Cut(53)},
        {"not BM", With(0, 'B' | 'N' << 8, 2)},
        {"stored size past the end", With(2, uint32_t(good.size() + 1))},
        {"header size 39", With(14, 39)},
        {"two planes", With(26, 2, 2)},
        {"24 bits", With(28, 24, 2)},
        {"compressed", With(30, 1)},
        {"width 0", With(18, 0)},
        {"width 1025", With(18, 1025)},
        {"negative height", With(22, uint32_t(-8))},
        {"height 0", With(22, 0)},
        {"huge height", With(22, 0x7FFFFFFF)},
        {"257 colours", With(46, 257)},
        {"rows offset inside the colour table", With(10, 60)},
        {"rows offset past the end", With(10, uint32_t(good.size()))},
        {"rows offset near 4 GB", With(10, 0xFFFFFFF0)},
        {"last row cut short", Cut(good.size() - 1)},
        {"colour table cut short", Cut(pixelStart - 4)},
    };
    // All cases can share one name because a refused file leaves no texture that the next load
    // could find.
    for (const auto& c : cases) {
        EXPECT_EQ(LoadTexture(Write("bad.bmp", c.bytes).c_str()), nullptr) << c.what;
        EXPECT_EQ(TextureList.first, nullptr) << c.what;
    }
    EXPECT_NE(LoadTexture(Write("good.bmp", good).c_str()), nullptr);

    EXPECT_EQ(LoadTexture((dir_ + "/missing.bmp").c_str()), nullptr);
    // Directory, slash and name come to exactly 80 characters. The contents are good, so only the
    // length can cause the refusal.
    const std::string longName(80 - dir_.size() - 1, 'x');
    const std::string longPath = Write(longName, good);
    ASSERT_EQ(longPath.size(), 80u);
    EXPECT_EQ(LoadTexture(longPath.c_str()), nullptr);
    EXPECT_EQ(LoadTexture(nullptr), nullptr);
}

TEST_F(BmpTest, AShortColourTableUsesTheColoursUsedCount) {
    BmpPicture p = Flat(32, 32, 3);
    p.colours = {{0, 0, 0}, {50, 50, 50}, {100, 100, 100}, {200, 200, 200}};
    CreateTexture("anchor", 32, 32);  // keeps the spaced greys
    Texture* t = LoadTexture(Write("four.bmp", BmpFileBytes(p)).c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->pixels[0], 35);  // grey 203
    EXPECT_EQ(t->remapLevel, 2);  // black is not in 10..245
}

}  // namespace
