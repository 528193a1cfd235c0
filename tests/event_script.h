// Events handed to the application's loop as a test pushes them; with none left the loop's
// wait ends it.
#pragma once

#include <deque>

#include "platform/app.h"

class EventScript : public platform::EventSource {
  public:
    bool Poll(platform::Event& event) override {
        if (events.empty()) return false;
        event = events.front();
        events.pop_front();
        return true;
    }
    void Wait(platform::Event& event) override {
        if (!Poll(event)) event.kind = platform::Event::Kind::Quit;
    }
    void Key(platform::Key key, bool repeat = false) {
        platform::Event& event = Push(platform::Event::Kind::KeyDown);
        event.key = key;
        event.repeat = repeat;
    }
    void KeyUp(platform::Key key) { Push(platform::Event::Kind::KeyUp).key = key; }
    // Down and up, with `held` (a modifier) around them.
    void Stroke(platform::Key key, platform::Key held = platform::Key::None) {
        if (held != platform::Key::None) Key(held);
        Key(key);
        KeyUp(key);
        if (held != platform::Key::None) KeyUp(held);
    }
    void Command(platform::CommandId command) {
        Push(platform::Event::Kind::Command).command = command;
    }
    void Resized(platform::Size size) { Push(platform::Event::Kind::Resized).size = size; }
    platform::Event& Push(platform::Event::Kind kind) {
        events.emplace_back().kind = kind;
        return events.back();
    }
    void Quit() { Push(platform::Event::Kind::Quit); }

    std::deque<platform::Event> events;
};
