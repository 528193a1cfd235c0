/*
 * Compares the program's own directory and file name with the stored ones and rewrites the whole
 * record when either differs. A moved or renamed program thus registers itself again at its next
 * start.
 */
#include "app/lobby_registration.h"

#include <optional>

#include "platform/text_compare.h"

namespace {

constexpr size_t kValueBuffer = 2048;  // bytes, the terminating NUL included

bool StoredValueMatches(const platform::Registry& registry, std::string_view key,
                        std::string_view expected) {
    const std::optional<std::string> value = registry.Get(kLobbySection, key);
    // A missing value counts as a mismatch, so a first run registers. The longest value that can
    // match has 2047 bytes.
    return value && value->size() < kValueBuffer && platform::EqualsIgnoringCase(*value, expected);
}

}  // namespace

ProgramPlace SplitProgramPath(std::string_view fullName) {
    const size_t separator = fullName.find_last_of("/\\");
    // "/opt/game/run" gives "/opt/game/" and "run"; a bare "run" gives an empty directory.
    if (separator == std::string_view::npos) return {"", std::string(fullName)};
    return {std::string(fullName.substr(0, separator + 1)),
            std::string(fullName.substr(separator + 1))};
}

bool IsLobbyRegistered(const platform::Registry& registry, const ProgramPlace& place) {
    return StoredValueMatches(registry, "Path", place.directory) &&
           StoredValueMatches(registry, "File", place.file);
}

bool RegisterForLobby(platform::Registry& registry, const ProgramPlace& place) {
    // The chain stops at the first value that cannot be set, and the file is then not saved.
    const bool stored = registry.Set(kLobbySection, "Guid", kApplicationGuid) &&
                        registry.Set(kLobbySection, "File", place.file) &&
                        registry.Set(kLobbySection, "CommandLine", "") &&
                        registry.Set(kLobbySection, "Path", place.directory) &&
                        registry.Set(kLobbySection, "CurrentDirectory", place.directory);
    return stored && registry.Save();
}

void CheckLobbyRegistration(platform::Registry& registry, std::string_view programFileName) {
    const ProgramPlace place = SplitProgramPath(programFileName);
    registry.Load();
    // The result is dropped on purpose: start-up goes on without a registration.
    if (!IsLobbyRegistered(registry, place)) RegisterForLobby(registry, place);
}
