/*
 * Keeps one splash window in static state, from ShowSplash until its time runs out, a press
 * arrives or the program ends. EnableSplash has to come first, since showing is off by default.
 */
#include "app/splash.h"

#include <memory>
#include <vector>

#include "app/title_picture.h"
#include "platform/clock.h"
#include "platform/splash_window.h"

namespace {

struct SplashState {
    bool allowed = false;
    bool shownOnce = false;
    std::unique_ptr<platform::SplashWindow> window;
    uint32_t openedAt = 0;
    int32_t activations = 0;
};

SplashState& Splash() {
    static SplashState state;
    return state;
}

}  // namespace

void CloseSplash() {
    Splash().window.reset();
}

void EnableSplash(bool allowed) {
    Splash().allowed = allowed;
}

void ShowSplash() {
    SplashState& splash = Splash();
    if (!splash.allowed || splash.shownOnce) return;
    // Set before the window is opened, so a failed attempt is not repeated.
    splash.shownOnce = true;
    const TitlePicture picture = DrawTitlePicture();
    auto window = std::make_unique<platform::SplashWindow>();
    if (!window->Open(picture.pixels, {TitlePicture::kWidth, TitlePicture::kHeight},
                      picture.palette)) {
        return;
    }
    // The notification ends the splash even where no idle calls run; UpdateSplash checks the same
    // limit against openedAt.
    window->NotifyAfter(kSplashTime, kSplashTimeUp);
    splash.window = std::move(window);
    splash.openedAt = platform::SystemTime();
}

bool IsSplashShown() {
    return Splash().window != nullptr;
}

void BringSplashToFront() {
    if (IsSplashShown()) Splash().window->Raise();
}

void UpdateSplash() {
    if (IsSplashShown() && platform::SystemTime() - Splash().openedAt >= kSplashTime) CloseSplash();
}

bool SplashPreTranslate(const platform::Event& event) {
    // Expiry is checked first, so a press that comes after the time is up is not swallowed.
    UpdateSplash();
    if (!IsSplashShown()) return false;
    if (event.kind != platform::Event::Kind::KeyDown &&
        event.kind != platform::Event::Kind::MouseDown) {
        return false;
    }
    CloseSplash();
    return true;
}

void OnGameTypeActivated() {
    SplashState& splash = Splash();
    // Activations count even when no splash is up, so later ones leave the window order alone.
    if (splash.activations >= 2) return;
    BringSplashToFront();
    ++splash.activations;
}
