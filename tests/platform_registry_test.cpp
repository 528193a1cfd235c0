/*
 * Checks an ini-style settings store. A registry is tied to a path: Load fills it from the file,
 * Set changes it in memory, Text gives the contents as file text, and Save writes them when they
 * differ from the file. Tests that touch the disk work in a ScratchDir, and the failing saves
 * check what is left there.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/registry.h"
#include "platform_scratch_dir.h"

namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Registry, DefaultPathFollowsXdgConfigHome) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // The value is copied because the setenv calls below may invalidate the pointer that getenv
    // returned. After that, saved only tells whether the variable was set.
    const std::string keep = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(platform::Registry::DefaultPath(), "/tmp/cfg/quellmark/lobby.ini");
    setenv("XDG_CONFIG_HOME", "", 1);
    setenv("HOME", "/home/pilot", 1);
    EXPECT_EQ(platform::Registry::DefaultPath(), "/home/pilot/.config/quellmark/lobby.ini");
    if (saved) {
        setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

TEST(Registry, MissingFileIsEmptyAndNotFatal) {
    ScratchDir dir;
    platform::Registry registry(dir.path() / "quellmark" / "lobby.ini");
    EXPECT_FALSE(registry.Load());
    EXPECT_FALSE(registry.Get("Quellmark", "Path"));
    EXPECT_FALSE(registry.Matches("Quellmark", "Path", "", true));
}

TEST(Registry, MatchesValuesExactlyOrIgnoringCaseAsAsked) {
    ScratchDir dir;
    // The carriage returns and the spaces round a name are dropped, while spaces in a value stay,
    // so the last line gives the name Args and a value with two spaces before -x and one after.
    // The line without = yields no entry and does not make Load fail.
    dir.Write("lobby.ini",
              "; lobby registration\r\n[quellmark]\r\nPath=/Games/Quellmark/\r\n"
              "File=Quellmark\r\nbroken line\r\n  Args =  -x \r\n");
    platform::Registry registry(dir.path() / "lobby.ini");
    ASSERT_TRUE(registry.Load());
    struct Case {
        const char* key;
        const char* expected;
        bool ignoreCase;
        bool matches;
    };
    // Whole values are compared, so neither Quell nor Quellmark2 matches Quellmark.
    const Case cases[] = {
        {"Path", "/Games/Quellmark/", false, true},
        {"PATH", "/games/quellmark/", true, true},  // names always ignore case
        {"Path", "/games/quellmark/", false, false},
        {"File", "QUELLMARK", true, true},
        {"File", "Quellmark2", true, false},
        {"File", "Quell", true, false},
        {"Args", "  -x ", false, true},  // values keep their spaces
        {"broken line", "", true, false},
        {"Missing", "", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(registry.Matches("QUELLMARK", c.key, c.expected, c.ignoreCase), c.matches)
            << c.key << " " << c.expected;
    }
}

TEST(Registry, SetRefusesWhatTheFileCannotHold) {
    platform::Registry registry("unused");
    EXPECT_TRUE(registry.Set("Quellmark", "Path", "/a b/"));
    // A newline would end the entry early, = would move the split between name and value, and ]
    // would close the section name early. The refused calls leave no trace: Path keeps /a b/.
    EXPECT_FALSE(registry.Set("Quellmark", "Path", "two\nlines"));
    EXPECT_FALSE(registry.Set("Quellmark", "a=b", "x"));
    EXPECT_FALSE(registry.Set("Quell]mark", "Path", "x"));
    EXPECT_FALSE(registry.Set("", "Path", "x"));
    EXPECT_EQ(registry.Text(), "[Quellmark]\nPath=/a b/\n");
}

TEST(Registry, SavesAtomicallyAndOnlyWhenDifferent) {
    ScratchDir dir;
    const std::filesystem::path file = dir.path() / "quellmark" / "lobby.ini";
    platform::Registry registry(file);
    registry.Set("Quellmark", "Path", "/games/");
    registry.Set("Quellmark", "File", "quellmark");
    ASSERT_TRUE(registry.Save());
    EXPECT_EQ(ReadFile(file), "[Quellmark]\nPath=/games/\nFile=quellmark\n");

    // Same text: the file is not touched (same inode, same time).
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    platform::Registry again(file);
    ASSERT_TRUE(again.Load());
    ASSERT_TRUE(again.Save());
    struct stat unchanged {};
    ASSERT_EQ(stat(file.c_str(), &unchanged), 0);
    EXPECT_EQ(unchanged.st_ino, before.st_ino);

    // A change arrives by rename: a new inode, and no temporary file is left behind.
    again.Set("quellmark", "path", "/other/");
    ASSERT_TRUE(again.Save());
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    // The temporary file exists together with the old one until the rename, so their inode numbers
    // differ. An equal number would mean the file was overwritten in place.
    EXPECT_NE(after.st_ino, before.st_ino);
    // Set found the entry despite the lower-case names, and kept the spelling and order already in
    // the file.
    EXPECT_EQ(ReadFile(file), "[Quellmark]\nPath=/other/\nFile=quellmark\n");
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST(Registry, UnwritablePlacesFailWithoutHarm) {
    ScratchDir dir;
    dir.Write("config", "a file where the directory should be");
    platform::Registry blocked(dir.path() / "config" / "quellmark" / "lobby.ini");
    EXPECT_FALSE(blocked.Load());
    ASSERT_TRUE(blocked.Set("Quellmark", "Path", "/new/"));
    EXPECT_FALSE(blocked.Save());

    // The target is a directory: the temporary file is written but the rename fails.
    dir.Write("taken/lobby.ini/keep", "x");
    platform::Registry taken(dir.path() / "taken" / "lobby.ini");
    ASSERT_TRUE(taken.Set("Quellmark", "Path", "/new/"));
    EXPECT_FALSE(taken.Save());
    // The one entry left is the directory lobby.ini itself, so the temporary file was removed
    // after the failed rename.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "taken"),
                            std::filesystem::directory_iterator()),
              1);

    if (geteuid() == 0) return;  // root writes into read-only directories
    dir.Write("ro/lobby.ini", "[Quellmark]\nPath=/old/\n");
    // The old file is written first. Without write permission on the directory no new file can be
    // created in it, so Save fails and the old text stays.
    std::filesystem::permissions(
        dir.path() / "ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    platform::Registry registry(dir.path() / "ro" / "lobby.ini");
    ASSERT_TRUE(registry.Load());
    registry.Set("Quellmark", "Path", "/new/");
    EXPECT_FALSE(registry.Save());
    EXPECT_EQ(ReadFile(dir.path() / "ro" / "lobby.ini"), "[Quellmark]\nPath=/old/\n");
    // ScratchDir gives permissions back to its top directory alone, so this one must be made
    // writable again or its contents could not be removed.
    std::filesystem::permissions(dir.path() / "ro", std::filesystem::perms::owner_all);
}

}  // namespace
