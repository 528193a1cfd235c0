/*
 * Holds one flag for the whole program, off until set.
 */
#include "engine/callback_mode.h"

namespace {

bool CallbackMode = false;

}  // namespace

void SetCallbackMode(bool on) {
    CallbackMode = on;
}

int32_t IsCallbackMode() {
    return CallbackMode ? 1 : 0;
}
