/*
 * Checks that textures built by the tools survive being written to an archive and read back by the
 * engine, that unusable specifications are refused, and that the checker reports an archive's
 * contents and gaps. BuildTextures fills the engine's global palette, tables and texture list;
 * WriteTextureSections takes its data from there, and reading puts new data in the same place.
 * Tests therefore copy what they want to compare before they read. An archive has to be finished
 * by its writer before it is opened, and closed before its file is written again.
 */
#include "tools/texture_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>

#include "archive_fixture.h"
#include "engine/world_archive.h"
#include "texture_fixture.h"
#include "tools/check_textures.h"

namespace {

// A copy of one texture's fields and pixels that outlives the record, so that it can still be
// compared after the list has been replaced.
struct Snapshot {
    std::string name;
    int32_t width, height, log2Width, log2Height, remapLevel;
    std::vector<uint8_t> pixels;
};

std::vector<Snapshot> TakeSnapshot() {
    std::vector<Snapshot> all;
    for (Texture* t = TextureList.first; t; t = t->next) {
        all.push_back({t->name, t->width, t->height, t->log2Width, t->log2Height, t->remapLevel,
                       PixelsOf(t)});
    }
    return all;
}

// The bytes from a section's start to the next section's start.
int64_t SectionSize(const char* name) {
    const int64_t start = GetSectionOffset(name);
    int64_t end = ArchiveDataEnd();
    for (int32_t i = 0; i < ArchiveEntryCount(); ++i) {
        const int64_t s = ArchiveEntryAt(i)->offset;
        if (s > start && s < end) end = s;
    }
    return end - start;
}

class TextureWriterTest : public TextureTest {
  protected:
    void TearDown() override {
        // The bitmap's path is a scratch file's name with a suffix added, so it is a separate file
        // that has to be removed here.
        std::remove(bmp_.c_str());
        TextureTest::TearDown();
    }

    // A designed palette: greys, a red ramp, the overlay key; a mapped bitmap, drawn textures
    // and two overlay pictures.
    TextureSetSpec DemoSet() {
        // Writes the bitmap as a side effect, so a set can be built only until TearDown deletes
        // that file. The pixels cycle through indices 0 to 199 of 256 greys, and 100 x 70 is no
        // size for mapping, which makes stone.bmp depend on resizing.
        BmpPicture picture;
        picture.width = 100;
        picture.height = 70;
        picture.colours = GreyColours(256);
        for (int32_t i = 0; i < 100 * 70; ++i)
            picture.pixels.push_back(static_cast<uint8_t>(i % 200));
        // The temporary stream closes at the end of this statement, so the file is complete before
        // BuildTextures opens it.
        std::ofstream(bmp_, std::ios::binary) << BmpFileBytes(picture);

        TextureSetSpec set;
        set.palette = GreyColours(128);
        for (int32_t i = 0; i < 100; ++i)
            set.palette.push_back({128 + i, 20, 20});
        // The last of 128 + 100 + 1 = 229 colours, the number the checker's report is expected to
        // show.
        set.palette.push_back({255, 0, 255});
        // The order matters: tests reach a texture by its place in the list. The same bitmap
        // appears twice, once mapped and brought to 128 x 128, once as an overlay that stays 100 x
        // 70.
        set.textures = {
            {"checker", "", CheckerTexels({200, 40, 40}, {30, 30, 30}, 8), 64, 64},
            {"bricks", "", BrickTexels({180, 60, 40}, {90, 90, 90}, 16, 8), 32, 256},
            {"!exp_01", "", DiscTexels({250, 200, 60}, 64, 64), 64, 64},
            {"stone.bmp", bmp_, {}, 0, 0},
            {"cockpit.bmp", "", GradientTexels({255, 0, 255}, {60, 60, 60}, 480), 640, 480, true},
            {"lfire.bmp", bmp_, {}, 0, 0, true},
        };
        return set;
    }

