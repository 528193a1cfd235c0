/*
 * Turns the raw positions of a joystick into signed axes and buttons. One record shared by the
 * whole file holds the capabilities, which JoystickInit fills and which choose the axes used, and
 * the last polled position, from which JoystickRead computes its result afresh on each call.
 */
#include "game/joystick.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/joystick.h"

namespace {

struct JoystickState {
    platform::JoystickCaps caps;
    bool present = false;
    bool returnZ = false;
    bool returnR = false;
    bool returnHat = false;
    uint32_t lastPoll = 0;
    bool polled = false;
    platform::JoystickPosition last;
};

JoystickState joystick;

// For a range of 0 to 65535 the centre and half are 32767 and the dead zone 8191, so 24576 to
// 40958 read as 0. The next position gives 0.25: the output jumps there instead of rising from
// zero.
float Normalise(uint32_t position, platform::AxisRange range) {
    const int32_t centre = (range.min + range.max) >> 1;
    const int32_t half = centre - range.min;
    const int32_t deadZone = half >> 2;
    const int32_t p = int32_t(position);
    // An empty or reversed range also reads as centred, which keeps the division below from
    // meeting zero.
    if (half <= 0 || (p >= centre - deadZone && p <= centre + deadZone)) return 0.0f;
    return float(p - centre) / float(half);
}

}  // namespace

void JoystickInit() {
    joystick = {};
    joystick.present =
        platform::JoystickCount() > 0 && platform::JoystickCapabilities(joystick.caps);
    joystick.returnZ = (joystick.caps.flags & platform::kJoystickHasZ) != 0;
    joystick.returnR = (joystick.caps.flags & platform::kJoystickHasR) != 0;
    joystick.returnHat = (joystick.caps.flags & platform::kJoystickHasHat) != 0;
}

JoystickReading JoystickRead() {
    if (!joystick.present) return {};
    const uint32_t now = platform::TickCount();
    // Polled at once the first time: before any poll the record would read full deflection.
    if (!joystick.polled || now - joystick.lastPoll > kJoystickPollInterval) {
        joystick.polled = true;
        joystick.lastPoll = now;
        if (!platform::ReadJoystick(joystick.last)) {
            joystick.present = false;
            return {};
        }
    }
    const platform::JoystickPosition& p = joystick.last;
    const platform::JoystickCaps& caps = joystick.caps;
    JoystickReading reading;
    reading.x = Normalise(p.x, caps.x);
    reading.y = Normalise(p.y, caps.y);
    reading.z = joystick.returnZ ? Normalise(p.z, caps.z) : 0.0f;
    reading.r = joystick.returnR ? Normalise(p.r, caps.r) : 0.0f;
    // The hat replaces what the z or r axis gave, and only these four exact values count; any
    // other leaves the axes alone.
    if (joystick.returnHat) {
        switch (p.hat) {
            case 0:
                reading.z = 1.0f;
                break;
            case 18000:
                reading.z = -1.0f;
                break;
            case 27000:
                reading.r = -1.0f;
                break;
            case 9000:
                reading.r = 1.0f;
                break;
            default:
                break;
        }
    }
    // The upper end can slightly exceed 1, as with 32768 / 32767 for position 65535.
    for (float* axis : {&reading.x, &reading.y, &reading.z, &reading.r})
        *axis = std::clamp(*axis, -1.0f, 1.0f);
    reading.buttons = p.buttons;
    return reading;
}
