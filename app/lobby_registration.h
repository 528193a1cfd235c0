// The program's registration as an application that a lobby may start: checked at every
// start-up and written when the stored place of the program differs.
#pragma once

#include <string>
#include <string_view>

#include "platform/registry.h"

inline constexpr std::string_view kLobbySection = "Quellmark";
inline constexpr std::string_view kApplicationGuid = "{578C1F4D-2811-11D0-96B9-444553540000}";

// The program's full file name split at the last '/' or '\\': the directory keeps its trailing
// separator, the file name is the rest.
struct ProgramPlace {
    std::string directory;
    std::string file;
};
ProgramPlace SplitProgramPath(std::string_view fullName);

// True when the stored "Path" and "File" equal the place, ignoring case. Values too long for
// the check's 2048-byte buffer never match.
bool IsLobbyRegistered(const platform::Registry& registry, const ProgramPlace& place);

// Stores the registration record; false when the file could not be written (not an error).
bool RegisterForLobby(platform::Registry& registry, const ProgramPlace& place);

// The start-up check: reads the file and registers when the check fails. An unreadable or
// unwritable file ends nothing.
void CheckLobbyRegistration(platform::Registry& registry, std::string_view programFileName);
