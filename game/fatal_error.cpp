/*
 * Tells the user about the failure, then ends the process.
 */
#include "game/fatal_error.h"

#include <cstdlib>

void FatalError(std::string_view text, platform::MessageIcon icon) {
    platform::MessageBox(text, icon, platform::MessageButtons::Ok);
    std::exit(1);
}
