// What the document needs of a view that shows the game; the application's view implements it.
#pragma once

struct Texture;

class DocumentView {
  public:
    virtual ~DocumentView() = default;
    // Advances the world clock and draws one frame now.
    virtual void AdvanceFrame() = 0;
    // The enemies switch: the alien manager moves only while it is on.
    virtual bool EnemiesActive() const = 0;
    // Keyboard and joystick input is for the game.
    virtual bool IsViewActive() const = 0;
    // The next frame repaints the whole window.
    virtual void ForceFullRepaint() = 0;
    // The cockpit picture while the view shows the cockpit, else none.
    virtual Texture* CockpitPicture() const { return nullptr; }
};
