// Reading the bytes of the open section, kept apart from the directory's code so that fuzz builds
// can leave its comparisons untraced: each read of every record passes through it.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/load_error.h"
#include "engine/world_archive.h"
#include "engine/world_archive_state.h"

WorldArchive TheWorldArchive;

namespace {

WorldArchive& archive = TheWorldArchive;

// The bytes that follow in the open section, at least one unless the data has ended: the rest of
// an archive in memory, or of the buffer, filled again from the file when it is used up.
int32_t Available(const unsigned char** at) {
    if (archive.bytes) {
        *at = archive.bytes + archive.cursor;
        const size_t left = archive.byteCount - archive.cursor;
        return left > INT32_MAX ? INT32_MAX : static_cast<int32_t>(left);
    }
    if (archive.position == archive.fill) {
        archive.fill =
            static_cast<int32_t>(std::fread(archive.buffer, 1, kArchiveBufferBytes, archive.file));
        archive.position = 0;
    }
    *at = archive.buffer + archive.position;
    return archive.fill - archive.position;
}

void Consume(int32_t count) {
    if (archive.bytes) {
        archive.cursor += static_cast<size_t>(count);
    } else {
        archive.position += count;
    }
}

bool EndsInsideRecord() {
    return LoadRefused(nullptr, 0, "the file ends inside the record");
}

}  // namespace

bool ReadBytes(void* destination, int32_t count) {
    if (archive.mode != kArchiveRead || count < 0) return false;
    // Nearly every read of an archive in memory is of one number well inside it, which a copy of
    // a constant size makes a plain load and store.
    if (archive.bytes && count > 0 &&
        static_cast<size_t>(count) <= archive.byteCount - archive.cursor) {
        const unsigned char* at = archive.bytes + archive.cursor;
        if (count == 4) {
            std::memcpy(destination, at, 4);
        } else {
            std::memcpy(destination, at, static_cast<size_t>(count));
        }
        archive.cursor += static_cast<size_t>(count);
        return true;
    }
    auto* out = static_cast<unsigned char*>(destination);
    while (count > 0) {
        const unsigned char* at = nullptr;
        const int32_t take = std::min(Available(&at), count);
        if (take == 0) return EndsInsideRecord();
        std::memcpy(out, at, static_cast<size_t>(take));
        Consume(take);
        out += take;
        count -= take;
    }
    return true;
}

int32_t ReadText(char* destination, int32_t capacity) {
    if (archive.mode != kArchiveRead || capacity < 0) return -1;
    int32_t length = 0;
    while (length < capacity) {
        const unsigned char* at = nullptr;
        const int32_t available = Available(&at);
        if (available == 0) {
            EndsInsideRecord();
            return -1;
        }
        const int32_t scan = std::min(available, capacity - length);
        const auto* nul = static_cast<const unsigned char*>(std::memchr(at, 0, scan));
        const int32_t take = nul ? static_cast<int32_t>(nul - at) : scan;
        std::memcpy(destination + length, at, static_cast<size_t>(take));
        length += take;
        if (nul) {
            Consume(take + 1);
            break;
        }
        Consume(take);
    }
    destination[length] = '\0';
    return length;
}

const char* ReadTextInPlace(int32_t capacity, int32_t* length) {
    if (archive.mode != kArchiveRead || !archive.bytes || capacity < 0) return nullptr;
    const size_t left = archive.byteCount - archive.cursor;
    const size_t scan = std::min(left, static_cast<size_t>(capacity));
    const unsigned char* at = archive.bytes + archive.cursor;
    const auto* nul = static_cast<const unsigned char*>(std::memchr(at, 0, scan));
    if (!nul) return nullptr;
    *length = static_cast<int32_t>(nul - at);
    archive.cursor += static_cast<size_t>(*length) + 1;
    return reinterpret_cast<const char*>(at);
}
