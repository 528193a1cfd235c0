/*
 * Reads and writes archives laid out as section data, then a directory of 24-byte entries, then a
 * four-byte entry count. One shared state serves the whole program, so a single archive is open at
 * a time, either for reading or for writing, over a file or over memory. A reader works backwards
 * from the count to the directory and then seeks to a section by name. A writer alternates
 * StartSection and WriteBytes through a buffer, and CloseArchive must follow, because only it
 * writes the directory.
 */
#include "world_archive.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/load_error.h"
#include "engine/world_archive_state.h"

namespace {

WorldArchive& archive = TheWorldArchive;

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Puts the shared state back to closed, so another archive can be opened after a failure. Returns
// false so that callers can return its result directly.
bool Fail(ArchiveStatus status) {
    if (archive.file) std::fclose(archive.file);
    archive.file = nullptr;
    archive.output = nullptr;
    archive.mode = kArchiveClosed;
    archive.count = 0;
    archive.status = status;
    LoadRefusedHere("%s", ArchiveStatusText(status));
    return false;
}

// Case-insensitive equality over at most 20 characters; a shorter name must end where the
// entry's name ends.
bool EntryNameEquals(const ArchiveEntry& entry, const char* name) {
    for (int32_t i = 0; i < kArchiveNameLength; ++i) {
        const char a = entry.name[i];
        const char b = name[i];
        if (Upper(a) != Upper(b)) return false;
        // Both characters are equal here, so both names end together; stopping keeps the loop from
        // reading past the end of name.
        if (a == '\0') return true;
    }
    // A 20-character entry name has no terminator, so a longer name with the same first 20
    // characters also matches.
    return true;
}

// Where names repeat, the first entry in directory order wins. The pointer leads into the shared
// directory, which the next archive overwrites.
const ArchiveEntry* FindEntry(const char* name) {
    if (archive.mode != kArchiveRead) return nullptr;
    for (int32_t i = 0; i < archive.count; ++i) {
        if (EntryNameEquals(archive.directory[i], name)) return &archive.directory[i];
    }
    return nullptr;
}

// Appends bytes to the file or the memory being written.
bool Emit(const void* bytes, size_t count) {
    if (archive.output) {
        const auto* b = static_cast<const uint8_t*>(bytes);
        archive.output->insert(archive.output->end(), b, b + count);
        return true;
    }
    return std::fwrite(bytes, 1, count, archive.file) == count;
}

bool FlushWriteBuffer() {
    if (archive.fill == 0) return true;
    const bool ok = Emit(archive.buffer, static_cast<size_t>(archive.fill));
    // The buffer counts as empty even when Emit failed, so those bytes are not tried again.
    archive.fill = 0;
    return ok;
}

// The offset of the next byte written, the buffered ones already out.
long WriteOffset() {
    return archive.output ? static_cast<long>(archive.output->size()) : std::ftell(archive.file);
}

// Write mode over a file or memory just opened.
void StartWriting() {
    // ReopenArchive looks at the bytes before the path, so a pointer left from an earlier archive
    // in memory must go.
    archive.bytes = nullptr;
    archive.byteCount = 0;
    archive.mode = kArchiveWrite;
    archive.count = 0;
    archive.fill = archive.position = 0;
    archive.dataEnd = 0;
    archive.status = ArchiveStatus::kOk;
}

}  // namespace

const char* ArchiveStatusText(ArchiveStatus status) {
    switch (status) {
        case ArchiveStatus::kOk:
            return "no error";
        case ArchiveStatus::kAlreadyOpen:
            return "an archive is already open";
        case ArchiveStatus::kCannotOpen:
            return "the file cannot be opened";
        case ArchiveStatus::kTooShort:
            return "the file is too short to hold a directory";
        case ArchiveStatus::kBadCount:
            return "the directory count is outside 0..1000";
        case ArchiveStatus::kDirectoryTooLarge:
            return "the directory does not fit in the file";
    }
    return "unknown error";
}

