/*
 * Gives a test a real directory of its own, created on construction and removed on destruction;
 * Write fills it, creating parent directories as needed.
 */
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

// A fresh directory under the system's temporary directory, removed with everything in it.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quellmark-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs a writable buffer.
        path_ = mkdtemp(pattern.data());
    }
    ~ScratchDir() {
        std::error_code error;
        // A test may have taken away write permission, which removal needs. The overloads with an
        // error code keep the destructor from throwing.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, error);
        std::filesystem::remove_all(path_, error);
    }
    const std::filesystem::path& path() const { return path_; }

    void Write(const std::filesystem::path& relative, const std::string& text) const {
        std::filesystem::create_directories((path_ / relative).parent_path());
        std::ofstream(path_ / relative, std::ios::binary) << text;
    }

  private:
    std::filesystem::path path_;
};
