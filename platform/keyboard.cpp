/*
 * Keeps the state of the keys in two tables: down_ by the code each event brings, pressed_ by the
 * folded key. Keeping the sides apart in down_ lets one Shift go up while the other still holds
 * the combined key down. Messages and polls report the folded key.
 */
#include "platform/keyboard.h"

namespace platform {

Key Keyboard::Fold(Key key) {
    switch (key) {
        case Key::LeftShift:
        case Key::RightShift:
            return Key::Shift;
        case Key::LeftCtrl:
        case Key::RightCtrl:
            return Key::Ctrl;
        case Key::LeftAlt:
        case Key::RightAlt:
            return Key::Alt;
        default:
            return key;
    }
}

bool Keyboard::Held(Key key) const {
    switch (key) {
        case Key::Shift:
            return down_[int(Key::LeftShift)] || down_[int(Key::RightShift)] ||
                   down_[int(Key::Shift)];
        case Key::Ctrl:
            return down_[int(Key::LeftCtrl)] || down_[int(Key::RightCtrl)] || down_[int(Key::Ctrl)];
        case Key::Alt:
            return down_[int(Key::LeftAlt)] || down_[int(Key::RightAlt)] || down_[int(Key::Alt)];
        default:
            return down_[int(key)];
    }
}

KeyMessage Keyboard::KeyDown(Key key, bool repeat) {
    down_[int(key)] = true;
    pressed_[int(Fold(key))] = true;
    // The table is changed first, so the message for Shift going down already carries kShift.
    return KeyMessage{Fold(key), true, repeat, Modifiers()};
}

KeyMessage Keyboard::KeyUp(Key key) {
    down_[int(key)] = false;
    return KeyMessage{Fold(key), false, false, Modifiers()};
}

void Keyboard::ReleaseAll() {
    down_.fill(false);
}

KeyPoll Keyboard::Poll(Key key) {
    const Key folded = Fold(key);
    KeyPoll poll{Held(folded), pressed_[int(folded)]};
    // A key tapped between two polls answers down false and pressed true, once.
    pressed_[int(folded)] = false;
    return poll;
}

uint8_t Keyboard::Modifiers() const {
    return uint8_t((Held(Key::Shift) ? kShift : 0) | (Held(Key::Ctrl) ? kCtrl : 0) |
                   (Held(Key::Alt) ? kAlt : 0));
}

}  // namespace platform