ArchiveStatus LastArchiveStatus() {
    return archive.status;
}

namespace {

// Reads count bytes at offset from the archive's file or bytes.
bool ReadAt(int64_t offset, void* destination, size_t count) {
    if (archive.bytes) {
        // Count is compared with what remains after offset, not added to it, so a huge count
        // cannot wrap round. The offset tests come first to keep that subtraction from going below
        // zero.
        if (offset < 0 || static_cast<size_t>(offset) > archive.byteCount ||
            count > archive.byteCount - static_cast<size_t>(offset)) {
            return false;
        }
        std::memcpy(destination, archive.bytes + offset, count);
        return true;
    }
    return std::fseek(archive.file, static_cast<long>(offset), SEEK_SET) == 0 &&
           std::fread(destination, 1, count, archive.file) == count;
}

// Reads the directory of an archive of size bytes just opened.
bool ReadDirectory(int64_t size) {
    archive.mode = kArchiveRead;
    archive.fill = archive.position = 0;
    archive.cursor = 0;
    // Four bytes, holding a count of 0, make the smallest valid archive.
    if (size < 4) return Fail(ArchiveStatus::kTooShort);
    int32_t count = 0;
    if (!ReadAt(size - 4, &count, 4)) return Fail(ArchiveStatus::kTooShort);
    if (count < 0 || count > kArchiveMaxEntries) return Fail(ArchiveStatus::kBadCount);
    // With size 1000 and count 3 the directory takes 72 bytes, starts at 924, and dataEnd becomes
    // 924.
    const int64_t directoryBytes = int64_t{24} * count;
    if (4 + directoryBytes > size) return Fail(ArchiveStatus::kDirectoryTooLarge);
    if (!ReadAt(size - 4 - directoryBytes, archive.directory,
                static_cast<size_t>(directoryBytes))) {
        return Fail(ArchiveStatus::kDirectoryTooLarge);
    }
    archive.count = count;
    archive.dataEnd = size - 4 - directoryBytes;
    if (archive.file && std::fseek(archive.file, 0, SEEK_SET) != 0) {
        return Fail(ArchiveStatus::kCannotOpen);
    }
    archive.status = ArchiveStatus::kOk;
    return true;
}

// A read stream over the bytes; null for none, which no stream can be made over.
std::FILE* OpenBytes(const void* bytes, size_t size) {
    // The cast only satisfies the signature of fmemopen; mode "rb" does not write to the bytes.
    return size ? fmemopen(const_cast<void*>(bytes), size, "rb") : nullptr;
}

// Refuses to open a second archive over the one that is open.
bool AlreadyOpen() {
    BeginLoad(nullptr);
    if (archive.mode == kArchiveClosed) return false;
    archive.status = ArchiveStatus::kAlreadyOpen;
    LoadRefusedHere("%s", ArchiveStatusText(archive.status));
    return true;
}

}  // namespace

bool OpenArchive(const char* path) {
    if (AlreadyOpen()) return false;
    archive.path = path;
    archive.bytes = nullptr;
    archive.byteCount = 0;
    archive.file = std::fopen(path, "rb");
    if (!archive.file || std::fseek(archive.file, 0, SEEK_END) != 0) {
        return Fail(ArchiveStatus::kCannotOpen);
    }
    const long size = std::ftell(archive.file);
    if (size < 0) return Fail(ArchiveStatus::kCannotOpen);
    return ReadDirectory(size);
}

bool OpenArchiveBytes(const void* bytes, size_t size) {
    if (AlreadyOpen()) return false;
    archive.path.clear();
    // The bytes are not copied, so the caller must keep them alive while the archive, or a stream
    // from ReopenArchive, is in use.
    archive.bytes = static_cast<const unsigned char*>(bytes);
    archive.byteCount = size;
    if (size > static_cast<size_t>(INT64_MAX)) return Fail(ArchiveStatus::kCannotOpen);
    return ReadDirectory(static_cast<int64_t>(size));
}

