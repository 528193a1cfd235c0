/*
 * Wraps the engine's archive write calls so that a bad name or a failed write throws WriteError
 * instead of returning false. A caller begins a section, writes its bytes and finally calls
 * Finish; beginning another section closes the one before. The open-section and finished flags
 * decide what each call may do, and a writer destroyed without Finish closes the archive and
 * deletes a file it created.
 */
#include "archive_writer.h"

#include <algorithm>
#include <cstdio>

#include "engine/world_archive.h"

namespace {

// Changes ASCII letters only, so the result does not depend on the locale.
std::string Upper(std::string_view name) {
    std::string upper(name);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

}  // namespace

ArchiveWriter::ArchiveWriter(std::string path) : path_(std::move(path)) {
    if (!CreateArchive(path_.c_str())) {
        throw WriteError(path_ + ": cannot create the archive (" +
                         ArchiveStatusText(LastArchiveStatus()) + ")");
    }
}

ArchiveWriter::ArchiveWriter(std::vector<uint8_t>& bytes) : path_("memory"), inMemory_(true) {
    if (!CreateArchiveBytes(&bytes)) {
        throw WriteError(std::string("cannot create an archive in memory (") +
                         ArchiveStatusText(LastArchiveStatus()) + ")");
    }
}

ArchiveWriter::~ArchiveWriter() {
    if (finished_) return;
    CloseArchive();
    if (!inMemory_) std::remove(path_.c_str());
}

void ArchiveWriter::BeginSection(std::string_view name) {
    if (inSection_) EndSection();
    const std::string shown(name);
    if (name.empty() || name.size() > static_cast<size_t>(kArchiveNameLength)) {
        throw WriteError("section name \"" + shown + "\" must have 1 to 20 characters");
    }
    if (name.find('\0') != std::string_view::npos) {
        throw WriteError("section name \"" + shown + "\" holds a NUL character");
    }
    const std::string upper = Upper(name);
    if (std::find(names_.begin(), names_.end(), upper) != names_.end()) {
        throw WriteError("section name \"" + shown + "\" is used twice (names ignore case)");
    }
    if (names_.size() == static_cast<size_t>(kArchiveMaxEntries)) {
        throw WriteError("an archive holds at most 1000 sections");
    }
    if (!StartSection(shown.c_str())) {
        throw WriteError(path_ + ": cannot start section \"" + shown + "\"");
    }
    // The name is recorded once the section has started, so a failed start does not reserve it.
    names_.push_back(upper);
    inSection_ = true;
}

void ArchiveWriter::Write(const void* bytes, size_t count) {
    if (!inSection_) throw WriteError("bytes written outside a section");
    const auto* p = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        // WriteBytes takes a signed 32-bit count, so larger blocks go out in pieces of at most 1
        // GiB: 2.5 GiB becomes 1, 1 and 0.5.
        const size_t take = std::min<size_t>(count, 1u << 30);
        if (!WriteBytes(p, static_cast<int32_t>(take))) {
            throw WriteError(path_ + ": write failed");
        }
        p += take;
        count -= take;
    }
}

void ArchiveWriter::EndSection() {
    if (!inSection_) return;
    // Cleared before the close, so that a failed close is not tried again.
    inSection_ = false;
    if (!CloseSection()) throw WriteError(path_ + ": write failed");
}

void ArchiveWriter::Finish() {
    EndSection();
    // Set before closing, so the destructor does not close the archive twice; a failed close
    // therefore removes the file here. If EndSection throws, the flag is still false and the
    // destructor cleans up.
    finished_ = true;
    if (!CloseArchive()) {
        if (!inMemory_) std::remove(path_.c_str());
        throw WriteError(path_ + ": write failed while closing the archive");
    }
}
