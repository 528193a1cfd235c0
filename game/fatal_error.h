// The end of the program after a failure it cannot go on from.
#pragma once

#include <string_view>

#include "platform/message_box.h"

// Shows the text in a box with the icon, then ends the process with exit code 1.
[[noreturn]] void FatalError(std::string_view text, platform::MessageIcon icon);
