/*
 * Checks that a name in different case or with either separator finds the file as it is spelled on
 * disk, and that the running program knows its own path. ScratchDir supplies real files for the
 * lookups.
 */
#include <gtest/gtest.h>

#include "platform/file_lookup.h"
#include "platform/program_path.h"
#include "platform_scratch_dir.h"

namespace {

TEST(FindFile, IgnoresCaseAndAcceptsBothSeparators) {
    ScratchDir dir;
    dir.Write("world.vlt", "w");
    dir.Write("V.MID", "m");
    dir.Write("Cockpit/Panel.BMP", "b");
    // These two names differ only in case, so the file system has to tell case apart for both
    // files to exist.
    dir.Write("Exact.txt", "1");
    dir.Write("EXACT.TXT", "2");
    struct Case {
        const char* name;
        const char* found;  // relative to the directory; nullptr for none
    };
    // The refused rows include cockpit/../world.vlt, which is turned down although it leads to an
    // existing file inside the directory.
    const Case cases[] = {
        {"WORLD.VLT", "world.vlt"},
        {"v.mid", "V.MID"},
        {"cockpit\\panel.bmp", "Cockpit/Panel.BMP"},
        {"COCKPIT/PANEL.BMP", "Cockpit/Panel.BMP"},
        {"Exact.txt", "Exact.txt"},  // an exact match wins
        {"EXACT.TXT", "EXACT.TXT"},
        {"cockpit", nullptr},  // a directory is not a file
        {"missing.bmp", nullptr},
        {"", nullptr},
        {"\\", nullptr},
        {"/etc/passwd", nullptr},
        {"..\\world.vlt", nullptr},
        {"cockpit/../world.vlt", nullptr},
        {"world.vlt/x", nullptr},
    };
    for (const Case& c : cases) {
        const auto found = platform::FindFile(c.name, dir.path());
        if (c.found) {
            ASSERT_TRUE(found) << c.name;
            EXPECT_EQ(*found, dir.path() / c.found) << c.name;
        } else {
            EXPECT_FALSE(found) << c.name;
        }
    }
}

TEST(ProgramFileName, IsThisTestProgram) {
    const std::filesystem::path self = platform::ProgramFileName();
    EXPECT_TRUE(self.is_absolute());
    // This is the name of the test program's own executable, so renaming that target means
    // changing it here.
    EXPECT_EQ(self.filename(), "platform_tests");
    EXPECT_TRUE(std::filesystem::is_regular_file(self));
}

}  // namespace
