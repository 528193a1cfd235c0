/*
 * Reads joystick 0 through SDL in the ranges the header promises, and makes software joysticks for
 * tests. The queries start SDL's joystick subsystem on demand and update it themselves, so they
 * need no event loop. Capabilities and position go through one shared handle, which is checked on
 * each call and reopened when its device is gone. A virtual joystick keeps a handle of its own and
 * is seen by the queries when it is device 0.
 */
#include "platform/joystick.h"

#include <SDL.h>

namespace platform {

namespace {

SDL_Joystick* device = nullptr;

bool Started() {
    if (SDL_WasInit(SDL_INIT_JOYSTICK)) return true;
    return SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
}

// Device 0, opened again when the one held was detached or replaced.
SDL_Joystick* Device() {
    if (!Started()) return nullptr;
    // Updating first makes the attached check, and the values read through the handle afterwards,
    // current.
    SDL_JoystickUpdate();
    if (device && SDL_JoystickGetAttached(device)) return device;
    if (device) SDL_JoystickClose(device);
    // With no joystick left the handle becomes null, and the next call tries again.
    device = SDL_NumJoysticks() > 0 ? SDL_JoystickOpen(0) : nullptr;
    return device;
}

uint32_t HatAngle(Uint8 hat) {
    switch (hat) {
        case SDL_HAT_UP:
            return 0;
        case SDL_HAT_RIGHTUP:
            return 4500;
        case SDL_HAT_RIGHT:
            return 9000;
        case SDL_HAT_RIGHTDOWN:
            return 13500;
        case SDL_HAT_DOWN:
            return 18000;
        case SDL_HAT_LEFTDOWN:
            return 22500;
        case SDL_HAT_LEFT:
            return 27000;
        case SDL_HAT_LEFTUP:
            return 31500;
        // The centred hat ends here, as does a combination that is not one of the eight
        // directions.
        default:
            return kHatCentred;
    }
}

}  // namespace

int JoystickCount() {
    if (!Started()) return 0;
    SDL_JoystickUpdate();
    return SDL_NumJoysticks();
}

bool JoystickCapabilities(JoystickCaps& caps) {
    caps = {};
    SDL_Joystick* joystick = Device();
    if (!joystick) return false;
    const AxisRange full{0, 65535};
    const int axes = SDL_JoystickNumAxes(joystick);
    // x and y are reported whatever the axis count; z needs a third axis and r a fourth.
    caps.x = full;
    caps.y = full;
    if (axes > 2) {
        caps.z = full;
        caps.flags |= kJoystickHasZ;
    }
    if (axes > 3) {
        caps.r = full;
        caps.flags |= kJoystickHasR;
    }
    if (SDL_JoystickNumHats(joystick) > 0) caps.flags |= kJoystickHasHat;
    caps.buttons = SDL_JoystickNumButtons(joystick);
    return true;
}

bool ReadJoystick(JoystickPosition& position) {
    position = {};
    SDL_Joystick* joystick = Device();
    if (!joystick) return false;
    const int axes = SDL_JoystickNumAxes(joystick);
    uint32_t* fields[] = {&position.x, &position.y, &position.z, &position.r};
    // Shifts SDL's signed range up: -32768 becomes 0, 0 becomes 32768 and 32767 becomes 65535.
    // Fields without an axis stay 0.
    for (int i = 0; i < 4 && i < axes; ++i)
        *fields[i] = uint32_t(int32_t(SDL_JoystickGetAxis(joystick, i)) + 32768);
    const int buttons = SDL_JoystickNumButtons(joystick);
    // The mask has 32 bits, so later buttons are left out although the capabilities count them.
    for (int i = 0; i < buttons && i < 32; ++i)
        if (SDL_JoystickGetButton(joystick, i)) position.buttons |= 1u << i;
    position.hat =
        SDL_JoystickNumHats(joystick) > 0 ? HatAngle(SDL_JoystickGetHat(joystick, 0)) : kHatCentred;
    return true;
}

struct VirtualJoystick::Native {
    int index = -1;
    SDL_Joystick* handle = nullptr;
};

VirtualJoystick::VirtualJoystick(int axes, int buttons, int hats)
    : native_(std::make_unique<Native>()) {
    if (!Started()) return;
    native_->index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, axes, buttons, hats);
    if (native_->index >= 0) native_->handle = SDL_JoystickOpen(native_->index);
}

VirtualJoystick::~VirtualJoystick() {
    Detach();
}

bool VirtualJoystick::Attached() const {
    return native_->handle != nullptr;
}

void VirtualJoystick::SetAxis(int axis, int16_t value) {
    if (native_->handle) SDL_JoystickSetVirtualAxis(native_->handle, axis, value);
}

void VirtualJoystick::SetButton(int button, bool down) {
    if (native_->handle) SDL_JoystickSetVirtualButton(native_->handle, button, down ? 1 : 0);
}

void VirtualJoystick::SetHat(int hat, uint8_t directions) {
    if (native_->handle) SDL_JoystickSetVirtualHat(native_->handle, hat, directions);
}

void VirtualJoystick::Detach() {
    if (!native_->handle) return;
    // The instance id must be read before the handle is closed. Device indexes shift as joysticks
    // come and go, so the id, not the stored index, finds the device to detach.
    const SDL_JoystickID id = SDL_JoystickInstanceID(native_->handle);
    SDL_JoystickClose(native_->handle);
    native_->handle = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == id) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    }
    SDL_JoystickUpdate();
}

}  // namespace platform
