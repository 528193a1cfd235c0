#pragma once

// Inside the platform layer only: Dear ImGui on the window's OpenGL context, drawing the menu
// bar and the open dialog over the frame.

#include <SDL2/SDL.h>

#include <functional>
#include <vector>

#include "platform/commands.h"
#include "platform/present.h"
#include "platform/window.h"

namespace platform {

class Modal;

class UiLayer {
  public:
    explicit UiLayer(Window& window);
    ~UiLayer();
    UiLayer(const UiLayer&) = delete;
    UiLayer& operator=(const UiLayer&) = delete;

    // False without a display: nothing is drawn and every event is the game's.
    bool Active() const { return active_; }
    void Feed(const SDL_Event& event);
    bool WantsKeyboard() const;
    bool WantsMouse() const;
    // A mouse press was taken before the layer saw it: the buttons count as up until all are
    // released, though the layer reads their state from the window system.
    void IgnoreHeldButtons() { ignoreHeld_ = true; }
    // Height of the menu bar in pixels.
    int MenuBarHeight() const;

    // One frame of the interface: the text lines of the client area (whose top is clientTop
    // pixels down the window), the menu bar (asking `query` for every item's state) unless
    // hidden, and `modal` on top. Chosen commands are appended; `menuOpen` tells whether a menu
    // is open after this frame.
    void Draw(const std::vector<TextLine>& text, int clientTop, const MenuBar& menu, bool showMenu,
              const std::function<CommandState(CommandId)>& query, std::vector<CommandId>& chosen,
              bool& menuOpen, Modal* modal);

  private:
    Window& window_;
    bool active_ = false;
    bool ignoreHeld_ = false;
};

}  // namespace platform
