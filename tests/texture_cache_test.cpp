/*
 * Checks how texture pixels are brought in from an archive, counted against a byte budget, evicted
 * and prefetched. A test writes an archive, opens it with a chosen budget and then requests pixels
 * for textures found by their place in the list. TextureCache.total counts the bytes of resident
 * archive textures; the tests follow it together with the pixels pointers to see what was loaded
 * or dropped. WriteArchive has to run before Open, since it empties the texture list at its end.
 */
#include "engine/texture_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "archive_fixture.h"
#include "engine/bsp.h"
#include "engine/fragment.h"
#include "engine/polygon.h"
#include "engine/texture_mapping.h"
#include "engine/world_archive.h"
#include "engine/world_model.h"
#include "texture_fixture.h"
#include "tools/archive_writer.h"

namespace {

// A 128 x 128 texture with its mip levels down to 1 x 1: 16384 + 4096 + 1024 + 256 + 64 + 16 + 4 +
// 1.
constexpr int32_t kBytes128 = 21845;

class TextureCacheTest : public TextureTest {
  protected:
    // Textures of 128 x 128 named t0, t1, ..., texture i drawn in the grey of index 20 + i.
    void WriteArchive(int32_t count) {
        // The count may be 22 at most: texture 21 takes entry 41, the last of the palette. The
        // textures are built in the engine's own list and freed after writing, so that Open starts
        // from the archive alone.
        TextureSetSpec set;
        set.palette = SpacedGreys();
        for (int32_t i = 0; i < count; ++i) {
            const int32_t grey = GreyOf(20 + i);
            set.textures.push_back(
                {"t" + std::to_string(i), "", SolidTexels({grey, grey, grey}), 128, 128});
        }
        BuildTextures(set);
        ArchiveWriter archive(file_.path());
        WriteTextureSections(archive);
        archive.Finish();
        FreeAllTextures();
    }

    bool Open(int32_t budget) {
        // The archive is closed on failure too. Pixel requests come after this, so they cannot
        // count on it still being open.
        const bool ok = OpenArchive(file_.path()) && InitTextureCache(budget);
        CloseArchive();
        return ok;
    }

    Texture* Nth(int32_t n) {
        // Counts from 0 and gives null past the end of the list.
        Texture* t = TextureList.first;
        while (t && n-- > 0)
            t = t->next;
        return t;
    }

    ScratchFile file_;
};

TEST_F(TextureCacheTest, PixelsComeFromTheTexturesSection) {
    WriteArchive(3);
    ASSERT_TRUE(Open(0xC00000));
    Texture* t = Nth(2);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->pixelBytes, kBytes128);
    const TexturePixelBlock* block = MakeTextureResident(t);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 22);
    EXPECT_EQ(block[kBytes128 - 1], 22);
    EXPECT_EQ(MakeTextureResident(t), block);
    EXPECT_EQ(TextureCache.total, kBytes128);
    DropTexturePixels(t);
    EXPECT_EQ(t->pixels, nullptr);
    EXPECT_EQ(TextureCache.total, 0);
}

TEST_F(TextureCacheTest, ASecondTextureBeyondTheBudgetEvictsTheFirst) {
    WriteArchive(2);
    // One byte short of two blocks, 43689 against 43690, so the two textures can never be resident
    // together.
    ASSERT_TRUE(Open(2 * kBytes128 - 1));
    MakeTextureResident(Nth(0));
    MakeTextureResident(Nth(1));
    EXPECT_EQ(Nth(0)->pixels, nullptr);
    EXPECT_NE(Nth(1)->pixels, nullptr);
    EXPECT_EQ(TextureCache.total, kBytes128);
}

TEST_F(TextureCacheTest, EvictionTakesTheSmallestKeyReferencedTexturesLastLonger) {
    WriteArchive(4);
    ASSERT_TRUE(Open(3 * kBytes128));
    Texture* a = Nth(0);
    Texture* b = Nth(1);
    Texture* c = Nth(2);
    for (Texture* t : {a, b, c})
        MakeTextureResident(t);
    // Set after the loads, so that the keys rest on these values alone. One reference adds 300 to
    // the key, which lets a, last used at 100, outlast b at 350.
    a->references = 1;
    a->lastUse = 100;  // key 400
    b->lastUse = 350;  // key 350
    c->lastUse = 500;
    MakeTextureResident(Nth(3));
    EXPECT_NE(a->pixels, nullptr);
    EXPECT_EQ(b->pixels, nullptr);
    EXPECT_NE(c->pixels, nullptr);
    EXPECT_LE(TextureCache.total, TextureCache.budget);

    // On equal keys the texture earlier in the list goes.
    c->lastUse = 400;
    // Takes the fourth texture out of the choice and leaves a and c tied at 400.
    Nth(3)->lastUse = 600;
    MakeTextureResident(b);
    EXPECT_EQ(a->pixels, nullptr);
    EXPECT_NE(b->pixels, nullptr);
    EXPECT_NE(c->pixels, nullptr);
}

