// The state of the one open archive, shared by the code that opens it and finds its sections
// and the code that reads their bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/world_archive.h"

struct WorldArchive {
    std::FILE* file = nullptr;
    ArchiveMode mode = kArchiveClosed;
    ArchiveEntry directory[kArchiveMaxEntries];
    int32_t count = 0;
    std::string path;             // whole, so the texture cache's own handle opens the same file
    // An archive read from memory instead: its bytes, their count and the offset of the next
    // byte to read, which are read in place rather than through a stream.
    const unsigned char* bytes = nullptr;
    size_t byteCount = 0;
    size_t cursor = 0;
    int64_t dataEnd = 0;
    // An archive written into memory: the bytes it has so far, instead of a file.
    std::vector<uint8_t>* output = nullptr;
    unsigned char buffer[kArchiveBufferBytes];
    int32_t fill = 0;
    int32_t position = 0;
    ArchiveStatus status = ArchiveStatus::kOk;
};

extern WorldArchive TheWorldArchive;
