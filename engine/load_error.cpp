/*
 * Holds one refusal and a list of notices as state shared by all readers. BeginLoad clears the
 * refusal but not the notices; both refusal functions then pass through Note, which adds the
 * current record kind, and LoadErrorText turns the result into a line.
 */
#include "engine/load_error.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "engine/world_archive.h"

namespace {

LoadError lastError;
// Kept as a pointer, not copied, as is the field name in Note, so the strings given must outlive
// the error; literals do.
const char* currentRecord = nullptr;
std::vector<std::string> notices;

// The first refusal wins, so outer readers can report theirs without hiding the inner cause. A
// cause is cut at 255 characters.
bool Note(const char* field, int64_t offset, const char* format, std::va_list arguments) {
    if (lastError.failed) return false;
    char cause[256];
    std::vsnprintf(cause, sizeof cause, format, arguments);
    lastError.failed = true;
    lastError.record = currentRecord;
    lastError.field = field;
    lastError.offset = offset;
    lastError.cause = cause;
    return false;
}

}  // namespace

void BeginLoad(const char* section) {
    lastError = LoadError{};
    if (section) lastError.section = section;
    currentRecord = nullptr;
}

bool LoadRefused(const char* field, int32_t back, const char* format, ...) {
    const int64_t position = ArchiveReadOffset();
    std::va_list arguments;
    va_start(arguments, format);
    // With the read position at 100 after a 4-byte field, back = 4 gives offset 96; an unknown
    // position stays -1.
    Note(field, position < 0 ? -1 : position - back, format, arguments);
    va_end(arguments);
    return false;
}

bool LoadRefusedHere(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    Note(nullptr, -1, format, arguments);
    va_end(arguments);
    return false;
}

const char* SetLoadRecord(const char* kind) {
    const char* before = currentRecord;
    currentRecord = kind;
    return before;
}

const LoadError& LastLoadError() {
    return lastError;
}

std::string LoadErrorText() {
    const LoadError& e = lastError;
    if (!e.failed) return {};
    std::string text;
    auto part = [&](const std::string& words) {
        if (!text.empty()) text += ", ";
        text += words;
    };
    if (!e.section.empty()) part("section \"" + PrintableName(e.section) + "\"");
    if (e.record) part(e.record);
    if (e.field) part(std::string("field \"") + e.field + "\"");
    if (e.offset >= 0) {
        char at[40];
        std::snprintf(at, sizeof at, "at offset %" PRId64, e.offset);
        // After a record or field the offset joins on with a space, as in: light, field "radius"
        // at offset 96. Otherwise it is a part of its own.
        if (e.field || e.record) {
            text += " ";
            text += at;
        } else {
            part(at);
        }
    }
    return text.empty() ? e.cause : text + ": " + e.cause;
}

void AddLoadNotice(std::string text) {
    notices.push_back(std::move(text));
}

const std::vector<std::string>& LoadNotices() {
    return notices;
}

void ClearLoadNotices() {
    notices.clear();
}

std::string PrintableName(const std::string& name) {
    std::string out;
    for (const char c : name) {
        // Where char is signed, a byte such as 0xE9 would be negative and print with extra digits;
        // as unsigned it gives \xE9.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E || c == '\\') {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}
