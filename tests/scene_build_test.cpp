// Scene files into archives: errors name their line, rooms keep their openings open, and the
// same scene always gives the same bytes, in a file or in memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "engine/world_archive.h"
#include "tools/scene_build.h"
#include "tools/scene_geometry.h"
#include "tools/scene_report.h"

namespace {

// Lines 1 to 6; a case's text starts at line 7.
const std::string kPreamble =
    "palette {\n"
    "    ramp 100,100,100\n"
    "}\n"
    "texture wall checker size=32x32\n"
    "material wall texture=wall\n"
    "object box.3ds {\n    mesh m {\n        block 0,0,0 1,1,1\n    }\n}\n";
// The preamble takes ten lines: three for the palette, one each for the texture and the material,
// five for the object. Change this number with it.
constexpr int kFirstCaseLine = 11;

// Runs text through parsing and building, and through writing too if an archive path is given. A
// SceneError from any of these steps passes on to the caller.
void BuildText(const std::string& text, const std::string& archive = "") {
    const SceneSpec scene = BuildScene(ParseSceneText(text, "test.scene"), ".");
    if (!archive.empty()) WriteSceneArchive(scene, archive);
}

// Each case is appended to the valid preamble, so the only fault is the case's own. A case passes
// when a SceneError is thrown that carries the file name, a line no earlier than the case and the
// expected words.
TEST(SceneBuildTest, ErrorsNameTheLineAndTheFault) {
    struct Case {
        const char* text;  // its fault on its first line
        const char* message;
    };
    // Some cases depend on names the preamble defines: "wall" and "box.3ds" clash when given
    // again, and the instance without a position needs box.3ds to exist to get as far as its
    // missing number. Renaming either in the preamble changes which error these cases meet.
    const Case cases[] = {
        {"teleporter 1,2,3", "unknown directive"},
        {"texture stone marble size=32x32", "unknown texture kind \"marble\""},
        {"texture stone noise", "needs the option \"size\""},
        {"texture wall solid size=32x32", "\"wall\" is given twice"},
        {"texture pic bmp file=missing.bmp", "cannot be found"},
        {"material floor texture=floor", "names no texture \"floor\""},
        {"room 0,0,0 10,10,10 material=stone", "names no material \"stone\""},
        {"room 0,0,0 10,0,10 material=wall", "no volume"},
        {"room 0,0,0 10,10,10 material=wall {\n    opening north 20,0 30,5\n}", "outside its side"},
        {"room 0,0,0 10,10,10 material=wall {\n    opening up 2,2 3,3\n}", "is not a side"},
        {"node a parent=b", "parent names no scene node"},
        {"node p at=5,0,0 {\n    property object man\n    line 0,0,0 1,0,0\n}",
         "path node keeps its place"},
        {"instance crate.3ds at=0,0,0", "names no object \"crate.3ds\""},
        {"instance box.3ds", "is not a number"},
        {"light 0,0,0 type=7", "type is 0..3"},
        {"polygon 0,0,0 1,0,0 2,0,0 material=wall", "faces no direction"},
        {"polygon 0,0,0 4,0,0 4,4,0 3,1,0 0,4,0 material=wall", "degenerate or not convex"},
        {"line 1,1,1 1,1,1", "no length"},
        {"solid 0,0,0 1e9,1,1 material=wall", "lies beyond"},
        {"light 0,0,0 radius=1e300", "lies beyond"},
        {"polygon 0,0,0 1,0,0 1,1,0 flags=0x101", "flags are a set"},
        {"object box.3ds {\n    mesh m {\n        block 0,0,0 1,1,1\n    }\n}", "defined twice"},
        {"object o.3ds {\n    mesh m {\n        vertex 0,0,0\n        face 0 1 2\n    }\n}",
         "names no vertex"},
        {"object o.3ds {\n    mesh m {\n        block 0,0,0 1,1,1\n        rotation time=5\n"
         "        rotation time=5\n    }\n}",
         "rising time order"},
        {"object o.3ds {\n    mesh m {\n        block 0,0,0 1,1,1 taper=front scale=2,1\n"
         "    }\n}",
         "scale lies in 0..1"},
        {"music ../v.mid", "plain file name"},
        {"worldname LEVEL.BIN", "ends in \".VWL\""},
    };
    // The cases are written as well as built, so that a fault noticed only while writing is caught
    // too.
    ScratchFile archive;
    for (const Case& c : cases) {
        const std::string text = kPreamble + c.text + "\n";
        // The fault stands on the case's first line, or on the first nested line that says it.
        try {
            BuildText(text, archive.path());
            // Reached only if nothing was thrown. It records the failure without leaving the loop,
            // so the remaining cases still run.
            ADD_FAILURE() << c.text << ": no error";
        } catch (const SceneError& e) {
            EXPECT_EQ(e.file, "test.scene");
            // Only a lower bound, because a fault inside a block may be reported on a nested line;
            // the next test pins an exact one.
            EXPECT_GE(e.line, kFirstCaseLine) << c.text;
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.text << " gave: " << e.what();
            // Searching backwards from position 0 can match only at the start, so this checks that
            // the message begins with file, line and colon, as in "test.scene:11: ".
            EXPECT_EQ(std::string(e.what()).rfind("test.scene:" + std::to_string(e.line) + ": ", 0),
                      0u);
        }
    }
}

TEST(SceneBuildTest, ErrorsPointAtTheFaultyLineItself) {
    const std::string text = kPreamble +
                             "room 0,0,0 10,10,10 material=wall {\n"
                             "    omit floor\n"
                             "    opening up 2,2 3,3\n"
                             "}\n";
    try {
        BuildText(text);
        FAIL() << "no error";
    } catch (const SceneError& e) {
        EXPECT_EQ(e.line, kFirstCaseLine + 2);
    }
}

TEST(SceneGeometryTest, HolesAreCutAndTheRestCovered) {
    const PlaneRect wall{0, 0, 100, 50};
    const std::vector<PlaneRect> holes{{10, 10, 30, 50}, {20, 0, 40, 20}, {90, -5, 120, 60}};
    float area = 0;
    // Two checks work together: no piece may reach into a hole, and the areas must add up to the
    // wall less the holes. The first alone would pass if pieces were lost, the second alone if
    // they were misplaced.
    for (const PlaneRect& r : CutHoles(wall, holes)) {
        ASSERT_LT(r.s0, r.s1);
        ASSERT_LT(r.t0, r.t1);
        area += (r.s1 - r.s0) * (r.t1 - r.t0);
        // No piece overlaps a hole.
        for (const PlaneRect& h : holes) {
            // The comparisons are strict, so a piece may share an edge with a hole.
            EXPECT_FALSE(r.s0 < h.s1 && h.s0 < r.s1 && r.t0 < h.t1 && h.t0 < r.t1);
        }
    }
    // The wall less the union of the holes: 800 + 400 - 100 overlapping + 500 clipped.
    EXPECT_FLOAT_EQ(area, 5000 - 1600);
    EXPECT_EQ(CutHoles(wall, {}).size(), 1u);
}

// The scene builds without error but holds three faults for the report to find: a sliding door
// without a line, a parent that names no node and a damaged version that does not exist. The
// pictures and frame sequences it lacks are counted as well.
TEST(SceneReportTest, TellsWhatTheGameWouldMiss) {
    ScratchFile archive;
    BuildText(
        kPreamble +
            "node door_a {\n    property type sliding\n    property parent nowhere\n"
            "    solid 0,0,0 1,1,1 material=wall\n}\n"
            "node crate {\n    property damaged gone\n    solid 0,0,0 1,1,1 material=wall\n}\n"
            "instance box.3ds at=0,0,0 {\n    property type TRUCK\n}\n",
        archive.path());
    ASSERT_TRUE(OpenArchive(archive.path()));
    std::FILE* out = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    // Four frame sequences, eleven cockpit pictures, the marker, the parent and the wreck.
    EXPECT_EQ(ReportGameData(archive.path(), out, errors), 4 + 11 + 3);
    CloseArchive();
    // The length comes from the stream's position, which stands at the end after the report's
    // writing, so it must be taken before the rewind. The stream is closed here and can be read
    // only once.
    auto text = [](std::FILE* f) {
        std::string s(static_cast<size_t>(std::ftell(f)), '\0');
        std::rewind(f);
        s.resize(std::fread(s.data(), 1, s.size(), f));
        std::fclose(f);
        return s;
    };
    const std::string listed = text(out), told = text(errors);
    // The scene spells the type TRUCK, but the listing is expected to give it in lower case.
    EXPECT_NE(listed.find("truck 1,"), std::string::npos) << listed;
    EXPECT_NE(listed.find("1 sliding"), std::string::npos) << listed;
    for (const char* problem :
         {"door \"door_a\" has no marker line", "parent \"nowhere\"", "damaged version \"gone\"",
          "no frames of the sequence !hmi_", "no cockpit picture lfire.bmp"}) {
        EXPECT_NE(told.find(problem), std::string::npos) << problem << " in " << told;
    }
}

TEST(SceneBuildTest, TheSameSceneWritesTheSameBytes) {
    // The process id keeps test runs at the same time out of each other's files. Each build gets
    // its own folder because v.mid is written beside the archive and would otherwise be
    // overwritten by the second.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("scene_build_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    auto read = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    BuildWorldFile(QUELLMARK_DEMO_SCENE, (dir / "a" / "WORLD.VLT").string());
    BuildWorldFile(QUELLMARK_DEMO_SCENE, (dir / "b" / "WORLD.VLT").string());
    const std::string a = read(dir / "a" / "WORLD.VLT");
    // Guards the comparison below: a file that cannot be opened reads as an empty string, and two
    // empty strings would be equal.
    EXPECT_GT(a.size(), 100000u);
    EXPECT_TRUE(a == read(dir / "b" / "WORLD.VLT"));
    // Written into memory, over what the bytes held, the archive is the file's.
    std::vector<uint8_t> bytes(a.size() + 7, 0xEE);
    const std::string base = std::filesystem::path(QUELLMARK_DEMO_SCENE).parent_path().string();
    WriteSceneArchive(BuildScene(ParseSceneFile(QUELLMARK_DEMO_SCENE), base), bytes);
    EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == a);
    EXPECT_FALSE(read(dir / "a" / "v.mid").empty());
    EXPECT_TRUE(read(dir / "a" / "v.mid") == read(dir / "b" / "v.mid"));
    std::filesystem::remove_all(dir);
}

// Both palettes are built in turn and then again within one process, so anything kept from the
// previous palette would show as a difference in the repeated archives.
TEST(SceneBuildTest, APaletteInstalledAgainGivesTheSameArchive) {
    auto write = [](const std::string& ramp) {
        std::string text = kPreamble;
        // The 11 is the length of "100,100,100"; the replacement may be shorter, as "120,60,30"
        // is.
        text.replace(text.find("100,100,100"), 11, ramp);
        std::vector<uint8_t> bytes;
        WriteSceneArchive(BuildScene(ParseSceneText(text, "test.scene"), "."), bytes);
        return bytes;
    };
    const std::vector<uint8_t> first = write("100,100,100");
    const std::vector<uint8_t> other = write("120,60,30");
    // Shows that the ramp reaches the bytes at all; without this the two checks that follow could
    // pass for archives that ignore the palette.
    EXPECT_NE(first, other);
    EXPECT_EQ(write("100,100,100"), first);
    EXPECT_EQ(write("120,60,30"), other);
}

}  // namespace
