/*
 * Rebuilds linked records from a packed section in one pass. Values are read in stream order, and
 * a reference that introduces a record calls that record's reader, which may come back here for
 * nested references. A file-wide table numbers the records as they are introduced, so only one
 * read can be under way at a time. ResetReferenceTable or DiscardPackedRead must come between two
 * sections, because numbering starts again at 1 in each.
 */
#include "packed_stream.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "load_error.h"
#include "memory_pool.h"
#include "world_archive.h"

static_assert(std::endian::native == std::endian::little,
              "packed sections are read in place as little-endian values");

namespace {

constexpr int32_t kTableGrowth = 1000;

// The arrays are kept from read to read, so that a read of a size met before allocates nothing
// for its table.
struct ReferenceTable {
    // Reference k names objects[k - 1]; tags runs parallel to it.
    void** objects = nullptr;
    int32_t* tags = nullptr;
    int32_t objectCount = 0;
    int32_t objectCapacity = 0;
    int32_t depth = 0;
    int32_t lastTag = 0;
};

ReferenceTable table;
char stringBuffer[kMaxStringLength + 1];

template <class T>
bool GrowTo(T*& array, int32_t capacity) {
    void* grown = std::realloc(array, sizeof(T) * static_cast<size_t>(capacity));
    if (!grown) return false;
    array = static_cast<T*>(grown);
    return true;
}

// Grows the table by 1000 entries; false when it can hold no more.
bool GrowObjects() {
    if (table.objectCapacity > INT32_MAX / static_cast<int32_t>(sizeof(void*)) - kTableGrowth) {
        return false;
    }
    const int32_t capacity = table.objectCapacity + kTableGrowth;
    // The capacity rises only once both arrays have grown, so a failure of the second leaves the
    // table usable at its old size.
    if (!GrowTo(table.objects, capacity) || !GrowTo(table.tags, capacity)) return false;
    table.objectCapacity = capacity;
    return true;
}

template <class T>
bool ReadArray(T* destination, int32_t n) {
    // Keeps n * 4 within int32: the largest n, 536870911, gives 2147483644 bytes.
    if (n < 0 || n > INT32_MAX / 4) return false;
    return ReadBytes(destination, n * 4);
}

// With two records read, 1 and 2 point back, -3 introduces the third, and 3 or -4 is refused.
bool ReadReferenceAndCount(void** field, RecordReader reader, int32_t size, bool counted) {
    int32_t k = 0;
    if (!ReadInt(&k)) return false;
    table.lastTag = 0;
    if (k == 0) {
        *field = nullptr;
        return true;
    }
    if (k > 0) {
        if (k > table.objectCount) {
            return LoadRefused("reference", 4, "%d names no record (%d read so far)", k,
                               table.objectCount);
        }
        *field = table.objects[k - 1];
        table.lastTag = table.tags[k - 1];
        // In a cycle the record named may still be in the middle of its own reader, so a counted
        // record's reader must set the count before it reads references.
        if (counted) ++*static_cast<int32_t*>(*field);
        return true;
    }
    if (k != -(table.objectCount + 1)) {
        return LoadRefused("reference", 4, "%d introduces a record out of turn (%d read so far)", k,
                           table.objectCount);
    }
    if (table.depth >= kMaxReferenceDepth) {
        return LoadRefused("reference", 4, "records nest deeper than %d", kMaxReferenceDepth);
    }
    if (size < static_cast<int32_t>(sizeof(int32_t)) && counted) return false;
    if (table.objectCount == table.objectCapacity && !GrowObjects()) {
        return LoadRefused("reference", 4, "the table of records cannot grow");
    }
    void* record = AllocRegistered(size);
    if (!record) return LoadRefused("reference", 4, "no memory for a record of %d bytes", size);
    // Entered in the table and stored in the field before its reader runs, so that nested records
    // can point back to it and take the numbers after it.
    const int32_t index = table.objectCount++;
    table.objects[index] = record;
    table.tags[index] = 0;
    *field = record;
    ++table.depth;
    // The reader names its own kind; the kind of the record around it holds again afterwards.
    const char* outer = SetLoadRecord(nullptr);
    const bool ok = reader(record);
    SetLoadRecord(outer);
    --table.depth;
    // Taken by index because nested reads may have moved the arrays, and set again because they
    // changed lastTag.
    table.lastTag = table.tags[index];
    // Added after the reader has run, since the block starts out uncleared. On failure the field
    // still points to the half-read record, which DiscardPackedRead frees.
    if (ok && counted) ++*static_cast<int32_t*>(record);
    return ok;
}

}  // namespace

