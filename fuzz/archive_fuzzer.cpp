// Treats its input as a world archive: opens it, walks the directory, opens the first sections
// and reads each as packed records with property lists and references and as raw bytes.
#include <cstdint>

#include "engine/packed_stream.h"
#include "engine/world_archive.h"
#include "fuzz/fuzz_input.h"
#include "tools/sample_graph.h"

namespace {

// Every further entry would repeat the same code over the same bytes: a directory of hundreds of
// entries would cost hundreds of look-ups and readings each.
constexpr int32_t kReadSections = 16;

// Bytes from the section's start to the next start after it or the end of the section data.
int64_t Extent(const ArchiveEntry& entry) {
    int64_t end = ArchiveDataEnd();
    for (int32_t i = 0; i < ArchiveEntryCount(); ++i) {
        const int64_t start = ArchiveEntryAt(i)->offset;
        if (start > entry.offset && start < end) end = start;
    }
    return end - entry.offset;
}

void ReadEverySection() {
    char name[kArchiveNameLength + 1];
    const int32_t count = ArchiveEntryCount() < kReadSections ? ArchiveEntryCount() : kReadSections;
    for (int32_t i = 0; i < count; ++i) {
        const ArchiveEntry& entry = *ArchiveEntryAt(i);
        ArchiveEntryName(entry, name);
        if (FindSection(name) == nullptr || GetSectionOffset(name) < 0) __builtin_trap();
        if (!OpenSection(name)) continue;
        SampleNode* root = nullptr;
        ReadSampleGraph(&root);
        DiscardPackedRead();

        if (!OpenSection(name)) __builtin_trap();
        unsigned char bytes[64];
        for (int64_t left = Extent(entry); left > 0 && ReadBytes(bytes, sizeof bytes);)
            left -= static_cast<int64_t>(sizeof bytes);
    }
    FindSection("*.VWL");
    FindSection("!exp_??");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const PoolBalance balance;
    if (OpenInputArchive(data, size)) {
        ReadEverySection();
        CloseArchive();
    }
    return 0;
}
