#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

// Finds a file the game names ("WORLD.VLT", "v.mid", "cockpit\\panel.bmp") under `directory`,
// ignoring the case of every path component and accepting both '\\' and '/' as separators.
// An exact match wins over one that differs in case. Absolute names, "..", empty names and
// missing files give nothing.
std::optional<std::filesystem::path> FindFile(std::string_view name,
                                              const std::filesystem::path& directory = ".");

}  // namespace platform
