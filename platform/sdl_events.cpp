/*
 * Turns SDL's event queue into the game loop's own events. Poll and Wait each take one raw event
 * through Translate, which first offers presses to the takesPress callback, then feeds the
 * interface layer, and last reports what is left for the game. The order matters: the layer's
 * claims on keyboard and mouse are asked only once it has seen the event. An event that means
 * nothing to the game still comes back, without a kind, so callers must accept that even when Poll
 * answers true.
 */
#include "platform/sdl_events.h"

#include <utility>

#include "platform/sdl_window.h"

namespace platform {

// The three ranges are mapped by offset, so Key must keep its letters, digits and function keys in
// unbroken runs in SDL's order. For example SDLK_c is 2 past SDLK_a and becomes Key::A + 2. Keypad
// digits have codes of their own outside these ranges and end as Key::None.
Key KeyFromSdl(SDL_Keycode code) {
    if (code >= SDLK_a && code <= SDLK_z) return Key(int(Key::A) + (code - SDLK_a));
    if (code >= SDLK_0 && code <= SDLK_9) return Key(int(Key::Digit0) + (code - SDLK_0));
    if (code >= SDLK_F1 && code <= SDLK_F12) return Key(int(Key::F1) + (code - SDLK_F1));
    switch (code) {
        case SDLK_BACKSPACE:
            return Key::Backspace;
        case SDLK_TAB:
            return Key::Tab;
        case SDLK_RETURN:
            return Key::Return;
        case SDLK_ESCAPE:
            return Key::Escape;
        case SDLK_SPACE:
            return Key::Space;
        case SDLK_PAUSE:
            return Key::Pause;
        case SDLK_LEFT:
            return Key::Left;
        case SDLK_UP:
            return Key::Up;
        case SDLK_RIGHT:
            return Key::Right;
        case SDLK_DOWN:
            return Key::Down;
        case SDLK_HOME:
            return Key::Home;
        case SDLK_END:
            return Key::End;
        case SDLK_PAGEUP:
            return Key::PageUp;
        case SDLK_PAGEDOWN:
            return Key::PageDown;
        case SDLK_INSERT:
            return Key::Insert;
        case SDLK_DELETE:
            return Key::Delete;
        case SDLK_KP_PLUS:
            return Key::KeypadPlus;
        case SDLK_KP_MINUS:
            return Key::KeypadMinus;
        case SDLK_KP_ENTER:
            return Key::KeypadEnter;
        case SDLK_LSHIFT:
            return Key::LeftShift;
        case SDLK_RSHIFT:
            return Key::RightShift;
        case SDLK_LCTRL:
            return Key::LeftCtrl;
        case SDLK_RCTRL:
            return Key::RightCtrl;
        case SDLK_LALT:
            return Key::LeftAlt;
        case SDLK_RALT:
            return Key::RightAlt;
        default:
            return Key::None;
    }
}

uint32_t SdlEventSource::NotifyType() {
    // The static makes the registration happen once; a new call to SDL_RegisterEvents would hand
    // out a different number, and events posted under the first would no longer be recognised.
    static const uint32_t type = SDL_RegisterEvents(1);
    return type;
}

SdlEventSource::SdlEventSource(Window& window, UiLayer& ui,
                               std::function<bool(const Event&)> takesPress)
    : window_(window), ui_(ui), takesPress_(std::move(takesPress)) {}

// Works in two passes: `press` is built only for the callback, `event` is the answer for the loop.
// A press the callback takes never reaches the second pass.
Event SdlEventSource::Translate(const SDL_Event& raw) {
    Event press;
    press.offered = true;
    if (raw.type == SDL_KEYDOWN) {
        press.key = KeyFromSdl(raw.key.keysym.sym);
        press.repeat = raw.key.repeat != 0;
        // A key without a code of ours keeps kind None, so the callback isn't asked about it, but
        // the interface layer still gets it below.
        if (press.key != Key::None) press.kind = Event::Kind::KeyDown;
    } else if (raw.type == SDL_MOUSEBUTTONDOWN && raw.button.button <= SDL_BUTTON_RIGHT) {
        // Left, middle or right.
        press.kind = Event::Kind::MouseDown;
    }
    // Whatever window or widget it was meant for.
    if (press.kind != Event::Kind::None && takesPress_ && takesPress_(press)) {
        // The layer reads the buttons from SDL's state rather than from this event alone, so
        // skipping Feed is not enough to hide the click from it.
        if (press.kind == Event::Kind::MouseDown) ui_.IgnoreHeldButtons();
        return Event{};
    }
    ui_.Feed(raw);
    Event event;
    event.offered = raw.type == SDL_KEYDOWN || raw.type == SDL_MOUSEBUTTONDOWN;
    switch (raw.type) {
        case SDL_QUIT:
            event.kind = Event::Kind::Quit;
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // A dialog's text field takes the keys; the key table still sees them go up.
            if (ui_.WantsKeyboard() && raw.type == SDL_KEYDOWN) break;
            // A key release gets here even while a text field has the keyboard; otherwise a key
            // pressed before the field opened would seem held for good.
            event.key = KeyFromSdl(raw.key.keysym.sym);
            if (event.key == Key::None) break;
            event.kind = raw.type == SDL_KEYDOWN ? Event::Kind::KeyDown : Event::Kind::KeyUp;
            event.repeat = raw.key.repeat != 0;
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (!ui_.WantsMouse()) event.kind = Event::Kind::MouseDown;
            break;
        case SDL_WINDOWEVENT:
            switch (raw.window.event) {
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    event.kind = Event::Kind::FocusGained;
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    event.kind = Event::Kind::FocusLost;
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                    event.kind = Event::Kind::Minimised;
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    event.kind = Event::Kind::Resized;
                    // The size is asked from the window rather than taken from the event, because
                    // the event's numbers include the menu bar.
                    event.size = window_.ClientSize();
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                    event.kind = Event::Kind::Exposed;
                    break;
                case SDL_WINDOWEVENT_CLOSE:
                    event.kind = Event::Kind::Quit;
                    break;
                default:
                    break;
            }
            break;
        default:
            // The number is handed out at run time, so it cannot be a case label and is compared
            // here.
            if (raw.type == NotifyType()) {
                event.kind = Event::Kind::Notify;
                event.code = raw.user.code;
            }
            break;
    }
    return event;
}

bool SdlEventSource::Poll(Event& event) {
    // SDL_PollEvent needs the event subsystem; without it the queue simply counts as empty.
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return false;
    SDL_Event raw;
    if (!SDL_PollEvent(&raw)) return false;
    event = Translate(raw);
    return true;
}

void SdlEventSource::Wait(Event& event) {
    SDL_Event raw;
    if (!SDL_WasInit(SDL_INIT_EVENTS) || !SDL_WaitEvent(&raw)) {
        // Nothing can ever arrive: end rather than spin.
        event = Event{};
        event.kind = Event::Kind::Quit;
        return;
    }
    event = Translate(raw);
}

}  // namespace platform