    std::string bmp_ = std::string(ScratchFile().path()) + ".bmp";
    ScratchFile archive_;
};

TEST_F(TextureWriterTest, WhatIsWrittenReadsBackAsTheEngineComputedIt) {
    BuildTextures(DemoSet());
    // Copies of everything computed, taken before other colours and then the archive's data
    // replace the globals.
    const Palette palette = ThePalette;
    std::vector<uint8_t> contrast(ContrastTable, ContrastTable + kPaletteSize);
    std::vector<uint8_t> shade(ShadeTable, ShadeTable + kShadeTableBytes);
    const std::vector<Snapshot> built = TakeSnapshot();
    ASSERT_EQ(built.size(), 6u);
    {
        // The inner block ends the writer's life before the same file is opened for reading.
        ArchiveWriter out(archive_.path());
        WriteTextureSections(out);
        out.Finish();
    }
    // Forty greys overwrite the palette and its tables, so a reader that failed to restore them
    // could not pass by leaving the old ones in place.
    InstallColours(GreyColours(40));

    ASSERT_TRUE(OpenArchive(archive_.path()));
    ASSERT_TRUE(InitTextureCache(0xC00000));
    // An overlay's section has the full block size, with room for the smaller levels. For 100 x 70
    // that is 7000 + 50 x 35 + 341 = 9091 bytes.
    EXPECT_EQ(SectionSize("cockpit.bmp"), TexturePixelBytes(640, 480));
    EXPECT_EQ(SectionSize("lfire.bmp"), TexturePixelBytes(100, 70));
    // Pixels are made resident further down, after this close, so the test also requires loading
    // to work without the archive being open here.
    CloseArchive();

    // The count has to match first, since it bounds the loop and the contrast comparison below.
    ASSERT_EQ(ThePalette.count, palette.count);
    for (int32_t i = 0; i < palette.count; ++i) {
        EXPECT_EQ(ThePalette.red[i], palette.red[i]);
        EXPECT_EQ(ThePalette.green[i], palette.green[i]);
        EXPECT_EQ(ThePalette.blue[i], palette.blue[i]);
    }
    EXPECT_EQ(std::memcmp(ContrastTable, contrast.data(), static_cast<size_t>(palette.count)), 0);
    EXPECT_EQ(std::memcmp(ShadeTable, shade.data(), kShadeTableBytes), 0);
    // A texture read from the table has no pixels yet, and they must be loaded before a snapshot
    // can copy them.
    for (Texture* t = TextureList.first; t; t = t->next)
        MakeTextureResident(t);
    const std::vector<Snapshot> read = TakeSnapshot();
    ASSERT_EQ(read.size(), built.size());
    for (size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(built[i].name);
        EXPECT_EQ(read[i].name, built[i].name);
        EXPECT_EQ(read[i].width, built[i].width);
        EXPECT_EQ(read[i].height, built[i].height);
        EXPECT_EQ(read[i].log2Width, built[i].log2Width);
        EXPECT_EQ(read[i].log2Height, built[i].log2Height);
        EXPECT_EQ(read[i].remapLevel, built[i].remapLevel);
        EXPECT_EQ(read[i].pixels, built[i].pixels);
    }

    // The stored mip levels and tables are the engine's own from level 0 and from the stored
    // palette installed over a blank one.
    Texture* checker = TextureList.first;
    Texture* copy = CreateTexture("copy", 64, 64);
    std::memcpy(copy->pixels, checker->pixels, 64 * 64);
    // Done while the stored palette is still installed, because averaged colours are matched
    // against it to get an index.
    BuildMipmaps(copy);
    EXPECT_EQ(PixelsOf(copy), PixelsOf(checker));
    ThePalette = {};
    SetPalette(palette.count, palette.red, palette.green, palette.blue);
    EXPECT_EQ(std::memcmp(ShadeTable, shade.data(), kShadeTableBytes), 0);
    EXPECT_EQ(std::memcmp(ContrastTable, contrast.data(), static_cast<size_t>(palette.count)), 0);
}

TEST_F(TextureWriterTest, DrawnTexturesUseThePaletteAndSeeThrough) {
    BuildTextures(DemoSet());
    const Texture* checker = TextureList.first;
    EXPECT_EQ(checker->pixels[0], MatchColour(200, 40, 40));
    // Cells are 8 texels wide, so texel 8 of the first row is the first of the second colour.
    EXPECT_EQ(checker->pixels[8], MatchColour(30, 30, 30));
    // The third texture of DemoSet; its corner lies outside the disc, and row 32, column 32 is
    // inside it.
    const Texture* explosion = checker->next->next;
    EXPECT_EQ(explosion->pixels[0], kSeeThroughIndex);
    EXPECT_NE(explosion->pixels[32 * 64 + 32], kSeeThroughIndex);
    const Texture* cockpit = explosion->next->next;
    EXPECT_EQ(cockpit->pixels[0], MatchColour(255, 0, 255));
    // Only an exact match for the key gives 255 here. It shows that the palette contains the
    // overlay's colour, where the line above would accept any nearest one.
    EXPECT_EQ(ThePalette.red[cockpit->pixels[0]], 255);
}

TEST_F(TextureWriterTest, RefusesTexturesTheEngineCouldNotUse) {
    const auto drawn = [](const char* name, int32_t w, int32_t h, bool overlay) {
        return TextureSpec{name, "", SolidTexels({1, 2, 3}), w, h, overlay};
    };
    TextureSetSpec tooMany;
    tooMany.palette = GreyColours(257);
    TextureSetSpec outOfRange;
    outOfRange.palette = {{0, 0, 300}};
    TextureSetSpec noPalette;
    noPalette.textures = {drawn("a", 32, 32, false)};
    // Each case breaks one rule and is otherwise usable, so a missing check shows up as a missing
    // exception. The sizes show that limits differ by use: 512 is too wide for a mapped texture,
    // while an overlay of 640 x 480 is accepted in DemoSet.
    const struct {
        const char* what;
        TextureSetSpec set;
    } cases[] = {
        {"257 colours", tooMany},
        {"a colour above 255", outOfRange},
        {"no palette and no bitmap to take it from", noPalette},
        {"mapped 48 x 48", {GreyColours(), {drawn("a", 48, 48, false)}}},
        {"mapped 512 wide", {GreyColours(), {drawn("a", 512, 32, false)}}},
        {"overlay 16 high", {GreyColours(), {drawn("a", 640, 16, true)}}},
        {"overlay 2048 wide", {GreyColours(), {drawn("a", 2048, 32, true)}}},
        {"no drawing", {GreyColours(), {{"a", "", {}, 32, 32}}}},
        {"name of 21", {GreyColours(), {drawn("abcdefghijklmnopqrstu", 32, 32, false)}}},
        {"empty name", {GreyColours(), {drawn("", 32, 32, false)}}},
        {"missing bitmap", {GreyColours(), {{"a", "/nonexistent/a.bmp", {}, 0, 0}}}},
    };
    for (const auto& c : cases)
        EXPECT_THROW(BuildTextures(c.set), WriteError) << c.what;
}

// Returns the report followed by the error messages as one text, so a test can search both at
// once, and hands the problem count back through the pointer.
std::string Report(const char* path, int* problems) {
    std::FILE* out = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    *problems = ReportTextures(path, out, errors);
    std::string text;
    for (std::FILE* f : {out, errors}) {
        // The position has to go back to the start between writing a stream and reading it;
        // without this nothing would be read.
        std::rewind(f);
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            text.append(buffer, n);
        // Closing a temporary file also deletes it.
        std::fclose(f);
    }
    return text;
}

TEST_F(TextureWriterTest, CheckerListsPaletteAndTextures) {
    BuildTextures(DemoSet());
    {
        ArchiveWriter out(archive_.path());
        WriteTextureSections(out);
        out.Finish();
    }
    ASSERT_TRUE(OpenArchive(archive_.path()));
    // Starts at -1 so that a count that was never set cannot pass for zero problems.
    int problems = -1;
    const std::string text = Report(archive_.path(), &problems);
    CloseArchive();
    EXPECT_EQ(problems, 0);
    EXPECT_NE(text.find("palette of 229 colours, 6 textures"), std::string::npos) << text;
    // Patterns allow for column padding. The number after the size is the remap level: 0 for the
    // overlay, and 2 for 128 x 128.
    EXPECT_TRUE(std::regex_search(text, std::regex("cockpit\\.bmp +640 x 480 +0 present"))) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("stone\\.bmp +128 x 128 +2 present"))) << text;

    // The table lists two textures but only "here" has a pixel section, so exactly one problem is
    // expected.
    archive_.WriteArchive(
        {{"TEXTURES", SectionOf64({"here", "gone"})},
         {"here", std::string(static_cast<size_t>(TexturePixelBytes(64, 64)), '\0')}});
    ASSERT_TRUE(OpenArchive(archive_.path()));
    const std::string missing = Report(archive_.path(), &problems);
    CloseArchive();
    EXPECT_EQ(problems, 1);
    EXPECT_NE(missing.find("texture \"gone\": no pixel section; it is drawn black"),
              std::string::npos)
        << missing;
}

}  // namespace
