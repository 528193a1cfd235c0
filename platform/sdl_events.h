#pragma once

// Inside the platform layer only: SDL's event queue as the loop's event source.

#include <SDL2/SDL.h>

#include <functional>

#include "platform/app.h"
#include "platform/ui_layer.h"

namespace platform {

// Our key code for an SDL key; Key::None for keys the game does not know.
Key KeyFromSdl(SDL_Keycode code);

class SdlEventSource : public EventSource {
  public:
    // `takesPress` is offered every key and mouse press first: true drops it before the
    // interface layer sees it.
    SdlEventSource(Window& window, UiLayer& ui, std::function<bool(const Event&)> takesPress);
    bool Poll(Event& event) override;
    void Wait(Event& event) override;

    // The SDL event type that carries notifications.
    static uint32_t NotifyType();

  private:
    Event Translate(const SDL_Event& raw);

    Window& window_;
    UiLayer& ui_;
    std::function<bool(const Event&)> takesPress_;
};

}  // namespace platform