bool ReadInt(int32_t* destination) {
    return ReadBytes(destination, 4);
}

bool ReadFloat(float* destination) {
    return ReadBytes(destination, 4);
}

bool ReadIntArray(int32_t* destination, int32_t n) {
    return ReadArray(destination, n);
}

bool ReadFloatArray(float* destination, int32_t n) {
    return ReadArray(destination, n);
}

bool ReadVector(float* x, float* y, float* z) {
    return ReadFloat(x) && ReadFloat(y) && ReadFloat(z);
}

bool ReadFiniteFloats(float* destination, int32_t n, const char* field) {
    if (!ReadFloatArray(destination, n)) return false;
    for (int32_t i = 0; i < n; ++i) {
        if (!std::isfinite(destination[i])) {
            const double value = destination[i];
            if (n == 1) return LoadRefused(field, 4, "it is %g", value);
            // 4 * (n - i) counts the bytes from the bad value to the end of the array just read: 8
            // for value 1 of 3.
            return LoadRefused(field, 4 * (n - i), "value %d of %d is %g", i, n, value);
        }
    }
    return true;
}

bool ReadFiniteFloat(float* destination, const char* field) {
    return ReadFiniteFloats(destination, 1, field);
}

bool ReadFiniteVector(float* x, float* y, float* z, const char* field) {
    // Read aside first, so the three fields stay untouched unless all values are finite.
    float v[3];
    if (!ReadFiniteFloats(v, 3, field)) return false;
    *x = v[0];
    *y = v[1];
    *z = v[2];
    return true;
}

bool ReadString(char** destination) {
    *destination = nullptr;
    // Copied once, straight from an archive in memory, where it can be.
    int32_t length = 0;
    const char* source = ReadTextInPlace(kMaxStringLength, &length);
    if (!source) {
        length = ReadText(stringBuffer, kMaxStringLength);
        if (length < 0) return false;
        source = stringBuffer;
    }
    auto* text = static_cast<char*>(AllocRegistered(length + 1));
    if (!text) return false;
    std::memcpy(text, source, static_cast<size_t>(length) + 1);
    *destination = text;
    return true;
}

void ResetReferenceTable() {
    ForgetRegisteredBlocks();
    table.objectCount = 0;
    table.depth = 0;
    table.lastTag = 0;
}

void DiscardPackedRead() {
    // Freed first, because the reset forgets which blocks were registered.
    FreeRegisteredBlocks();
    ResetReferenceTable();
}

void TagNewestRecord(int32_t tag) {
    // Once a nested record has been read, the newest entry is that one, so a reader tagging late
    // would mark the wrong record.
    if (table.objectCount > 0) table.tags[table.objectCount - 1] = tag;
}

int32_t LastReferenceTag() {
    return table.lastTag;
}

void* ReferenceTableObject(int32_t index) {
    // The index counts from 0 while references count from 1; entries past objectCount may be left
    // over from an earlier read.
    return index >= 0 && index < table.objectCount ? table.objects[index] : nullptr;
}

int32_t ReferenceTableTag(int32_t index) {
    return index >= 0 && index < table.objectCount ? table.tags[index] : 0;
}

int32_t ReferenceTableObjectCount() {
    return table.objectCount;
}

bool ReadReference(void** field, RecordReader reader, int32_t size) {
    return ReadReferenceAndCount(field, reader, size, false);
}

bool ReadCountedReference(void** field, RecordReader reader, int32_t size) {
    return ReadReferenceAndCount(field, reader, size, true);
}