TEST_F(TextureCacheTest, WithNothingLeftToEvictTheTextureIsStillResident) {
    WriteArchive(2);
    // Less than one block of 21845 bytes. The budget is no hard limit: what can go is evicted,
    // then the texture is loaded all the same.
    ASSERT_TRUE(Open(1000));
    ASSERT_NE(MakeTextureResident(Nth(0)), nullptr);
    EXPECT_EQ(TextureCache.total, kBytes128);
    ASSERT_NE(MakeTextureResident(Nth(1)), nullptr);
    EXPECT_EQ(Nth(0)->pixels, nullptr);
    EXPECT_EQ(TextureCache.total, kBytes128);
}

TEST_F(TextureCacheTest, TexturesThatOwnTheirPixelsAreNeitherEvictedNorDropped) {
    WriteArchive(2);
    ASSERT_TRUE(Open(kBytes128));
    Texture* own = CreateTexture("own", 128, 128);
    ASSERT_NE(own, nullptr);
    // The lowest key of all, so this texture would go first if it took part in eviction. The total
    // at the end shows that its bytes are not counted either.
    own->lastUse = -100;
    DropTexturePixels(own);
    MakeTextureResident(Nth(0));
    MakeTextureResident(Nth(1));
    EXPECT_NE(own->pixels, nullptr);
    EXPECT_EQ(MakeTextureResident(own), own->pixels);
    EXPECT_EQ(TextureCache.total, kBytes128);
}

TEST_F(TextureCacheTest, MissingOrShortPixelSectionsGiveBlackBlocks) {
    // Tables of 20 greys and three 64 x 64 textures: "whole" has its section, "short" one byte too
    // few, "absent" none.
    const int32_t bytes = TexturePixelBytes(64, 64);
    file_.WriteArchive({{"TEXTURES", SectionOf64({"whole", "short", "absent"})},
                        {"whole", std::string(static_cast<size_t>(bytes), '\x07')},
                        {"short", std::string(static_cast<size_t>(bytes - 1), '\x07')}});
    ASSERT_TRUE(Open(0xC00000));
    EXPECT_GE(Nth(0)->sectionOffset, 0);
    // A section one byte short is treated like an absent one, and this is settled on opening,
    // before pixels are requested.
    EXPECT_EQ(Nth(1)->sectionOffset, -1);
    EXPECT_EQ(Nth(2)->sectionOffset, -1);
    const int32_t black = MatchColour(0, 0, 0);
    EXPECT_EQ(MakeTextureResident(Nth(0))[bytes - 1], 7);
    for (int32_t n : {1, 2}) {
        ASSERT_NE(MakeTextureResident(Nth(n)), nullptr);
        const std::vector<uint8_t> pixels = PixelsOf(Nth(n));
        EXPECT_EQ(std::count(pixels.begin(), pixels.end(), black), bytes);
    }
    // Black blocks count in full: 3 x 5461 bytes.
    EXPECT_EQ(TextureCache.total, 3 * bytes);
}

// The root's plane is x = 0 with a child on each side; node i holds one fragment whose polygon
// maps texture i (the root t0, the front child t1, the back child t2).
struct ThreeNodeWorld {
    TextureMapping mappings[3] = {};
    WorldPolygon polygons[3] = {};
    PolygonFragment fragments[3] = {};
    BspNode nodes[3] = {};
    WorldModel world = {};

    // Needs at least three textures in the list from first on. The pointers lead into this
    // object's own arrays, so a copy would still point at the original.
    explicit ThreeNodeWorld(Texture* first) {
        Texture* t = first;
        for (int i = 0; i < 3; ++i, t = t->next) {
            mappings[i].texture = t;
            polygons[i].mapping = &mappings[i];
            fragments[i].polygon = &polygons[i];
            nodes[i].firstFragment = &fragments[i];
        }
        nodes[0].plane = {1, 0, 0, 0};
        nodes[0].front = &nodes[1];
        nodes[0].back = &nodes[2];
        world.root = &nodes[0];
    }
};

TEST_F(TextureCacheTest, PrefetchTakesTheNearSideFirstUntilTheBudgetIsFull) {
    WriteArchive(3);
    ASSERT_TRUE(Open(2 * kBytes128));
    ThreeNodeWorld w(TextureList.first);
    const auto resident = [&] {
        std::string which;
        for (Texture* t = TextureList.first; t; t = t->next)
            which += t->pixels ? "R" : "-";
        return which;
    };
    // x = 5 is in front of the plane: the root and the front child fill the two blocks, and the
    // back child is left out.
    EXPECT_TRUE(PrefetchTextures(&w.world, 5, 0, 0));
    EXPECT_EQ(resident(), "RR-");
    // Without this the front child's texture would still take up budget when the walk starts from
    // the other side.
    for (Texture* t = TextureList.first; t; t = t->next)
        DropTexturePixels(t);
    EXPECT_TRUE(PrefetchTextures(&w.world, -5, 0, 0));
    EXPECT_EQ(resident(), "R-R");

    // Three blocks fill this budget exactly and the result is false, so true means that a texture
    // was left out, not that the budget is full.
    TextureCache.budget = 3 * kBytes128;
    EXPECT_FALSE(PrefetchTextures(&w.world, -5, 0, 0));
    EXPECT_EQ(resident(), "RRR");
    EXPECT_FALSE(PrefetchTextures(nullptr, 0, 0, 0));
}

TEST_F(TextureCacheTest, InitFailsWithoutATexturesSection) {
    file_.WriteArchive({{"OBJECTS", "x"}});
    EXPECT_FALSE(Open(100));
}

}  // namespace
