#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A small key-value file of named sections, the place of the lobby registration. Section and
// key names match ignoring case; values are kept as written.
class Registry {
  public:
    // "quellmark/lobby.ini" under $XDG_CONFIG_HOME, else under ~/.config.
    static std::filesystem::path DefaultPath();

    explicit Registry(std::filesystem::path path = DefaultPath());

    const std::filesystem::path& Path() const { return path_; }

    // Reads the file. A missing or unreadable file leaves the registry empty and answers false.
    bool Load();

    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    // True when the value exists and equals `expected`, ignoring ASCII case if asked.
    bool Matches(std::string_view section, std::string_view key, std::string_view expected,
                 bool ignoreCase) const;
    // False (and nothing changed) for names or values that the file cannot hold: empty names,
    // line breaks, '=' or '[' ']' in names.
    bool Set(std::string_view section, std::string_view key, std::string_view value);

    // Writes the file through a temporary file and a rename, and only when its text differs
    // from what is on disk. False when it could not be written; the old file then stays.
    bool Save() const;

    // The file's text as Save writes it.
    std::string Text() const;

  private:
    struct Entry {
        std::string key;
        std::string value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };

    const Entry* Find(std::string_view section, std::string_view key) const;

    std::filesystem::path path_;
    std::vector<Section> sections_;
};

}  // namespace platform
