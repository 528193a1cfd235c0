// Packed sections: little-endian numbers, NUL-terminated strings and object references that
// rebuild a graph of linked records in one pass, read from the open archive section.
//
// A reference is an int32: 0 is null; with n objects read so far in the section, -(n + 1)
// introduces a new object whose fields follow at once; 1..n point back to an object read before.
#pragma once

#include <cstdint>

#include "engine/registered_blocks.h"

constexpr int32_t kMaxStringLength = 32767;
// New objects nest inside the record that introduces them; past this depth a read fails rather
// than exhaust the stack.
constexpr int32_t kMaxReferenceDepth = 8192;

bool ReadInt(int32_t* destination);
bool ReadFloat(float* destination);
bool ReadIntArray(int32_t* destination, int32_t n);
bool ReadFloatArray(float* destination, int32_t n);
bool ReadVector(float* x, float* y, float* z);
// The same, refusing NaN and infinities, with the field named in the load error.
bool ReadFiniteFloats(float* destination, int32_t n, const char* field);
bool ReadFiniteFloat(float* destination, const char* field);
bool ReadFiniteVector(float* x, float* y, float* z, const char* field);

// A string into a new registered pool block of length + 1 bytes. A string of 32767 characters
// without a NUL ends there and the stream goes on with the next byte.
bool ReadString(char** destination);

// The table of one packed read: the objects met so far and every block allocated for them.
// Forgets them, after a successful read too: the blocks belong to the records read.
void ResetReferenceTable();
// Gives back every block allocated since the last reset and forgets them: for a read that is
// abandoned and must leave nothing behind.
void DiscardPackedRead();
// Each object of the table carries a tag, 0 until its reader, before it reads any field, tags
// the record it fills, the newest of the table.
void TagNewestRecord(int32_t tag);
// The tag of the record that the last reference read named; 0 for a null reference.
int32_t LastReferenceTag();
// The index-th object met and its tag, null and 0 outside the table.
void* ReferenceTableObject(int32_t index);
int32_t ReferenceTableTag(int32_t index);
int32_t ReferenceTableObjectCount();


// Fills a freshly allocated record (not cleared) and returns true when all its fields were read.
using RecordReader = bool (*)(void* record);

bool ReadReference(void** field, RecordReader reader, int32_t size);
// The same, and a non-null result adds 1 to the record's first int32, its reference count.
bool ReadCountedReference(void** field, RecordReader reader, int32_t size);

template <class T, bool (*Reader)(T*)>
bool ReadReference(T*& field) {
    void* raw = field;
    const bool ok = ReadReference(
        &raw, [](void* r) { return Reader(static_cast<T*>(r)); }, sizeof(T));
    field = static_cast<T*>(raw);
    return ok;
}

template <class T, bool (*Reader)(T*)>
bool ReadCountedReference(T*& field) {
    void* raw = field;
    const bool ok = ReadCountedReference(
        &raw, [](void* r) { return Reader(static_cast<T*>(r)); }, sizeof(T));
    field = static_cast<T*>(raw);
    return ok;
}
