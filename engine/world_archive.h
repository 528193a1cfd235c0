// The world archive: named sections back to back, then a directory of 24-byte entries and the
// int32 entry count in the last four bytes of the file. One archive is open at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

constexpr int32_t kArchiveNameLength = 20;
constexpr int32_t kArchiveMaxEntries = 1000;
constexpr int32_t kArchiveBufferBytes = 4096;

struct ArchiveEntry {
    char name[kArchiveNameLength];  // NUL-padded; a name of exactly 20 characters has no NUL
    uint32_t offset;                // absolute file offset of the section's first byte
};
static_assert(sizeof(ArchiveEntry) == 24);

enum ArchiveMode : int32_t { kArchiveClosed = 0, kArchiveRead = 1, kArchiveWrite = 2 };

// Why the last OpenArchive or CreateArchive failed, for tools that report it.
enum class ArchiveStatus {
    kOk,
    kAlreadyOpen,
    kCannotOpen,
    kTooShort,
    kBadCount,
    kDirectoryTooLarge,
};
const char* ArchiveStatusText(ArchiveStatus status);
ArchiveStatus LastArchiveStatus();

// Read mode.
bool OpenArchive(const char* path);
// The same over an archive already in memory, which must stay unchanged until the archive and
// any texture cache started on it are closed. ArchivePath is empty for it.
bool OpenArchiveBytes(const void* bytes, size_t size);
// A handle of its own on the file or the bytes of the archive opened last; null when it cannot
// be opened.
std::FILE* ReopenArchive();
const ArchiveEntry* FindSection(const char* pattern);
bool MatchWildcard(const char* name, const char* pattern);
bool OpenSection(const char* name);
int64_t GetSectionOffset(const char* name);
bool ReadBytes(void* destination, int32_t count);
// Reads bytes up to and including a NUL, or capacity bytes when none comes first, into
// destination, which holds capacity + 1, and ends them with a NUL; gives their count without it,
// or -1 when the data ends first.
int32_t ReadText(char* destination, int32_t capacity);
// The same text of an archive in memory, when a NUL comes within its next capacity bytes: read in
// place, its start, and its length through the pointer. Null, with nothing read, otherwise: then
// ReadText gathers it.
const char* ReadTextInPlace(int32_t capacity, int32_t* length);

// Write mode, used by the tools that make archives.
bool CreateArchive(const char* path);
// The same into memory: the archive replaces what bytes held and stays there after it closes.
// ArchivePath is empty for it.
bool CreateArchiveBytes(std::vector<uint8_t>* bytes);
// Starts a section at the current end of the file and adds its directory entry.
bool StartSection(const char* name);
bool WriteBytes(const void* source, int32_t count);

// Both modes. In write mode CloseSection writes the buffered bytes and CloseArchive appends the
// directory and the count.
bool CloseSection();
bool CloseArchive();

// The open archive.
ArchiveMode CurrentArchiveMode();
const char* ArchivePath();  // the path given to OpenArchive, kept after it closes
int32_t ArchiveEntryCount();
const ArchiveEntry* ArchiveEntryAt(int32_t index);
// Bytes before the directory: the end of the last section in a read archive.
int64_t ArchiveDataEnd();
// The file offset of the next byte ReadBytes gives; -1 when no archive is open for reading.
int64_t ArchiveReadOffset();

// An entry's name as a NUL-terminated string.
void ArchiveEntryName(const ArchiveEntry& entry, char (&out)[kArchiveNameLength + 1]);
