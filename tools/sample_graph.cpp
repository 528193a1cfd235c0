/*
 * Builds small graphs of linked nodes, writes them as packed sections and reads them back through
 * the engine's reader. WriteNode and ReadSampleNode are two halves of one format, so a field added
 * or moved in one must change in the other. Both recurse through the links: a node's fields follow
 * its first reference, and later ones give its number.
 */
#include "sample_graph.h"

#include "archive_writer.h"
#include "engine/packed_stream.h"

namespace {

bool ReadSampleNode(SampleNode* node) {
    // Counter and pointers are cleared first, so after a read that fails part-way the fields not
    // yet reached hold no stray values.
    node->references = 0;
    node->name = nullptr;
    node->properties = nullptr;
    node->next = node->parent = node->shared = nullptr;
    if (!ReadInt(&node->tag) || !ReadVector(&node->x, &node->y, &node->z) ||
        !ReadString(&node->name) || !ReadPropertyList(node->properties) ||
        !ReadInt(&node->valueCount)) {
        return false;
    }
    // Checked before the array is read, because values has room for only 16 numbers.
    if (node->valueCount < 0 || node->valueCount > kSampleMaxValues) return false;
    return ReadIntArray(node->values, node->valueCount) &&
           ReadReference<SampleNode, ReadSampleNode>(node->next) &&
           ReadReference<SampleNode, ReadSampleNode>(node->parent) &&
           ReadCountedReference<SampleNode, ReadSampleNode>(node->shared);
}

void WriteNode(PackedWriter& out, const std::vector<SampleSpec>& nodes, const SampleSpec& node) {
    // The address inside the nodes vector identifies a node, so links must point into that vector
    // and never to a copy.
    auto link = [&](int index) {
        const SampleSpec* target = index >= 0 ? &nodes[static_cast<size_t>(index)] : nullptr;
        out.WriteReference(target, [&](const SampleSpec& n) { WriteNode(out, nodes, n); });
    };
    out.WriteInt(node.tag);
    out.WriteVector(node.x, node.y, node.z);
    out.WriteString(node.name);
    out.WritePropertyList(node.properties);
    out.WriteInt(static_cast<int32_t>(node.values.size()));
    out.WriteIntArray(node.values);
    link(node.next);
    link(node.parent);
    link(node.shared);
}

}  // namespace

void WriteGraphSection(ArchiveWriter& archive, const char* name, int nodeCount) {
    archive.BeginSection(name);
    // A fresh writer starts numbering anew for each section, matching the table reset in
    // ReadSampleGraph. The root is node 0, so nodeCount must be at least 1.
    PackedWriter out(archive);
    WriteSampleGraph(out, MakeSampleGraph(nodeCount), 0);
    archive.EndSection();
}

void WriteTextSection(ArchiveWriter& archive, const char* name, const std::string& text) {
    archive.BeginSection(name);
    archive.Write(text.data(), text.size());
    archive.EndSection();
}

bool ReadSampleGraph(SampleNode** root) {
    ResetReferenceTable();
    *root = nullptr;
    return ReadReference<SampleNode, ReadSampleNode>(*root);
}

void WriteSampleGraph(PackedWriter& out, const std::vector<SampleSpec>& nodes, int root) {
    const SampleSpec* start = root >= 0 ? &nodes[static_cast<size_t>(root)] : nullptr;
    out.WriteReference(start, [&](const SampleSpec& n) { WriteNode(out, nodes, n); });
}

std::vector<SampleSpec> MakeSampleGraph(int nodeCount) {
    std::vector<SampleSpec> nodes(static_cast<size_t>(nodeCount));
    for (int i = 0; i < nodeCount; ++i) {
        SampleSpec& n = nodes[static_cast<size_t>(i)];
        n.tag = 100 + i;
        n.x = static_cast<float>(i);
        n.y = -0.5f * static_cast<float>(i);
        n.z = 1e6f;
        n.name = "node " + std::to_string(i);
        n.properties = {{"type", i % 2 ? "turret" : "man"}, {"speed", std::to_string(i * 10)}};
        // Node i gets i % 16 + 1 values, from one up to the full 16. Node 3 holds -3, -2, 1 and 6.
        for (int v = 0; v <= i % kSampleMaxValues; ++v)
            n.values.push_back(v * v - i);
        n.next = i + 1 < nodeCount ? i + 1 : -1;
        n.parent = i > 0 ? i - 1 : 0;      // back references, and a self reference at the root
        n.shared = nodeCount > 1 ? 1 : 0;  // counted many times over
    }
    return nodes;
}

void WriteSampleArchives(const std::string& directory) {
    {
        ArchiveWriter archive(directory + "/sample.vlt");
        WriteTextSection(archive, "README.TXT", "A sample archive of packed and raw sections.\n");
        WriteGraphSection(archive, "GRAPH", 12);
        WriteGraphSection(archive, "LEVEL.GRAPH", 3);
        WriteTextSection(archive, "ABCDEFGHIJKLMNOPQRST", "twenty-character name");
        archive.BeginSection("BLOCK.BIN");
        for (int i = 0; i < 10000; ++i) {
            // The cast keeps the low 8 bits, so i = 9 gives 279 - 256 = 23. As 31 is odd, all 256
            // byte values occur before the pattern repeats.
            const auto byte = static_cast<unsigned char>(i * 31);
            archive.Write(&byte, 1);
        }
        archive.EndSection();
        archive.Finish();
    }
    {
        ArchiveWriter archive(directory + "/empty.vlt");
        archive.Finish();
    }
    {
        ArchiveWriter archive(directory + "/long-string.vlt");
        archive.BeginSection("GRAPH");
        PackedWriter out(archive);
        std::vector<SampleSpec> nodes(1);
        // Both strings have the greatest length WriteString accepts; one more character would
        // throw.
        nodes[0].name.assign(kMaxWrittenString, 'q');
        nodes[0].properties = {{"long", std::string(kMaxWrittenString, 'v')}};
        WriteSampleGraph(out, nodes, 0);
        archive.EndSection();
        archive.Finish();
    }
}
