/*
 * Resolves a game's file name to a path that exists, on file systems where case may matter. The
 * name is cut into components and the path is walked down from the starting directory, one
 * component at a time. Each component but the last must turn out to be a directory, and the last a
 * regular file. The first one that fails ends the search: no other entry differing only in case is
 * tried.
 */
#include "platform/file_lookup.h"

#include <system_error>
#include <vector>

#include "platform/text_compare.h"

namespace platform {
namespace {

// The views point into the characters of `name`, which must outlive them. Empty pieces are
// dropped, so "a//b/" gives "a" and "b".
std::vector<std::string_view> SplitComponents(std::string_view name) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // Goes one step past the end, so the last component is closed without a trailing separator.
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (i > start) parts.push_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// The entry of `directory` named `part`, exactly if it exists, else ignoring case.
std::optional<std::filesystem::path> FindEntry(const std::filesystem::path& directory,
                                               std::string_view part) {
    std::error_code error;
    const std::filesystem::path exact = directory / std::string(part);
    if (std::filesystem::exists(exact, error)) return exact;
    std::filesystem::directory_iterator it(directory, error);
    if (error) return std::nullopt;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) return std::nullopt;
        const std::string entry = it->path().filename().string();
        if (EqualsIgnoringCase(entry, part)) return it->path();
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> FindFile(std::string_view name,
                                              const std::filesystem::path& directory) {
    if (name.empty() || name.front() == '/' || name.front() == '\\' ||
        name.find(':') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::vector<std::string_view> parts = SplitComponents(name);
    if (parts.empty()) return std::nullopt;
    std::filesystem::path current = directory;
    for (size_t i = 0; i < parts.size(); ++i) {
        // A single dot is refused too: "./v.mid" finds nothing even where v.mid exists.
        if (parts[i] == "." || parts[i] == "..") return std::nullopt;
        std::optional<std::filesystem::path> next = FindEntry(current, parts[i]);
        if (!next) return std::nullopt;
        std::error_code error;
        const bool last = i + 1 == parts.size();
        if (last ? !std::filesystem::is_regular_file(*next, error)
                 : !std::filesystem::is_directory(*next, error)) {
            return std::nullopt;
        }
        current = *next;
    }
    return current;
}

}  // namespace platform
