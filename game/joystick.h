// Joystick 1 for the local player's controls: detected once per new game, polled at most every
// 100 ms of the tick count, axes normalised to -1..1 with a dead zone, the hat as overrides.
#pragma once

#include <cstdint>

struct JoystickReading {
    float x = 0, y = 0, z = 0, r = 0;
    uint32_t buttons = 0;
};

constexpr uint32_t kJoystickPollInterval = 100;  // ms

// Detects joystick 1 and chooses what its polls return; a joystick whose poll failed counts
// as absent until this runs again.
void JoystickInit();
// All zero without a joystick. The first read polls; later reads poll again only once more
// than the interval has passed, and repeat the last poll until then.
JoystickReading JoystickRead();
