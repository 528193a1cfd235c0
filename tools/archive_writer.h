// Writes a world archive through the engine's write mode, refusing what the reader would misread.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct WriteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class ArchiveWriter {
  public:
    // Creates the file; a writer that is destroyed before Finish removes it again.
    explicit ArchiveWriter(std::string path);
    // Writes into memory instead: bytes holds the archive once Finish returns.
    explicit ArchiveWriter(std::vector<uint8_t>& bytes);
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // Section names are 1..20 characters and unique ignoring case.
    void BeginSection(std::string_view name);
    void Write(const void* bytes, size_t count);
    void EndSection();
    // Appends the directory and the count and closes the file.
    void Finish();

    const std::string& path() const { return path_; }

  private:
    std::string path_;  // "memory" for an archive written into memory
    bool inMemory_ = false;
    std::vector<std::string> names_;  // upper-cased, for the duplicate check
    bool inSection_ = false;
    bool finished_ = false;
};
