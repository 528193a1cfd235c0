// Writes a packed section in the encoding the engine's packed reader reads: little-endian
// numbers, NUL-terminated strings, property lists and object references. A record is written as
// a new object at its first reference and as a back reference after that.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "archive_writer.h"
#include "engine/property_list.h"

// The longest string the reader reads back whole: one of 32767 characters would leave its NUL
// to be read as the next field.
constexpr size_t kMaxWrittenString = 32766;

struct NamedProperty {
    std::string name;
    std::string value;
};

class PackedWriter {
  public:
    // Writes into the archive's current section; references count from 0 for each writer.
    explicit PackedWriter(ArchiveWriter& archive) : archive_(archive) {}

    void WriteInt(int32_t value) { archive_.Write(&value, 4); }
    void WriteFloat(float value) { archive_.Write(&value, 4); }
    void WriteIntArray(std::span<const int32_t> values);
    void WriteFloatArray(std::span<const float> values);
    void WriteVector(float x, float y, float z);
    void WriteBytes(const void* bytes, size_t count) { archive_.Write(bytes, count); }
    void WriteString(std::string_view text);

    // Entries in list order; the engine's own list, or names hashed here.
    void WritePropertyList(const Property* head);
    void WritePropertyList(std::span<const NamedProperty> properties);

    // Null gives 0; a record met before gives its number; otherwise the record is introduced and
    // writeFields(record) writes its fields at once. Counted references are encoded alike.
    template <class T, class WriteFields>
    void WriteReference(const T* record, WriteFields&& writeFields) {
        if (!record) {
            WriteInt(0);
            return;
        }
        const auto [it, added] = numbers_.try_emplace(record, nextNumber_ + 1);
        if (!added) {
            WriteInt(it->second);
            return;
        }
        ++nextNumber_;
        WriteInt(-nextNumber_);
        writeFields(*record);
    }

    int32_t objectCount() const { return nextNumber_; }

  private:
    ArchiveWriter& archive_;
    std::unordered_map<const void*, int32_t> numbers_;
    int32_t nextNumber_ = 0;
};
