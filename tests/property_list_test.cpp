/*
 * Checks the reading, searching and freeing of property lists. Each test writes a stream by hand,
 * an entry count followed by a hashed key and a string for each entry, and opens it through a
 * scratch file. The reference table is reset before a list with entries is read.
 */
#include "engine/property_list.h"

#include <gtest/gtest.h>

#include "archive_fixture.h"
#include "engine/name_hash.h"
#include "engine/packed_stream.h"

namespace {

// The hash is cast to the signed type in which keys are stored in the stream and passed to the
// lookup.
int32_t Key(const char* name) {
    return static_cast<int32_t>(HashName(name));
}

TEST(PropertyListTest, ReadsEntriesInFileOrderAndFindsTheFirstOfAKey) {
    ScratchFile file;
    ASSERT_TRUE(OpenStream(file, Bytes()
                                     .Int(3)
                                     .Int(Key("type"))
                                     .Str("turret")
                                     .Int(Key("speed"))
                                     .Str("12.5")
                                     .Int(Key("TYPE"))
                                     .Str("man")
                                     .Int(77)
                                     .str()));
    ResetReferenceTable();
    PropertyList list = nullptr;
    ASSERT_TRUE(ReadPropertyList(list));
    int32_t trailer = 0;
    ASSERT_TRUE(ReadInt(&trailer));
    // Reading 77 next shows that the list took exactly its three entries and left the stream right
    // behind them.
    EXPECT_EQ(trailer, 77);
    ResetReferenceTable();

    // The keys "type" and "TYPE" are expected to hash alike, so entries one and three both match
    // and the first, "turret", must win.
    EXPECT_STREQ(FindProperty(list, Key("type")), "turret");
    EXPECT_STREQ(FindPropertyByName(list, "Speed"), "12.5");
    EXPECT_EQ(FindProperty(list, Key("absent")), nullptr);
    EXPECT_EQ(FindProperty(nullptr, Key("type")), nullptr);
    // The later duplicate is hidden from the lookup but stays in the list, in file order.
    EXPECT_STREQ(list->next->next->value, "man");

    FreePropertyList(list);
    EXPECT_EQ(list, nullptr);
}

TEST(PropertyListTest, NonPositiveCountsReadAsEmpty) {
    for (int32_t count : {0, -3}) {
        ScratchFile file;
        ASSERT_TRUE(OpenStream(file, Bytes().Int(count).str()));
        // A null start value would let a read that never touches the list pass unnoticed.
        PropertyList list = reinterpret_cast<Property*>(1);  // overwritten
        EXPECT_TRUE(ReadPropertyList(list));
        EXPECT_EQ(list, nullptr);
    }
}

TEST(PropertyListTest, ShortStreamsFailAndLeaveNothing) {
    // A section runs on into the directory, so a list is cut short only by the end of the file.
    const std::string cuts[] = {
        Bytes().str(),
        Bytes().Int(1000).str(),
        Bytes().Int(1000).Int(Key("a")).Str("one").Int(Key("b")).Str("two").str(),
    };
    // The three streams end before the count, right after it, and after two of the 1000 entries it
    // announces.
    for (const std::string& cut : cuts) {
        ScratchFile file;
        ASSERT_TRUE(OpenStream(file, cut));
        ResetReferenceTable();
        PropertyList list = nullptr;
        EXPECT_FALSE(ReadPropertyList(list));
        EXPECT_EQ(list, nullptr);
        // What the failed read had allocated is already gone; the discard must not see it again.
        DiscardPackedRead();
    }
}

}  // namespace
