/*
 * Encodes arrays, vectors, strings and property lists as raw bytes in the archive's current
 * section. Only strings and property lists carry their own extent, a NUL or a leading count; array
 * lengths must be written by the caller.
 */
#include "packed_writer.h"

#include "engine/name_hash.h"

void PackedWriter::WriteIntArray(std::span<const int32_t> values) {
    archive_.Write(values.data(), values.size_bytes());
}

void PackedWriter::WriteFloatArray(std::span<const float> values) {
    archive_.Write(values.data(), values.size_bytes());
}

void PackedWriter::WriteVector(float x, float y, float z) {
    WriteFloat(x);
    WriteFloat(y);
    WriteFloat(z);
}

void PackedWriter::WriteString(std::string_view text) {
    if (text.size() > kMaxWrittenString) {
        throw WriteError("a string of " + std::to_string(text.size()) +
                         " characters is longer than the 32766 a section can hold");
    }
    // The NUL marks the end, so one inside the text would cut the string short and shift every
    // field after it.
    if (text.find('\0') != std::string_view::npos) {
        throw WriteError("a string holds a NUL character");
    }
    archive_.Write(text.data(), text.size());
    const char nul = '\0';
    archive_.Write(&nul, 1);
}

void PackedWriter::WritePropertyList(const Property* head) {
    int32_t count = 0;
    // The linked list has no stored length, and the count must precede the entries, hence two
    // passes.
    for (const Property* p = head; p; p = p->next)
        ++count;
    WriteInt(count);
    for (const Property* p = head; p; p = p->next) {
        WriteInt(p->key);
        WriteString(p->value);
    }
}

void PackedWriter::WritePropertyList(std::span<const NamedProperty> properties) {
    WriteInt(static_cast<int32_t>(properties.size()));
    for (const NamedProperty& p : properties) {
        // Only the name's hash is stored.
        WriteInt(static_cast<int32_t>(HashName(p.name.c_str())));
        WriteString(p.value);
    }
}
