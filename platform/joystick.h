// Joystick 1 in the ranges the game was written for: axes 0..65535, the hat in hundredths of a
// degree clockwise from forward (65535 when centred), buttons as bits.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

constexpr uint32_t kJoystickHasZ = 0x1;
constexpr uint32_t kJoystickHasR = 0x2;
constexpr uint32_t kJoystickHasHat = 0x10;
constexpr uint32_t kHatCentred = 65535;

struct AxisRange {
    int32_t min = 0;
    int32_t max = 0;
};

struct JoystickCaps {
    AxisRange x, y, z, r;
    uint32_t flags = 0;  // kJoystickHas...
    int32_t buttons = 0;
};

struct JoystickPosition {
    uint32_t x = 0, y = 0, z = 0, r = 0;
    uint32_t buttons = 0;
    uint32_t hat = 0;
};

// The number of joysticks attached; starts the joystick service on first use.
int JoystickCount();
// Device 0's capabilities; false when there is none.
bool JoystickCapabilities(JoystickCaps& caps);
// Device 0 read now; false when it is gone.
bool ReadJoystick(JoystickPosition& position);

// A joystick made in software for tests: attached while it lives.
class VirtualJoystick {
  public:
    VirtualJoystick(int axes, int buttons, int hats);
    ~VirtualJoystick();
    VirtualJoystick(const VirtualJoystick&) = delete;
    VirtualJoystick& operator=(const VirtualJoystick&) = delete;
    bool Attached() const;
    // The axis in SDL's -32768..32767, stored as the game reads it plus 32768.
    void SetAxis(int axis, int16_t value);
    void SetButton(int button, bool down);
    // 0 centred; else 1 up, 2 right, 4 down, 8 left, or two of them.
    void SetHat(int hat, uint8_t directions);
    void Detach();

  private:
    struct Native;
    std::unique_ptr<Native> native_;
};

}  // namespace platform
