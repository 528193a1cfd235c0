/*
 * Writes archives with the packing tools and reads them back with the engine's own reader, so that
 * both sides agree on the format. A round trip writes a section, finishes the archive, opens it
 * again by path and reads the fields in the order they were written. The other tests cover input
 * the writer must refuse and an archive abandoned before it was finished.
 */
#include "tools/packed_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "archive_fixture.h"
#include "engine/name_hash.h"
#include "engine/packed_stream.h"
#include "engine/world_archive.h"
#include "tools/sample_graph.h"

namespace {

TEST(PackedWriterTest, SampleGraphRoundTrips) {
    const std::vector<SampleSpec> specs = MakeSampleGraph(30);
    ScratchFile file;
    {
        // The inner scope destroys the writer before the file is opened for reading.
        ArchiveWriter archive(file.path());
        archive.BeginSection("GRAPH");
        PackedWriter out(archive);
        WriteSampleGraph(out, specs, 0);
        EXPECT_EQ(out.objectCount(), 30);
        archive.EndSection();
        archive.Finish();
    }
    ASSERT_TRUE(OpenArchive(file.path()));
    // The section was written as GRAPH, so section names are matched without regard to case.
    ASSERT_TRUE(OpenSection("graph"));
    SampleNode* root = nullptr;
    ASSERT_TRUE(ReadSampleGraph(&root));

    // Specs give parent and shared as indices, so the nodes are first collected in list order to
    // turn an index into a pointer.
    std::vector<SampleNode*> nodes;
    for (SampleNode* n = root; n; n = n->next)
        nodes.push_back(n);
    ASSERT_EQ(nodes.size(), specs.size());
    for (size_t i = 0; i < specs.size(); ++i) {
        const SampleSpec& s = specs[i];
        const SampleNode& n = *nodes[i];
        EXPECT_EQ(n.tag, s.tag);
        EXPECT_EQ(n.y, s.y);
        EXPECT_EQ(n.name, s.name);
        EXPECT_STREQ(FindPropertyByName(n.properties, "TYPE"), s.properties[0].value.c_str());
        EXPECT_STREQ(FindPropertyByName(n.properties, "speed"), s.properties[1].value.c_str());
        ASSERT_EQ(n.valueCount, static_cast<int32_t>(s.values.size()));
        for (int32_t v = 0; v < n.valueCount; ++v)
            EXPECT_EQ(n.values[v], s.values[v]);
        EXPECT_EQ(n.parent, nodes[static_cast<size_t>(s.parent)]);
        EXPECT_EQ(n.shared, nodes[static_cast<size_t>(s.shared)]);
    }
    EXPECT_EQ(root->parent, root);
    EXPECT_EQ(nodes[1]->references, 30);  // every node's counted link names node 1
    DiscardPackedRead();
}

TEST(PackedWriterTest, EngineListsAndEmptyReferencesRoundTrip) {
    ScratchFile file;
    {
        ArchiveWriter archive(file.path());
        archive.BeginSection("P");
        PackedWriter out(archive);
        char value[] = "fps 12";
        // Built from the tail, because first has to point to second; the list then runs a, b.
        Property second{static_cast<int32_t>(HashName("b")), value, nullptr};
        char other[] = "";
        Property first{static_cast<int32_t>(HashName("a")), other, &second};
        out.WritePropertyList(&first);
        // A null reference is written as a single 0, which is read back below as a plain integer,
        // so there are no fields for the callback to write.
        out.WriteReference(static_cast<const SampleNode*>(nullptr), [](const SampleNode&) {});
        out.WriteString(std::string(kMaxWrittenString, 'z'));
        out.WriteInt(-7);
        // The section is still open here, and finishing the archive must complete it.
        archive.Finish();
    }
    ASSERT_TRUE(OpenArchive(file.path()));
    ASSERT_TRUE(OpenSection("P"));
    ResetReferenceTable();
    PropertyList list = nullptr;
    ASSERT_TRUE(ReadPropertyList(list));
    EXPECT_STREQ(FindPropertyByName(list, "A"), "");
    EXPECT_STREQ(FindPropertyByName(list, "B"), "fps 12");
    int32_t null = 1;
    ASSERT_TRUE(ReadInt(&null));
    EXPECT_EQ(null, 0);
    char* text = nullptr;
    ASSERT_TRUE(ReadString(&text));
    EXPECT_EQ(std::string(text).size(), kMaxWrittenString);
    int32_t last = 0;
    // Reading -7 correctly shows that the longest string was consumed together with its
    // terminator.
    ASSERT_TRUE(ReadInt(&last));
    EXPECT_EQ(last, -7);
    DiscardPackedRead();
}

TEST(PackedWriterTest, RefusesWhatTheReaderWouldMisread) {
    ScratchFile file;
    ArchiveWriter archive(file.path());
    EXPECT_THROW(archive.BeginSection(""), WriteError);
    // These are 21 characters; the 20 of the next name are the most that is accepted.
    EXPECT_THROW(archive.BeginSection("ABCDEFGHIJKLMNOPQRSTU"), WriteError);
    archive.BeginSection("ABCDEFGHIJKLMNOPQRST");
    archive.BeginSection("Objects");
    // Differs from Objects only in case, so a lookup by name could not tell the two apart.
    EXPECT_THROW(archive.BeginSection("OBJECTS"), WriteError);
    PackedWriter out(archive);
    EXPECT_THROW(out.WriteString(std::string(kMaxWrittenString + 1, 'x')), WriteError);
    // The reader would stop at the inner NUL and take b for the start of the next field. The
    // explicit length keeps the NUL in the string.
    EXPECT_THROW(out.WriteString(std::string("a\0b", 3)), WriteError);
    // The length limit holds for property values as well.
    EXPECT_THROW(out.WritePropertyList(std::vector<NamedProperty>{{"k", std::string(40000, 'v')}}),
                 WriteError);
}

TEST(PackedWriterTest, UnfinishedArchiveIsRemoved) {
    ScratchFile file;
    {
        ArchiveWriter archive(file.path());
        archive.BeginSection("HALF");
        archive.Write("abc", 3);
    }
    // Destroying the writer without Finish must also release the archive state, or the next open
    // would meet one still in use.
    EXPECT_EQ(CurrentArchiveMode(), kArchiveClosed);
    EXPECT_FALSE(OpenArchive(file.path()));
    EXPECT_THROW(ArchiveWriter("/nonexistent/dir/WORLD.VLT"), WriteError);
}

}  // namespace
