// A small packed record kind that uses every primitive of a packed section: numbers, a vector, a
// string, a property list, an int32 array and plain, back, self and counted references. The
// sample archives made from it serve the round-trip tests, the fuzzers' seeds and the checker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "engine/property_list.h"
#include "packed_writer.h"

constexpr int32_t kSampleMaxValues = 16;

struct SampleNode {
    int32_t references;  // raised by each counted reference to the node
    int32_t tag;
    float x, y, z;
    char* name;
    PropertyList properties;
    int32_t valueCount;
    int32_t values[kSampleMaxValues];
    SampleNode* next;
    SampleNode* parent;
    SampleNode* shared;  // a counted reference
};

// Reads one packed reference to a SampleNode from the open section into root, with the engine's
// reference table reset first. The nodes live until DiscardPackedRead.
bool ReadSampleGraph(SampleNode** root);

// The writer's description of a node; links are indices into the node list, -1 for none.
struct SampleSpec {
    int32_t tag = 0;
    float x = 0, y = 0, z = 0;
    std::string name;
    std::vector<NamedProperty> properties;
    std::vector<int32_t> values;
    int next = -1;
    int parent = -1;
    int shared = -1;
};

void WriteSampleGraph(PackedWriter& out, const std::vector<SampleSpec>& nodes, int root);

// A graph with back, self and counted references and a property list on every node.
std::vector<SampleSpec> MakeSampleGraph(int nodeCount);

// A section holding MakeSampleGraph(nodeCount), and a raw section of the text's bytes.
void WriteGraphSection(ArchiveWriter& archive, const char* name, int nodeCount);
void WriteTextSection(ArchiveWriter& archive, const char* name, const std::string& text);

// Writes sample archives into a directory: sample.vlt holds a graph and raw sections; the others
// cover an empty directory and edge cases of names and strings.
void WriteSampleArchives(const std::string& directory);
