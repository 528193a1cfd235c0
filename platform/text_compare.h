#pragma once

#include <string_view>

namespace platform {

// ASCII comparison ignoring case, as the game's file and registry checks do.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace platform