// Gives a second stream with its own position, so reading it does not disturb the open section.
// The archive keeps no pointer to it, so the caller closes it. CloseArchive leaves path and bytes
// in place, so this also works afterwards.
std::FILE* ReopenArchive() {
    if (archive.bytes) return OpenBytes(archive.bytes, archive.byteCount);
    return archive.path.empty() ? nullptr : std::fopen(archive.path.c_str(), "rb");
}

// Compares directly up to the first star, then tries each length the star could cover. For "map01"
// and "map*1", the star first takes nothing and "1" fails against "01"; then it takes "0" and "1"
// matches.
bool MatchWildcard(const char* name, const char* pattern) {
    while (*name && *pattern && *pattern != '*') {
        if (*pattern != '?' && Upper(*pattern) != Upper(*name)) return false;
        ++name;
        ++pattern;
    }
    // Without a star left to absorb the rest, the name must end where the pattern does.
    if (!*pattern) return !*name;
    if (!*name) {
        while (*pattern == '*')
            ++pattern;
        return !*pattern;
    }
    // A run of stars matches like one; collapsing them keeps the recursion shallow.
    while (pattern[1] == '*')
        ++pattern;
    return MatchWildcard(name, pattern + 1) || MatchWildcard(name + 1, pattern);
}

const ArchiveEntry* FindSection(const char* pattern) {
    if (archive.mode != kArchiveRead) return nullptr;
    char name[kArchiveNameLength + 1];
    for (int32_t i = 0; i < archive.count; ++i) {
        // The stored name may fill all 20 characters, and MatchWildcard needs a terminator, so it
        // works on a copy.
        ArchiveEntryName(archive.directory[i], name);
        if (MatchWildcard(name, pattern)) return &archive.directory[i];
    }
    return nullptr;
}

bool OpenSection(const char* name) {
    BeginLoad(name);
    const ArchiveEntry* entry = FindEntry(name);
    if (!entry) return LoadRefusedHere("the archive has no such section");
    // A section that would start past the last section's end cannot be read.
    if (entry->offset > archive.dataEnd) {
        return LoadRefusedHere("it starts at %u, past the end of the section data at %lld",
                               entry->offset, static_cast<long long>(archive.dataEnd));
    }
    if (archive.bytes) {
        archive.cursor = entry->offset;
        return true;
    }
    if (std::fseek(archive.file, static_cast<long>(entry->offset), SEEK_SET) != 0) {
        return LoadRefusedHere("the file cannot be read at %u", entry->offset);
    }
    // Bytes still buffered belong to the previous position; dropping them makes the next read
    // start at this section.
    archive.fill = archive.position = 0;
    return true;
}

int64_t GetSectionOffset(const char* name) {
    const ArchiveEntry* entry = FindEntry(name);
    return entry ? static_cast<int64_t>(entry->offset) : -1;
}

bool CreateArchive(const char* path) {
    // Tested before fopen, since mode "wb" empties an existing file.
    if (archive.mode != kArchiveClosed) {
        archive.status = ArchiveStatus::kAlreadyOpen;
        return false;
    }
    archive.file = std::fopen(path, "wb");
    if (!archive.file) return Fail(ArchiveStatus::kCannotOpen);
    archive.path = path;
    archive.output = nullptr;
    StartWriting();
    return true;
}

bool CreateArchiveBytes(std::vector<uint8_t>* bytes) {
    if (archive.mode != kArchiveClosed) {
        archive.status = ArchiveStatus::kAlreadyOpen;
        return false;
    }
    if (!bytes) return Fail(ArchiveStatus::kCannotOpen);
    bytes->clear();
    archive.path.clear();
    // Only the pointer is kept, and Emit appends through it, so the vector must live until
    // CloseArchive.
    archive.output = bytes;
    StartWriting();
    return true;
}

