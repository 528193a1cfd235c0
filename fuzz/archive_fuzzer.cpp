// Treats its input as a world archive: opens it, walks the directory, opens every section and
// reads it as packed records with property lists and references.
#include <cstdint>

#include "engine/memory_pool.h"
#include "engine/packed_stream.h"
#include "engine/world_archive.h"
#include "fuzz/fuzz_input.h"
#include "tools/sample_graph.h"

namespace {

void ReadEverySection() {
    char name[kArchiveNameLength + 1];
    for (int32_t i = 0; i < ArchiveEntryCount(); ++i) {
        ArchiveEntryName(*ArchiveEntryAt(i), name);
        if (FindSection(name) == nullptr || GetSectionOffset(name) < 0) __builtin_trap();
        if (!OpenSection(name)) continue;
        SampleNode* root = nullptr;
        ReadSampleGraph(&root);
        DiscardPackedRead();

        if (!OpenSection(name)) __builtin_trap();
        unsigned char bytes[64];
        while (ReadBytes(bytes, sizeof bytes)) {
        }
    }
    FindSection("*.VWL");
    FindSection("!exp_??");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = InputAsFile(data, size);
    if (!path) return 0;
    if (OpenArchive(path)) {
        ReadEverySection();
        CloseArchive();
    }
    PoolReleaseAll();
    return 0;
}
