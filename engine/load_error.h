// Why the last read from the world archive failed, in words, for the game's standard error and
// the checker. The readers note the first refusal since the archive or a section was opened:
// the section, the kind of record being read, the field and the file offset where they are
// known. Outer readers that fail only because an inner one did add nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LoadError {
    bool failed = false;
    std::string section;           // as the directory holds it; empty before any section
    const char* record = nullptr;  // the kind of record being read, null when unknown
    const char* field = nullptr;   // null when unknown
    int64_t offset = -1;           // the file offset of the field, -1 when unknown
    std::string cause;
};

// Starts a new read: forgets the last refusal and names the section read from (null for none).
void BeginLoad(const char* section);
// Notes the refusal, unless one is noted already, at the current read position less `back`
// bytes (the size of what was read of the field). Always false, for `return LoadRefused(...)`.
bool LoadRefused(const char* field, int32_t back, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The same with no field and no offset.
bool LoadRefusedHere(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Names the kind of record read from now on and gives the kind it replaces.
const char* SetLoadRecord(const char* kind);
const LoadError& LastLoadError();
// The refusal as one line: section "NAME", record, field "f" at offset N: cause. Empty when
// nothing was refused.
std::string LoadErrorText();

// Problems that do not fail a load (a texture left black), each told once; cleared by
// ClearLoadNotices.
void AddLoadNotice(std::string text);
const std::vector<std::string>& LoadNotices();
void ClearLoadNotices();

// A name from a file with every byte outside printable ASCII, and the backslash, as \xNN.
std::string PrintableName(const std::string& name);
