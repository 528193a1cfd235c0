/*
 * Holds sections of key and value text in memory and stores them as an INI file. Load fills the
 * sections through Set, so file contents and callers' values pass the same checks, and Save writes
 * what Text builds. Section and key names are compared without regard to case, but keep the
 * spelling they were first given. Comments and blank lines are not stored, so a file that Save
 * rewrites no longer has them.
 */
#include "platform/registry.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/text_compare.h"

namespace platform {
namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Refuses names the file could not give back: a key "a=b" would be read as key "a" with a value
// starting with "b".
bool ValidName(std::string_view name) {
    return !name.empty() && Trim(name) == name &&
           name.find_first_of("=[]\r\n;#") == std::string_view::npos;
}

// An empty file counts as read and gives empty text, since only the input stream's state is
// tested.
bool ReadWhole(const std::filesystem::path& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return false;
    text = buffer.str();
    return true;
}

}  // namespace

std::filesystem::path Registry::DefaultPath() {
    std::filesystem::path base;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG specification asks.
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home && home[0] ? home : ".") / ".config";
    }
    return base / "quellmark" / "lobby.ini";
}

Registry::Registry(std::filesystem::path path) : path_(std::move(path)) {}

// Clears first, so a failed read leaves the registry empty. Malformed lines are skipped and do not
// fail the load.
bool Registry::Load() {
    sections_.clear();
    std::string text;
    if (!ReadWhole(path_, text)) return false;
    std::istringstream lines(text);
    std::string line;
    Section* current = nullptr;
    while (std::getline(lines, line)) {
        std::string_view raw = line;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        // The trimmed view only classifies the line. The value is cut from raw, so " Key = v "
        // gives key "Key" and value " v ".
        const std::string_view view = Trim(raw);
        if (view.empty() || view.front() == ';' || view.front() == '#') continue;
        if (view.front() == '[' && view.back() == ']') {
            const std::string_view name = Trim(view.substr(1, view.size() - 2));
            // After a header with an invalid name, keys are dropped until the next valid header
            // instead of joining the section before it.
            current = nullptr;
            if (!ValidName(name)) continue;
            for (Section& section : sections_) {
                // A section that appears twice is continued, and a repeated key takes its last
                // value.
                if (EqualsIgnoringCase(section.name, name)) current = &section;
            }
            if (!current) current = &sections_.emplace_back(Section{std::string(name), {}});
            continue;
        }
        // The value is everything after the first '=', spaces included.
        const size_t equals = raw.find('=');
        if (!current || equals == std::string_view::npos) continue;
        const std::string_view key = Trim(raw.substr(0, equals));
        // The section already exists, so Set does not grow sections_ and current stays valid.
        if (ValidName(key)) Set(current->name, key, raw.substr(equals + 1));
    }
    return true;
}

// The pointer is into the stored vectors, so a later Set or Load can invalidate it.
const Registry::Entry* Registry::Find(std::string_view section, std::string_view key) const {
    for (const Section& s : sections_) {
        if (!EqualsIgnoringCase(s.name, section)) continue;
        for (const Entry& e : s.entries) {
            if (EqualsIgnoringCase(e.key, key)) return &e;
        }
    }
    return nullptr;
}

std::optional<std::string> Registry::Get(std::string_view section, std::string_view key) const {
    const Entry* entry = Find(section, key);
    if (!entry) return std::nullopt;
    return entry->value;
}

bool Registry::Matches(std::string_view section, std::string_view key, std::string_view expected,
                       bool ignoreCase) const {
    const Entry* entry = Find(section, key);
    // A missing key matches nothing, not even an empty expected value.
    if (!entry) return false;
    return ignoreCase ? EqualsIgnoringCase(entry->value, expected) : entry->value == expected;
}

// A line break in the value would split the entry into two lines in the file, so it is refused. An
// empty value is allowed.
bool Registry::Set(std::string_view section, std::string_view key, std::string_view value) {
    if (!ValidName(section) || !ValidName(key) ||
        value.find_first_of("\r\n") != std::string_view::npos) {
        return false;
    }
    Section* target = nullptr;
    for (Section& s : sections_) {
        if (EqualsIgnoringCase(s.name, section)) target = &s;
    }
    if (!target) target = &sections_.emplace_back(Section{std::string(section), {}});
    for (Entry& e : target->entries) {
        if (EqualsIgnoringCase(e.key, key)) {
            e.value = value;
            return true;
        }
    }
    target->entries.push_back(Entry{std::string(key), std::string(value)});
    return true;
}

std::string Registry::Text() const {
    std::string text;
    for (const Section& s : sections_) {
        text += "[" + s.name + "]\n";
        for (const Entry& e : s.entries)
            text += e.key + "=" + e.value + "\n";
    }
    return text;
}

bool Registry::Save() const {
    const std::string text = Text();
    std::string onDisk;
    // Unchanged text leaves the file untouched.
    if (ReadWhole(path_, onDisk) && onDisk == text) return true;

    std::error_code error;
    // An error here is not checked, because opening the temporary file then fails and reports it.
    if (path_.has_parent_path()) std::filesystem::create_directories(path_.parent_path(), error);
    // Written beside the target so that rename stays within one file system and replaces the old
    // file in one step. The process id keeps two processes from sharing a temporary file.
    std::filesystem::path temporary = path_;
    temporary += ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << text;
        // Forces buffered text out so that a full disk shows up in the check below, before the old
        // file is replaced.
        out.flush();
        if (!out) {
            out.close();
            std::filesystem::remove(temporary, error);
            return false;
        }
    }
    std::filesystem::rename(temporary, path_, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

}  // namespace platform
