// Scratch archives for the engine's tests: built from sections, or from raw file bytes to make
// malformed ones.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Little-endian bytes of a packed stream or a whole file, built field by field.
class Bytes {
  public:
    Bytes& Int(int32_t v) { return Raw(&v, 4); }
    Bytes& Float(float v) { return Raw(&v, 4); }
    Bytes& Str(std::string_view s) {
        data_.append(s);
        data_.push_back('\0');
        return *this;
    }
    Bytes& Raw(std::string_view s) {
        data_.append(s);
        return *this;
    }
    Bytes& Raw(const void* p, size_t n) {
        data_.append(static_cast<const char*>(p), n);
        return *this;
    }
    Bytes& Entry(std::string_view name, uint32_t offset) {
        char field[20] = {};
        std::memcpy(field, name.data(), name.size() < 20 ? name.size() : 20);
        Raw(field, 20);
        return Raw(&offset, 4);
    }
    const std::string& str() const { return data_; }

  private:
    std::string data_;
};

// A file in the test's scratch directory, removed with the fixture; closes any open archive.
class ScratchFile {
  public:
    ScratchFile();
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const char* path() const { return path_.c_str(); }
    void WriteRaw(const std::string& bytes) const;
    // An archive of these sections, in this order, through the tools' writer.
    void WriteArchive(const std::vector<std::pair<std::string, std::string>>& sections) const;
    std::string ReadAll() const;

  private:
    std::string path_;
};

// Opens an archive whose one section "S" holds the bytes, positioned at its start.
bool OpenStream(const ScratchFile& file, const std::string& bytes);
