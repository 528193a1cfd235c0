/*
 * Checks the reads that rebuild objects, strings and arrays from a packed section. A test composes
 * the bytes, opens them as a section through OpenStream and reads the fields in the order they
 * were written, since the reads share one archive position. Objects are numbered as they are met,
 * so the reference table is reset before each stream that holds objects; otherwise numbers would
 * carry on from an earlier stream. ReadLink is the record reader handed to the reference
 * templates, which call it again for each new object a link leads to.
 */
#include "engine/packed_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive_fixture.h"
#include "engine/world_archive.h"

namespace {

// A record with a reference count, a value and two links.
struct Link {
    int32_t references;
    int32_t value;
    Link* a;
    Link* b;
};

// The count and links are set before any read, because reading a link can already come back to
// this record: a counted link to itself raises references while ReadLink is still running, and
// clearing it later would lose that. The reads must keep the stream's order: value, a, b.
bool ReadLink(Link* link) {
    link->references = 0;
    link->a = link->b = nullptr;
    return ReadInt(&link->value) && ReadReference<Link, ReadLink>(link->a) &&
           ReadCountedReference<Link, ReadLink>(link->b);
}

struct RefCase {
    const char* what;
    std::string stream;
    bool ok;
};

TEST(PackedStreamTest, ReferenceNumbering) {
    // 0 is null, a negative number introduces a new object and must be the next free number
    // negated, and a positive number names an object already met. An object gets its number before
    // its fields are read, which is why a self reference works. INT32_MIN has no positive
    // counterpart in 32 bits, so it can't be a number.
    const RefCase cases[] = {
        {"null", Bytes().Int(0).str(), true},
        {"first new object", Bytes().Int(-1).Int(5).Int(0).Int(0).str(), true},
        {"-2 in a fresh section", Bytes().Int(-2).str(), false},
        {"back reference in a fresh section", Bytes().Int(1).str(), false},
        {"self reference", Bytes().Int(-1).Int(5).Int(1).Int(1).str(), true},
        {"second new object", Bytes().Int(-1).Int(5).Int(-2).Int(6).Int(1).Int(2).Int(0).str(),
         true},
        {"-1 again after one object", Bytes().Int(-1).Int(5).Int(-1).str(), false},
        {"forward reference", Bytes().Int(-1).Int(5).Int(2).str(), false},
        {"most negative", Bytes().Int(INT32_MIN).str(), false},
        {"cut inside a record", Bytes().Int(-1).Int(5).str(), false},
    };
    for (const RefCase& c : cases) {
        ScratchFile file;
        ASSERT_TRUE(OpenStream(file, c.stream));
        ResetReferenceTable();
        Link* root = reinterpret_cast<Link*>(&file);  // must be overwritten
        // The extra parentheses keep the comma between the template arguments from splitting the
        // macro's arguments.
        EXPECT_EQ((ReadReference<Link, ReadLink>(root)), c.ok) << c.what;
        // Four bytes are a single integer, and the only such case that succeeds is the null
        // reference.
        if (c.ok && c.stream.size() == 4) {
            EXPECT_EQ(root, nullptr);
        }
    }
}

TEST(PackedStreamTest, BackAndCountedReferencesRebuildTheGraph) {
    // Root (1) -> a: new node 2 whose a is back to 1 and b counts 2 itself; root b counts 2.
    const std::string stream = Bytes().Int(-1).Int(10).Int(-2).Int(20).Int(1).Int(2).Int(2).str();
    ScratchFile file;
    ASSERT_TRUE(OpenStream(file, stream));
    ResetReferenceTable();
    Link* root = nullptr;
    ASSERT_TRUE((ReadReference<Link, ReadLink>(root)));
    // Only the negative numbers add objects; the three references back to known ones don't.
    EXPECT_EQ(ReferenceTableObjectCount(), 2);
    ASSERT_NE(root, nullptr);
    Link* second = root->a;
    EXPECT_EQ(root->value, 10);
    EXPECT_EQ(second->value, 20);
    EXPECT_EQ(second->a, root);
    EXPECT_EQ(second->b, second);
    EXPECT_EQ(root->b, second);
    EXPECT_EQ(second->references, 2);  // each counted reference met adds one
    // The root is reached by the first plain read and by the second node's a, and neither of them
    // counts.
    EXPECT_EQ(root->references, 0);
}

TEST(PackedStreamTest, CountedNewObjectIsCountedOnlyAfterItsFieldsRead) {
    ScratchFile file;
    ASSERT_TRUE(OpenStream(file, Bytes().Int(-1).Int(3).Int(0).Int(0).str()));
    ResetReferenceTable();
    Link* link = nullptr;
    ASSERT_TRUE((ReadCountedReference<Link, ReadLink>(link)));
    // ReadLink sets references to 0, so a count added before the fields were read would be lost.
    EXPECT_EQ(link->references, 1);
}

TEST(PackedStreamTest, StringsOfTheLongestLength) {
    const std::string longest(kMaxStringLength, 's');
    ScratchFile file;
    // 32767 characters end the string without its NUL; the NUL is then the next field's byte.
    ASSERT_TRUE(OpenStream(file, Bytes().Raw(longest).Raw(std::string(1, '\0')).Str("x").str()));
    ResetReferenceTable();
    char* text = nullptr;
    ASSERT_TRUE(ReadString(&text));
    EXPECT_EQ(std::string(text), longest);
    char* next = nullptr;
    ASSERT_TRUE(ReadString(&next));
    EXPECT_STREQ(next, "");
    ASSERT_TRUE(ReadString(&next));
    EXPECT_STREQ(next, "x");
}

TEST(PackedStreamTest, StringRunningOffTheEndOfTheFileFails) {
    ScratchFile file;
    ASSERT_TRUE(OpenStream(file, "abc"));
    ResetReferenceTable();
    char rest[3 + 24 + 3];  // the section, the directory and the count but its last byte
    // Reads are not stopped at the end of the section: this one starts in its three bytes and runs
    // on through the directory.
    ASSERT_TRUE(ReadBytes(rest, sizeof rest));
    char* text = nullptr;
    ASSERT_TRUE(ReadString(&text));  // the count's last byte is its NUL
    EXPECT_STREQ(text, "");
    // A non-null value is put in first, to show that a failed read clears the pointer.
    text = reinterpret_cast<char*>(&file);
    EXPECT_FALSE(ReadString(&text));
    EXPECT_EQ(text, nullptr);
}

// Every string of the section in turn, as read, with the offset after each, until a read fails.
std::string ReadStrings() {
    std::string trace;
    // Four reads at most, since reading goes on past the section into the directory. A string is
    // traced as its length and its first 8 characters, so abc gives "3:abc" and then the offset.
    for (int i = 0; i < 4; ++i) {
        char* text = nullptr;
        const bool read = ReadString(&text);
        trace += read ? std::to_string(std::strlen(text)) + ":" + std::string(text, 0, 8)
                      : std::string("failed");
        trace += " @" + std::to_string(ArchiveReadOffset()) + " ";
        if (!read) break;
    }
    return trace;
}

TEST(PackedStreamTest, StringsReadFromMemoryAsFromTheFile) {
    const std::string longest(kMaxStringLength, 's');
    const std::string nul(1, '\0');
    // These lengths lie around the limit: exactly 32767 characters, one fewer with its NUL, and
    // one more, which is split so that t starts the next string. The last case has no NUL of its
    // own and runs on into the directory.
    const std::string cases[] = {
        Bytes().Str("abc").Str("").Str("x").str(),
        Bytes().Raw(longest).Raw(nul).Str("x").str(),
        Bytes().Raw(longest.substr(1)).Raw(nul).Str("x").str(),
        Bytes().Raw(longest).Raw("t").Raw(nul).str(),
        Bytes().Raw("no end").str(),
    };
    for (const std::string& stream : cases) {
        ScratchFile file;
        ASSERT_TRUE(OpenStream(file, stream));
        ResetReferenceTable();
        // The trace is a copy of its own, so it outlives the discard and the close that come
        // before the second pass.
        const std::string fromFile = ReadStrings();
        DiscardPackedRead();
        ASSERT_TRUE(CloseArchive());
        const std::string bytes = file.ReadAll();
        ASSERT_TRUE(OpenArchiveBytes(bytes.data(), bytes.size()) && OpenSection("S"));
        ResetReferenceTable();
        EXPECT_EQ(ReadStrings(), fromFile) << stream.size() << " bytes";
        DiscardPackedRead();
        ASSERT_TRUE(CloseArchive());
    }
}

TEST(PackedStreamTest, ArraysAndVectors) {
    ScratchFile file;
    ASSERT_TRUE(OpenStream(
        file, Bytes().Int(1).Int(-2).Int(3).Float(0.5f).Float(-1).Float(2).Float(9).str()));
    int32_t ints[3];
    ASSERT_TRUE(ReadIntArray(ints, 3));
    EXPECT_EQ(ints[1], -2);
    float x, y, z;
    ASSERT_TRUE(ReadVector(&x, &y, &z));
    EXPECT_EQ(x, 0.5f);
    EXPECT_EQ(z, 2.0f);
    // A count of zero succeeds without touching the pointer, while a negative count is refused.
    EXPECT_TRUE(ReadFloatArray(nullptr, 0));
    EXPECT_FALSE(ReadIntArray(ints, -1));
    EXPECT_FALSE(ReadIntArray(ints, INT32_MAX / 4 + 1));  // its byte count would overflow
    // What is left is the unread 9 with 4 bytes, the directory with 24 and the count with 4, far
    // short of the 400 bytes asked for.
    float tail[100];
    EXPECT_FALSE(ReadFloatArray(tail, 100));  // the file ends 32 bytes on
}

TEST(PackedStreamTest, NestingDeeperThanTheLimitFails) {
    for (int32_t depth : {kMaxReferenceDepth, kMaxReferenceDepth + 1}) {
        Bytes chain;
        // Each new object stands where the previous one's a is read, so the reads nest one level
        // deeper per object.
        for (int32_t i = 0; i < depth; ++i)
            chain.Int(-(i + 1)).Int(i);
        // The innermost object needs two nulls and the others one each for b, so this is more than
        // enough; the surplus stays unread.
        for (int32_t i = 0; i < depth; ++i)
            chain.Int(0).Int(0);
        ScratchFile file;
        ASSERT_TRUE(OpenStream(file, chain.str()));
        ResetReferenceTable();
        Link* root = nullptr;
        EXPECT_EQ((ReadReference<Link, ReadLink>(root)), depth <= kMaxReferenceDepth) << depth;
    }
}

TEST(PackedStreamTest, ManyObjectsGrowTheTable) {
    Bytes list;  // a chain through the counted link b, with back references through a
    const int32_t n = 2500;
    for (int32_t i = 0; i < n; ++i) {
        // Object i has the number i + 1, so writing i names the one before it. For i = 2 this
        // gives -3, 2, 2: the third object, value 2, with a leading back to the second, whose
        // value is 1.
        list.Int(-(i + 1)).Int(i).Int(i == 0 ? 0 : i);  // a: back to the previous one
    }
    list.Int(0);
    ScratchFile file;
    ASSERT_TRUE(OpenStream(file, list.str()));
    ResetReferenceTable();
    Link* root = nullptr;
    ASSERT_TRUE((ReadCountedReference<Link, ReadLink>(root)));
    EXPECT_EQ(ReferenceTableObjectCount(), n);
    int32_t seen = 0;
    for (Link* l = root; l; l = l->b) {
        EXPECT_EQ(l->value, seen);
        // The one count comes from the previous object's b, or from the first read for the root;
        // the links back through a add none.
        EXPECT_EQ(l->references, 1);
        if (seen > 0) {
            EXPECT_EQ(l->a->value, seen - 1);
        }
        ++seen;
    }
    EXPECT_EQ(seen, n);
}

}  // namespace
