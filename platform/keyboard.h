#pragma once

#include <array>
#include <cstdint>

namespace platform {

// Our own key codes. Letters, digits, Space, Tab, Return, Escape and Backspace carry their
// ASCII codes so that '1' or 'F' can be written as they are; every other key lies above 127.
enum class Key : uint8_t {
    None = 0,
    Backspace = 8,
    Tab = 9,
    Return = 13,
    Escape = 27,
    Space = 32,
    Digit0 = '0',
    Digit1,
    Digit2,
    Digit3,
    Digit4,
    Digit5,
    Digit6,
    Digit7,
    Digit8,
    Digit9,
    A = 'A',
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    Shift = 128,  // either side
    Ctrl,
    Alt,
    Pause,
    Left,
    Up,
    Right,
    Down,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    Delete,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    KeypadPlus,
    KeypadMinus,
    KeypadEnter,
    LeftShift,
    RightShift,
    LeftCtrl,
    RightCtrl,
    LeftAlt,
    RightAlt,  // only as events
};

inline constexpr int kKeyCount = 256;

// Modifier state carried with a key message.
enum Modifier : uint8_t { kShift = 1, kCtrl = 2, kAlt = 4 };

// A key going down (repeat set for auto-repeat) or up, with sides already folded.
struct KeyMessage {
    Key key = Key::None;
    bool down = true;
    bool repeat = false;
    uint8_t modifiers = 0;  // Modifier bits held when the message was made
};

// The answer to a poll of one key.
struct KeyPoll {
    bool down = false;               // held right now
    bool pressedSinceAsked = false;  // went down since this key was last polled
};

// The key-state table, fed from window events. Left and right Shift, Ctrl and Alt fold into
// one key that is down while either side is.
class Keyboard {
  public:
    // Records an event and returns the message the views receive. Side keys come back folded.
    KeyMessage KeyDown(Key key, bool repeat);
    KeyMessage KeyUp(Key key);
    // Focus lost: every key is up (the pressed-since marks stay until they are asked).
    void ReleaseAll();

    // Polls one key and clears its pressed-since mark; other keys keep theirs.
    KeyPoll Poll(Key key);
    uint8_t Modifiers() const;

  private:
    static Key Fold(Key key);
    bool Held(Key key) const;

    std::array<bool, kKeyCount> down_{};
    std::array<bool, kKeyCount> pressed_{};
};

}  // namespace platform
