// worldcheck: opens a world archive through the engine and reports what it holds.
#include <strings.h>
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/load_error.h"
#include "engine/world_archive.h"
#include "tools/check_objects.h"
#include "tools/check_textures.h"
#include "tools/check_world.h"
#include "tools/scene_report.h"

namespace {

// The size is worked out later from where the next section starts; it stays 0 for a section that
// starts past the data.
struct Listed {
    std::string name;
    uint32_t offset;
    int64_t size;
};

int Check(const char* path) {
    if (!OpenArchive(path)) {
        std::fprintf(stderr, "worldcheck: %s: not a readable world archive: %s\n", path,
                     LoadErrorText().c_str());
        return 1;
    }
    const int32_t count = ArchiveEntryCount();
    const int64_t dataEnd = ArchiveDataEnd();
    std::vector<Listed> entries;
    std::vector<uint32_t> starts;
    for (int32_t i = 0; i < count; ++i) {
        const ArchiveEntry& entry = *ArchiveEntryAt(i);
        char name[kArchiveNameLength + 1];
        ArchiveEntryName(entry, name);
        // Names come from the file: control bytes are shown escaped.
        entries.push_back({PrintableName(name), entry.offset, 0});
        starts.push_back(entry.offset);
    }
    // Only the offsets are sorted. The entries keep the archive's own order, which decides below
    // which of two equal names hides the other.
    std::sort(starts.begin(), starts.end());

    int problems = 0;
    std::printf("%s: %d sections, %" PRId64 " bytes of section data\n", path, count, dataEnd);
    std::printf("  %-20s %10s %10s\n", "name", "offset", "size");
    for (size_t i = 0; i < entries.size(); ++i) {
        Listed& e = entries[i];
        // Skipped here, because its size would come out negative. An offset equal to dataEnd
        // passes and gives an empty section.
        if (e.offset > dataEnd) {
            std::fprintf(stderr,
                         "worldcheck: %s: section \"%s\" starts at %u, past the section data\n",
                         path, e.name.c_str(), e.offset);
            ++problems;
            continue;
        }
        // The first start strictly above this offset ends the section, so entries that share an
        // offset get the same size instead of 0. With starts 0, 100, 100, 250 and dataEnd 400,
        // both sections at 100 get 150 bytes, and so does the last one. A next start past the data
        // is ignored in favour of dataEnd.
        const auto next = std::upper_bound(starts.begin(), starts.end(), e.offset);
        const int64_t end = next != starts.end() && *next <= dataEnd ? *next : dataEnd;
        e.size = end - e.offset;
        std::printf("  %-20s %10u %10" PRId64 "\n", e.name.c_str(), e.offset, e.size);
        // Names are compared without regard to case. The search stops at the first match, so a
        // section counts as one problem however many earlier ones share its name.
        for (size_t j = 0; j < i; ++j) {
            if (strcasecmp(entries[j].name.c_str(), e.name.c_str()) == 0) {
                std::fprintf(stderr,
                             "worldcheck: %s: section \"%s\" is hidden by the earlier \"%s\"\n",
                             path, e.name.c_str(), entries[j].name.c_str());
                ++problems;
                break;
            }
        }
    }
    problems += ReportTextures(path, stdout, stderr);
    problems += ReportObjects(path, stdout, stderr);
    problems += ReportWorld(path, stdout, stderr);
    problems += ReportGameData(path, stdout, stderr);
    CloseArchive();
    // The count is not returned itself: an exit status keeps only its low 8 bits, so 256 problems
    // would look like success.
    return problems ? 1 : 0;
}

constexpr const char* kUsage =
    "usage: worldcheck ARCHIVE\n"
    "Lists a world archive's sections, textures, models and world, and checks what the game "
    "reads;\n"
    "exits with 1 when the game would refuse the archive or a check fails.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    return Check(argv[1]);
}