bool StartSection(const char* name) {
    if (archive.mode != kArchiveWrite || archive.count == kArchiveMaxEntries) return false;
    const size_t length = std::strlen(name);
    if (length == 0 || length > static_cast<size_t>(kArchiveNameLength)) return false;
    // Buffered bytes belong to the previous section and must be out before WriteOffset is asked,
    // or the new offset would be too small.
    if (!FlushWriteBuffer()) return false;
    const long offset = WriteOffset();
    // An entry stores its offset in 32 bits.
    if (offset < 0 || offset > static_cast<long>(UINT32_MAX)) return false;
    ArchiveEntry& entry = archive.directory[archive.count++];
    // Zeros end a shorter name and clear what an earlier archive left in this slot.
    std::memset(entry.name, 0, sizeof entry.name);
    std::memcpy(entry.name, name, length);
    entry.offset = static_cast<uint32_t>(offset);
    return true;
}

bool WriteBytes(const void* source, int32_t count) {
    if (archive.mode != kArchiveWrite || count < 0) return false;
    const auto* in = static_cast<const unsigned char*>(source);
    while (count > 0) {
        // A full buffer is flushed only when more bytes arrive, so the last ones wait for the next
        // StartSection, CloseSection or CloseArchive.
        if (archive.fill == kArchiveBufferBytes && !FlushWriteBuffer()) return false;
        int32_t take = kArchiveBufferBytes - archive.fill;
        if (take > count) take = count;
        std::memcpy(archive.buffer + archive.fill, in, static_cast<size_t>(take));
        archive.fill += take;
        in += take;
        count -= take;
    }
    return true;
}

// Reading needs no work here; writing flushes, so a failed write shows up at this section.
bool CloseSection() {
    if (archive.mode == kArchiveWrite) return FlushWriteBuffer();
    return archive.mode == kArchiveRead;
}

bool CloseArchive() {
    if (archive.mode == kArchiveClosed) return false;
    bool ok = true;
    if (archive.mode == kArchiveWrite) {
        const size_t directoryBytes = 24u * static_cast<size_t>(archive.count);
        // The order is the file format: remaining data, directory, then the count as the last four
        // bytes, where ReadDirectory looks for it.
        ok = FlushWriteBuffer() && Emit(archive.directory, directoryBytes) &&
             Emit(&archive.count, 4);
    }
    // The C library may write its own buffered bytes only on closing, so a failure here means an
    // incomplete file.
    if (archive.file && std::fclose(archive.file) != 0) ok = false;
    archive.file = nullptr;
    archive.output = nullptr;
    archive.mode = kArchiveClosed;
    archive.count = 0;
    archive.fill = archive.position = 0;
    return ok;
}

ArchiveMode CurrentArchiveMode() {
    return archive.mode;
}

const char* ArchivePath() {
    return archive.path.c_str();
}

int32_t ArchiveEntryCount() {
    return archive.count;
}

const ArchiveEntry* ArchiveEntryAt(int32_t index) {
    if (index < 0 || index >= archive.count) return nullptr;
    return &archive.directory[index];
}

// Set by ReadDirectory to the directory's start; 0 while writing.
int64_t ArchiveDataEnd() {
    return archive.dataEnd;
}

int64_t ArchiveReadOffset() {
    if (archive.mode != kArchiveRead) return -1;
    if (archive.bytes) return static_cast<int64_t>(archive.cursor);
    const long at = std::ftell(archive.file);
    // The file stands after the whole buffer, so the unread part is subtracted: at 300 with fill
    // 200 and position 50, the next byte read is at 150.
    return at < 0 ? -1 : at - (archive.fill - archive.position);
}

void ArchiveEntryName(const ArchiveEntry& entry, char (&out)[kArchiveNameLength + 1]) {
    std::memcpy(out, entry.name, kArchiveNameLength);
    out[kArchiveNameLength] = '\0';
}
