#pragma once

#include <string>

namespace platform {

// The running program's full file name (what the lobby registration records); empty when the
// system does not say.
std::string ProgramFileName();

}  // namespace platform
