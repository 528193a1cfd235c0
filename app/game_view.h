// The game view: owns the render view and the frame, paces the world clock, runs one frame of
// the game in its fixed order and turns key presses into game actions.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "app/frame_surface.h"
#include "app/main_menu.h"
#include "game/document_view.h"
#include "platform/app.h"
#include "render/overlay_spans.h"
#include "render/render_view.h"

class CKelDoc;
class CSoundSystem;

struct Texture;

class CKelView : public platform::View, public DocumentView {
  public:
    static constexpr int32_t kMaxWorldStep = 5000;  // ms
    static constexpr uint32_t kHitFlashLength = 500;
    static constexpr platform::Size kFrameSize{640, 480};
    static constexpr int32_t kCockpitWorldRows = 312;  // the world's rows above the cockpit

    CKelView(CKelDoc& document, platform::Application& application);
    ~CKelView() override;
    CKelView(const CKelView&) = delete;
    CKelView& operator=(const CKelView&) = delete;

    bool OnCreate() override;
    void OnDraw() override;
    void OnActivate(bool active) override;
    bool OnKeyDown(const platform::KeyMessage& key) override;
    bool OnKeyUp(const platform::KeyMessage& key) override;
    void OnSize(platform::Size client, bool minimised) override;
    void OnEnterMenuLoop() override { m_bInMenuLoop = 1; }
    void OnExitMenuLoop() override { m_bInMenuLoop = 0; }
    bool OnCommand(platform::CommandId command) override;
    bool OnUpdateCommand(platform::CommandState& state) override;
    // Enters or leaves full screen; a failed entry says why and leaves the game in the window.
    void OnOptionsFullScreen();
    void EnterFullScreen();
    void LeaveFullScreen();
    // Cockpit on: a full redraw of it, and in a window the 640 x 480 client area it needs.
    void OnOptionsNoCockpit();
    // Asks the main window for this client size, which its size rule then settles.
    void OnOptionsWindowSize(platform::Size client);
    // Sound off releases the sound module's device, effects and tune; on sets them up again.
    void OnOptionsSoundEnabled();

    void AdvanceFrame() override;
    bool EnemiesActive() const override { return m_bEnemiesActive != 0; }
    bool IsViewActive() const override;
    void ForceFullRepaint() override { m_bBackgroundErased = 0; }

    // One frame of the game into the render view's frame buffer.
    void RenderGameFrame();
    // True when the key was a game key; the local player is updated after each one.
    bool HandleKey(const platform::KeyMessage& key);
    // The statistics text over the frame while the framerate switch is on, else none.
    void DrawStatusText();

    const RenderView& renderView() const { return m_renderView; }
    const FrameSurface& surface() const { return surface_; }
    float FramesPerSecond() const { return framesPerSecond_; }
    // The gun fired in the last frame: its muzzle flashes belong on that frame.
    bool GunFired() const { return fired_ != 0; }
    // The cockpit picture while the cockpit is shown, else none.
    Texture* CockpitPicture() const override;
    // Frame step 6: the cockpit picture under the world, whole after a reset of the pose, else
    // only its centre when the hand returns to neutral.
    void DrawCockpit(uint8_t* pixels, int32_t width, int32_t height);
    // The hand pose the cockpit was last drawn for: 0 draws it whole at the next frame.
    int32_t CockpitPose() const { return cockpitPose_[0]; }
    // The radar switch (key R) and its zoom (keypad + and -) while it is on.
    void OnOptionsRadar();
    void OnOptionsRadarZoomIn();
    void OnOptionsRadarZoomOut();
    // Test-only: every frame shows the test pattern (see test_pattern.h).
    void ShowTestPattern(bool on) { testPattern_ = on; }

    int32_t m_bEnemiesActive = 1;
    int32_t m_bSoundEnabled = 1;
    int32_t m_bBackgroundErased = 0;
    int32_t m_bSwitchingMode = 0;
    int32_t m_bFullScreen = 0;
    int32_t m_bCockpit = 1;
    int32_t m_bInMenuLoop = 0;
    int32_t m_bHasFocus = 0;
    int32_t m_bFullScreenHasFocus = 0;
    // 0 the cockpit, 1..4 and 6..9 the hand poses, 10 and 11 the left and right muzzle flash.
    std::array<Texture*, 12> m_overlays{};

  protected:
    // The frame's steps, each a call of its own so that the order can be followed.
    virtual void AdvanceWorldClock(int32_t milliseconds);
    virtual void UpdateObjects();
    virtual void MovePlayers();
    virtual void RenderWorld();

    CKelDoc& document_;

  private:
    void InitRenderView();
    // The client area has this size within one pixel each way.
    bool ClientIs(platform::Size size) const;
    // The overlay pictures and their runs; a missing picture ends the program.
    void LoadCockpitBitmaps();
    // Frame steps 9 and 12: the cockpit's frame parts over the world, the flashes after a shot.
    void LayCockpit();
    void LayMuzzleFlashes();
    void CreateDibSurface(platform::Size requested);
    void CountFrame(uint32_t now);
    // The frame's gun: while the trigger is held, one shot per 200 ms.
    void FireGun();
    // The render view's frame memory is the frame's pixels.
    void PointAtFrame();

    platform::Application& application_;
    RenderView m_renderView;
    FrameSurface surface_;
    std::unique_ptr<CSoundSystem> sound_;
    float fieldOfView_ = 0.6f;
    uint32_t frameWindowStart_ = 0;
    uint32_t framesInWindow_ = 0;
    float framesPerSecond_ = 15.0f;
    uint32_t lastFrameTime_ = 0;
    uint32_t lastGunShot_ = 0;
    int32_t mayFire_ = 0;
    int32_t fired_ = 0;
    bool testPattern_ = false;
    const void* fullScreenPalette_ = nullptr;  // the palette last set in full screen
    std::array<int32_t, 2> cockpitPose_{};  // per presentation buffer
    SpanList cockpitSpans_;                 // rows 0 to 312 of the cockpit
    SpanList leftFlashSpans_;
    SpanList rightFlashSpans_;
};
