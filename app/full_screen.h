// Full screen's display mode for a frame size, and the text of a failed entry.
#pragma once

#include "platform/geometry.h"
#include "platform/window.h"

platform::Size FullScreenMode(platform::Size frame);
// The message shown when entering failed at this step.
const char* FullScreenErrorText(platform::FullScreenResult result);
