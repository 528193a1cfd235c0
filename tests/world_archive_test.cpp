/*
 * Exercises an archive reader and writer whose open archive, open section and read offset are
 * shared state behind free functions, so a test opens an archive, then a section, then reads, and
 * a second open is refused until the first archive is closed. Scratch files supply the input,
 * either written through the writer or assembled byte by byte. The layout checked is section data
 * first, then the directory entries, then a four-byte entry count at the very end. Archives opened
 * from a file and from memory go through the same reads and must give the same results.
 */
#include "engine/world_archive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "archive_fixture.h"

namespace {

// A failed read becomes the eight-character text "<failed>", so callers can compare content
// directly and need no separate check. A count of 0 gives an empty string, while a negative count
// would turn into a huge size here and must go to ReadBytes directly.
std::string Read(int32_t n) {
    std::string out(static_cast<size_t>(n), '\0');
    return ReadBytes(out.data(), n) ? out : std::string("<failed>");
}

TEST(WorldArchiveTest, MalformedFilesFailAndLeaveTheReaderUsable) {
    struct Case {
        const char* what;
        std::string bytes;
        ArchiveStatus status;
    };
    // The count is the last four bytes, so "abc" is too short to hold one. With "data" and a count
    // of 1, only four bytes precede the count, too few for an entry. In the last case one entry is
    // present but the count claims two.
    const Case cases[] = {
        {"empty file", "", ArchiveStatus::kTooShort},
        {"three bytes", "abc", ArchiveStatus::kTooShort},
        {"count -1", Bytes().Int(-1).str(), ArchiveStatus::kBadCount},
        {"count 1001", Bytes().Int(1001).str(), ArchiveStatus::kBadCount},
        {"directory larger than the file", Bytes().Raw("data").Int(1).str(),
         ArchiveStatus::kDirectoryTooLarge},
        {"two entries, room for one", Bytes().Entry("A", 0).Int(2).str(),
         ArchiveStatus::kDirectoryTooLarge},
    };
    // The good archive is opened after each malformed one, which shows that a failed open leaves
    // no state behind that blocks the next.
    ScratchFile good;
    good.WriteArchive({{"GOOD", "ok"}});
    for (const Case& c : cases) {
        ScratchFile bad;
        bad.WriteRaw(c.bytes);
        EXPECT_FALSE(OpenArchiveBytes(c.bytes.data(), c.bytes.size())) << c.what;
        EXPECT_EQ(LastArchiveStatus(), c.status) << c.what;
        EXPECT_FALSE(OpenArchive(bad.path())) << c.what;
        EXPECT_EQ(LastArchiveStatus(), c.status) << c.what;
        EXPECT_EQ(CurrentArchiveMode(), kArchiveClosed) << c.what;
        // The failed opens left no archive open, so the lookup fails even for a name that the good
        // file holds.
        EXPECT_FALSE(OpenSection("GOOD"));
        ASSERT_TRUE(OpenArchive(good.path())) << c.what;
        EXPECT_TRUE(OpenSection("GOOD"));
        EXPECT_EQ(Read(2), "ok");
        EXPECT_TRUE(CloseArchive());
    }
    // A file that cannot be opened has its own status, and since nothing was opened, the close
    // that follows reports failure too.
    EXPECT_FALSE(OpenArchive("/nonexistent/WORLD.VLT"));
    EXPECT_EQ(LastArchiveStatus(), ArchiveStatus::kCannotOpen);
    EXPECT_FALSE(CloseArchive());
}

// The refused open must not disturb the archive already in use: its directory and its path still
// answer, and names from the second file stay unknown.
TEST(WorldArchiveTest, SecondOpenFailsAndKeepsTheFirst) {
    ScratchFile first, second;
    first.WriteArchive({{"ONE", "1"}});
    second.WriteArchive({{"TWO", "2"}});
    ASSERT_TRUE(OpenArchive(first.path()));
    EXPECT_FALSE(OpenArchive(second.path()));
    EXPECT_EQ(LastArchiveStatus(), ArchiveStatus::kAlreadyOpen);
    EXPECT_TRUE(OpenSection("ONE"));
    EXPECT_FALSE(OpenSection("TWO"));
    EXPECT_STREQ(ArchivePath(), first.path());
}

TEST(WorldArchiveTest, AnArchiveInMemoryReadsLikeItsFile) {
    ScratchFile file;
    file.WriteArchive({{"ONE", "first"}, {"TWO", "second"}});
    const std::string bytes = file.ReadAll();
    ASSERT_TRUE(OpenArchiveBytes(bytes.data(), bytes.size()));
    // An archive in memory counts as open just as a file does, so opening the file it came from is
    // refused until it is closed.
    EXPECT_FALSE(OpenArchive(file.path()));
    EXPECT_STREQ(ArchivePath(), "");
    EXPECT_EQ(ArchiveEntryCount(), 2);
    // The data ends where the directory starts: "first" and "second" take 5 + 6 = 11 bytes.
    EXPECT_EQ(ArchiveDataEnd(), 11);
    ASSERT_TRUE(OpenSection("two"));
    EXPECT_EQ(Read(6), "second");

    // The returned stream starts at the beginning of the archive even though six bytes of the
    // second section were just read. The caller owns it and closes it, and the archive itself
    // stays open for its own close.
    std::FILE* own = ReopenArchive();
    ASSERT_NE(own, nullptr);
    char first[5];
    EXPECT_EQ(std::fread(first, 1, 5, own), 5u);
    EXPECT_EQ(std::string(first, 5), "first");
    std::fclose(own);
    EXPECT_TRUE(CloseArchive());
}

// An archive without sections is just the four-byte count of 0. It is valid to open, and even a
// pattern that matches any name finds no entry.
TEST(WorldArchiveTest, EmptyDirectoryOpensAndFindsNothing) {
    ScratchFile file;
    file.WriteArchive({});
    EXPECT_EQ(file.ReadAll(), Bytes().Int(0).str());
    ASSERT_TRUE(OpenArchive(file.path()));
    EXPECT_EQ(ArchiveEntryCount(), 0);
    EXPECT_EQ(FindSection("*"), nullptr);
    EXPECT_FALSE(OpenSection("TEXTURES"));
    EXPECT_EQ(GetSectionOffset("TEXTURES"), -1);
}

// Offsets are the running total of the data written so far. The empty section starts at 3, after
// "abc", and adds nothing, so "x.wav" starts at 3 as well. The second name fills its 20 characters
// exactly.
TEST(WorldArchiveTest, WriteModeLaysOutSectionsDirectoryAndCount) {
    ScratchFile file;
    file.WriteArchive({{"TEXTURES", "abc"}, {"ABCDEFGHIJKLMNOPQRST", ""}, {"x.wav", "wxyz"}});
    EXPECT_EQ(file.ReadAll(), Bytes()
                                  .Raw("abcwxyz")
                                  .Entry("TEXTURES", 0)
                                  .Entry("ABCDEFGHIJKLMNOPQRST", 3)
                                  .Entry("x.wav", 3)
                                  .Int(3)
                                  .str());
}

TEST(WorldArchiveTest, SectionsAreFoundIgnoringCaseOverTwentyCharacters) {
    ScratchFile file;
    file.WriteArchive({{"OBJECTS", "objects"},
                       {"ABCDEFGHIJKLMNOPQRST", "twenty"},
                       {"AB", "short"},
                       {"level2.vwl", "second"},
                       {"Level3.VWL", "third"}});
    ASSERT_TRUE(OpenArchive(file.path()));
    EXPECT_EQ(GetSectionOffset("objects"), 0);
    ASSERT_TRUE(OpenSection("objects"));
    EXPECT_EQ(Read(7), "objects");

    ASSERT_TRUE(OpenSection("abcdefghijklmnopqrst"));
    EXPECT_EQ(Read(6), "twenty");
    // Only 20 characters are compared; a shorter request must end where the name ends.
    EXPECT_TRUE(OpenSection("ABCDEFGHIJKLMNOPQRSTUVW"));
    // These are proper prefixes of stored names, 19 of 20 characters and "A" of "AB", and must not
    // match.
    EXPECT_FALSE(OpenSection("ABCDEFGHIJKLMNOPQRS"));
    EXPECT_FALSE(OpenSection("A"));
    ASSERT_TRUE(OpenSection("ab"));
    EXPECT_EQ(Read(5), "short");

    // Both level names fit the pattern, and the one stored earlier in the directory wins.
    const ArchiveEntry* world = FindSection("*.VWL");
    ASSERT_NE(world, nullptr);
    // One character more than the longest name leaves room for the terminator.
    char name[kArchiveNameLength + 1];
    ArchiveEntryName(*world, name);
    EXPECT_STREQ(name, "level2.vwl");
    ASSERT_NE(FindSection("*QRST"), nullptr);
    EXPECT_EQ(FindSection("*.wav"), nullptr);
}

// A question mark takes exactly one character and a star takes any run, even an empty one. In
// "abcabc" against "*b*c" the first c after a b is not at the end, so the matcher has to go on to
// the last one. The characters "{" and "[" differ by 0x20 just as letter cases do, yet must stay
// distinct because only letters are folded.
TEST(WorldArchiveTest, WildcardMatching) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    };
    const Case cases[] = {
        {"WORLD.VWL", "*.VWL", true},
        {"world.vwl", "*.VWL", true},
        {"WORLD.VWLX", "*.VWL", false},
        {"A", "?", true},
        {"AB", "?", false},
        {"", "?", false},
        {"A", "A*", true},
        {"ABC", "A*", true},
        {"", "*", true},
        {"", "", true},
        {"X", "", false},
        {"!exp_12", "!EXP_??", true},
        {"!exp_1", "!EXP_??", false},
        {"abcabc", "*b*c", true},
        {"abcabd", "*b*c", false},
        {"x", "***", true},
        {"[a]", "[A]", true},
        {"{", "[", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchWildcard(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
    }
}

TEST(WorldArchiveTest, BufferedReadsCrossSectionsAndStopAtTheEnd) {
    // The values repeat after 256 bytes, so a read displaced by any smaller distance shows up in
    // the comparison.
    std::string big(10000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    ScratchFile file;
    file.WriteArchive({{"BIG", big}, {"NEXT", "tail"}});
    ASSERT_TRUE(OpenArchive(file.path()));
    ASSERT_TRUE(OpenSection("BIG"));
    // A request for no bytes succeeds without a buffer, and a negative one is refused.
    EXPECT_TRUE(ReadBytes(nullptr, 0));
    EXPECT_FALSE(ReadBytes(nullptr, -1));
    std::string all;
    // The reads end at 1, 4096, 4099, 8196 and 10000, so they finish on, just after and well past
    // multiples of 4096.
    for (int32_t n : {1, 4095, 3, 4097, 1804})
        all += Read(n);
    EXPECT_EQ(all, big);
    // A section has no stored end: reading on runs into the next section.
    EXPECT_EQ(Read(4), "tail");
    // Reopening discards what was buffered.
    ASSERT_TRUE(OpenSection("NEXT"));
    EXPECT_EQ(Read(4), "tail");
    // Past the sections lies the directory; past the file a read fails after what there was.
    char rest[200];
    EXPECT_FALSE(ReadBytes(rest, 200));
    // The failed read leaves the section open, so closing it still succeeds.
    EXPECT_TRUE(CloseSection());
}

// Reads through both sections and on into the directory: bytes in pieces that cross the file's
// buffer, texts cut at their capacity or at a NUL, and a read past the end, each with the offset
// reached.
std::string ReadAcross() {
    std::string trace;
    auto offset = [&] { trace += "@" + std::to_string(ArchiveReadOffset()) + " "; };
    if (!OpenSection("BIG")) return "no section";
    // Only the size goes into the trace. A failed read would show as 8, the length of "<failed>",
    // and none of these requests has that size.
    for (int32_t n : {0, 1, 4095, 3, 4097, 1804}) {
        trace += std::to_string(Read(n).size()) + " ";
        offset();
    }
    char text[8];
    // The text data is "tailtext", a NUL, "x" and a NUL. Capacity 2 cuts after "ta"; the next call
    // reads "iltext" and consumes its NUL, moving from 10002 to 10009; the third reads "x" and its
    // NUL. Capacity 0 moves nothing.
    for (int32_t capacity : {2, 7, 7, 0}) {
        const int32_t length = ReadText(text, capacity);
        trace += std::to_string(length) + ":" + std::string(text, length < 0 ? 0 : length) + " ";
        offset();
    }
    if (!OpenSection("BIG")) return "no section";
    // One large read covers the big section and three bytes of the next, which leaves "tai" after
    // the first 10000 are dropped.
    trace += Read(10003).substr(10000) + " ";
    offset();
    char rest[200];
    // Fewer than 200 bytes remain, so the read fails but still moves the offset to the end of the
    // file. The text read that follows has nothing left and returns -1.
    trace += ReadBytes(rest, 200) ? "read past the end " : "failed past the end ";
    trace += std::to_string(ReadText(text, 7)) + " ";
    offset();
    return trace;
}

TEST(WorldArchiveTest, AnArchiveInMemoryReadsAcrossSectionsLikeItsFile) {
    std::string big(10000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + 1);
    ScratchFile file;
    // The explicit length of 11 keeps the embedded NULs, at which a plain literal would be cut.
    file.WriteArchive({{"BIG", big}, {"TEXTS", std::string("tailtext\0x\0", 11)}});
    ASSERT_TRUE(OpenArchive(file.path()));
    const std::string fromFile = ReadAcross();
    ASSERT_TRUE(CloseArchive());
    const std::string bytes = file.ReadAll();
    ASSERT_TRUE(OpenArchiveBytes(bytes.data(), bytes.size()));
    const std::string fromMemory = ReadAcross();
    ASSERT_TRUE(CloseArchive());
    // Comparing the two traces proves they agree; the literal below then pins down what both must
    // be.
    EXPECT_EQ(fromMemory, fromFile);
    EXPECT_EQ(fromFile,
              "0 @0 1 @1 4095 @4096 3 @4099 4097 @8196 1804 @10000 2:ta @10002 6:iltext @10009 "
              "1:x @10011 0: @10011 tai @10003 failed past the end -1 @"
                  + std::to_string(bytes.size()) + " ");
}

// Opening the archive does not check the section offsets. An offset of 2^31 has to come back as a
// positive 64-bit number rather than as a negative one, and only opening that section fails,
// leaving the others readable.
TEST(WorldArchiveTest, SectionOffsetPastTheDataFailsToOpen) {
    ScratchFile file;
    file.WriteRaw(Bytes().Raw("data").Entry("GOOD", 0).Entry("BAD", 1u << 31).Int(2).str());
    ASSERT_TRUE(OpenArchive(file.path()));
    EXPECT_EQ(GetSectionOffset("bad"), int64_t{1} << 31);
    EXPECT_FALSE(OpenSection("BAD"));
    ASSERT_TRUE(OpenSection("GOOD"));
    EXPECT_EQ(Read(4), "data");
}

// Reading, lookup and writing alike must report failure when no archive is open, and a missing
// offset is reported as -1 because 0 is a valid one.
TEST(WorldArchiveTest, ReadOnlyOperationsFailWhenClosed) {
    EXPECT_EQ(CurrentArchiveMode(), kArchiveClosed);
    char c;
    EXPECT_FALSE(ReadBytes(&c, 1));
    EXPECT_FALSE(CloseSection());
    EXPECT_EQ(GetSectionOffset("X"), -1);
    EXPECT_FALSE(WriteBytes("x", 1));
    EXPECT_FALSE(StartSection("X"));
}

}  // namespace
